// Word-array hashes modulo p = 2^61 - 1.
//
// Horner's scheme from the top word down: h = h * R + w (mod p). For the
// binary radices the multiplication by R is a shift, since 2^64 = 8 (mod p):
// a u64 word folds in as h * 8 + w. Stepping one word at a time puts a
// reduction on the critical path of every word, so the u64 hash takes eight
// words per step instead:
//
//     h' = h * 8^8 + w[7] * 8^7 + ... + w[1] * 8 + w[0]   (mod p)
//
// The weights are the shifts 24, 21, ..., 0; the nine terms are independent
// 128-bit shift-adds (sum below 2^89), and one reduction per block gives the
// canonical residue. The value is the same as that of the word-by-word scheme,
// because every result is canonical.
//
// The u32 hash reads pairs of u32 words as the u64 words they form in memory
// (little-endian), after folding in an odd top word on its own.
#include <x86intrin.h>

#include <cstring>

#include "arith/hash.h"
#include "arith/internal/m61.h"
#include "support/thread.h"

namespace {

// h * 2^32 + w (mod p) for h < p and a u32 word w.
inline u64 step32(u64 h, u32 w) {
    u64 x = (h << 32) | w;
    u64 s = (x & qm_m61_prime) + ((x >> 61) | ((h >> 32) << 3));
    return qm_m61_fold(s);
}

typedef unsigned long long __attribute__((may_alias, aligned(1))) word_ua;

// lo:hi += w * 2^k for 0 < k < 64, the carry out of lo going into hi.
inline void add_shifted(unsigned long long& lo, u64& hi, u64 w, int k) {
    unsigned char c = _addcarry_u64(0, lo, w << k, &lo);
    hi += (w >> (64 - k)) + c;
}

// Hash of `count` u64 words at `bytes` (any alignment), seed h < p.
u64 hash_u64_words(const unsigned char* bytes, u64 count, u64 h) {
    constexpr u64 block = 8;
    const word_ua* w = reinterpret_cast<const word_ua*>(bytes);
    u64 i = count;
    // Words above the last whole block, one at a time from the top.
    while (i % block != 0) {
        i--;
        h = qm_m61_reduce128(((u128)h << 3) + w[i]);
    }
    while (i != 0) {
        i -= block;
        const word_ua* p = w + i;
        // Two sums of four terms each, so two add chains run side by side.
        unsigned long long lo0 = p[0], lo1 = p[4] << 12;
        u64 hi0 = 0, hi1 = p[4] >> 52;
        add_shifted(lo0, hi0, p[1], 3);
        add_shifted(lo1, hi1, p[5], 15);
        add_shifted(lo0, hi0, p[2], 6);
        add_shifted(lo1, hi1, p[6], 18);
        add_shifted(lo0, hi0, p[3], 9);
        add_shifted(lo1, hi1, p[7], 21);
        add_shifted(lo0, hi0, h, 24);
        unsigned char c = _addcarry_u64(0, lo0, lo1, &lo0);
        u64 hi = hi0 + hi1 + c; // the sum is below 2^89, so hi < 2^25
        h = qm_m61_fold((lo0 & qm_m61_prime) + (lo0 >> 61) + (hi << 3));
    }
    return h;
}

} // namespace

u64 qm_hash_words32(const u32* words, u64 count, u64 seed) {
    u64 h = seed;
    if (count & 1) {
        u32 top;
        std::memcpy(&top, words + count - 1, 4);
        h = step32(h, top);
        count--;
    }
    return hash_u64_words(reinterpret_cast<const unsigned char*>(words), count / 2, h);
}

u64 qm_hash_words64(const u64* words, u64 count, u64 seed) {
    return hash_u64_words(reinterpret_cast<const unsigned char*>(words), count, seed);
}

u64 qm_hash_words32_radix(u32 radix, const u32* words, u64 count, u64 seed) {
    u64 h = seed;
    for (u64 i = count; i-- > 0;) {
        u128 x = (u128)h * radix + words[i]; // < 2^93
        u64 lo = (u64)x, hi = (u64)(x >> 64);
        h = qm_m61_fold((lo & qm_m61_prime) + ((hi << 3) | (lo >> 61)));
    }
    return h;
}

u64 qm_hash_words64_radix(u64 radix, const u64* words, u64 count, u64 seed) {
    u64 r = qm_m61_fold((radix & qm_m61_prime) + (radix >> 61));
    u64 h = seed;
    // r may lie just below p, so the sum is folded twice (qm_m61_reduce128)
    // to keep every step canonical.
    for (u64 i = count; i-- > 0;)
        h = qm_m61_reduce128((u128)h * r + words[i]);
    return h;
}

u64 qm_hash_words32_task(qm_thread* t) {
    auto* b = static_cast<qm_hash_words32_params*>(t->param);
    b->result = qm_hash_words32(b->words, b->count, b->seed);
    t->finished = 1;
    return 0;
}

u64 qm_hash_words64_task(qm_thread* t) {
    auto* b = static_cast<qm_hash_words64_params*>(t->param);
    b->result = qm_hash_words64(b->words, b->count, b->seed);
    t->finished = 1;
    return 0;
}

u64 qm_hash_words32_radix_task(qm_thread* t) {
    auto* b = static_cast<qm_hash_words32_radix_params*>(t->param);
    b->result = qm_hash_words32_radix(b->radix, b->words, b->count, b->seed);
    t->finished = 1;
    return 0;
}

u64 qm_hash_words64_radix_task(qm_thread* t) {
    auto* b = static_cast<qm_hash_words64_radix_params*>(t->param);
    b->result = qm_hash_words64_radix(b->radix, b->words, b->count, b->seed);
    t->finished = 1;
    return 0;
}
