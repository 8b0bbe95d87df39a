// Preview texts of fixed-point numbers: the integer word without leading
// zeros (or "0"), a point, and the first fraction digits (at most 50), read
// from the top fraction words down.
#include "arith/digits.h"
#include "arith/internal/digits_scalar.h"

namespace {

constexpr i64 max_preview_digits = 50;

template <int per_word, class WordDigits>
std::string& preview(std::string& out, i64 digits, const u64* top, u64 integer,
                     WordDigits word_digits) {
    u8 buf[per_word];
    out.clear();
    if (integer == 0) {
        out = "0.";
    } else {
        word_digits(buf, integer);
        int j = 0;
        while (buf[j] == 0)
            j++; // integer != 0, so a non-zero digit exists
        for (; j < per_word; j++)
            out += (char)(buf[j] < 10 ? '0' + buf[j] : 'a' + buf[j] - 10);
        out += '.';
    }
    const i64 d = (digits < 0 || digits >= max_preview_digits) ? max_preview_digits : digits;
    std::string fraction;
    for (i64 k = 1; k <= (d + per_word - 1) / per_word; k++) {
        word_digits(buf, top[-k]);
        for (int j = 0; j < per_word; j++)
            fraction += (char)(buf[j] < 10 ? '0' + buf[j] : 'a' + buf[j] - 10);
    }
    out.append(fraction, 0, (size_t)d);
    return out;
}

} // namespace

std::string& CVN_fixed_to_string_r16(std::string& out, i64 digits, const u64* top, u64,
                                     u64 integer) {
    return preview<16>(out, digits, top, integer, cvn_scalar::word_to_raw_r16);
}

std::string& CVN_fixed_to_string_r10(std::string& out, i64 digits, const u64* top, u64,
                                     u64 integer) {
    return preview<19>(out, digits, top, integer, cvn_scalar::word_to_raw_r10);
}
