// Raw digits to packed forward words with SSSE3/SSE4.1 multiply-adds.
//
// Radix 16: the 16 digits of a word are paired into bytes with one
// multiply-add of adjacent bytes (high digit * 16 + low digit), the bytes
// packed together and byte-swapped, since the first byte is the most
// significant.
// Radix 10: the first 16 of the 19 digits become pairs (d * 10 + d'), the
// pairs groups of four (p * 100 + p'), and the groups two numbers of eight
// digits (g * 10^4 + g'); the word is (a * 10^8 + b) * 1000 + the last three
// digits.
#include <smmintrin.h>
#include <tmmintrin.h>

#include "arith/digits.h"
#include "arith/internal/digits_scalar.h"

void CVN_raw_to_u64_r16(u64* words, const u8* raw, u64 count) {
    const __m128i w16 = _mm_set1_epi16(0x0110); // byte weights 16, 1
    for (u64 k = 0; k < count; k++) {
        __m128i d = _mm_loadu_si128((const __m128i*)(raw + 16 * k));
        __m128i pairs = _mm_maddubs_epi16(d, w16);
        __m128i b = _mm_packus_epi16(pairs, pairs);
        words[k] = __builtin_bswap64((u64)_mm_cvtsi128_si64(b));
    }
}

void CVN_raw_to_u64_r10(u64* words, const u8* raw, u64 count) {
    const __m128i w10 = _mm_set1_epi16(0x010A);      // byte weights 10, 1
    const __m128i w100 = _mm_set1_epi32(0x00010064); // 100, 1
    const __m128i w1e4 = _mm_set1_epi32(0x00012710); // 10000, 1
    for (u64 k = 0; k < count; k++) {
        const u8* d = raw + 19 * k;
        __m128i v = _mm_loadu_si128((const __m128i*)d);
        __m128i pairs = _mm_maddubs_epi16(v, w10);
        __m128i quads = _mm_madd_epi16(pairs, w100);
        __m128i q16 = _mm_packus_epi32(quads, quads);
        __m128i eights = _mm_madd_epi16(q16, w1e4);
        u64 a = (u32)_mm_cvtsi128_si32(eights);
        u64 b = (u32)_mm_extract_epi32(eights, 1);
        words[k] = (a * 100000000 + b) * 1000 + d[16] * 100u + d[17] * 10u + d[18];
    }
}
