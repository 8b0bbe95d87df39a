// Scalar digit conversions: the reference forms of the SIMD kernels, and the
// paths those kernels take for unaligned heads and short tails.
#include "arith/internal/digits_scalar.h"

namespace cvn_scalar {

namespace {

// A character is a hex digit when it is '0'-'9' or 'a'-'f'.
inline bool hex_char(u8 c) {
    // Only lowercase letters count; 'A' to 'F' are invalid.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Holds 10^0 through 10^18; word_to_raw_r10 divides by these to pull out digits.
constexpr u64 pow10_table[19] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull};

} // namespace

// Every byte is converted, including invalid ones, and the result is nonzero if any byte was
// invalid. For example 'a' (97) becomes 97 - 48 - 39 = 10. 'F' (70) becomes 239 and is flagged as
// invalid.
int str_to_raw_r16(u8* buffer, u64 length) {
    u8 bad = 0;
    for (u64 i = 0; i < length; i++) {
        u8 c = buffer[i];
        bad |= !hex_char(c);
        // Letters are shifted down by 39 more; bytes of 128 and above are not
        // (they are invalid either way), which keeps this twin identical to
        // the vector form's signed byte compare.
        buffer[i] = (u8)(c - 48 - ((c > '9' && c < 128) ? 39 : 0));
    }
    return bad;
}

// Each byte becomes c - 48. Any byte outside '0' to '9' sets the flag, but it is still written.
int str_to_raw_r10(u8* buffer, u64 length) {
    u8 bad = 0;
    for (u64 i = 0; i < length; i++) {
        u8 c = buffer[i];
        bad |= (c < '0' || c > '9');
        buffer[i] = (u8)(c - 48);
    }
    return bad;
}

// A value of 10 or more gains 39 extra, so 10 becomes 97, which is 'a'.
void raw_to_str_r16(u8* buffer, u64 length) {
    for (u64 i = 0; i < length; i++)
        buffer[i] = (u8)(buffer[i] + 48 + (buffer[i] >= 10 ? 39 : 0));
}

void raw_to_str_r10(u8* buffer, u64 length) {
    for (u64 i = 0; i < length; i++)
        buffer[i] = (u8)(buffer[i] + 48);
}

// Takes 16 digits per word with the first one most significant, 4 bits each.
void raw_to_u64_r16(u64* words, const u8* raw, u64 count) {
    for (u64 k = 0; k < count; k++) {
        u64 w = 0;
        for (int j = 0; j < 16; j++)
            w = (w << 4) | raw[16 * k + j];
        words[k] = w;
    }
}

// The 19 digits are read as 8 + 8 + 3, so a and b each stay below 10^8 and c below 1000. The word
// is then rebuilt as (a * 10^8 + b) * 1000 + c. For a value below 10^19 this fits in a u64.
void raw_to_u64_r10(u64* words, const u8* raw, u64 count) {
    for (u64 k = 0; k < count; k++) {
        const u8* d = raw + 19 * k;
        u64 a = 0, b = 0, c = 0;
        for (int j = 0; j < 8; j++)
            a = a * 10 + d[j];
        for (int j = 8; j < 16; j++)
            b = b * 10 + d[j];
        for (int j = 16; j < 19; j++)
            c = c * 10 + d[j];
        words[k] = (a * 100000000 + b) * 1000 + c;
    }
}

// Digit j is taken from bits 60 - 4j through 63 - 4j, so out[0] is the top nibble.
void word_to_raw_r16(u8* out, u64 w) {
    for (int j = 0; j < 16; j++)
        out[j] = (u8)((w >> (60 - 4 * j)) & 15);
}

// Digit j is floor(w / 10^(18 - j)) mod 10. For w = 1234, out[18] = 4, out[17] = 3, and the rest
// are 0.
void word_to_raw_r10(u8* out, u64 w) {
    out[0] = (u8)(w / pow10_table[18]);
    for (int j = 1; j < 19; j++)
        out[j] = (u8)(w / pow10_table[18 - j] % 10);
}

void u64_to_raw_r16(u8* raw, const u64* words, u64 count) {
    for (u64 k = 0; k < count; k++)
        word_to_raw_r16(raw + 16 * k, words[k]);
}

// Writes raw digits into the text buffer and then turns them into characters in place.
void u64_to_str_r16(u8* text, const u64* words, u64 count) {
    u64_to_raw_r16(text, words, count);
    raw_to_str_r16(text, 16 * count);
}

void u64_to_raw_r10(u8* raw, const u64* words, u64 count) {
    for (u64 k = 0; k < count; k++)
        word_to_raw_r10(raw + 19 * k, words[k]);
}

void u64_to_str_r10(u8* text, const u64* words, u64 count) {
    u64_to_raw_r10(text, words, count);
    raw_to_str_r10(text, 19 * count);
}

// Word k goes to block count - 1 - k, so the last word's digits come first. With count = 3, word 0
// lands at byte offset 32.
void cdi_to_raw_r16(u8* raw, const u64* words, u64 count) {
    for (u64 k = 0; k < count; k++)
        word_to_raw_r16(raw + 16 * (count - 1 - k), words[k]);
}

void cdi_to_raw_r10(u8* raw, const u64* words, u64 count) {
    for (u64 k = 0; k < count; k++)
        word_to_raw_r10(raw + 19 * (count - 1 - k), words[k]);
}

} // namespace cvn_scalar
