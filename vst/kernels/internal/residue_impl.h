// The modular product, square and reduction on residue vectors, inline, over
// either backend of vec2.h.
//
// Product a * b modulo q of residue doubles a = A * 2^-25, b = B * 2^-25:
//   1. a_hi = rint(a), a_lo = a - a_hi; b_hi = rint(b), b_lo = b - b_hi
//      (the lo parts lie on a 2^-25 grid in [-1/2, 1/2]);
//   2. t = (neg_inv * b) * a + 3*2^26: -A*B/q rounded to a multiple of 2^-25,
//      placed in the binade [2^27, 2^28) (the only inexact step);
//   3. f = (t AND quot_mask) - 2^27: those quotient bits modulo 2^25;
//   4. g = f * q_round + (a_hi * b_lo + b_hi * a_lo); g = g - rint(g);
//   5. w = (a_lo * b_lo + g) * 2^25 + (t - 3*2^26) + 13*2^24;
//   6. r = (w AND wrap_mask) - 9*2^24.
// Steps 3 to 6 are exact: with q = q_round * 2^25 + 1 every part of A*B - Q*q
// that is a multiple of 2^50 (in integer units) drops out of steps 4 and 6,
// and the wrap leaves the true A*B - Q*q, which is below 2^49 in magnitude.
// Step 5 is computed as (a_lo * b_lo + g) * 2^25 + (t + 2^24), one addition
// fewer and the same value: |A*B/q| stays below 4.2 q < 2^50.1 for the
// operands the kernels hand over (variable factor up to 8q, the other in
// product range), so t + 2^24 stays below 2^28 on t's grid, and both forms
// add exact terms into the same binade.
//
// A factor used for many products (a twiddle) is split once (`split`); the
// product with a split factor does the same operations in the same order.
#pragma once
#include "vst_kernels/internal/vec2.h"
#include "vst_kernels/residue.h"

namespace vstk {
using namespace vstv;

template <class V> VST_INLINE V ld(const vst::residue_pair& p) {
    return V::load_pair(p.lane);
}

// The eight constants, loaded once per kernel call.
template <class V> struct consts {
    V scale = ld<V>(qm_VST_c_scale);
    V quot_bias = ld<V>(qm_VST_c_quot_bias);
    V quot_mask = ld<V>(qm_VST_c_quot_mask);
    V quot_base = ld<V>(qm_VST_c_quot_base);
    V wrap_bias = ld<V>(qm_VST_c_wrap_bias);
    V wrap_shift = V::set1(0x1p24); // wrap_bias - quot_bias
    V wrap_mask = ld<V>(qm_VST_c_wrap_mask);
    V wrap_base = ld<V>(qm_VST_c_wrap_base);
};

// One pair's lane constants with the SIMD constants.
template <class V> struct pair_k : consts<V> {
    V q, q_round, neg_inv;
    explicit VST_INLINE pair_k(const qm_VST::PrimePair& p)
        : q(ld<V>(p.q)), q_round(ld<V>(p.q_round)), neg_inv(ld<V>(p.neg_inv)) {}
};

// A second factor split once: its value, hi and lo parts and neg_inv * value.
template <class V> struct split { V hi, lo, nq; };
template <class V> VST_INLINE split<V> split_of(const pair_k<V>& k, V b) {
    V h = rint(b);
    return {h, b - h, k.neg_inv * b};
}
template <class V> VST_INLINE split<V> split_at(const pair_k<V>& k, const double* p) {
    return split_of(k, V::load(p));
}

template <class V> VST_INLINE V mul(const pair_k<V>& k, V a, const split<V>& b) {
    V ah = rint(a);
    V al = a - ah;
    V t = b.nq * a + k.quot_bias;
    V f = band(t, k.quot_mask) - k.quot_base;
    V g = f * k.q_round + (ah * b.lo + b.hi * al);
    g = g - rint(g);
    V w = (al * b.lo + g) * k.scale + (t + k.wrap_shift);
    return band(w, k.wrap_mask) - k.wrap_base;
}
template <class V> VST_INLINE V mul(const pair_k<V>& k, V a, V b) {
    return mul(k, a, split_of(k, b));
}
// a * (table entry at p)
template <class V> VST_INLINE V mul_at(const pair_k<V>& k, V a, const double* p) {
    return mul(k, a, split_at(k, p));
}

template <class V> VST_INLINE V sqr(const pair_k<V>& k, V a) {
    V ah = rint(a);
    V al = a - ah;
    V t = (k.neg_inv * a) * a + k.quot_bias;
    V f = band(t, k.quot_mask) - k.quot_base;
    V g = f * k.q_round + (ah * al + ah * al);
    g = g - rint(g);
    V w = (al * al + g) * k.scale + (t + k.wrap_shift);
    return band(w, k.wrap_mask) - k.wrap_base;
}

template <class V> VST_INLINE V red(const pair_k<V>& k, V x) {
    return rint(x * k.neg_inv) * k.q + x;
}

// The running twiddles of R outer rows for one pair: P[q] holds the
// twiddles of the current four points of row `row` + q (one group of the
// power table), S[q] the row's step.
template <class W, int R> struct running_rows {
    W P[R];
    split<W> S[R];
    vst::residue_pair* group[R];
    running_rows(const pair_k<W>& k, vst::residue_pair* rows, const vst::residue_pair* steps,
                 u64 pc, u64 pair, u64 row) {
        for (int q = 0; q < R; ++q) {
            group[q] = rows + ((row + q) * pc + pair) * 4;
            P[q] = W::load(group[q]->lane);
            S[q] = split_of(k, ld<W>(steps[(row + q) * pc + pair]));
        }
    }
    VST_INLINE void advance(const pair_k<W>& k) {
        for (int q = 0; q < R; ++q)
            P[q] = mul(k, P[q], S[q]);
    }
    void write_back() const {
        for (int q = 0; q < R; ++q)
            P[q].store(group[q]->lane);
    }
};

} // namespace vstk
