// Carry-chain cores shared by the addition kernels and the Karatsuba
// combination. They work on 64-bit words through an unaligned, aliasing type,
// so the same code serves u64 arrays and u32 arrays read two words at a time
// (a pair of u32 words is the u64 word it forms in memory), at any alignment.
//
// Each chain runs in blocks of four add-with-carry instructions; the carry
// lives in the flags inside a block and in a byte between blocks. The
// two-chain form alternates a block of the low half with a block of the high
// half: the chains are independent, so the processor overlaps them.
#pragma once
#include <x86intrin.h>

#include <cstring>

#include "support/types.h"

namespace add_core {

using ull = unsigned long long;
typedef ull __attribute__((may_alias, aligned(1))) word_ua;

inline u64 ld(const void* p, u64 i) {
    return static_cast<const word_ua*>(p)[i];
}
inline void st(void* p, u64 i, u64 w) {
    static_cast<word_ua*>(p)[i] = w;
}
inline u32 ld32(const void* p, u64 i) {
    u32 w;
    std::memcpy(&w, static_cast<const unsigned char*>(p) + 4 * i, 4);
    return w;
}
inline void st32(void* p, u64 i, u32 w) {
    std::memcpy(static_cast<unsigned char*>(p) + 4 * i, &w, 4);
}

// The carry intrinsics store through an unsigned long long*, which tells
// the sanitizer the word is 8-byte aligned; ours may sit at any address (a
// 32-bit word array), which x86 stores handle. Passing the result word
// straight to the intrinsic keeps the chain in registers: a local temporary
// makes GCC 12 spill every word to the stack. So the alignment check is
// waived for these few functions alone.
#define ADD_CORE_ANY_ALIGNMENT __attribute__((no_sanitize("alignment")))

// r[i..i+4) = a + b + c over four words; returns the carry.
ADD_CORE_ANY_ALIGNMENT inline unsigned char add4(unsigned char c, void* rv, const void* av,
                                                 const void* bv, u64 i) {
    auto* r = static_cast<word_ua*>(rv) + i;
    auto* a = static_cast<const word_ua*>(av) + i;
    auto* b = static_cast<const word_ua*>(bv) + i;
    c = _addcarry_u64(c, a[0], b[0], (ull*)&r[0]);
    c = _addcarry_u64(c, a[1], b[1], (ull*)&r[1]);
    c = _addcarry_u64(c, a[2], b[2], (ull*)&r[2]);
    c = _addcarry_u64(c, a[3], b[3], (ull*)&r[3]);
    return c;
}
ADD_CORE_ANY_ALIGNMENT inline unsigned char sub4(unsigned char c, void* rv, const void* av,
                                                 const void* bv, u64 i) {
    auto* r = static_cast<word_ua*>(rv) + i;
    auto* a = static_cast<const word_ua*>(av) + i;
    auto* b = static_cast<const word_ua*>(bv) + i;
    c = _subborrow_u64(c, a[0], b[0], (ull*)&r[0]);
    c = _subborrow_u64(c, a[1], b[1], (ull*)&r[1]);
    c = _subborrow_u64(c, a[2], b[2], (ull*)&r[2]);
    c = _subborrow_u64(c, a[3], b[3], (ull*)&r[3]);
    return c;
}
// GCC 12 inlines the chains into the fixed-size Karatsuba levels, where the
// single-word tail loop runs zero times, yet reports an out-of-range iteration
// of it (-Waggressive-loop-optimizations): a false positive, silenced here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waggressive-loop-optimizations"
ADD_CORE_ANY_ALIGNMENT inline unsigned char add1(unsigned char c, void* r, const void* a,
                                                 const void* b, u64 i) {
    return _addcarry_u64(c, ld(a, i), ld(b, i), (ull*)&static_cast<word_ua*>(r)[i]);
}
ADD_CORE_ANY_ALIGNMENT inline unsigned char sub1(unsigned char c, void* r, const void* a,
                                                 const void* b, u64 i) {
    return _subborrow_u64(c, ld(a, i), ld(b, i), (ull*)&static_cast<word_ua*>(r)[i]);
}
#pragma GCC diagnostic pop

// r = a + b + carry over n words with one chain; returns the carry.
inline u64 add_1chain(void* r, const void* a, const void* b, u64 n, u64 carry) {
    unsigned char c = (unsigned char)carry;
    u64 i = 0;
    for (; i + 4 <= n; i += 4)
        c = add4(c, r, a, b, i);
    for (; i < n; i++)
        c = add1(c, r, a, b, i);
    return c;
}
inline u64 sub_1chain(void* r, const void* a, const void* b, u64 n, u64 borrow) {
    unsigned char c = (unsigned char)borrow;
    u64 i = 0;
    for (; i + 4 <= n; i += 4)
        c = sub4(c, r, a, b, i);
    for (; i < n; i++)
        c = sub1(c, r, a, b, i);
    return c;
}

// Adds carry (0 or 1) into r[from..end) and stops where it is absorbed;
// returns what leaves word end - 1.
inline u64 ripple_carry(void* r, u64 from, u64 end, u64 carry) {
    for (u64 j = from; carry != 0 && j < end; j++) {
        u64 w = ld(r, j) + 1;
        st(r, j, w);
        carry = (w == 0);
    }
    return carry;
}
inline u64 ripple_borrow(void* r, u64 from, u64 end, u64 borrow) {
    for (u64 j = from; borrow != 0 && j < end; j++) {
        u64 w = ld(r, j);
        st(r, j, w - 1);
        borrow = (w == 0);
    }
    return borrow;
}

// r = a + b + carry over n words with two chains, one over each half
// [0, h) and [h, 2h), h = floor(n/2); the low chain's carry is then rippled
// into the high half (it almost always stops at once) and the odd top word
// takes the combined carry. r may equal a or b.
inline u64 add_2chain(void* r, const void* a, const void* b, u64 n, u64 carry) {
    const u64 h = n / 2;
    unsigned char c0 = (unsigned char)carry, c1 = 0;
    u64 i = 0;
    for (; i + 4 <= h; i += 4) {
        c0 = add4(c0, r, a, b, i);
        c1 = add4(c1, r, a, b, h + i);
    }
    for (; i < h; i++) {
        c0 = add1(c0, r, a, b, i);
        c1 = add1(c1, r, a, b, h + i);
    }
    u64 c = ripple_carry(r, h, 2 * h, c0) + c1;
    if (n & 1) c = add1((unsigned char)c, r, a, b, n - 1);
    return c;
}

inline u64 sub_2chain(void* r, const void* a, const void* b, u64 n, u64 borrow) {
    const u64 h = n / 2;
    unsigned char c0 = (unsigned char)borrow, c1 = 0;
    u64 i = 0;
    for (; i + 4 <= h; i += 4) {
        c0 = sub4(c0, r, a, b, i);
        c1 = sub4(c1, r, a, b, h + i);
    }
    for (; i < h; i++) {
        c0 = sub1(c0, r, a, b, i);
        c1 = sub1(c1, r, a, b, h + i);
    }
    u64 c = ripple_borrow(r, h, 2 * h, c0) + c1;
    if (n & 1) c = sub1((unsigned char)c, r, a, b, n - 1);
    return c;
}

} // namespace add_core
