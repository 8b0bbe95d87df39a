// Windowed products by Karatsuba: words [lo, hi) of a square or product,
// with the operands first reduced to the words that can reach the window.
//
// Reduction (shared with the transform path of the window front-ends, which
// sizes its multiplier after it). One word below the window's start is kept,
// so that what is dropped weighs less than one unit of word lo:
// - square of n words: when lo > n + 1, the k = lo - n - 1 lowest operand
//   words are dropped and the window moves down by 2k; then only the low
//   min(n, hi) words take part. The dropped part of A^2 is
//   2 A' a B^k + a^2 < 2 B^(lo-1) + B^(lo-2) (A = A' B^k + a, B the radix).
// - product: with L the longer operand (A when na >= nb) and S the shorter,
//   when lo > |S| + 1 the k = lo - |S| - 1 lowest words of L and, when
//   lo > |L| + 1, the d = lo - |L| - 1 lowest words of S are dropped, the
//   window moving down by k + d; then each operand is cut to its low hi
//   words (which loses nothing: no higher word reaches below hi). The dropped
//   part is below 2 B^(lo-1) + B^(lo-2) too.
//
// The dropped words reach the window only through carries, and what they
// weigh together with what an engine leaves out below the window stays under
// one unit of word lo: the window meets the window contract of
// arith/mul_params.h (exact or one unit short in its lowest word).
#pragma once
#include <type_traits>

#include "support/types.h"

// An operand is where its lowest word lies: a pointer to W words by default,
// or any position type that moves up by k words with `+= k` (the disk
// products' (file, byte offset) operands).
template <class W, class P = const W*> struct qm_sqr_window {
    P A;
    u64 n;
    u64 lo, hi;
};

template <class W, class P = const W*> struct qm_mul_window {
    P L; // longer operand
    u64 nL;
    P S; // shorter operand
    u64 nS;
    u64 lo, hi;
};

// Reduces a square window. Returns false when no product word reaches the
// window (n = 0 or lo >= 2n): the window is all zeros.
template <class W, class P> bool qm_reduce_sqr_window(qm_sqr_window<W, P>& w) {
    if (w.n == 0 || w.lo >= 2 * w.n) return false;
    if (w.lo > w.n + 1) {
        u64 k = w.lo - w.n - 1; // below n - 1, since lo < 2n
        w.A += k;
        w.n -= k;
        w.lo -= 2 * k;
        w.hi -= 2 * k;
    }
    if (w.hi < w.n) w.n = w.hi;
    return w.n != 0;
}

// Orders and reduces a product window. Returns false when the window is all
// zeros (an empty operand or a window above the product).
template <class W, class P>
bool qm_reduce_mul_window(qm_mul_window<W, P>& w, std::type_identity_t<P> A, u64 na,
                          std::type_identity_t<P> B, u64 nb, u64 lo, u64 hi) {
    if (na >= nb) {
        w.L = A, w.nL = na, w.S = B, w.nS = nb;
    } else {
        w.L = B, w.nL = nb, w.S = A, w.nS = na;
    }
    w.lo = lo, w.hi = hi;
    if (w.nS == 0 || lo >= na + nb) return false;
    if (w.lo > w.nS + 1) { // lo < nL + nS: both drops leave at least two words
        u64 d = w.lo > w.nL + 1 ? w.lo - w.nL - 1 : 0;
        u64 k = w.lo - w.nS - 1;
        w.L += k, w.nL -= k;
        w.S += d, w.nS -= d;
        w.lo -= k + d;
        w.hi -= k + d;
    }
    if (w.nL > w.hi) w.nL = w.hi;
    if (w.nS > w.hi) w.nS = w.hi;
    if (w.nS == 0 || w.nL == 0) return false;
    if (w.nS > w.nL) { // both were cut to hi and the shorter was the longer one
        P t = w.L;
        u64 tn = w.nL;
        w.L = w.S, w.nL = w.nS, w.S = t, w.nS = tn;
    }
    return true;
}

// Words [lo, hi) of the square or product into R[0, hi - lo); words above the
// product read as zero. The product of the reduced operands is formed in
// scratch (its 2m or |L| + |S| words first, the Karatsuba scratch after
// them): scratch holds qm_karatsuba_window_words_c32/_c64 of the operand
// lengths. R must not overlap the operands or the scratch.
// An empty square (n = 0) or product (an empty operand) writes zeros.
void qm_karatsuba_sqr_window_c32(u32* R, u64 lo, u64 hi, const u32* A, u64 n, u32* scratch);
void qm_karatsuba_mul_window_c32(u32* R, u64 lo, u64 hi, const u32* A, u64 na, const u32* B, u64 nb,
                                 u32* scratch);
void qm_karatsuba_sqr_window_c64(u64* R, u64 lo, u64 hi, const u64* A, u64 n, u64* scratch);
void qm_karatsuba_mul_window_c64(u64* R, u64 lo, u64 hi, const u64* A, u64 na, const u64* B, u64 nb,
                                 u64* scratch);

// Scratch words of the windowed Karatsuba products, the largest over every
// window and every shape: products whose longer operand has at most
// max_long words and whose shorter one at most max_short, and squares of at
// most max_square words. Each shape needs its product words plus the
// Karatsuba scratch of its reduced lengths: |L| + |S| + 2|S| + K(|S|) for an
// unequal product whose shorter operand reaches the product threshold, which
// is more than an equal product of the longer length needs.
u64 qm_karatsuba_window_words_c32(u64 max_long, u64 max_short, u64 max_square);
u64 qm_karatsuba_window_words_c64(u64 max_long, u64 max_short, u64 max_square);

// Karatsuba scratch count K(m, T): a := m; repeatedly round a up to even, add
// it to the count and halve it, while a >= T. 0 when m < T.
u64 qm_karatsuba_scratch_count(u64 m, u64 threshold);
