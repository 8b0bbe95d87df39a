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
#include <cstring>

#include "arith/hash.h"
#include "internal/m61.h"
#include "support/thread.h"

namespace {

inline u64 load64(const unsigned char* p) {
    u64 w;
    std::memcpy(&w, p, 8);
    return w;
}

// h * 2^32 + w (mod p) for h < p and a u32 word w.
inline u64 step32(u64 h, u32 w) {
    u64 x = (h << 32) | w;
    u64 s = (x & qm_m61_prime) + ((x >> 61) | ((h >> 32) << 3));
    return qm_m61_fold(s);
}

// Hash of `count` u64 words at `bytes` (any alignment), seed h < p.
u64 hash_u64_words(const unsigned char* bytes, u64 count, u64 h) {
    constexpr u64 block = 8;
    u64 i = count;
    // Words above the last whole block, one at a time from the top.
    while (i % block != 0) {
        i--;
        u128 x = ((u128)h << 3) + load64(bytes + 8 * i);
        h = qm_m61_reduce128(x);
    }
    while (i != 0) {
        i -= block;
        const unsigned char* p = bytes + 8 * i;
        u128 a = ((u128)h << 24) + ((u128)load64(p + 56) << 21);
        u128 b = ((u128)load64(p + 48) << 18) + ((u128)load64(p + 40) << 15);
        u128 c = ((u128)load64(p + 32) << 12) + ((u128)load64(p + 24) << 9);
        u128 d = ((u128)load64(p + 16) << 6) + ((u128)load64(p + 8) << 3) + load64(p);
        u128 x = (a + b) + (c + d);
        u64 lo = (u64)x, hi = (u64)(x >> 64); // hi < 2^25
        h = qm_m61_fold((lo & qm_m61_prime) + (lo >> 61) + (hi << 3));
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
