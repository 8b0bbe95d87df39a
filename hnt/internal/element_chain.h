// The carry chains under the element sums: one pass over the words of two
// inputs that forms a sum chain and a difference chain at once.
//
// A chain adds, word by word, a signed multiple (+1 or -1) of each input's
// word to its carry, stores the low part and keeps the rest as the carry.
// It runs over 64-bit limbs (pairs of words). While the chain's carry is a
// plain carry (0 or 1) or borrow (0 or -1) and its signs are (+a, +b),
// (+a, -b) or (-a, +b), it runs on the processor's carry flag: add with
// carry, or subtract with borrow with the operands in their order, four
// limbs of one chain and then four of the other, so the flag is saved and
// restored once per four limbs. Other carries (after a chain is negated, or
// once a top word or a top amount has entered it) go through a signed
// 128-bit accumulator, limb by limb, until the flag can hold them again,
// which for most data is at once: a carry of 2 or -2 is absorbed by the
// first limb that is not all zeros or all ones. (-a, -b) always takes the
// accumulator. A run of odd length ends in one single word.
//
// The inputs are views: the words of an element as they are, or shifted up
// by h < 32 bits with the top bits of the word below (the leftover bits of
// a rotation by a bit count). Elements start at any word and rotations may
// be odd, so limbs are loaded and stored unaligned.
#pragma once
#include <x86intrin.h>

#include <cstring>

#include "support/types.h"

namespace hnt {

using i128 = __int128;

inline u64 limb(const u32* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void put_limb(u32* p, u64 v) {
    std::memcpy(p, &v, 8);
}

// Input word i of an element as it is.
struct words_view {
    const u32* p;
    u64 limb(u64 i) const { return hnt::limb(p + i); }
    u32 word(u64 i) const { return p[i]; }
};

// Input word i shifted up by h bits (0 <= h < 32) over the word below:
// (p[i] << h) | (p[i-1] >> (32 - h)); p[i-1] must exist.
struct shifted_view {
    const u32* p;
    u32 h;
    u64 limb(u64 i) const { return (hnt::limb(p + i) << h) | ((u64)p[i - 1] >> (32 - h)); }
    u32 word(u64 i) const { return (u32)((((u64)p[i] << 32) | p[i - 1]) >> (32 - h)); }
};

template <int S> inline i128 signed_term(i128 x) {
    return S > 0 ? x : -x;
}

// One limb (or, STEP = 32, one word) of both chains on the 128-bit
// accumulators.
template <int SA, int SB, int DA, int DB, int STEP, class VA, class VB>
inline void wide_step(const VA& a, const VB& b, u64 i, u32* ps, u32* pd, i128& cs, i128& cd) {
    const i128 ai = STEP == 64 ? (i128)a.limb(i) : (i128)a.word(i);
    const i128 bi = STEP == 64 ? (i128)b.limb(i) : (i128)b.word(i);
    cs += signed_term<SA>(ai) + signed_term<SB>(bi);
    cd += signed_term<DA>(ai) + signed_term<DB>(bi);
    if constexpr (STEP == 64) {
        put_limb(ps + i, (u64)cs);
        put_limb(pd + i, (u64)cd);
    } else {
        ps[i] = (u32)cs;
        pd[i] = (u32)cd;
    }
    cs >>= STEP;
    cd >>= STEP;
}

// A chain with signs (A, B) on the carry flag; see the header.
template <int A, int B> struct flag_chain {
    static constexpr bool usable = A > 0 || B > 0;
    static bool ready(i128 c) { return A > 0 && B > 0 ? (c == 0 || c == 1) : (c == 0 || c == -1); }
    static unsigned char flag(i128 c) { return (unsigned char)(A > 0 && B > 0 ? c : -c); }
    static i128 carry(unsigned char f) { return A > 0 && B > 0 ? (i128)f : -(i128)f; }
    static u64 step(unsigned char& f, u64 a, u64 b) {
        unsigned long long out;
        if constexpr (A > 0 && B > 0)
            f = _addcarry_u64(f, a, b, &out);
        else if constexpr (A > 0)
            f = _subborrow_u64(f, a, b, &out);
        else
            f = _subborrow_u64(f, b, a, &out);
        return out;
    }
};

// Input words [i0, i1) of both chains, the one loop every element sum is
// stamped from: the sum chain adds SA*a_i + SB*b_i and stores at ps[i], the
// difference chain adds DA*a_i + DB*b_i and stores at pd[i] (signs +1 or
// -1). A rotated output is an offset ps or pd, a rotated input an offset
// view. Each step reads its words before it stores, so ps may be a's words
// and pd b's (unshifted views).
template <int SA, int SB, int DA, int DB, class VA, class VB>
inline void stretch(const VA& a, const VB& b, u64 i0, u64 i1, u32* ps, u32* pd, i128& cs,
                    i128& cd) {
    static_assert(SA * SA == 1 && SB * SB == 1 && DA * DA == 1 && DB * DB == 1);
    using FS = flag_chain<SA, SB>;
    using FD = flag_chain<DA, DB>;
    u64 i = i0;
    if constexpr (FS::usable && FD::usable) {
        while (i + 2 <= i1 && !(FS::ready(cs) && FD::ready(cd))) {
            wide_step<SA, SB, DA, DB, 64>(a, b, i, ps, pd, cs, cd);
            i += 2;
        }
        if (i + 8 <= i1) {
            unsigned char fs = FS::flag(cs), fd = FD::flag(cd);
            for (; i + 8 <= i1; i += 8) {
                const u64 x0 = a.limb(i), x1 = a.limb(i + 2), x2 = a.limb(i + 4),
                          x3 = a.limb(i + 6);
                const u64 y0 = b.limb(i), y1 = b.limb(i + 2), y2 = b.limb(i + 4),
                          y3 = b.limb(i + 6);
                const u64 r0 = FS::step(fs, x0, y0), r1 = FS::step(fs, x1, y1),
                          r2 = FS::step(fs, x2, y2), r3 = FS::step(fs, x3, y3);
                const u64 q0 = FD::step(fd, x0, y0), q1 = FD::step(fd, x1, y1),
                          q2 = FD::step(fd, x2, y2), q3 = FD::step(fd, x3, y3);
                put_limb(ps + i, r0);
                put_limb(ps + i + 2, r1);
                put_limb(ps + i + 4, r2);
                put_limb(ps + i + 6, r3);
                put_limb(pd + i, q0);
                put_limb(pd + i + 2, q1);
                put_limb(pd + i + 4, q2);
                put_limb(pd + i + 6, q3);
            }
            cs = FS::carry(fs);
            cd = FD::carry(fd);
        }
    }
    for (; i + 2 <= i1; i += 2)
        wide_step<SA, SB, DA, DB, 64>(a, b, i, ps, pd, cs, cd);
    if (i < i1) // the odd word at the end of the run
        wide_step<SA, SB, DA, DB, 32>(a, b, i, ps, pd, cs, cd);
}

// The same over the words of a and b as they are.
template <int SA, int SB, int DA, int DB>
inline void stretch(const u32* a, const u32* b, u64 i0, u64 i1, u32* ps, u32* pd, i128& cs,
                    i128& cd) {
    stretch<SA, SB, DA, DB>(words_view{a}, words_view{b}, i0, i1, ps, pd, cs, cd);
}

} // namespace hnt
