// Butterflies on elements modulo 2^K+1.
//
// The unrotated and word-rotated butterflies run both chains in one pass:
// a sum chain (carry + a_i + b_i) and a difference chain (carry + a_i - b_i),
// on the carry-flag chains of element_chain.h.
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
// Every chain loop here is the one template of element_chain.h, stretch<>:
// a run of input words with the signs of a and b in each chain fixed at
// compile time. A rotated output is an offset output pointer, a rotated
// input an offset input pointer; the butterflies differ only in the
// stretches they string together and in how they place the final carries.
#include "hnt/internal/element.h"
#include "hnt/internal/element_chain.h"
#include "hnt/internal/element_combine.h"

namespace {

using hnt::i128;
using hnt::stretch;

// s := a + b, d := a - b with no rotation. s may be a, d may be b.
inline void plain(const u32* a, const u32* b, u64 E, u32* s, u32* d) {
    i128 cs = 0, cd = 0;
    const u32 aE = a[E], bE = b[E];
    stretch<1, 1, 1, -1>(a, b, 0, E, s, d, cs, cd);
    s[E] = (u32)(i32)((i64)cs + aE + bE);
    d[E] = (u32)(i32)((i64)cd + aE - bE);
    qm_HNT_normalize(s, E);
    qm_HNT_normalize(d, E);
}

// s := a + b, d := (a - b) * 2^(32w), 0 < w < E: d's chain stores word i at
// i + w until it crosses the top, then goes on negated at i + w - E.
inline void fwd_words(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    i128 cs = 0, cd = 0;
    const u32 aE = a[E], bE = b[E];
    const u64 n = E - w;
    stretch<1, 1, 1, -1>(a, b, 0, n, s, d + w, cs, cd);
    cd = -cd;
    stretch<1, 1, -1, 1>(a, b, n, E, s, d - n, cs, cd);
    s[E] = (u32)(i32)((i64)cs + aE + bE);
    qm_HNT_normalize(s, E);
    d[E] = 0;
    qm_HNT_add_at(d, E, w, (i64)cd + (i64)bE - aE);
    qm_HNT_normalize(d, E);
}

// s := a + b*2^(-32w), d := a - b*2^(-32w), 0 < w < E: word i reads b_(i+w)
// while i + w < E; b's top word enters both chains before word E-w; the
// remaining words b_(i+w-E) enter with reversed signs.
inline void inv_words(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    i128 cs = 0, cd = 0;
    const u32 aE = a[E], bE = b[E];
    const u64 n = E - w;
    stretch<1, 1, 1, -1>(a, b + w, 0, n, s, d, cs, cd);
    cs += bE;
    cd -= bE;
    stretch<1, -1, 1, 1>(a, b - n, n, E, s, d, cs, cd);
    s[E] = (u32)(i32)((i64)cs + aE);
    d[E] = (u32)(i32)((i64)cd + aE);
    qm_HNT_normalize(s, E);
    qm_HNT_normalize(d, E);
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
inline void rotated_pass(const u32* a, const u32* b, u64 E, u64 ws, i64 ss, u64 wd, i64 sd, u32* s,
                         u32* d) {
    const u32 aE = a[E], bE = b[E];
    const u64 xs = E - ws, xd = E - wd; // input words at which the chains cross
    u64 cut[4] = {0, xs < xd ? xs : xd, xs < xd ? xd : xs, E};
    i128 cs = 0, cd = 0;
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
            stretch<1, 1, 1, -1>(a, b, i0, i1, ps, pd, cs, cd);
        else if (!neg_s)
            stretch<1, 1, -1, 1>(a, b, i0, i1, ps, pd, cs, cd);
        else if (!neg_d)
            stretch<-1, -1, 1, -1>(a, b, i0, i1, ps, pd, cs, cd);
        else
            stretch<-1, -1, -1, 1>(a, b, i0, i1, ps, pd, cs, cd);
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
