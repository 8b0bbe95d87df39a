// Butterflies on elements modulo 2^K+1.
//
// The unrotated and word-rotated butterflies run both chains in one pass:
// a sum chain (carry + a_i + b_i) and a difference chain (carry + a_i - b_i),
// each a signed 64-bit accumulator whose low 32 bits are stored and which is
// then shifted right by 32 with sign extension.
//
// Forward word rotation by w (d = (a-b) * 2^(32w)):
//
//     i:      0 ........ E-w-1 | E-w ........ E-1
//     d:      w ........ E-1   | 0 .......... w-1   (negated chain)
//
// When the difference crosses the top of d, its carry (weight 2^K = -1) is
// negated and the chain goes on with b_i - a_i. The negated chain's last
// carry and the negated top difference belong at word w of d.
//
// Inverse word rotation reads b * 2^(-32w): word j takes b_(j+w) while
// j + w < E; b's top word enters both chains before word E-w; the remaining
// words b_(j+w-E) enter with reversed signs.
//
// The forward bit and two-twiddle forms run both chains in one pass with
// their word rotations and then shift each result by its leftover bits in
// place (while it is in cache); the inverse ones read b (and a) through the
// shifted, rotated views of element_combine.cpp, one pass for both results.
//
// Every chain loop here is one template, stretch<>: a run of input words
// with the signs of a and b in each chain fixed at compile time, on single
// words or on 64-bit limbs. A rotated output is an offset output pointer, a
// rotated input an offset input pointer; the butterflies differ only in the
// stretches they string together and in how they place the final carries.
#include <cstring>
#include <type_traits>

#include "hnt/internal/element.h"
#include "hnt/internal/element_combine.h"

namespace {

// The chains run on pairs of words as 64-bit limbs with 128-bit signed
// accumulators, which halves the carry-chain latency per word. Elements
// start at any word, so limbs are loaded and stored unaligned.
using i128 = __int128;

inline u64 limb(const u32* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void put_limb(u32* p, u64 v) {
    std::memcpy(p, &v, 8);
}

// A chain's words: WIDE takes pairs of words as 64-bit limbs with a 128-bit
// accumulator (E even, rotations even), else single words with a 64-bit one.
template <bool WIDE> struct chain {
    using acc = std::conditional_t<WIDE, i128, i64>;
    static constexpr u64 step = WIDE ? 2 : 1;
    static constexpr int bits = WIDE ? 64 : 32;
    static acc load(const u32* p) {
        if constexpr (WIDE)
            return (acc)limb(p);
        else
            return *p;
    }
    static void store(u32* p, acc v) {
        if constexpr (WIDE)
            put_limb(p, (u64)v);
        else
            *p = (u32)v;
    }
};

// Input words [i0, i1) of both chains, the one loop every butterfly here is
// stamped from: the sum chain adds SA*a_i + SB*b_i and stores at ps[i], the
// difference chain adds DA*a_i + DB*b_i and stores at pd[i] (signs +1 or
// -1). A rotated output is an offset ps or pd, a rotated input an offset b.
// Each chain reads its words before it stores, so ps may be a and pd b.
template <bool WIDE, int SA, int SB, int DA, int DB>
inline void stretch(const u32* a, const u32* b, u64 i0, u64 i1, u32* ps, u32* pd,
                    typename chain<WIDE>::acc& cs, typename chain<WIDE>::acc& cd) {
    using C = chain<WIDE>;
    static_assert(SA * SA == 1 && SB * SB == 1 && DA * DA == 1 && DB * DB == 1);
    for (u64 i = i0; i < i1; i += C::step) {
        const typename C::acc ai = C::load(a + i), bi = C::load(b + i);
        cs += (SA > 0 ? ai : -ai) + (SB > 0 ? bi : -bi);
        cd += (DA > 0 ? ai : -ai) + (DB > 0 ? bi : -bi);
        C::store(ps + i, cs);
        C::store(pd + i, cd);
        cs >>= C::bits;
        cd >>= C::bits;
    }
}

// s := a + b, d := a - b with no rotation. s may be a, d may be b.
inline void plain(const u32* a, const u32* b, u64 E, u32* s, u32* d) {
    chain<true>::acc cs = 0, cd = 0;
    const u32 aE = a[E], bE = b[E];
    stretch<true, 1, 1, 1, -1>(a, b, 0, E, s, d, cs, cd);
    s[E] = (u32)(i32)((i64)cs + aE + bE);
    d[E] = (u32)(i32)((i64)cd + aE - bE);
    qm_HNT_normalize(s, E);
    qm_HNT_normalize(d, E);
}

// s := a + b, d := (a - b) * 2^(32w), 0 < w < E: d's chain stores word i at
// i + w until it crosses the top, then goes on negated at i + w - E.
template <bool WIDE>
inline void fwd_words_on(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    typename chain<WIDE>::acc cs = 0, cd = 0;
    const u32 aE = a[E], bE = b[E];
    const u64 n = E - w;
    stretch<WIDE, 1, 1, 1, -1>(a, b, 0, n, s, d + w, cs, cd);
    cd = -cd;
    stretch<WIDE, 1, 1, -1, 1>(a, b, n, E, s, d - n, cs, cd);
    s[E] = (u32)(i32)((i64)cs + aE + bE);
    qm_HNT_normalize(s, E);
    d[E] = 0;
    qm_HNT_add_at(d, E, w, (i64)cd + (i64)bE - aE);
    qm_HNT_normalize(d, E);
}

// s := a + b*2^(-32w), d := a - b*2^(-32w), 0 < w < E: word i reads b_(i+w)
// while i + w < E; b's top word enters both chains before word E-w; the
// remaining words b_(i+w-E) enter with reversed signs.
template <bool WIDE>
inline void inv_words_on(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    typename chain<WIDE>::acc cs = 0, cd = 0;
    const u32 aE = a[E], bE = b[E];
    const u64 n = E - w;
    stretch<WIDE, 1, 1, 1, -1>(a, b + w, 0, n, s, d, cs, cd);
    cs += bE;
    cd -= bE;
    stretch<WIDE, 1, -1, 1, 1>(a, b - n, n, E, s, d, cs, cd);
    s[E] = (u32)(i32)((i64)cs + aE);
    d[E] = (u32)(i32)((i64)cd + aE);
    qm_HNT_normalize(s, E);
    qm_HNT_normalize(d, E);
}

// The two above on limbs when the rotation (and so the crossing point E - w)
// is even. s may be a; d overlaps neither input.
inline void fwd_words(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    if ((w & 1) == 0)
        fwd_words_on<true>(a, b, E, w, s, d);
    else
        fwd_words_on<false>(a, b, E, w, s, d);
}

inline void inv_words(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    if ((w & 1) == 0)
        inv_words_on<true>(a, b, E, w, s, d);
    else
        inv_words_on<false>(a, b, E, w, s, d);
}

// Bit count of 2^(-t) as a forward rotation: 2K - t.
inline u64 inverse_bits(u64 E, u64 t) {
    return t ? 64 * E - t : 0;
}

// s := ss (a + b) 2^(32 ws), d := sd (a - b) 2^(32 wd), with ws, wd < E and
// signs ss, sd of +1 or -1, in one pass over the input words: each chain
// stores word i at i + w until it crosses the top of its result, then
// continues negated at i + w - E. s may be a when ws = 0; d overlaps
// neither input.
template <bool WIDE> // WIDE: 64-bit limbs (ws, wd and E even)
inline void rotated_pass_on(const u32* a, const u32* b, u64 E, u64 ws, i64 ss, u64 wd, i64 sd,
                            u32* s, u32* d) {
    const u32 aE = a[E], bE = b[E];
    const u64 xs = E - ws, xd = E - wd; // input words at which the chains cross
    u64 cut[4] = {0, xs < xd ? xs : xd, xs < xd ? xd : xs, E};
    typename chain<WIDE>::acc cs = 0, cd = 0;
    for (int c = 0; c < 3; ++c) {
        const u64 i0 = cut[c], i1 = cut[c + 1];
        if (i0 == i1) continue;
        if (i0 == xs) cs = -cs;
        if (i0 == xd) cd = -cd;
        const bool neg_s = (i0 < xs) != (ss > 0);
        const bool neg_d = (i0 < xd) != (sd > 0);
        u32* ps = i0 < xs ? s + ws : s + ws - E; // ps[i] is the output word of input word i
        u32* pd = i0 < xd ? d + wd : d + wd - E;
        if (!neg_s && !neg_d)
            stretch<WIDE, 1, 1, 1, -1>(a, b, i0, i1, ps, pd, cs, cd);
        else if (!neg_s)
            stretch<WIDE, 1, 1, -1, 1>(a, b, i0, i1, ps, pd, cs, cd);
        else if (!neg_d)
            stretch<WIDE, -1, -1, 1, -1>(a, b, i0, i1, ps, pd, cs, cd);
        else
            stretch<WIDE, -1, -1, -1, 1>(a, b, i0, i1, ps, pd, cs, cd);
    }
    // A chain that never crossed (w = 0) crosses at the end.
    if (ws == 0) cs = -cs;
    if (wd == 0) cd = -cd;
    // The carry and the negated top amount belong at word w.
    s[E] = 0;
    qm_HNT_add_at(s, E, ws, (i64)cs - ss * ((i64)aE + bE));
    qm_HNT_normalize(s, E);
    d[E] = 0;
    qm_HNT_add_at(d, E, wd, (i64)cd - sd * ((i64)aE - bE));
    qm_HNT_normalize(d, E);
}

inline void rotated_pass(const u32* a, const u32* b, u64 E, u64 ws, i64 ss, u64 wd, i64 sd, u32* s,
                         u32* d) {
    if (((ws | wd) & 1) == 0)
        rotated_pass_on<true>(a, b, E, ws, ss, wd, sd, s, d);
    else
        rotated_pass_on<false>(a, b, E, ws, ss, wd, sd, s, d);
}

// s := (a + b) 2^t1, d := (a - b) 2^t2 for bit counts t1 < K, t2 < 2K: the
// word rotations in one pass, then the leftover bits of each result.
inline void two_fwd(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
    const u64 K = 32 * E;
    i64 sd = 1;
    if (t2 >= K) {
        t2 -= K;
        sd = -1;
    }
    rotated_pass(a, b, E, t1 >> 5, 1, t2 >> 5, sd, s, d);
    if (t1 & 31) qm_HNT_shift_bits(s, E, (u32)(t1 & 31));
    if (t2 & 31) qm_HNT_shift_bits(d, E, (u32)(t2 & 31));
}

// s := a 2^-t1 + b 2^-t2, d := a 2^-t1 - b 2^-t2: the inputs are read
// rotated, both results from the same reads.
inline void two_inv(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
    qm_HNT_combine_pm(s, d, E, {a, inverse_bits(E, t1), false}, {b, inverse_bits(E, t2), false});
}

// The two-output forms: s and d apart from each other and from both inputs.
inline bool outputs_apart(const u32* a, const u32* b, u64 E, const u32* s, const u32* d) {
    using hnt::apart;
    return apart(s, d, E) && apart(s, a, E) && apart(s, b, E) && apart(d, a, E) && apart(d, b, E);
}

} // namespace

using hnt::apart;
using hnt::bit_count;
using hnt::inputs;

void qm_HNT_butterfly(u32* a, u32* b, u64 E) {
    QM_ASSERT(inputs(a, b, E) && apart(a, b, E));
    plain(a, b, E, a, b);
}

void qm_HNT_butterfly_to(u32* a, const u32* b, u64 E, u32* d) {
    QM_ASSERT(inputs(a, b, E) && apart(a, b, E) && apart(d, a, E) && apart(d, b, E));
    plain(a, b, E, a, d);
}

void qm_HNT_butterfly_fwd_words(u32* a, const u32* b, u64 E, u64 w, u32* d) {
    QM_ASSERT(inputs(a, b, E) && apart(a, b, E) && apart(d, a, E) && apart(d, b, E));
    QM_ASSERT(w < E);
    if (w == 0)
        plain(a, b, E, a, d);
    else
        fwd_words(a, b, E, w, a, d);
}

void qm_HNT_butterfly_inv_words(u32* a, const u32* b, u64 E, u64 w, u32* d) {
    QM_ASSERT(inputs(a, b, E) && apart(a, b, E) && apart(d, a, E) && apart(d, b, E));
    QM_ASSERT(w < E);
    if (w == 0)
        plain(a, b, E, a, d);
    else
        inv_words(a, b, E, w, a, d);
}

void qm_HNT_butterfly_fwd_words_to(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d) && w < E);
    if (w == 0)
        plain(a, b, E, s, d);
    else
        fwd_words(a, b, E, w, s, d);
}

void qm_HNT_butterfly_inv_words_to(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d) && w < E);
    if (w == 0)
        plain(a, b, E, s, d);
    else
        inv_words(a, b, E, w, s, d);
}

void qm_HNT_butterfly_fwd_bits(u32* a, const u32* b, u64 E, u64 t, u32* d) {
    QM_ASSERT(inputs(a, b, E) && apart(a, b, E) && apart(d, a, E) && apart(d, b, E));
    QM_ASSERT(bit_count(t, 32 * E));
    two_fwd(a, b, E, 0, t, a, d);
}

void qm_HNT_butterfly_inv_bits(u32* a, const u32* b, u64 E, u64 t, u32* d) {
    QM_ASSERT(inputs(a, b, E) && apart(a, b, E) && apart(d, a, E) && apart(d, b, E));
    QM_ASSERT(bit_count(t, 32 * E));
    two_inv(a, b, E, 0, t, a, d);
}

void qm_HNT_butterfly2_fwd_words(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s,
                                 u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d) && w1 <= w2 && w2 < E);
    two_fwd(a, b, E, 32 * w1, 32 * w2, s, d);
}

void qm_HNT_butterfly2_inv_words(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s,
                                 u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d) && w1 <= w2 && w2 < E);
    two_inv(a, b, E, 32 * w1, 32 * w2, s, d);
}

void qm_HNT_butterfly2_fwd_words_neg(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s,
                                     u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d));
    QM_ASSERT(w1 < E && E <= w2 && w2 < 2 * E);
    two_fwd(a, b, E, 32 * w1, 32 * w2, s, d);
}

void qm_HNT_butterfly2_inv_words_neg(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s,
                                     u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d));
    QM_ASSERT(w1 < E && E <= w2 && w2 < 2 * E);
    two_inv(a, b, E, 32 * w1, 32 * w2, s, d);
}

void qm_HNT_butterfly2_fwd_bits(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d));
    QM_ASSERT(t1 % 32 && t2 % 32 && t1 >> 5 <= t2 >> 5 && t2 >> 5 < E);
    two_fwd(a, b, E, t1, t2, s, d);
}

void qm_HNT_butterfly2_inv_bits(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d));
    QM_ASSERT(t1 % 32 && t2 % 32 && t1 >> 5 <= t2 >> 5 && t2 >> 5 < E);
    two_inv(a, b, E, t1, t2, s, d);
}

void qm_HNT_butterfly2_fwd_bits_neg(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s,
                                    u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d));
    QM_ASSERT(t1 % 32 && t2 % 32 && t1 < 32 * E && 32 * E <= t2 && t2 < 64 * E);
    two_fwd(a, b, E, t1, t2, s, d);
}

void qm_HNT_butterfly2_inv_bits_neg(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s,
                                    u32* d) {
    QM_ASSERT(inputs(a, b, E) && outputs_apart(a, b, E, s, d));
    QM_ASSERT(t1 % 32 && t2 % 32 && t1 < 32 * E && 32 * E <= t2 && t2 < 64 * E);
    two_inv(a, b, E, t1, t2, s, d);
}
