// Radix-3 and radix-5 passes of the 3*2^k and 5*2^k transform lengths.
//
// Design
// ------
// A half of H = m*M complex points (m = 3 or 5, M = 2^l >= 16) is m blocks
// x_0 .. x_(m-1) of M points, back to back. One pass works column by column
// (point j of every block, two columns per register pair) and leaves m blocks
// that the power-of-two kernels finish (forward) or that they produced
// (inverse). The same code serves the 48- and 80-point kernels (M = 16) and
// the top-level transforms of every larger M.
//
//   cyclic   (first half):  block k <- (sum_q x_q zeta^(r_k q)) * w^(r_k j),
//            zeta = e^(2 pi i/m), w = e^(2 pi i/H), r = 0, 1, -1 (m = 3)
//            or 0, 1, 2, -2, -1 (m = 5)
//   twisted  (second half): block k <- (sum_q x_q e^(pi i d_k q/m)) * nu^(d_k j),
//            nu = e^(pi i/H), d = 1, 3, -1 (m = 3) or 1, 3, 5, -3, -1 (m = 5)
// The inverse passes undo the turns (conjugate roots) and then combine the
// blocks with the conjugate m-point transform, unscaled.
//
// Roots: a table level of P points stores the first quarter turn (P/4
// entries); an index beyond it is served a whole number q of quarter turns
// lower and turned by i^q. Powers a level does not hold come from one complex
// product of two held powers (nu^3j = nu^4j conj(nu^j), nu^5j = nu^4j nu^j).
// Radix constants come from the family table's header (two lanes each):
//   m = 3: h = 1/2 (doubles 2,3), r = sqrt(3)/2 (4,5)
//   m = 5: c1 = cos 72 (2,3), s1 = sin 72 (4,5), c2 = cos 144 (6,7), s2 = sin 144 (8,9)
#pragma once
#include "fft/internal/pow2_kernels_impl.h"

namespace fftk {

inline int log2_of(long v) {
    return __builtin_ctzl(static_cast<unsigned long>(v));
}

// Root j (even) of a level whose stored quarter has q entries.
template <class V> FFT_INLINE cx<V> root(const double* lv, long j, long q) {
    if (j < q) return ld<V>(lv + 2 * j);
    if (j < 2 * q) return times_i(ld<V>(lv + 2 * (j - q)));
    return neg(ld<V>(lv + 2 * (j - 2 * q)));
}

// Each pass runs the columns [j0, j1) (even; j1 = -1: to M), so that a pass
// may be cut among threads.

// ---- radix 3 ----------------------------------------------------------------------
template <class V>
void r3_fwd_cyc(double* x, long M, const qm_FFT_twiddle_table* t3, long j0 = 0, long j1 = -1) {
    V h = V::load(t3->base + 2), r = V::load(t3->base + 4);
    const double* lw = t3->level[log2_of(M)]; // 3M points
    long bs = 2 * M;
    if (j1 < 0) j1 = M;
    for (long j = j0; j < j1; j += 2) {
        long o = 2 * j;
        cx<V> x0 = ld<V>(x + o), x1 = ld<V>(x + bs + o), x2 = ld<V>(x + 2 * bs + o);
        cx<V> s = x1 + x2, d = x1 - x2;
        cx<V> tt = x0 - scale(s, h), rd = scale(d, r);
        cx<V> w = root<V>(lw, j, 3 * M / 4);
        st(x + o, x0 + s);
        st(x + bs + o, mul(add_i(tt, rd), w));
        st(x + 2 * bs + o, mulc(sub_i(tt, rd), w));
    }
}

template <class V>
void r3_inv_cyc(double* x, long M, const qm_FFT_twiddle_table* t3, long j0 = 0, long j1 = -1) {
    V h = V::load(t3->base + 2), r = V::load(t3->base + 4);
    const double* lw = t3->level[log2_of(M)];
    long bs = 2 * M;
    if (j1 < 0) j1 = M;
    for (long j = j0; j < j1; j += 2) {
        long o = 2 * j;
        cx<V> w = root<V>(lw, j, 3 * M / 4);
        cx<V> y0 = ld<V>(x + o);
        cx<V> a = mulc(ld<V>(x + bs + o), w), b = mul(ld<V>(x + 2 * bs + o), w);
        cx<V> s = a + b, d = a - b;
        cx<V> tt = y0 - scale(s, h), rd = scale(d, r);
        st(x + o, y0 + s);
        st(x + bs + o, sub_i(tt, rd));
        st(x + 2 * bs + o, add_i(tt, rd));
    }
}

// nu^j from level l+1 (6M points), u = nu^4j from level l-1 (3M/2 points).
template <class V>
void r3_fwd_tw(double* x, long M, const qm_FFT_twiddle_table* t3, long j0 = 0, long j1 = -1) {
    V h = V::load(t3->base + 2), r = V::load(t3->base + 4);
    int l = log2_of(M);
    const double* lv = t3->level[l + 1];
    const double* lu = t3->level[l - 1];
    long bs = 2 * M;
    if (j1 < 0) j1 = M;
    for (long j = j0; j < j1; j += 2) {
        long o = 2 * j;
        cx<V> x0 = ld<V>(x + o), x1 = ld<V>(x + bs + o), x2 = ld<V>(x + 2 * bs + o);
        cx<V> A = x1 - x2, B = x1 + x2;
        cx<V> tt = x0 + scale(A, h), rB = scale(B, r);
        cx<V> v = ld<V>(lv + 2 * j), u = root<V>(lu, j, 3 * M / 8);
        cx<V> v3 = mulc(u, v);
        st(x + o, mul(add_i(tt, rB), v));
        st(x + bs + o, mul(x0 - A, v3));
        st(x + 2 * bs + o, mulc(sub_i(tt, rB), v));
    }
}

template <class V>
void r3_inv_tw(double* x, long M, const qm_FFT_twiddle_table* t3, long j0 = 0, long j1 = -1) {
    V h = V::load(t3->base + 2), r = V::load(t3->base + 4);
    int l = log2_of(M);
    const double* lv = t3->level[l + 1];
    const double* lu = t3->level[l - 1];
    long bs = 2 * M;
    if (j1 < 0) j1 = M;
    for (long j = j0; j < j1; j += 2) {
        long o = 2 * j;
        cx<V> v = ld<V>(lv + 2 * j), u = root<V>(lu, j, 3 * M / 8);
        cx<V> v3 = mulc(u, v);
        cx<V> Y1 = mulc(ld<V>(x + o), v), Y3 = mulc(ld<V>(x + bs + o), v3),
              Ym = mul(ld<V>(x + 2 * bs + o), v);
        cx<V> S = Y1 + Ym, D = Y1 - Ym;
        cx<V> hS = scale(S, h), rD = scale(D, r);
        st(x + o, Y3 + S);
        st(x + bs + o, sub_i(hS - Y3, rD));
        st(x + 2 * bs + o, sub_i(Y3 - hS, rD));
    }
}

// ---- radix 5 ----------------------------------------------------------------------
// w^j from level l (5M points), w^2j from level l-1 (5M/2 points).
template <class V>
void r5_fwd_cyc(double* x, long M, const qm_FFT_twiddle_table* t5, long j0 = 0, long j1 = -1) {
    V c1 = V::load(t5->base + 2), s1 = V::load(t5->base + 4), c2 = V::load(t5->base + 6),
      s2 = V::load(t5->base + 8);
    int l = log2_of(M);
    const double* lw = t5->level[l];
    const double* lw2 = t5->level[l - 1];
    long bs = 2 * M;
    if (j1 < 0) j1 = M;
    for (long j = j0; j < j1; j += 2) {
        long o = 2 * j;
        cx<V> x0 = ld<V>(x + o), x1 = ld<V>(x + bs + o), x2 = ld<V>(x + 2 * bs + o),
              x3 = ld<V>(x + 3 * bs + o), x4 = ld<V>(x + 4 * bs + o);
        cx<V> t1 = x1 + x4, t2 = x2 + x3, t3 = x1 - x4, t4 = x2 - x3;
        cx<V> a1 = x0 + scale(t1, c1) + scale(t2, c2);
        cx<V> b1 = scale(t3, s1) + scale(t4, s2);
        cx<V> a2 = x0 + scale(t1, c2) + scale(t2, c1);
        cx<V> b2 = scale(t3, s2) - scale(t4, s1);
        cx<V> w = ld<V>(lw + 2 * j), w2 = root<V>(lw2, j, 5 * M / 8);
        st(x + o, x0 + t1 + t2);
        st(x + bs + o, mul(add_i(a1, b1), w));
        st(x + 2 * bs + o, mul(add_i(a2, b2), w2));
        st(x + 3 * bs + o, mulc(sub_i(a2, b2), w2));
        st(x + 4 * bs + o, mulc(sub_i(a1, b1), w));
    }
}

template <class V>
void r5_inv_cyc(double* x, long M, const qm_FFT_twiddle_table* t5, long j0 = 0, long j1 = -1) {
    V c1 = V::load(t5->base + 2), s1 = V::load(t5->base + 4), c2 = V::load(t5->base + 6),
      s2 = V::load(t5->base + 8);
    int l = log2_of(M);
    const double* lw = t5->level[l];
    const double* lw2 = t5->level[l - 1];
    long bs = 2 * M;
    if (j1 < 0) j1 = M;
    for (long j = j0; j < j1; j += 2) {
        long o = 2 * j;
        cx<V> w = ld<V>(lw + 2 * j), w2 = root<V>(lw2, j, 5 * M / 8);
        cx<V> y0 = ld<V>(x + o);
        cx<V> Z1 = mulc(ld<V>(x + bs + o), w), Z2 = mulc(ld<V>(x + 2 * bs + o), w2),
              Z3 = mul(ld<V>(x + 3 * bs + o), w2), Z4 = mul(ld<V>(x + 4 * bs + o), w);
        cx<V> A1 = Z1 + Z4, A2 = Z2 + Z3, B1 = Z1 - Z4, B2 = Z2 - Z3;
        cx<V> p1 = y0 + scale(A1, c1) + scale(A2, c2);
        cx<V> q1 = scale(B1, s1) + scale(B2, s2);
        cx<V> p2 = y0 + scale(A1, c2) + scale(A2, c1);
        cx<V> q2 = scale(B1, s2) - scale(B2, s1);
        st(x + o, y0 + A1 + A2);
        st(x + bs + o, sub_i(p1, q1));
        st(x + 2 * bs + o, sub_i(p2, q2));
        st(x + 3 * bs + o, add_i(p2, q2));
        st(x + 4 * bs + o, add_i(p1, q1));
    }
}

// nu^j from level l+1 (10M points), nu^4j from level l-1 (5M/2 points).
template <class V>
void r5_fwd_tw(double* x, long M, const qm_FFT_twiddle_table* t5, long j0 = 0, long j1 = -1) {
    V c1 = V::load(t5->base + 2), s1 = V::load(t5->base + 4), c2 = V::load(t5->base + 6),
      s2 = V::load(t5->base + 8);
    int l = log2_of(M);
    const double* lv = t5->level[l + 1];
    const double* lv4 = t5->level[l - 1];
    long bs = 2 * M;
    if (j1 < 0) j1 = M;
    for (long j = j0; j < j1; j += 2) {
        long o = 2 * j;
        cx<V> x0 = ld<V>(x + o), x1 = ld<V>(x + bs + o), x2 = ld<V>(x + 2 * bs + o),
              x3 = ld<V>(x + 3 * bs + o), x4 = ld<V>(x + 4 * bs + o);
        cx<V> A1 = x1 - x4, B1 = x1 + x4, A2 = x2 - x3, B2 = x2 + x3;
        // e^(pi i d/5) terms: d = +-1 uses cos 36 = -c2, sin 36 = s2, cos 72, sin 72;
        // d = +-3 uses cos 108 = -c1, sin 108 = s1, cos 216 = c2, sin 216 = -s2.
        cx<V> p1 = x0 - scale(A1, c2) + scale(A2, c1);
        cx<V> q1 = scale(B1, s2) + scale(B2, s1);
        cx<V> p3 = x0 - scale(A1, c1) + scale(A2, c2);
        cx<V> q3 = scale(B1, s1) - scale(B2, s2);
        cx<V> y5 = x0 - A1 + A2;
        cx<V> v = ld<V>(lv + 2 * j), v4 = root<V>(lv4, j, 5 * M / 8);
        cx<V> v3 = mulc(v4, v), v5 = mul(v4, v);
        st(x + o, mul(add_i(p1, q1), v));
        st(x + bs + o, mul(add_i(p3, q3), v3));
        st(x + 2 * bs + o, mul(y5, v5));
        st(x + 3 * bs + o, mulc(sub_i(p3, q3), v3));
        st(x + 4 * bs + o, mulc(sub_i(p1, q1), v));
    }
}

template <class V>
void r5_inv_tw(double* x, long M, const qm_FFT_twiddle_table* t5, long j0 = 0, long j1 = -1) {
    V c1 = V::load(t5->base + 2), s1 = V::load(t5->base + 4), c2 = V::load(t5->base + 6),
      s2 = V::load(t5->base + 8);
    int l = log2_of(M);
    const double* lv = t5->level[l + 1];
    const double* lv4 = t5->level[l - 1];
    long bs = 2 * M;
    if (j1 < 0) j1 = M;
    for (long j = j0; j < j1; j += 2) {
        long o = 2 * j;
        cx<V> v = ld<V>(lv + 2 * j), v4 = root<V>(lv4, j, 5 * M / 8);
        cx<V> v3 = mulc(v4, v), v5 = mul(v4, v);
        cx<V> Y1 = mulc(ld<V>(x + o), v), Y3 = mulc(ld<V>(x + bs + o), v3),
              Y5 = mulc(ld<V>(x + 2 * bs + o), v5), Ym3 = mul(ld<V>(x + 3 * bs + o), v3),
              Ym1 = mul(ld<V>(x + 4 * bs + o), v);
        cx<V> S1 = Y1 + Ym1, D1 = Y1 - Ym1, S3 = Y3 + Ym3, D3 = Y3 - Ym3;
        cx<V> e = Y5 + scale(S1, c2) + scale(S3, c1);
        cx<V> f = Y5 + scale(S1, c1) + scale(S3, c2);
        cx<V> U = scale(D1, s2) + scale(D3, s1);
        cx<V> W = scale(D1, s1) - scale(D3, s2);
        st(x + o, Y5 + S1 + S3);
        st(x + bs + o, neg(add_i(e, U)));
        st(x + 2 * bs + o, sub_i(f, W));
        st(x + 3 * bs + o, neg(add_i(f, W)));
        st(x + 4 * bs + o, sub_i(e, U));
    }
}

// ---- whole halves: radix pass plus the cyclic power-of-two blocks ---------------
// M = 2^l >= 16 points per block; the pass reads levels up to l of the
// family's table, l + 1 in the twisted form.
inline bool half_fits(const double* x, long M, bool twisted, const qm_FFT_twiddle_table* t2,
                      const qm_FFT_twiddle_table* tm) {
    const u32 l = u32(log2_of(M));
    return QM_ALIGNED(x, 16) && M >= 16 && (M & (M - 1)) == 0 && l <= t2->top_level &&
           l + (twisted ? 1 : 0) <= tm->top_level;
}

// Forward: the pass, then a cyclic transform of each block.
template <class V>
void half_fwd_r3(double* x, long M, bool twisted, const qm_FFT_twiddle_table* t2,
                 const qm_FFT_twiddle_table* t3) {
    QM_ASSERT(half_fits(x, M, twisted, t2, t3));
    if (twisted)
        r3_fwd_tw<V>(x, M, t3);
    else
        r3_fwd_cyc<V>(x, M, t3);
    for (int q = 0; q < 3; ++q)
        fwd_cyc<V>(x + q * 2 * M, log2_of(M), t2);
}
template <class V>
void half_fwd_r5(double* x, long M, bool twisted, const qm_FFT_twiddle_table* t2,
                 const qm_FFT_twiddle_table* t5) {
    QM_ASSERT(half_fits(x, M, twisted, t2, t5));
    if (twisted)
        r5_fwd_tw<V>(x, M, t5);
    else
        r5_fwd_cyc<V>(x, M, t5);
    for (int q = 0; q < 5; ++q)
        fwd_cyc<V>(x + q * 2 * M, log2_of(M), t2);
}
// Inverse (fused with Op): the cyclic blocks first, then the pass.
template <class V, class Op>
void half_inv_r3(double* x, const double* b, long M, bool twisted, const qm_FFT_twiddle_table* t2,
                 const qm_FFT_twiddle_table* t3) {
    QM_ASSERT(half_fits(x, M, twisted, t2, t3) && QM_ALIGNED(b, 16));
    for (int q = 0; q < 3; ++q)
        inv_cyc<V, Op>(x + q * 2 * M, b + q * 2 * M, log2_of(M), t2);
    if (twisted)
        r3_inv_tw<V>(x, M, t3);
    else
        r3_inv_cyc<V>(x, M, t3);
}
template <class V, class Op>
void half_inv_r5(double* x, const double* b, long M, bool twisted, const qm_FFT_twiddle_table* t2,
                 const qm_FFT_twiddle_table* t5) {
    QM_ASSERT(half_fits(x, M, twisted, t2, t5) && QM_ALIGNED(b, 16));
    for (int q = 0; q < 5; ++q)
        inv_cyc<V, Op>(x + q * 2 * M, b + q * 2 * M, log2_of(M), t2);
    if (twisted)
        r5_inv_tw<V>(x, M, t5);
    else
        r5_inv_cyc<V>(x, M, t5);
}

} // namespace fftk
