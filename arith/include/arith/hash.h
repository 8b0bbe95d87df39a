// Hashes modulo the Mersenne prime p = 2^61 - 1.
//
// The hash of a little-endian word array is the value of the number it holds,
// reduced modulo p: H(w, n, s) = (s * R^n + sum w[i] * R^i) mod p, R the word
// radix. The seed s is the hash of the words that lie above the range, so a
// long array can be hashed in pieces from the top:
//     H(w[0..n), s) = H(w[0..k), H(w[k..n), s)).
// Every result is the canonical residue in [0, p): equal values give equal
// hashes, which is what lets callers predict the hash of a sum, product or
// shift from the hashes of its operands.
//
// 2^61 = 1 (mod p), so one u64 word weighs 2^64 = 8 and one u32 word 2^32;
// their inverses are 2^58 and 2^29.
#pragma once
#include "support/types.h"

struct qm_thread;
class qm_SFP_sf;

constexpr u64 qm_m61_prime = 0x1FFFFFFFFFFFFFFFull; // 2^61 - 1

// Word-array hashes. count may be 0 (returns the seed). seed < p.
u64 qm_hash_words32(const u32* words, u64 count, u64 seed);
// Equals qm_hash_words32 over the same memory read as 2 * count u32 words.
u64 qm_hash_words64(const u64* words, u64 count, u64 seed);
// Words of any radix below 2^32 held in u32 words (each word below the radix).
u64 qm_hash_words32_radix(u32 radix, const u32* words, u64 count, u64 seed);
// Words of any radix held in u64 words; the radix is reduced modulo p first.
u64 qm_hash_words64_radix(u64 radix, const u64* words, u64 count, u64 seed);

// Parameter blocks of the thread bodies: the body reads the inputs and stores
// the hash in `result`.
struct qm_hash_words32_params {
    const u32* words;
    u64 count;
    u64 seed;
    u64 result;
};
struct qm_hash_words64_params {
    const u64* words;
    u64 count;
    u64 seed;
    u64 result;
};
struct qm_hash_words32_radix_params {
    u32 radix;
    const u32* words;
    u64 count;
    u64 seed;
    u64 result;
};
struct qm_hash_words64_radix_params {
    u64 radix;
    const u64* words;
    u64 count;
    u64 seed;
    u64 result;
};

// Thread bodies for qm_thread_start: hash the block that t->param points to,
// store the result, set t->finished and return 0.
u64 qm_hash_words32_task(qm_thread* t);
u64 qm_hash_words64_task(qm_thread* t);
u64 qm_hash_words32_radix_task(qm_thread* t);
u64 qm_hash_words64_radix_task(qm_thread* t);

// Hashes of `count` words of a swap file starting at byte `offset`; the same
// value as the in-memory twin over those words. The range is read from the
// top down in blocks of at most `buffer_words` words (>= 1) into the caller's
// buffer; nothing is allocated.
u64 qm_hash_words32_file(qm_SFP_sf* file, u64 offset, u64 count, u64 seed, u32* buffer,
                         u64 buffer_words);
u64 qm_hash_words64_file(qm_SFP_sf* file, u64 offset, u64 count, u64 seed, u64* buffer,
                         u64 buffer_words);
u64 qm_hash_words32_radix_file(u32 radix, qm_SFP_sf* file, u64 offset, u64 count, u64 seed,
                               u32* buffer, u64 buffer_words);
u64 qm_hash_words64_radix_file(u64 radix, qm_SFP_sf* file, u64 offset, u64 count, u64 seed,
                               u64* buffer, u64 buffer_words);

// Modular powers; every result is in [0, p).
// 8^e, the weight of a shift by e u64 words; a negative e uses 2^58 = 1/8.
u64 qm_m61_pow8(i64 e);
u64 qm_m61_pow8_nz(i64 e); // 1 at once for e = 0
// (2^32)^e, the weight of a shift by e u32 words; a negative e uses 2^29.
u64 qm_hash_pow_word(i64 e);
// x^e; a negative e is first raised by p - 1 until it is not negative.
u64 qm_m61_pow_small(u32 x, i64 e);
u64 qm_m61_pow_small_nz(u32 x, i64 e); // 1 at once for e = 0
// x reduced modulo p, then x^e with negative e handled as qm_m61_pow_small;
// for e = -1 this is the inverse of x (0 when p divides x).
u64 qm_hash_pow(u64 x, i64 e);
// x^e with x < p and e read as an unsigned exponent; e = 0 gives 1.
u64 qm_m61_pow(u64 x, i64 e);

// (a * b) mod p for a, b < p.
u64 qm_m61_mul(u64 a, u64 b);
// (a + b) mod p and (a - b) mod p for a, b < p.
inline u64 qm_m61_add(u64 a, u64 b) {
    u64 s = a + b;
    return s >= qm_m61_prime ? s - qm_m61_prime : s;
}
inline u64 qm_m61_sub(u64 a, u64 b) {
    return a >= b ? a - b : a + qm_m61_prime - b;
}
