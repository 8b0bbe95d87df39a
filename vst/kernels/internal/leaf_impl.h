// Leaf kernels of the VST: one pair run of one base block, transformed whole.
//
// Contract (every m). A run is N = m * 2^s residue vectors, 16-byte aligned;
// omega = root[s] of the pair (order N). tw[L] and itw[L] are the pair's
// per-level tables: tw[L][j] = root[L]^j, itw[L][j] = root[L]^-j.
//   forward:  position q <- X[k(q)] = sum_n x[n] omega^(n k(q))     (leaf order)
//   square:   y[q] = R(x[q])^2, then position t <- sum_q y[q] omega^(-t k(q))
//   multiply: y[q] = a[q] * R(b[q]) (a unreduced, b only read), the same inverse
// No kernel divides by N; results are congruent, not canonical. R is the
// reduction, "*" the modular product with the data as the variable factor and
// the twiddle (or R(b)) as the factor multiplied by neg_inv first.
//
// Shapes. Forward kernels are decimations in frequency, the inverses their
// mirror images (decimation in time, each step's inverse twiddles applied to
// its inputs). A radix-R step hands digit d > R/2 on with the twiddle of d - R
// (read from the inverse table), so every exponent stays inside the half
// period a table holds; the leaf order absorbs the resulting shift.
//
//   m = 1, 3: 8 rows x C columns (C = 8, 12), vector n = C*r + c.
//     column pass: 8-point DIF over the rows, the row twiddles fused into its
//       last radix-2 step: row r gets omega^(c * kappa(r)),
//       kappa = (0, 4, 2, -2, 1, -3, 3, -1);
//     row pass: C-point DIF along each row: 2*2*2 (C = 8) or 2*2*3 (C = 12).
//     leaf order (q = C*rho + col): m = 1: k = kappa(rho) + 8*beta3(col);
//       m = 3, col = 3u + v: k = kappa(rho) + 8*(beta2(u) + 4v).
//   m = 5, 7: 16 x M (M = m): radix 4 at distance 4M (twiddles omega^(2j),
//     omega^j, omega^-j), radix 2 at 2M (omega^(4j)), radix 2 at M (omega^(8j)),
//     then M-point DFTs on M consecutive points (powers of v = omega^16, the
//     (M-1)-th taken as minus the sum of the others).
//     leaf order: q = 4M*B + 2M*c + M*e + f, k = beta(B) + 4c + 8e + 16f,
//     beta = (0, 2, 1, -1).
//
// Every kernel is written once over the vector backend V (vec2.h); the member
// functions use vsse, the tests compare them with the vscalar instantiations.
// The loops whose steps are independent (columns, rows, the M-point DFTs,
// the pointwise steps) take four of them at a time as one value
// (vstv::vwide): their chains of dependent products then interleave, which
// the processor overlaps; each value sees the same operations as before.
#pragma once
#include "vst_kernels/internal/residue_impl.h"

namespace vstk {

// The per-level tables of a pair as double pointers.
struct tables {
    const double* f[8];
    const double* i[8];
    VST_INLINE tables(const qm_VST::PrimePair& p, int top) {
        for (int L = 0; L <= top; ++L) {
            f[L] = p.fwd_tables[L]->lane;
            i[L] = p.inv_tables[L]->lane;
        }
    }
};

template <class V> VST_INLINE V at(const double* x, int n) {
    return V::load(x + 2 * n);
}
template <class V> VST_INLINE void put(double* x, int n, V v) {
    v.store(x + 2 * n);
}

// ---- pointwise steps (four points at a time as one value; n is a multiple of 4)
template <class V> VST_INLINE void pointwise_square(const qm_VST::PrimePair& p, double* x, int n) {
    using W = vstv::vwide<V, 4>;
    const pair_k<W> k(p);
    for (int j = 0; j < n; j += 4)
        put(x, j, sqr(k, red(k, at<W>(x, j))));
}
template <class V>
VST_INLINE void pointwise_multiply(const qm_VST::PrimePair& p, double* a, const double* b, int n) {
    using W = vstv::vwide<V, 4>;
    const pair_k<W> k(p);
    for (int j = 0; j < n; j += 4)
        put(a, j, mul(k, at<W>(a, j), red(k, at<W>(b, j))));
}

// ---- 8 rows x C columns: m = 1 (C = 8) and m = 3 (C = 12) ------------------------
//
// w8 points at the four vectors 1, w8, w8^2, w8^3 (m = 1: tw[3]; m = 3: r8),
// iw8 at their inverses; S is the base exponent (row twiddles from levels
// S - 2, S - 1 and S).
// Four columns at a time, as one value (vwide): their products interleave.
template <class V> using W4 = vstv::vwide<V, 4>;
template <class W> VST_INLINE W every_third(const double* p) {
    return W::make([p](int i) VST_INLINE_LAMBDA { return W::vector::load(p + 6 * i); });
}
// Point n of four rows `stride` doubles apart, as one value.
template <class W> VST_INLINE W across(const double* x, int stride, int n) {
    return W::make([=](int i)
                       VST_INLINE_LAMBDA { return W::vector::load(x + stride * i + 2 * n); });
}
template <class W> VST_INLINE void put_across(double* x, int stride, int n, const W& v) {
    for (int i = 0; i < 4; ++i)
        v.v[i].store(x + stride * i + 2 * n);
}

template <class V, int C, int S>
VST_INLINE void columns_forward(const qm_VST::PrimePair& p, const tables& t, double* x,
                                const double* w8) {
    using W = W4<V>;
    const pair_k<W> k(p);
    const split<W> w1 = split_of(k, W::load_pair(w8 + 2)), w2 = split_of(k, W::load_pair(w8 + 4)),
                   w3 = split_of(k, W::load_pair(w8 + 6));
    const double *ta = t.f[S - 2], *tb = t.f[S - 1], *ib = t.i[S - 1], *tc = t.f[S], *ic = t.i[S];
    for (int c = 0; c < C; c += 4) {
        W r0 = at<W>(x, c), r1 = at<W>(x, C + c), r2 = at<W>(x, 2 * C + c),
          r3 = at<W>(x, 3 * C + c), r4 = at<W>(x, 4 * C + c), r5 = at<W>(x, 5 * C + c),
          r6 = at<W>(x, 6 * C + c), r7 = at<W>(x, 7 * C + c);
        // rows (r, r + 4)
        W a0 = r0 + r4, a4 = r0 - r4;
        W a1 = r1 + r5, a5 = mul(k, r1 - r5, w1);
        W a2 = r2 + r6, a6 = mul(k, r2 - r6, w2);
        W a3 = r3 + r7, a7 = mul(k, r3 - r7, w3);
        // rows (0, 2), (4, 6) and (1, 3), (5, 7)
        W b0 = a0 + a2, b2 = a0 - a2, b4 = a4 + a6, b6 = a4 - a6;
        W b1 = a1 + a3, b3 = mul(k, a1 - a3, w2);
        W b5 = a5 + a7, b7 = mul(k, a5 - a7, w2);
        // rows (0, 1), (2, 3), (4, 5), (6, 7) with the row twiddles
        put(x, c, red(k, b0 + b1));
        put(x, C + c, mul_at(k, b0 - b1, ta + 2 * c));
        put(x, 2 * C + c, mul_at(k, b2 + b3, tb + 2 * c));
        put(x, 3 * C + c, mul_at(k, b2 - b3, ib + 2 * c));
        put(x, 4 * C + c, mul_at(k, b4 + b5, tc + 2 * c));
        put(x, 5 * C + c, mul(k, b4 - b5, split_of(k, every_third<W>(ic + 6 * c))));
        put(x, 6 * C + c, mul(k, b6 + b7, split_of(k, every_third<W>(tc + 6 * c))));
        put(x, 7 * C + c, mul_at(k, b6 - b7, ic + 2 * c));
    }
}

template <class V, int C, int S>
VST_INLINE void columns_inverse(const qm_VST::PrimePair& p, const tables& t, double* x,
                                const double* iw8) {
    using W = W4<V>;
    const pair_k<W> k(p);
    const split<W> w1 = split_of(k, W::load_pair(iw8 + 2)), w2 = split_of(k, W::load_pair(iw8 + 4)),
                   w3 = split_of(k, W::load_pair(iw8 + 6));
    const double *ia = t.i[S - 2], *tb = t.f[S - 1], *ib = t.i[S - 1], *tc = t.f[S], *ic = t.i[S];
    for (int c = 0; c < C; c += 4) {
        W x0 = at<W>(x, c), x1 = at<W>(x, C + c), x2 = at<W>(x, 2 * C + c),
          x3 = at<W>(x, 3 * C + c), x4 = at<W>(x, 4 * C + c), x5 = at<W>(x, 5 * C + c),
          x6 = at<W>(x, 6 * C + c), x7 = at<W>(x, 7 * C + c);
        // inverse row twiddles with the first radix-2 step
        W r0 = red(k, x0), t1 = mul_at(k, x1, ia + 2 * c);
        W y0 = r0 + t1, y1 = r0 - t1;
        W t2 = mul_at(k, x2, ib + 2 * c), t3 = mul_at(k, x3, tb + 2 * c);
        W y2 = t2 + t3, y3 = t2 - t3;
        W t4 = mul_at(k, x4, ic + 2 * c), t5 = mul(k, x5, split_of(k, every_third<W>(tc + 6 * c)));
        W y4 = t4 + t5, y5 = t4 - t5;
        W t6 = mul(k, x6, split_of(k, every_third<W>(ic + 6 * c))), t7 = mul_at(k, x7, tc + 2 * c);
        W y6 = t6 + t7, y7 = t6 - t7;
        // rows (0, 2), (4, 6) and (1, 3), (5, 7)
        W z0 = y0 + y2, z2 = y0 - y2, z4 = y4 + y6, z6 = y4 - y6;
        W u3 = mul(k, y3, w2), u7 = mul(k, y7, w2);
        W z1 = y1 + u3, z3 = y1 - u3, z5 = y5 + u7, z7 = y5 - u7;
        // rows (r, r + 4)
        W v5 = mul(k, z5, w1), v6 = mul(k, z6, w2), v7 = mul(k, z7, w3);
        put(x, c, z0 + z4);
        put(x, 4 * C + c, z0 - z4);
        put(x, C + c, z1 + v5);
        put(x, 5 * C + c, z1 - v5);
        put(x, 2 * C + c, z2 + v6);
        put(x, 6 * C + c, z2 - v6);
        put(x, 3 * C + c, z3 + v7);
        put(x, 7 * C + c, z3 - v7);
    }
}

// The 8-point row transforms of m = 1 (positions b of row r at 8r + b), four
// rows at a time as one value.
template <class V>
VST_INLINE void rows8_forward(const qm_VST::PrimePair& p, double* x, int rows, const double* w8) {
    using W = W4<V>;
    const pair_k<W> k(p);
    const split<W> w1 = split_of(k, W::load_pair(w8 + 2)), w2 = split_of(k, W::load_pair(w8 + 4)),
                   w3 = split_of(k, W::load_pair(w8 + 6));
    for (int r = 0; r < rows; r += 4) {
        double* y = x + 16 * r;
        W y0 = across<W>(y, 16, 0), y1 = across<W>(y, 16, 1), y2 = across<W>(y, 16, 2),
          y3 = across<W>(y, 16, 3), y4 = across<W>(y, 16, 4), y5 = across<W>(y, 16, 5),
          y6 = across<W>(y, 16, 6), y7 = across<W>(y, 16, 7);
        W a0 = y0 + y4, a4 = y0 - y4;
        W a1 = y1 + y5, a5 = mul(k, y1 - y5, w1);
        W a2 = y2 + y6, a6 = mul(k, y2 - y6, w2);
        W a3 = y3 + y7, a7 = mul(k, y3 - y7, w3);
        W b0 = a0 + a2, b2 = a0 - a2, b1 = a1 + a3, b3 = mul(k, a1 - a3, w2);
        W b4 = a4 + a6, b6 = a4 - a6, b5 = a5 + a7, b7 = mul(k, a5 - a7, w2);
        put_across(y, 16, 0, b0 + b1);
        put_across(y, 16, 1, b0 - b1);
        put_across(y, 16, 2, b2 + b3);
        put_across(y, 16, 3, b2 - b3);
        put_across(y, 16, 4, b4 + b5);
        put_across(y, 16, 5, b4 - b5);
        put_across(y, 16, 6, b6 + b7);
        put_across(y, 16, 7, b6 - b7);
    }
}

template <class V>
VST_INLINE void rows8_inverse(const qm_VST::PrimePair& p, double* x, int rows, const double* iw8) {
    using W = W4<V>;
    const pair_k<W> k(p);
    const split<W> w1 = split_of(k, W::load_pair(iw8 + 2)), w2 = split_of(k, W::load_pair(iw8 + 4)),
                   w3 = split_of(k, W::load_pair(iw8 + 6));
    for (int r = 0; r < rows; r += 4) {
        double* y = x + 16 * r;
        W y0 = across<W>(y, 16, 0), y1 = across<W>(y, 16, 1), y2 = across<W>(y, 16, 2),
          y3 = across<W>(y, 16, 3), y4 = across<W>(y, 16, 4), y5 = across<W>(y, 16, 5),
          y6 = across<W>(y, 16, 6), y7 = across<W>(y, 16, 7);
        W a0 = y0 + y1, a1 = y0 - y1, a2 = y2 + y3, a3 = y2 - y3;
        W a4 = y4 + y5, a5 = y4 - y5, a6 = y6 + y7, a7 = y6 - y7;
        W t3 = mul(k, a3, w2), t7 = mul(k, a7, w2);
        W b0 = a0 + a2, b2 = a0 - a2, b1 = a1 + t3, b3 = a1 - t3;
        W b4 = a4 + a6, b6 = a4 - a6, b5 = a5 + t7, b7 = a5 - t7;
        W u5 = mul(k, b5, w1), u6 = mul(k, b6, w2), u7 = mul(k, b7, w3);
        put_across(y, 16, 0, b0 + b4);
        put_across(y, 16, 4, b0 - b4);
        put_across(y, 16, 1, b1 + u5);
        put_across(y, 16, 5, b1 - u5);
        put_across(y, 16, 2, b2 + u6);
        put_across(y, 16, 6, b2 - u6);
        put_across(y, 16, 3, b3 + u7);
        put_across(y, 16, 7, b3 - u7);
    }
}

// The 12-point row transforms of m = 3 (decimation 2 * 2 * 3; root omega^8).
// t2, t1, t0: the tables of levels 2, 1, 0 in the transform's direction.
template <class V>
VST_INLINE void radix3(const pair_k<V>& k, V& x0, V& x1, V& x2, const split<V>& e) {
    V e1 = mul(k, x1, e), e2 = mul(k, x2, e);
    V y0 = (x0 + x1) + x2;
    V y1 = (x0 + e1) - (x2 + e2);
    V y2 = (x0 + e2) - (x1 + e1);
    x0 = y0;
    x1 = y1;
    x2 = y2;
}

template <class V>
VST_INLINE void rows12_forward(const qm_VST::PrimePair& p, const tables& t, double* x, int rows) {
    using W = W4<V>;
    const pair_k<W> k(p);
    const split<W> eps = split_of(k, W::load_pair(t.f[0] + 2));
    const split<W> d3a = split_of(k, W::load_pair(t.f[1] + 2)),
                   d3b = split_of(k, W::load_pair(t.f[1] + 4));
    for (int r = 0; r < rows; r += 4) {
        double* y = x + 24 * r;
        W v[12];
        // distance 6
        for (int c = 0; c < 6; ++c) {
            W a = across<W>(y, 24, c), b = across<W>(y, 24, c + 6);
            v[c] = red(k, a + b);
            v[c + 6] =
                c == 0 ? red(k, a - b) : mul(k, a - b, split_of(k, W::load_pair(t.f[2] + 2 * c)));
        }
        // distance 3, in each half
        for (int h = 0; h < 12; h += 6) {
            W a0 = v[h], a1 = v[h + 1], a2 = v[h + 2], b0 = v[h + 3], b1 = v[h + 4], b2 = v[h + 5];
            v[h] = a0 + b0;
            v[h + 3] = a0 - b0;
            v[h + 1] = a1 + b1;
            v[h + 4] = mul(k, a1 - b1, d3a);
            v[h + 2] = a2 + b2;
            v[h + 5] = mul(k, a2 - b2, d3b);
        }
        // radix 3 on consecutive triples
        for (int u = 0; u < 4; ++u) {
            radix3(k, v[3 * u], v[3 * u + 1], v[3 * u + 2], eps);
            for (int j = 0; j < 3; ++j)
                put_across(y, 24, 3 * u + j, v[3 * u + j]);
        }
    }
}

template <class V>
VST_INLINE void rows12_inverse(const qm_VST::PrimePair& p, const tables& t, double* x, int rows) {
    using W = W4<V>;
    const pair_k<W> k(p);
    const split<W> eps = split_of(k, W::load_pair(t.i[0] + 2));
    const split<W> d3a = split_of(k, W::load_pair(t.i[1] + 2)),
                   d3b = split_of(k, W::load_pair(t.i[1] + 4));
    for (int r = 0; r < rows; r += 4) {
        double* y = x + 24 * r;
        W v[12];
        for (int u = 0; u < 4; ++u) {
            W a = across<W>(y, 24, 3 * u), b = across<W>(y, 24, 3 * u + 1),
              c = across<W>(y, 24, 3 * u + 2);
            radix3(k, a, b, c, eps);
            v[3 * u] = a;
            v[3 * u + 1] = b;
            v[3 * u + 2] = c;
        }
        for (int h = 0; h < 12; h += 6) {
            W a0 = v[h], b0 = v[h + 3];
            v[h] = a0 + b0;
            v[h + 3] = a0 - b0;
            W t1 = mul(k, v[h + 4], d3a), a1 = v[h + 1];
            v[h + 1] = a1 + t1;
            v[h + 4] = a1 - t1;
            W t2 = mul(k, v[h + 5], d3b), a2 = v[h + 2];
            v[h + 2] = a2 + t2;
            v[h + 5] = a2 - t2;
        }
        {
            W a = red(k, v[0]), b = red(k, v[6]);
            put_across(y, 24, 0, a + b);
            put_across(y, 24, 6, a - b);
        }
        for (int c = 1; c < 6; ++c) {
            W tt = mul(k, v[c + 6], split_of(k, W::load_pair(t.i[2] + 2 * c))), a = red(k, v[c]);
            put_across(y, 24, c, a + tt);
            put_across(y, 24, c + 6, a - tt);
        }
    }
}

// 64 points (m = 1, s = 6).
template <class V> void forward_m1(const qm_VST::PrimePair& p, double* x) {
    const pair_k<V> k(p);
    const tables t(p, 6);
    columns_forward<V, 8, 6>(p, t, x, t.f[3]);
    rows8_forward<V>(p, x, 8, t.f[3]);
}
template <class V> void inverse_m1(const pair_k<V>& k, const qm_VST::PrimePair& p, double* x) {
    const tables t(p, 6);
    rows8_inverse<V>(p, x, 8, t.i[3]);
    columns_inverse<V, 8, 6>(p, t, x, t.i[3]);
}
template <class V> void square_m1(const qm_VST::PrimePair& p, double* x) {
    const pair_k<V> k(p);
    pointwise_square<V>(p, x, 64);
    inverse_m1(k, p, x);
}
template <class V> void multiply_m1(const qm_VST::PrimePair& p, double* a, const double* b) {
    const pair_k<V> k(p);
    pointwise_multiply<V>(p, a, b, 64);
    inverse_m1(k, p, a);
}

// 96 points (m = 3, s = 5).
template <class V> void forward_m3(const qm_VST::PrimePair& p, double* x) {
    const pair_k<V> k(p);
    const tables t(p, 5);
    columns_forward<V, 12, 5>(p, t, x, p.r8[0].lane);
    rows12_forward<V>(p, t, x, 8);
}
template <class V> void inverse_m3(const pair_k<V>& k, const qm_VST::PrimePair& p, double* x) {
    const tables t(p, 5);
    rows12_inverse<V>(p, t, x, 8);
    columns_inverse<V, 12, 5>(p, t, x, p.ir8[0].lane);
}
template <class V> void square_m3(const qm_VST::PrimePair& p, double* x) {
    const pair_k<V> k(p);
    pointwise_square<V>(p, x, 96);
    inverse_m3(k, p, x);
}
template <class V> void multiply_m3(const qm_VST::PrimePair& p, double* a, const double* b) {
    const pair_k<V> k(p);
    pointwise_multiply<V>(p, a, b, 96);
    inverse_m3(k, p, a);
}

// 48 points (m = 3, s = 4): 4 rows x 12 columns, a radix-4 column pass with
// row twiddles omega^(c * kappa4(r)), kappa4 = (0, 2, 1, -1).
template <class V> void multiply_m3_s4(const qm_VST::PrimePair& p, double* a, const double* b) {
    const pair_k<V> k(p);
    const tables t(p, 4);
    pointwise_multiply<V>(p, a, b, 48);
    rows12_inverse<V>(p, t, a, 4);
    const split<V> iw4 = split_at(k, t.i[2] + 6);
    for (int c = 0; c < 12; ++c) {
        V x0 = at<V>(a, c), x1 = at<V>(a, 12 + c), x2 = at<V>(a, 24 + c), x3 = at<V>(a, 36 + c);
        V r0 = red(k, x0), t1 = mul_at(k, x1, t.i[3] + 2 * c);
        V y0 = r0 + t1, y1 = r0 - t1;
        V t2 = mul_at(k, x2, t.i[4] + 2 * c), t3 = mul_at(k, x3, t.f[4] + 2 * c);
        V y2 = t2 + t3, y3 = t2 - t3;
        V u3 = mul(k, y3, iw4);
        put(a, c, y0 + y2);
        put(a, 24 + c, y0 - y2);
        put(a, 12 + c, y1 + u3);
        put(a, 36 + c, y1 - u3);
    }
}

// ---- 16 x M points: m = 5 (80) and m = 7 (112), s = 4 ---------------------------

// The M-point DFT of z[0..M-1] with the powers v^1 .. v^(M-2) (split); the
// (M-1)-th power of every input is replaced by minus the sum of the others.
template <class V, int M, class Load, class Store>
VST_INLINE void small_dft_at(const pair_k<V>& k, double* g, const split<V>* vp, Load load,
                             Store store) {
    V z[M], s[M];
    V pr[M][M - 1]; // pr[i][e] = z_i * v^e, e = 1 .. M - 2
    for (int i = 0; i < M; ++i)
        z[i] = load(g, i);
    for (int i = 1; i < M; ++i) {
        s[i] = z[i];
        for (int e = 1; e <= M - 2; ++e) {
            pr[i][e] = mul(k, z[i], vp[e]);
            s[i] = s[i] + pr[i][e];
        }
    }
    V sum = z[0];
    for (int i = 1; i < M; ++i)
        sum = sum + z[i];
    store(g, 0, sum);
    for (int q = 1; q < M; ++q) {
        V o = z[0];
        for (int i = 1; i < M; ++i) {
            const int e = (i * q) % M;
            if (e != M - 1) o = o + pr[i][e];
        }
        for (int i = 1; i < M; ++i)
            if ((i * q) % M == M - 1) o = o - s[i];
        store(g, q, o);
    }
}

template <class V, int M>
VST_INLINE void small_dft(const pair_k<V>& k, double* g, const split<V>* vp) {
    small_dft_at<V, M>(
        k, g, vp, [](double* base, int i) { return at<V>(base, i); },
        [](double* base, int i, const V& v) { put(base, i, v); });
}

// The eight M-point DFTs of a half (groups of M consecutive points), four
// groups at a time as one value.
template <class V, int M>
VST_INLINE void small_dfts(const qm_VST::PrimePair& p, double* x, bool inverse) {
    using W = W4<V>;
    const pair_k<W> k(p);
    const tables t(p, 0);
    split<W> vp[M - 1];
    for (int e = 1; e <= M - 2; ++e)
        vp[e] = split_of(k, W::load_pair((inverse ? t.i[0] : t.f[0]) + 2 * e));
    for (int g = 0; g < 8; g += 4)
        small_dft_at<W, M>(
            k, x + 2 * M * g, vp, [](double* base, int i) { return across<W>(base, 2 * M, i); },
            [](double* base, int i, const W& v) { put_across(base, 2 * M, i, v); });
}

template <class V, int M> void forward_16xM(const qm_VST::PrimePair& p, double* x) {
    constexpr int D = 4 * M;
    const pair_k<V> k(p);
    const tables t(p, 4);
    // radix 4, distance 4M (four points at a time as one value)
    {
        using W = W4<V>;
        const pair_k<W> kw(p);
        const split<W> w4 = split_of(kw, ld<W>(p.r4[1]));
        for (int j = 0; j < D; j += 4) {
            W a = at<W>(x, j), b = at<W>(x, j + D), c = at<W>(x, j + 2 * D),
              d = at<W>(x, j + 3 * D);
            W u0 = a + c, u2 = a - c, u1 = b + d, u3 = mul(kw, b - d, w4);
            put(x, j, red(kw, u0 + u1));
            put(x, j + D, mul_at(kw, u0 - u1, t.f[3] + 2 * j));
            put(x, j + 2 * D, mul_at(kw, u2 + u3, t.f[4] + 2 * j));
            put(x, j + 3 * D, mul_at(kw, u2 - u3, t.i[4] + 2 * j));
        }
    }
    // radix 2, distance 2M, in the four quarters
    for (int h = 0; h < 16 * M; h += D) {
        V a = at<V>(x, h), b = at<V>(x, h + 2 * M);
        put(x, h, a + b);
        put(x, h + 2 * M, a - b);
    }
    for (int j = 1; j < 2 * M; ++j) {
        const split<V> w = split_at(k, t.f[2] + 2 * j);
        for (int h = 0; h < 16 * M; h += D) {
            V a = at<V>(x, h + j), b = at<V>(x, h + j + 2 * M);
            put(x, h + j, a + b);
            put(x, h + j + 2 * M, mul(k, a - b, w));
        }
    }
    // radix 2 at distance M and the M-point steps, half by half
    for (int half = 0; half < 16 * M; half += 8 * M) {
        for (int h = half; h < half + 8 * M; h += 2 * M) {
            V a = at<V>(x, h), b = at<V>(x, h + M);
            put(x, h, red(k, a + b));
            put(x, h + M, red(k, a - b));
        }
        for (int j = 1; j < M; ++j) {
            const split<V> w = split_at(k, t.f[1] + 2 * j);
            for (int h = half; h < half + 8 * M; h += 2 * M) {
                V a = at<V>(x, h + j), b = at<V>(x, h + j + M);
                put(x, h + j, red(k, a + b));
                put(x, h + j + M, mul(k, a - b, w));
            }
        }
        small_dfts<V, M>(p, x + 2 * half, false);
    }
}

template <class V, int M>
void inverse_16xM(const pair_k<V>& k, const qm_VST::PrimePair& p, double* x) {
    constexpr int D = 4 * M;
    const tables t(p, 4);
    for (int half = 0; half < 16 * M; half += 8 * M) {
        small_dfts<V, M>(p, x + 2 * half, true);
        for (int h = half; h < half + 8 * M; h += 2 * M) {
            V a = red(k, at<V>(x, h)), b = red(k, at<V>(x, h + M));
            put(x, h, a + b);
            put(x, h + M, a - b);
        }
        for (int j = 1; j < M; ++j) {
            const split<V> w = split_at(k, t.i[1] + 2 * j);
            for (int h = half; h < half + 8 * M; h += 2 * M) {
                V tt = mul(k, at<V>(x, h + j + M), w), a = red(k, at<V>(x, h + j));
                put(x, h + j, a + tt);
                put(x, h + j + M, a - tt);
            }
        }
    }
    for (int h = 0; h < 16 * M; h += D) {
        V a = at<V>(x, h), b = at<V>(x, h + 2 * M);
        put(x, h, a + b);
        put(x, h + 2 * M, a - b);
    }
    for (int j = 1; j < 2 * M; ++j) {
        const split<V> w = split_at(k, t.i[2] + 2 * j);
        for (int h = 0; h < 16 * M; h += D) {
            V tt = mul(k, at<V>(x, h + j + 2 * M), w), a = at<V>(x, h + j);
            put(x, h + j, a + tt);
            put(x, h + j + 2 * M, a - tt);
        }
    }
    using W = W4<V>;
    const pair_k<W> kw(p);
    const split<W> iw4 = split_of(kw, ld<W>(p.ir4[1]));
    for (int j = 0; j < D; j += 4) {
        W a = red(kw, at<W>(x, j));
        W b = mul_at(kw, at<W>(x, j + D), t.i[3] + 2 * j);
        W c = mul_at(kw, at<W>(x, j + 2 * D), t.i[4] + 2 * j);
        W d = mul_at(kw, at<W>(x, j + 3 * D), t.f[4] + 2 * j);
        W u0 = a + b, u2 = a - b, u1 = c + d, u3 = mul(kw, c - d, iw4);
        put(x, j, u0 + u1);
        put(x, j + 2 * D, u0 - u1);
        put(x, j + D, u2 + u3);
        put(x, j + 3 * D, u2 - u3);
    }
}

template <class V, int M> void square_16xM(const qm_VST::PrimePair& p, double* x) {
    const pair_k<V> k(p);
    pointwise_square<V>(p, x, 16 * M);
    inverse_16xM<V, M>(k, p, x);
}
template <class V, int M>
void multiply_16xM(const qm_VST::PrimePair& p, double* a, const double* b) {
    const pair_k<V> k(p);
    pointwise_multiply<V>(p, a, b, 16 * M);
    inverse_16xM<V, M>(k, p, a);
}

} // namespace vstk
