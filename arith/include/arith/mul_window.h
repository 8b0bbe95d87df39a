// Windowed products by Karatsuba: words [lo, hi) of a square or product,
// with the operands first reduced to the words that can reach the window.
//
// Reduction (shared with the transform path of the window front-ends, which
// sizes its multiplier after it):
// - square of n words: when lo > n, the k = lo - n lowest operand words are
//   dropped and the window moves down by 2k; then only the low min(n, hi)
//   words take part.
// - product: with L the longer operand (A when na >= nb) and S the shorter,
//   when lo > |S| the k = lo - |S| lowest words of L and, when lo > |L|, the
//   lo - |L| lowest words of S are dropped, the window moving down by both;
//   then each operand is cut to its low hi words.
//
// The dropped low words reach the window only through carries, so the window
// is a truncated product: its lowest words can fall short of the exact
// product's by the carries of the dropped parts. Callers keep guard words.
#pragma once
#include "support/types.h"

template <class W> struct qm_sqr_window {
    const W* A;
    u64 n;
    u64 lo, hi;
};

template <class W> struct qm_mul_window {
    const W* L; // longer operand
    u64 nL;
    const W* S; // shorter operand
    u64 nS;
    u64 lo, hi;
};

// Reduces a square window. Returns false when no product word reaches the
// window (n = 0 or lo >= 2n): the window is all zeros.
template <class W> bool qm_reduce_sqr_window(qm_sqr_window<W>& w) {
    if (w.n == 0 || w.lo >= 2 * w.n) return false;
    if (w.lo > w.n) {
        u64 k = w.lo - w.n;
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
template <class W>
bool qm_reduce_mul_window(qm_mul_window<W>& w, const W* A, u64 na, const W* B, u64 nb, u64 lo,
                          u64 hi) {
    if (na >= nb) {
        w.L = A, w.nL = na, w.S = B, w.nS = nb;
    } else {
        w.L = B, w.nL = nb, w.S = A, w.nS = na;
    }
    w.lo = lo, w.hi = hi;
    if (w.nS == 0 || lo >= na + nb) return false;
    if (w.lo > w.nS) {
        u64 d = w.lo > w.nL ? w.lo - w.nL : 0;
        u64 k = w.lo - w.nS;
        w.L += k, w.nL -= k;
        w.S += d, w.nS -= d;
        w.lo -= k + d;
        w.hi -= k + d;
    }
    if (w.nL > w.hi) w.nL = w.hi;
    if (w.nS > w.hi) w.nS = w.hi;
    if (w.nS == 0 || w.nL == 0) return false;
    if (w.nS > w.nL) { // both were cut to hi and the shorter was the longer one
        const W* t = w.L;
        u64 tn = w.nL;
        w.L = w.S, w.nL = w.nS, w.S = t, w.nS = tn;
    }
    return true;
}

// Words [lo, hi) of the square or product into R[0, hi - lo); words above the
// product read as zero. The product of the reduced operands is formed in
// scratch (its 2m or |L| + |S| words first, the Karatsuba scratch after
// them), so scratch holds the product words plus the Karatsuba scratch of the
// reduced lengths. R must not overlap the operands or the scratch.
// An empty square (n = 0) or product (an empty operand) writes zeros.
void qm_karatsuba_sqr_window_c32(u32* R, u64 lo, u64 hi, const u32* A, u64 n, u32* scratch);
void qm_karatsuba_mul_window_c32(u32* R, u64 lo, u64 hi, const u32* A, u64 na, const u32* B, u64 nb,
                                 u32* scratch);
void qm_karatsuba_sqr_window_c64(u64* R, u64 lo, u64 hi, const u64* A, u64 n, u64* scratch);
void qm_karatsuba_mul_window_c64(u64* R, u64 lo, u64 hi, const u64* A, u64 na, const u64* B, u64 nb,
                                 u64* scratch);

// Karatsuba scratch count K(m, T): a := m; repeatedly round a up to even, add
// it to the count and halve it, while a >= T. 0 when m < T.
u64 qm_karatsuba_scratch_count(u64 m, u64 threshold);
