// Carry-chain cores shared by the addition kernels and the Karatsuba
// combination. They work on 64-bit words loaded with memcpy, so the same code
// serves u64 arrays and u32 arrays read two words at a time (a pair of u32
// words is the u64 word it forms in memory), at any alignment.
#pragma once
#include <cstring>

#include "support/types.h"

using u128 = unsigned __int128;

namespace add_core {

inline u64 ld(const void* p, u64 i) {
    u64 w;
    std::memcpy(&w, static_cast<const unsigned char*>(p) + 8 * i, 8);
    return w;
}
inline void st(void* p, u64 i, u64 w) {
    std::memcpy(static_cast<unsigned char*>(p) + 8 * i, &w, 8);
}
inline u32 ld32(const void* p, u64 i) {
    u32 w;
    std::memcpy(&w, static_cast<const unsigned char*>(p) + 4 * i, 4);
    return w;
}
inline void st32(void* p, u64 i, u32 w) {
    std::memcpy(static_cast<unsigned char*>(p) + 4 * i, &w, 4);
}

inline u64 adc(u64 a, u64 b, u64& carry) {
    u128 s = (u128)a + b + carry;
    carry = (u64)(s >> 64);
    return (u64)s;
}
inline u64 sbb(u64 a, u64 b, u64& borrow) {
    u128 d = (u128)a - b - borrow;
    borrow = (u64)(d >> 64) & 1;
    return (u64)d;
}

// r = a + b + carry over n u64 words with one chain; returns the carry.
inline u64 add_1chain(void* r, const void* a, const void* b, u64 n, u64 carry) {
    for (u64 i = 0; i < n; i++)
        st(r, i, adc(ld(a, i), ld(b, i), carry));
    return carry;
}
inline u64 sub_1chain(void* r, const void* a, const void* b, u64 n, u64 borrow) {
    for (u64 i = 0; i < n; i++)
        st(r, i, sbb(ld(a, i), ld(b, i), borrow));
    return borrow;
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

// r = a + b + carry over n u64 words with two chains, one over each half, run
// side by side so that two additions are in flight; the low chain's carry is
// then rippled into the high half (it almost always stops at once). Any
// overlap allowed where r equals a or b exactly.
inline u64 add_2chain(void* r, const void* a, const void* b, u64 n, u64 carry) {
    u64 h = n / 2, c0 = carry, c1 = 0;
    u64 i = 0;
    for (; i + 2 <= h; i += 2) {
        u64 x0 = adc(ld(a, i), ld(b, i), c0);
        u64 y0 = adc(ld(a, h + i), ld(b, h + i), c1);
        u64 x1 = adc(ld(a, i + 1), ld(b, i + 1), c0);
        u64 y1 = adc(ld(a, h + i + 1), ld(b, h + i + 1), c1);
        st(r, i, x0);
        st(r, h + i, y0);
        st(r, i + 1, x1);
        st(r, h + i + 1, y1);
    }
    if (i < h) {
        u64 x0 = adc(ld(a, i), ld(b, i), c0);
        u64 y0 = adc(ld(a, h + i), ld(b, h + i), c1);
        st(r, i, x0);
        st(r, h + i, y0);
    }
    u64 c = ripple_carry(r, h, 2 * h, c0) + c1;
    if (n & 1) st(r, n - 1, adc(ld(a, n - 1), ld(b, n - 1), c));
    return c;
}

inline u64 sub_2chain(void* r, const void* a, const void* b, u64 n, u64 borrow) {
    u64 h = n / 2, c0 = borrow, c1 = 0;
    u64 i = 0;
    for (; i + 2 <= h; i += 2) {
        u64 x0 = sbb(ld(a, i), ld(b, i), c0);
        u64 y0 = sbb(ld(a, h + i), ld(b, h + i), c1);
        u64 x1 = sbb(ld(a, i + 1), ld(b, i + 1), c0);
        u64 y1 = sbb(ld(a, h + i + 1), ld(b, h + i + 1), c1);
        st(r, i, x0);
        st(r, h + i, y0);
        st(r, i + 1, x1);
        st(r, h + i + 1, y1);
    }
    if (i < h) {
        u64 x0 = sbb(ld(a, i), ld(b, i), c0);
        u64 y0 = sbb(ld(a, h + i), ld(b, h + i), c1);
        st(r, i, x0);
        st(r, h + i, y0);
    }
    u64 c = ripple_borrow(r, h, 2 * h, c0) + c1;
    if (n & 1) st(r, n - 1, sbb(ld(a, n - 1), ld(b, n - 1), c));
    return c;
}

} // namespace add_core
