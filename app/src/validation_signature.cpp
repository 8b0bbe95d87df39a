// The signature of a validation report: the two times and a random nonce in
// clear, then the first 128 bits of SHA-256 over the report text and those
// clear groups. No key is involved, so the signature proves that the text
// and the times were not changed after it was made, not who made it.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/validation.h"
#include "support/random.h"
#include "support/sha256.h"

namespace {

constexpr char k_hex[] = "0123456789abcdef";

void append_group(std::string& out, u32 v) {
    for (int i = 7; i >= 0; i--)
        out += k_hex[(v >> (4 * i)) & 15];
}

u32 float_bits(double x) {
    float f = static_cast<float>(x);
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

double float_value(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The hash part: SHA-256 of the text's units (little-endian) and the clear
// groups as written, its first four words as hexadecimal.
std::string hash_groups(const std::u16string& units, const std::string& clear) {
    qm_sha256_state s;
    std::string bytes;
    bytes.reserve(2 * units.size());
    for (char16_t u : units) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    s.update(bytes.data(), bytes.size());
    s.update(clear.data(), clear.size());
    u32 digest[8];
    s.finish(digest);
    std::string out;
    for (int i = 0; i < 4; i++)
        append_group(out, digest[i]);
    return out;
}

// A 32-bit group of eight lowercase hexadecimal digits; false for any other
// character.
bool parse_group(const std::string& digits, u64 at, u32* out) {
    u32 v = 0;
    for (u64 i = at; i < at + 8; i++) {
        const char c = digits[i];
        u32 d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

} // namespace

std::string app::validation_signature(const std::u16string& units, double computation_seconds,
                                      double total_seconds, u64 nonce) {
    std::string clear;
    append_group(clear, float_bits(computation_seconds));
    append_group(clear, float_bits(total_seconds));
    append_group(clear, static_cast<u32>(nonce >> 32));
    append_group(clear, static_cast<u32>(nonce));
    return clear + hash_groups(units, clear);
}

bool app::validation_signature_check(const std::u16string& units, const std::string& digits,
                                     double* computation_seconds, double* total_seconds) {
    if (digits.size() != 64) return false;
    u32 groups[8];
    for (int i = 0; i < 8; i++)
        if (!parse_group(digits, 8 * i, &groups[i])) return false;
    if (hash_groups(units, digits.substr(0, 32)) != digits.substr(32)) return false;
    *computation_seconds = float_value(groups[0]);
    *total_seconds = float_value(groups[1]);
    return true;
}

u64 app::random_nonce() {
    return support::random_u64();
}
