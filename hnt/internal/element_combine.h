// Signed sums of rotated elements: the common engine of the rotated
// butterflies, rotations and square-root-of-two forms.
#pragma once
#include "support/types.h"

// One term of a sum: x * 2^t, negated when `neg` is set. t is a bit count in
// [0, 2K); counts of K and more are reduced with 2^K = -1.
struct qm_HNT_term {
    const u32* x;
    u64 t;
    bool neg;
};

// d := the term (or the sum of the two terms), normalized. combine1: d never
// overlaps x (its rotation takes both as restrict pointers). combine2: d may
// be the same element as a term's x only when that term has t = 0 (not
// rotated) and the other term's x is a different element.
void qm_HNT_combine1(u32* d, u64 E, qm_HNT_term a);
void qm_HNT_combine2(u32* d, u64 E, qm_HNT_term a, qm_HNT_term b);

// x := x * 2^h in place, 0 < h < 32, x in normal form: the words move up
// by h bits and the bits that leave the top come back negated at word 0.
void qm_HNT_shift_bits(u32* x, u64 E, u32 h);

// s := a + b and d := a - b from one pass over the terms' words. s may be
// the element of an unrotated term a; d overlaps neither term.
void qm_HNT_combine_pm(u32* s, u32* d, u64 E, qm_HNT_term a, qm_HNT_term b);
