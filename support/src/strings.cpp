// Conversions between narrow, wide and 16-bit strings, and grouped number text.
#include "support/strings.h"

#include "support/exception.h"
#include "support/fatal.h"

namespace {

constexpr char a_to_w_error[] =
    "qmb_STR_a_to_w_direct(): Direct Conversion of > 127 char to wchar_t.";
constexpr char w_to_a_error[] =
    "qmb_STR_w_to_a_direct(): Direct Conversion of > 127 wchar_t to char.";

// Prints the error line and throws it as a program exception, so that the
// top-level handler reports it instead of the process ending in terminate().
[[noreturn]] void non_ascii(const char* text) {
    qm_print_error(text);
    throw qm_exception(0, text);
}

} // namespace

std::wstring qmb_STR_a_to_w_direct(const std::string& s) {
    std::wstring out;
    out.reserve(s.size());
    for (char c : s) {
        if (static_cast<unsigned char>(c) > 127) non_ascii(a_to_w_error);
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::string qmb_STR_w_to_a_direct(const std::wstring& s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        if (static_cast<u32>(c) > 127) non_ascii(w_to_a_error);
        out += static_cast<char>(c);
    }
    return out;
}

std::wstring qm_u16_to_wstring(const std::u16string& s) {
    std::wstring out;
    out.reserve(s.size());
    for (char16_t c : s)
        out += static_cast<wchar_t>(c);
    return out;
}

std::u16string qm_wstring_to_u16(const std::wstring& s) {
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t c : s)
        out += static_cast<char16_t>(static_cast<u32>(c) & 0xFFFF);
    return out;
}

std::string qm_u64_to_string_grouped(u64 x) {
    // Digits from the least significant end, a "," after every third digit
    // when more digits follow.
    char b[32];
    int pos = sizeof b;
    int digits = 0;
    do {
        if (digits && digits % 3 == 0) b[--pos] = ',';
        b[--pos] = static_cast<char>('0' + x % 10);
        x /= 10;
        digits++;
    } while (x);
    return std::string(b + pos, b + sizeof b);
}

std::string qm_to_string_grouped(i64 x) {
    if (x < 0) return "-" + qm_u64_to_string_grouped(0 - static_cast<u64>(x));
    return qm_u64_to_string_grouped(static_cast<u64>(x));
}

std::wstring qm_to_wstring_grouped(i64 x) {
    return qmb_STR_a_to_w_direct(qm_to_string_grouped(x));
}
