// Power-of-two FFT kernels: forward, inverse and fused inverse, both forms.
//
// Design
// ------
// A block of n = 2^L complex points is stored as n/2 point pairs of four
// doubles {re_2i, re_2i+1, im_2i, im_2i+1}; a register pair (cx<V>) holds two
// neighbouring points. Two forms:
//   cyclic (names ..._quarter): position p holds A(e^(2 pi i f/n)), f = P(n)[p]
//   negacyclic:                 position p holds A(e^(2 pi i g/2n)), g = T(n)[p] odd
// with A the block's polynomial. The forward kernels decimate in frequency,
// the inverse ones in time; no permutation pass exists, the inverse kernels
// take the forward order as it falls and return natural order times n.
//
// Forward radix-4 steps (quarters a, b, c, d at point j of each quarter):
//   cyclic,  w = e^(2 pi i j/n) (level L):
//     a' = (a+c)+(b+d)      b' = (a+c)-(b+d)
//     c' = ((a-c)+i(b-d))w  d' = ((a-c)-i(b-d))conj(w)
//     quarters then: cyclic, negacyclic, cyclic, cyclic
//   negacyclic, w1 = e^(pi i j/n), w2 = e^(pi i (j+n/4)/n) (level L+1):
//     a' = (a+ic)w1 + (b+id)w2              b' = (a+ic)w1 - (b+id)w2
//     c' = (a-ic)conj(w1) + (b-id)conj(w2)  d' = (a-ic)conj(w1) - (b-id)conj(w2)
//     quarters then: cyclic, negacyclic, cyclic, negacyclic
// Below 16 points: an 8-point piece is one radix-2 step (cyclic: sum to a
// cyclic 4-piece, difference to a negacyclic 4-piece; negacyclic:
// (x_j +- i x_j+4) e^(+-2 pi i j/16) to two cyclic 4-pieces), and 4-point
// pieces finish inside the registers with horizontal sums (SSE3):
//   P(4) = 0, 1, 2, 3        T(4) = 1, 7, 5, 3
// The inverse steps are the conjugate transposes, run after the quarters.
//
// Fusion: the inverse 4-point pieces are the first inverse stage and every
// point lies in exactly one of them, so the pointwise square or product
// (policy Op) is applied as a piece loads its two point pairs. The result is
// bit-identical to the pointwise step followed by the plain inverse.
//
// Leaves: blocks of 16, 32 and 64 points are compile-time instantiations of
// the same recursion (template parameter L), so the compiler sees fixed trip
// counts; a recursion entered at L >= 7 ends in 32- or 64-point leaves.
#pragma once
#include "fft/fft.h"
#include "fft/internal/vec2.h"
#include "support/contract.h"

// Forced inlining builds the leaves as straight-line code. Sanitizer builds
// skip it: instrumenting the fully inlined leaves costs gigabytes of compiler
// memory, and the results are the same either way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FFT_INLINE inline
#else
#define FFT_INLINE inline __attribute__((always_inline))
#endif

namespace fftk {
using namespace fftv;

// cos(pi/4), double 5 of a power-of-two table's buffer.
inline double cos_pi4(const qm_FFT_twiddle_table* t) {
    return t->base[5];
}

// ---- pointwise policies ----------------------------------------------------
struct op_none {
    template <class V> static FFT_INLINE cx<V> apply(cx<V> a, const double*) { return a; }
};
struct op_sqr {
    // (re^2 - im^2, 2 re im): the doubling is exact.
    template <class V> static FFT_INLINE cx<V> apply(cx<V> a, const double*) {
        V p = a.r * a.i;
        return {a.r * a.r - a.i * a.i, p + p};
    }
};
struct op_mul {
    template <class V> static FFT_INLINE cx<V> apply(cx<V> a, const double* bp) {
        cx<V> b = ld<V>(bp);
        return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
    }
};

// ---- 4-point pieces on register pairs p0 = points 0,1 and p1 = points 2,3 ------
template <class V> FFT_INLINE void fwd4_cyc(cx<V>& p0, cx<V>& p1) {
    V Sr = p0.r + p1.r, Si = p0.i + p1.i, Dr = p0.r - p1.r, Di = p0.i - p1.i;
    V T = mix(Dr, Di), U = mix(Di, Dr);
    V A = hadd(Sr, T), B = hsub(Sr, T);
    p0 = {mix(A, B), hadd(Si, U)};
    p1 = {mix(B, A), hsub(Si, U)};
}

template <class V> FFT_INLINE void fwd4_neg(cx<V>& p0, cx<V>& p1, V c) {
    V Pr = p0.r - p1.i, Pi = p0.i + p1.r, Qr = p0.r + p1.i, Qi = p0.i - p1.r;
    V Er = unpacklo(Pr, Qr), Ei = unpacklo(Pi, Qi);
    V vr = unpackhi(Pr, Qr), vi = unpackhi(Pi, Qi);
    V Fr = c * (vr - neg_hi(vi)), Fi = c * (vi + neg_hi(vr));
    p0 = {Er + Fr, Ei + Fi};
    p1 = {Er - Fr, Ei - Fi};
}

template <class V> FFT_INLINE void inv4_cyc(cx<V>& p0, cx<V>& p1) {
    V Sr = p0.r + p1.r, Si = p0.i + p1.i, Dr = p0.r - p1.r, Di = p0.i - p1.i;
    V T = mix(Dr, Di), U = mix(Di, Dr);
    V H = hadd(Si, U), G = hsub(Si, U);
    p0 = {hadd(Sr, T), mix(H, G)};
    p1 = {hsub(Sr, T), mix(G, H)};
}

template <class V> FFT_INLINE void inv4_neg(cx<V>& p0, cx<V>& p1, V c) {
    V Er = p0.r + p1.r, Ei = p0.i + p1.i, Fr = p0.r - p1.r, Fi = p0.i - p1.i;
    V Gr = c * (Fr + neg_hi(Fi)), Gi = c * (Fi - neg_hi(Fr));
    p0 = {hadd(Er, Gr), hadd(Ei, Gi)};
    p1 = {hsub(Ei, Gi), neg(hsub(Er, Gr))};
}

// The same on memory; the inverse pieces apply the pointwise step as they load.
template <class V> FFT_INLINE void fwd4_cyc(double* x) {
    cx<V> p0 = ld<V>(x), p1 = ld<V>(x + 4);
    fwd4_cyc<V>(p0, p1);
    st(x, p0);
    st(x + 4, p1);
}
template <class V> FFT_INLINE void fwd4_neg(double* x, V c) {
    cx<V> p0 = ld<V>(x), p1 = ld<V>(x + 4);
    fwd4_neg<V>(p0, p1, c);
    st(x, p0);
    st(x + 4, p1);
}
template <class V, class Op> FFT_INLINE void inv4_cyc(double* x, const double* b) {
    cx<V> p0 = Op::template apply<V>(ld<V>(x), b);
    cx<V> p1 = Op::template apply<V>(ld<V>(x + 4), b + 4);
    inv4_cyc<V>(p0, p1);
    st(x, p0);
    st(x + 4, p1);
}
template <class V, class Op> FFT_INLINE void inv4_neg(double* x, const double* b, V c) {
    cx<V> p0 = Op::template apply<V>(ld<V>(x), b);
    cx<V> p1 = Op::template apply<V>(ld<V>(x + 4), b + 4);
    inv4_neg<V>(p0, p1, c);
    st(x, p0);
    st(x + 4, p1);
}

// ---- 8-point pieces, held in registers (pairs at x, x+4, x+8, x+12) ---------------
template <class V> FFT_INLINE void fwd8_cyc(double* x, V c) {
    cx<V> a0 = ld<V>(x), a1 = ld<V>(x + 4), e0 = ld<V>(x + 8), e1 = ld<V>(x + 12);
    cx<V> s0 = a0 + e0, s1 = a1 + e1, d0 = a0 - e0, d1 = a1 - e1;
    fwd4_cyc<V>(s0, s1);
    fwd4_neg<V>(d0, d1, c);
    st(x, s0);
    st(x + 4, s1);
    st(x + 8, d0);
    st(x + 12, d1);
}

template <class V> FFT_INLINE void fwd8_neg(double* x, const double* lv4) {
    cx<V> a0 = ld<V>(x), a1 = ld<V>(x + 4), e0 = ld<V>(x + 8), e1 = ld<V>(x + 12);
    cx<V> w0 = ld<V>(lv4), w1 = ld<V>(lv4 + 4);
    cx<V> p0 = mul(add_i(a0, e0), w0), p1 = mul(add_i(a1, e1), w1);
    cx<V> q0 = mulc(sub_i(a0, e0), w0), q1 = mulc(sub_i(a1, e1), w1);
    fwd4_cyc<V>(p0, p1);
    fwd4_cyc<V>(q0, q1);
    st(x, p0);
    st(x + 4, p1);
    st(x + 8, q0);
    st(x + 12, q1);
}

template <class V, class Op> FFT_INLINE void inv8_cyc(double* x, const double* b, V c) {
    cx<V> s0 = Op::template apply<V>(ld<V>(x), b);
    cx<V> s1 = Op::template apply<V>(ld<V>(x + 4), b + 4);
    cx<V> d0 = Op::template apply<V>(ld<V>(x + 8), b + 8);
    cx<V> d1 = Op::template apply<V>(ld<V>(x + 12), b + 12);
    inv4_cyc<V>(s0, s1);
    inv4_neg<V>(d0, d1, c);
    st(x, s0 + d0);
    st(x + 4, s1 + d1);
    st(x + 8, s0 - d0);
    st(x + 12, s1 - d1);
}

template <class V, class Op>
FFT_INLINE void inv8_neg(double* x, const double* b, const double* lv4) {
    cx<V> p0 = Op::template apply<V>(ld<V>(x), b);
    cx<V> p1 = Op::template apply<V>(ld<V>(x + 4), b + 4);
    cx<V> q0 = Op::template apply<V>(ld<V>(x + 8), b + 8);
    cx<V> q1 = Op::template apply<V>(ld<V>(x + 12), b + 12);
    inv4_cyc<V>(p0, p1);
    inv4_cyc<V>(q0, q1);
    cx<V> w0 = ld<V>(lv4), w1 = ld<V>(lv4 + 4);
    cx<V> a0 = mulc(p0, w0), a1 = mulc(p1, w1), e0 = mul(q0, w0), e1 = mul(q1, w1);
    st(x, a0 + e0);
    st(x + 4, a1 + e1);
    st(x + 8, times_mi(a0 - e0));
    st(x + 12, times_mi(a1 - e1));
}

// ---- radix-4 steps over a block of 2^L points (qs = doubles per quarter) ------
template <class V>
FFT_INLINE void fwd_step_cyc_part(double* x, long qs, const double* lv, long o0, long o1) {
#pragma GCC unroll 4
    for (long o = o0; o < o1; o += 4) {
        cx<V> a = ld<V>(x + o), b = ld<V>(x + qs + o), c = ld<V>(x + 2 * qs + o),
              d = ld<V>(x + 3 * qs + o), w = ld<V>(lv + o);
        cx<V> A = a + c, B = b + d, C = a - c, D = b - d;
        st(x + o, A + B);
        st(x + qs + o, A - B);
        st(x + 2 * qs + o, mul(add_i(C, D), w));
        st(x + 3 * qs + o, mulc(sub_i(C, D), w));
    }
}

template <class V>
FFT_INLINE void fwd_step_neg_part(double* x, long qs, const double* lv, long o0, long o1) {
#pragma GCC unroll 4
    for (long o = o0; o < o1; o += 4) {
        cx<V> a = ld<V>(x + o), b = ld<V>(x + qs + o), c = ld<V>(x + 2 * qs + o),
              d = ld<V>(x + 3 * qs + o), w1 = ld<V>(lv + o), w2 = ld<V>(lv + qs + o);
        cx<V> P = mul(add_i(a, c), w1), Q = mul(add_i(b, d), w2);
        cx<V> Pc = mulc(sub_i(a, c), w1), Qc = mulc(sub_i(b, d), w2);
        st(x + o, P + Q);
        st(x + qs + o, P - Q);
        st(x + 2 * qs + o, Pc + Qc);
        st(x + 3 * qs + o, Pc - Qc);
    }
}

template <class V>
FFT_INLINE void inv_step_cyc_part(double* x, long qs, const double* lv, long o0, long o1) {
#pragma GCC unroll 4
    for (long o = o0; o < o1; o += 4) {
        cx<V> a = ld<V>(x + o), b = ld<V>(x + qs + o), w = ld<V>(lv + o);
        cx<V> cw = mulc(ld<V>(x + 2 * qs + o), w), dw = mul(ld<V>(x + 3 * qs + o), w);
        cx<V> S = a + b, D = a - b, E = cw + dw, F = cw - dw;
        st(x + o, S + E);
        st(x + qs + o, sub_i(D, F));
        st(x + 2 * qs + o, S - E);
        st(x + 3 * qs + o, add_i(D, F));
    }
}

template <class V>
FFT_INLINE void inv_step_neg_part(double* x, long qs, const double* lv, long o0, long o1) {
#pragma GCC unroll 4
    for (long o = o0; o < o1; o += 4) {
        cx<V> a = ld<V>(x + o), b = ld<V>(x + qs + o), c = ld<V>(x + 2 * qs + o),
              d = ld<V>(x + 3 * qs + o), w1 = ld<V>(lv + o), w2 = ld<V>(lv + qs + o);
        cx<V> t0 = mulc(a + b, w1), t1 = mul(c + d, w1);
        cx<V> t2 = mulc(a - b, w2), t3 = mul(c - d, w2);
        st(x + o, t0 + t1);
        st(x + qs + o, t2 + t3);
        st(x + 2 * qs + o, times_mi(t0 - t1));
        st(x + 3 * qs + o, times_mi(t2 - t3));
    }
}

// The whole step; the _part forms above run the positions [o0, o1) of each
// quarter (multiples of 4 doubles), so that a step may be cut among threads.
template <class V> FFT_INLINE void fwd_step_cyc(double* x, long qs, const double* lv) {
    fwd_step_cyc_part<V>(x, qs, lv, 0, qs);
}
template <class V> FFT_INLINE void fwd_step_neg(double* x, long qs, const double* lv) {
    fwd_step_neg_part<V>(x, qs, lv, 0, qs);
}
template <class V> FFT_INLINE void inv_step_cyc(double* x, long qs, const double* lv) {
    inv_step_cyc_part<V>(x, qs, lv, 0, qs);
}
template <class V> FFT_INLINE void inv_step_neg(double* x, long qs, const double* lv) {
    inv_step_neg_part<V>(x, qs, lv, 0, qs);
}

// ---- leaves: compile-time recursion, L = 2..6 ----------------------------------
template <class V, int L> struct leaf {
    static constexpr long qs = 1L << (L - 1); // doubles per quarter (2^(L-2) points)

    static FFT_INLINE void fwd_cyc(double* x, const qm_FFT_twiddle_table* t) {
        if constexpr (L == 2) {
            fwd4_cyc<V>(x);
        } else if constexpr (L == 3) {
            fwd8_cyc<V>(x, V::set1(cos_pi4(t)));
        } else {
            fwd_step_cyc<V>(x, qs, t->level[L]);
            leaf<V, L - 2>::fwd_cyc(x, t);
            leaf<V, L - 2>::fwd_neg(x + qs, t);
            leaf<V, L - 2>::fwd_cyc(x + 2 * qs, t);
            leaf<V, L - 2>::fwd_cyc(x + 3 * qs, t);
        }
    }
    static FFT_INLINE void fwd_neg(double* x, const qm_FFT_twiddle_table* t) {
        if constexpr (L == 2) {
            fwd4_neg<V>(x, V::set1(cos_pi4(t)));
        } else if constexpr (L == 3) {
            fwd8_neg<V>(x, t->level[4]);
        } else {
            fwd_step_neg<V>(x, qs, t->level[L + 1]);
            leaf<V, L - 2>::fwd_cyc(x, t);
            leaf<V, L - 2>::fwd_neg(x + qs, t);
            leaf<V, L - 2>::fwd_cyc(x + 2 * qs, t);
            leaf<V, L - 2>::fwd_neg(x + 3 * qs, t);
        }
    }
    template <class Op>
    static FFT_INLINE void inv_cyc(double* x, const double* b, const qm_FFT_twiddle_table* t) {
        if constexpr (L == 2) {
            inv4_cyc<V, Op>(x, b);
        } else if constexpr (L == 3) {
            inv8_cyc<V, Op>(x, b, V::set1(cos_pi4(t)));
        } else {
            leaf<V, L - 2>::template inv_cyc<Op>(x, b, t);
            leaf<V, L - 2>::template inv_neg<Op>(x + qs, b + qs, t);
            leaf<V, L - 2>::template inv_cyc<Op>(x + 2 * qs, b + 2 * qs, t);
            leaf<V, L - 2>::template inv_cyc<Op>(x + 3 * qs, b + 3 * qs, t);
            inv_step_cyc<V>(x, qs, t->level[L]);
        }
    }
    template <class Op>
    static FFT_INLINE void inv_neg(double* x, const double* b, const qm_FFT_twiddle_table* t) {
        if constexpr (L == 2) {
            inv4_neg<V, Op>(x, b, V::set1(cos_pi4(t)));
        } else if constexpr (L == 3) {
            inv8_neg<V, Op>(x, b, t->level[4]);
        } else {
            leaf<V, L - 2>::template inv_cyc<Op>(x, b, t);
            leaf<V, L - 2>::template inv_neg<Op>(x + qs, b + qs, t);
            leaf<V, L - 2>::template inv_cyc<Op>(x + 2 * qs, b + 2 * qs, t);
            leaf<V, L - 2>::template inv_neg<Op>(x + 3 * qs, b + 3 * qs, t);
            inv_step_neg<V>(x, qs, t->level[L + 1]);
        }
    }
};

// The contract of the leaf and recursion entries below: a 16-byte aligned
// block of 2^L points, L >= 4, whose levels the table holds (a cyclic block
// reads levels up to L, a negacyclic one up to L + 1).
inline bool block_fits(const double* x, int L, bool negacyclic, const qm_FFT_twiddle_table* t) {
    return QM_ALIGNED(x, 16) && L >= 4 && u32(L) + (negacyclic ? 1 : 0) <= t->top_level;
}

// Out-of-line leaf entries (one copy per backend, form and size).
template <class V, int L>
__attribute__((noinline)) void leaf_fwd_cyc(double* x, const qm_FFT_twiddle_table* t) {
    QM_ASSERT(block_fits(x, L, false, t));
    leaf<V, L>::fwd_cyc(x, t);
}
template <class V, int L>
__attribute__((noinline)) void leaf_fwd_neg(double* x, const qm_FFT_twiddle_table* t) {
    QM_ASSERT(block_fits(x, L, true, t));
    leaf<V, L>::fwd_neg(x, t);
}
template <class V, class Op, int L>
__attribute__((noinline)) void leaf_inv_cyc(double* x, const double* b,
                                            const qm_FFT_twiddle_table* t) {
    QM_ASSERT(block_fits(x, L, false, t) && QM_ALIGNED(b, 16));
    leaf<V, L>::template inv_cyc<Op>(x, b, t);
}
template <class V, class Op, int L>
__attribute__((noinline)) void leaf_inv_neg(double* x, const double* b,
                                            const qm_FFT_twiddle_table* t) {
    QM_ASSERT(block_fits(x, L, true, t) && QM_ALIGNED(b, 16));
    leaf<V, L>::template inv_neg<Op>(x, b, t);
}

// ---- recursions, L >= 4 ----------------------------------------------------------
// `b` is the second operand of op_mul, at the same offsets as x; ignored otherwise.
template <class V> void fwd_neg(double* x, int L, const qm_FFT_twiddle_table* t);

template <class V> void fwd_cyc(double* x, int L, const qm_FFT_twiddle_table* t) {
    QM_ASSERT(block_fits(x, L, false, t));
    for (;;) {
        switch (L) {
        case 4:
            return leaf_fwd_cyc<V, 4>(x, t);
        case 5:
            return leaf_fwd_cyc<V, 5>(x, t);
        case 6:
            return leaf_fwd_cyc<V, 6>(x, t);
        default:
            break;
        }
        long qs = 1L << (L - 1);
        fwd_step_cyc<V>(x, qs, t->level[L]);
        fwd_cyc<V>(x, L - 2, t);
        fwd_neg<V>(x + qs, L - 2, t);
        fwd_cyc<V>(x + 2 * qs, L - 2, t);
        x += 3 * qs; // last quarter as a loop
        L -= 2;
    }
}

template <class V> void fwd_neg(double* x, int L, const qm_FFT_twiddle_table* t) {
    QM_ASSERT(block_fits(x, L, true, t));
    for (;;) {
        switch (L) {
        case 4:
            return leaf_fwd_neg<V, 4>(x, t);
        case 5:
            return leaf_fwd_neg<V, 5>(x, t);
        case 6:
            return leaf_fwd_neg<V, 6>(x, t);
        default:
            break;
        }
        long qs = 1L << (L - 1);
        fwd_step_neg<V>(x, qs, t->level[L + 1]);
        fwd_cyc<V>(x, L - 2, t);
        fwd_neg<V>(x + qs, L - 2, t);
        fwd_cyc<V>(x + 2 * qs, L - 2, t);
        x += 3 * qs;
        L -= 2;
    }
}

template <class V, class Op>
void inv_neg(double* x, const double* b, int L, const qm_FFT_twiddle_table* t);

template <class V, class Op>
void inv_cyc(double* x, const double* b, int L, const qm_FFT_twiddle_table* t) {
    QM_ASSERT(block_fits(x, L, false, t) && QM_ALIGNED(b, 16));
    switch (L) {
    case 4:
        return leaf_inv_cyc<V, Op, 4>(x, b, t);
    case 5:
        return leaf_inv_cyc<V, Op, 5>(x, b, t);
    case 6:
        return leaf_inv_cyc<V, Op, 6>(x, b, t);
    default:
        break;
    }
    long qs = 1L << (L - 1);
    inv_cyc<V, Op>(x, b, L - 2, t);
    inv_neg<V, Op>(x + qs, b + qs, L - 2, t);
    inv_cyc<V, Op>(x + 2 * qs, b + 2 * qs, L - 2, t);
    inv_cyc<V, Op>(x + 3 * qs, b + 3 * qs, L - 2, t);
    inv_step_cyc<V>(x, qs, t->level[L]);
}

template <class V, class Op>
void inv_neg(double* x, const double* b, int L, const qm_FFT_twiddle_table* t) {
    QM_ASSERT(block_fits(x, L, true, t) && QM_ALIGNED(b, 16));
    switch (L) {
    case 4:
        return leaf_inv_neg<V, Op, 4>(x, b, t);
    case 5:
        return leaf_inv_neg<V, Op, 5>(x, b, t);
    case 6:
        return leaf_inv_neg<V, Op, 6>(x, b, t);
    default:
        break;
    }
    long qs = 1L << (L - 1);
    inv_cyc<V, Op>(x, b, L - 2, t);
    inv_neg<V, Op>(x + qs, b + qs, L - 2, t);
    inv_cyc<V, Op>(x + 2 * qs, b + 2 * qs, L - 2, t);
    inv_neg<V, Op>(x + 3 * qs, b + 3 * qs, L - 2, t);
    inv_step_neg<V>(x, qs, t->level[L + 1]);
}

} // namespace fftk
