// Packed forward words and cdi words to raw digits or text.
//
// Radix 16 (SSSE3 shuffles): two words at a time, their bytes reversed within
// each word so the most significant comes first, then split into high and
// low nibbles and interleaved: 32 digits per step.
//
// Radix 10 (two words in the two lanes of a double-precision vector): each
// word w < 10^19 is split exactly at 10^9 into h = floor(w / 10^9) (10
// digits) and r = w mod 10^9 (9 digits). Each part x is then read digit by
// digit in floating point:
//     x * 10^-9 (10^-8 for r) + 1e-14, then: digit = floor, subtract it,
//     multiply by 10, add 1e-14 again; the last digit is rounded to nearest.
// Every multiplication by 10 also multiplies the rounding error carried so
// far, but the added bias grows by the same factor and stays larger than that
// error (about 1e-14 * 10^j against 2.2e-15 * 10^j at digit j), while staying
// far below the gap 10^(j-9) to the next possible value. So no floor falls
// short when the digits below are all zero, and every digit is that of exact
// integer division. Words before the first 16-byte boundary of the input and a
// single word left at the end take the integer-division path.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "arith/digits.h"
#include "arith/internal/digits_scalar.h"

namespace {

constexpr u64 ten9 = 1000000000;

inline bool aligned16(const void* p) {
    return ((uintptr_t)p & 15) == 0;
}

// Digits of two words: 16 each, into a (word 0) and b (word 1).
inline void hex_pair(__m128i words, __m128i& a, __m128i& b) {
    const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m128i low4 = _mm_set1_epi8(15);
    __m128i x = _mm_shuffle_epi8(words, reverse);
    __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
    __m128i lo = _mm_and_si128(x, low4);
    a = _mm_unpacklo_epi8(hi, lo);
    b = _mm_unpackhi_epi8(hi, lo);
}

inline __m128i to_hex_chars(__m128i v) {
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8(39));
    return _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')), letter);
}

// Forward order (word k at 16k) or cdi order (word k at 16(n-1-k)).
template <bool chars, bool reversed> void hex_words(u8* out, const u64* words, u64 count) {
    auto place = [&](u64 k) { return out + 16 * (reversed ? count - 1 - k : k); };
    auto scalar = [&](u64 k) {
        cvn_scalar::word_to_raw_r16(place(k), words[k]);
        if (chars) cvn_scalar::raw_to_str_r16(place(k), 16);
    };
    u64 k = 0;
    for (; k < count && !aligned16(words + k); k++)
        scalar(k);
    for (; k + 2 <= count; k += 2) {
        __m128i a, b;
        hex_pair(_mm_load_si128((const __m128i*)(words + k)), a, b);
        if (chars) a = to_hex_chars(a), b = to_hex_chars(b);
        _mm_storeu_si128((__m128i*)place(k), a);
        _mm_storeu_si128((__m128i*)place(k + 1), b);
    }
    for (; k < count; k++)
        scalar(k);
}

// `n` digits of x0 and x1 (each below 10^n) into p0[0..n) and p1[0..n).
inline void dec_digits(u8* p0, u8* p1, u64 x0, u64 x1, int n, double scale) {
    const __m128d bias = _mm_set1_pd(1e-14), ten = _mm_set1_pd(10.0);
    __m128d x = _mm_set_pd((double)x1, (double)x0); // exact: below 2^53
    x = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(scale)), bias);
    for (int j = 0; j < n - 1; j++) {
        __m128d d = _mm_floor_pd(x);
        __m128i di = _mm_cvttpd_epi32(d);
        p0[j] = (u8)_mm_cvtsi128_si32(di);
        p1[j] = (u8)_mm_extract_epi32(di, 1);
        x = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(x, d), ten), bias);
    }
    __m128i di = _mm_cvtpd_epi32(x); // nearest
    p0[n - 1] = (u8)_mm_cvtsi128_si32(di);
    p1[n - 1] = (u8)_mm_extract_epi32(di, 1);
}

inline void dec_pair(u8* p0, u8* p1, u64 w0, u64 w1) {
    const u64 h0 = w0 / ten9, h1 = w1 / ten9;
    dec_digits(p0, p1, h0, h1, 10, 1e-9);
    dec_digits(p0 + 10, p1 + 10, w0 - h0 * ten9, w1 - h1 * ten9, 9, 1e-8);
}

template <bool chars, bool reversed> void dec_words(u8* out, const u64* words, u64 count) {
    auto place = [&](u64 k) { return out + 19 * (reversed ? count - 1 - k : k); };
    auto scalar = [&](u64 k) {
        cvn_scalar::word_to_raw_r10(place(k), words[k]);
        if (chars) cvn_scalar::raw_to_str_r10(place(k), 19);
    };
    u64 k = 0;
    for (; k < count && !aligned16(words + k); k++)
        scalar(k);
    for (; k + 2 <= count; k += 2) {
        dec_pair(place(k), place(k + 1), words[k], words[k + 1]);
        if (chars) {
            cvn_scalar::raw_to_str_r10(place(k), 19);
            cvn_scalar::raw_to_str_r10(place(k + 1), 19);
        }
    }
    for (; k < count; k++)
        scalar(k);
}

} // namespace

void CVN_u64_to_raw_r16(u8* raw, const u64* words, u64 count) {
    hex_words<false, false>(raw, words, count);
}
void CVN_u64_to_str_r16(u8* text, const u64* words, u64 count) {
    hex_words<true, false>(text, words, count);
}
void CVN_cdi_to_raw_r16(u8* raw, const u64* words, u64 count) {
    hex_words<false, true>(raw, words, count);
}
void CVN_u64_to_raw_r10(u8* raw, const u64* words, u64 count) {
    dec_words<false, false>(raw, words, count);
}
void CVN_u64_to_str_r10(u8* text, const u64* words, u64 count) {
    dec_words<true, false>(text, words, count);
}
void CVN_cdi_to_raw_r10(u8* raw, const u64* words, u64 count) {
    dec_words<false, true>(raw, words, count);
}

void CVN_c32_to_raw_r16(u8* raw, const u32* words, u64 count) {
    for (u64 k = 0; k < count; k++) {
        u8* p = raw + 8 * (count - 1 - k);
        for (int j = 0; j < 8; j++)
            p[j] = (u8)((words[k] >> (28 - 4 * j)) & 15);
    }
}

void CVN_c32_to_raw_r10(u8* raw, const u32* words, u64 count) {
    for (u64 k = 0; k < count; k++) {
        u8* p = raw + 9 * (count - 1 - k);
        u32 w = words[k];
        p[0] = (u8)(w / 100000000);
        for (int j = 8; j >= 1; j--, w /= 10)
            p[j] = (u8)(w % 10);
    }
}
