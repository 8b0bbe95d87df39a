// Radix-8 kernels: one butterfly step of the VST on eight elements (three
// levels), in place.
//
// Forward butterfly (low, points, outer), x_j from element j, w8^j = r8[j]:
//   F1  (x0, x4) -> (x0 + x4, x0 - x4); (xj, xj+4) -> (xj + xj+4, (xj - xj+4) w8^j)
//   F2  (x0, x2), (x4, x6) -> (sum, difference);
//       (x1, x3), (x5, x7) -> (sum, difference * w8^2)
//   F3  (x0, x1), (x2, x3), (x4, x5), (x6, x7) -> (sum, difference)
// Position r then holds sum_j x_j w8^(j k_r), k = 0, 4, 2, 6, 1, 5, 3, 7.
//
// Output twiddles of low and points, w = root[L], i the point index
// (low: L = s + 3, i = t; points: L = s + level, i = offset * P + t), with the
// signed exponents e = 0, 4, 2, -2, 1, -3, 3, -1 (congruent to k mod 8, at
// most 4 in magnitude, so every index stays inside a table's half period):
//   r   1          2          3          4        5          6        7
//   T(L-2, i)  T(L-1, i)  U(L-1, i)  T(L, i)  U(L, 3i)  T(L, 3i)  U(L, i)
// (T forward, U inverse table of a level). Output 0 is reduced.
//
// Inverse (decimation in time): input 0 reduced, inputs 1..7 times the
// mirrored factors, then I1 (F3's pairs), I2 (with w8^-2 on x3, x7 before the
// combination) and I3 (w8^-j on xj+4 before the combination).
//
// Blocks (column transforms, K = m 2^(L-3), J = m * offset): level L pairs
// (j, j+4) with T(L, J + jK), level L-1 pairs (0, 2), (4, 6) with T(L-1, J)
// and (1, 3), (5, 7) with T(L-1, J + K), level L-2 pairs (0, 1), (2, 3),
// (4, 5), (6, 7) with T(L-2, J), the sums of the last level reduced; output r
// holds sum_j x_j w8^(j k_r) root[L]^(m k_r offset), the true powers.
//
// Outer: the forward butterfly, then every output r (input r of the inverse,
// before its butterfly) times the running twiddles of outer row `row` + r,
// advanced by the row's step after every four points and written back.
//
// Ranges: the largest product operand is the alternating sum of all eight
// inputs (8 terms); inverse outputs are sums of at most 8 terms.
#include <initializer_list>

#include "vst_kernels/internal/residue_impl.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/radix.h"

using namespace vstk;

namespace {

struct pointers {
    double* x[8];
    explicit pointers(double* const e[8]) {
        for (int j = 0; j < 8; ++j)
            x[j] = e[j];
    }
    void advance(u64 doubles) {
        for (double*& p : x)
            p += doubles;
    }
};

// The forward butterfly on one point, in place in y[0..7].
template <class V>
VST_INLINE void butterfly_forward(const pair_k<V>& k, V y[8], const split<V>& w1,
                                  const split<V>& w2, const split<V>& w3) {
    const V a0 = y[0] + y[4], a4 = y[0] - y[4];
    const V a1 = y[1] + y[5], a5 = mul(k, y[1] - y[5], w1);
    const V a2 = y[2] + y[6], a6 = mul(k, y[2] - y[6], w2);
    const V a3 = y[3] + y[7], a7 = mul(k, y[3] - y[7], w3);
    const V b0 = a0 + a2, b2 = a0 - a2, b4 = a4 + a6, b6 = a4 - a6;
    const V b1 = a1 + a3, b3 = mul(k, a1 - a3, w2);
    const V b5 = a5 + a7, b7 = mul(k, a5 - a7, w2);
    y[0] = b0 + b1;
    y[1] = b0 - b1;
    y[2] = b2 + b3;
    y[3] = b2 - b3;
    y[4] = b4 + b5;
    y[5] = b4 - b5;
    y[6] = b6 + b7;
    y[7] = b6 - b7;
}

// The inverse butterfly (I1, I2, I3) on one point, in place.
template <class V>
VST_INLINE void butterfly_inverse(const pair_k<V>& k, V y[8], const split<V>& iw1,
                                  const split<V>& iw2, const split<V>& iw3) {
    const V a0 = y[0] + y[1], a1 = y[0] - y[1], a2 = y[2] + y[3], a3 = y[2] - y[3];
    const V a4 = y[4] + y[5], a5 = y[4] - y[5], a6 = y[6] + y[7], a7 = y[6] - y[7];
    const V v3 = mul(k, a3, iw2), v7 = mul(k, a7, iw2);
    const V b0 = a0 + a2, b2 = a0 - a2, b4 = a4 + a6, b6 = a4 - a6;
    const V b1 = a1 + v3, b3 = a1 - v3, b5 = a5 + v7, b7 = a5 - v7;
    const V v5 = mul(k, b5, iw1), v6 = mul(k, b6, iw2), v7b = mul(k, b7, iw3);
    y[0] = b0 + b4;
    y[4] = b0 - b4;
    y[1] = b1 + v5;
    y[5] = b1 - v5;
    y[2] = b2 + v6;
    y[6] = b2 - v6;
    y[3] = b3 + v7b;
    y[7] = b3 - v7b;
}

template <class W> struct roots8 {
    split<W> w1, w2, w3;
    roots8(const pair_k<W>& k, const vst::residue_pair* r)
        : w1(split_of(k, ld<W>(r[1]))), w2(split_of(k, ld<W>(r[2]))), w3(split_of(k, ld<W>(r[3]))) {
    }
};

// Every kernel handles four consecutive points of the eight elements as one
// value (vwide: four vectors, one point each), so that the four points'
// products interleave; eight elements of four vectors spill, but the
// interleaved products gain more than the spills cost.
template <class V> using W4 = vstv::vwide<V, 4>;

// Table entries 3i, 3(i + 1), .. for consecutive points i.
template <class W> VST_INLINE W every_third(const double* p) {
    return W::make([p](int i) VST_INLINE_LAMBDA { return W::vector::load(p + 6 * i); });
}

// ---- low and points ---------------------------------------------------------------
template <class V>
void forward_points(const PrimeSet* set, double* const e[8], u32 L, u64 first_point) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const roots8<W> w(k, pair.r8);
        const double* t2 = pair.fwd_tables[L - 2]->lane + 2 * first_point;
        const double* t1 = pair.fwd_tables[L - 1]->lane + 2 * first_point;
        const double* u1 = pair.inv_tables[L - 1]->lane + 2 * first_point;
        const double* t0 = pair.fwd_tables[L]->lane + 2 * first_point;
        const double* u0 = pair.inv_tables[L]->lane + 2 * first_point;
        const double* t3 = pair.fwd_tables[L]->lane + 6 * first_point;
        const double* u3 = pair.inv_tables[L]->lane + 6 * first_point;
        for (u64 r = 0; r < P; r += 4) {
            W y[8];
            for (int j = 0; j < 8; ++j)
                y[j] = W::load(x.x[j] + 2 * r);
            butterfly_forward(k, y, w.w1, w.w2, w.w3);
            red(k, y[0]).store(x.x[0] + 2 * r);
            mul_at(k, y[1], t2 + 2 * r).store(x.x[1] + 2 * r);
            mul_at(k, y[2], t1 + 2 * r).store(x.x[2] + 2 * r);
            mul_at(k, y[3], u1 + 2 * r).store(x.x[3] + 2 * r);
            mul_at(k, y[4], t0 + 2 * r).store(x.x[4] + 2 * r);
            mul(k, y[5], split_of(k, every_third<W>(u3 + 6 * r))).store(x.x[5] + 2 * r);
            mul(k, y[6], split_of(k, every_third<W>(t3 + 6 * r))).store(x.x[6] + 2 * r);
            mul_at(k, y[7], u0 + 2 * r).store(x.x[7] + 2 * r);
        }
    }
}

template <class V>
void inverse_points(const PrimeSet* set, double* const e[8], u32 L, u64 first_point) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const roots8<W> iw(k, pair.ir8);
        const double* u2 = pair.inv_tables[L - 2]->lane + 2 * first_point;
        const double* u1 = pair.inv_tables[L - 1]->lane + 2 * first_point;
        const double* t1 = pair.fwd_tables[L - 1]->lane + 2 * first_point;
        const double* u0 = pair.inv_tables[L]->lane + 2 * first_point;
        const double* t0 = pair.fwd_tables[L]->lane + 2 * first_point;
        const double* t3 = pair.fwd_tables[L]->lane + 6 * first_point;
        const double* u3 = pair.inv_tables[L]->lane + 6 * first_point;
        for (u64 r = 0; r < P; r += 4) {
            W y[8];
            y[0] = red(k, W::load(x.x[0] + 2 * r));
            y[1] = mul_at(k, W::load(x.x[1] + 2 * r), u2 + 2 * r);
            y[2] = mul_at(k, W::load(x.x[2] + 2 * r), u1 + 2 * r);
            y[3] = mul_at(k, W::load(x.x[3] + 2 * r), t1 + 2 * r);
            y[4] = mul_at(k, W::load(x.x[4] + 2 * r), u0 + 2 * r);
            y[5] = mul(k, W::load(x.x[5] + 2 * r), split_of(k, every_third<W>(t3 + 6 * r)));
            y[6] = mul(k, W::load(x.x[6] + 2 * r), split_of(k, every_third<W>(u3 + 6 * r)));
            y[7] = mul_at(k, W::load(x.x[7] + 2 * r), t0 + 2 * r);
            butterfly_inverse(k, y, iw.w1, iw.w2, iw.w3);
            for (int j = 0; j < 8; ++j)
                y[j].store(x.x[j] + 2 * r);
        }
    }
}

// ---- blocks -------------------------------------------------------------------------
template <class W> struct block_factors {
    split<W> f[4], g0, g1, h; // level L (j = 0..3), L-1 (J and J + K), L-2
    block_factors(const pair_k<W>& k, const qm_VST::PrimePair& pair, bool inverse, u32 L,
                  u64 offset) {
        vst::residue_pair* const* tab = inverse ? pair.inv_tables : pair.fwd_tables;
        const u64 K = pair.m << (L - 3), J = pair.m * offset;
        for (u64 j = 0; j < 4; ++j)
            f[j] = split_of(k, ld<W>(tab[L][J + j * K]));
        g0 = split_of(k, ld<W>(tab[L - 1][J]));
        g1 = split_of(k, ld<W>(tab[L - 1][J + K]));
        h = split_of(k, ld<W>(tab[L - 2][J]));
    }
};

template <class V> void forward_blocks(const PrimeSet* set, double* const e[8], u32 L, u64 offset) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const block_factors<W> c(k, pair, false, L, offset);
        for (u64 r = 0; r < P; r += 4) {
            for (double* p : x.x)
                vstk::prefetch(p + 2 * r + 8);
            W y[8];
            for (int q = 0; q < 8; ++q)
                y[q] = W::load(x.x[q] + 2 * r);
            for (int q = 0; q < 4; ++q) {
                const W u = y[q], v = y[q + 4];
                y[q] = u + v;
                y[q + 4] = mul(k, u - v, c.f[q]);
            }
            for (int q : {0, 1, 4, 5}) {
                const split<W>& f = (q & 1) ? c.g1 : c.g0;
                const W u = y[q], v = y[q + 2];
                y[q] = u + v;
                y[q + 2] = mul(k, u - v, f);
            }
            for (int q = 0; q < 8; q += 2) {
                const W u = y[q], v = y[q + 1];
                y[q] = red(k, u + v);
                y[q + 1] = mul(k, u - v, c.h);
            }
            for (int q = 0; q < 8; ++q)
                y[q].store(x.x[q] + 2 * r);
        }
    }
}

template <class V> void inverse_blocks(const PrimeSet* set, double* const e[8], u32 L, u64 offset) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const block_factors<W> c(k, pair, true, L, offset);
        for (u64 r = 0; r < P; r += 4) {
            for (double* p : x.x)
                vstk::prefetch(p + 2 * r + 8);
            W y[8];
            for (int q = 0; q < 8; ++q)
                y[q] = W::load(x.x[q] + 2 * r);
            for (int q = 0; q < 8; q += 2) {
                const W u = red(k, y[q]), v = mul(k, y[q + 1], c.h);
                y[q] = u + v;
                y[q + 1] = u - v;
            }
            for (int q : {0, 4, 1, 5}) {
                const split<W>& f = (q & 1) ? c.g1 : c.g0;
                const W u = y[q], v = mul(k, y[q + 2], f);
                y[q] = u + v;
                y[q + 2] = u - v;
            }
            for (int q = 0; q < 4; ++q) {
                const W u = y[q], v = mul(k, y[q + 4], c.f[q]);
                y[q] = u + v;
                y[q + 4] = u - v;
            }
            for (int q = 0; q < 8; ++q)
                y[q].store(x.x[q] + 2 * r);
        }
    }
}

// ---- outer ------------------------------------------------------------------------
template <class V>
void forward_outer(const PrimeSet* set, double* const e[8], vst::residue_pair* rows,
                   const vst::residue_pair* steps, u64 row) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const roots8<W> w(k, pair.r8);
        running_rows<W, 8> o(k, rows, steps, set->pair_count, i, row);
        for (u64 r = 0; r < P; r += 4) {
            W y[8];
            for (int q = 0; q < 8; ++q)
                y[q] = W::load(x.x[q] + 2 * r);
            butterfly_forward(k, y, w.w1, w.w2, w.w3);
            for (int q = 0; q < 8; ++q)
                mul(k, y[q], o.P[q]).store(x.x[q] + 2 * r);
            o.advance(k);
        }
        o.write_back();
    }
}

template <class V>
void inverse_outer(const PrimeSet* set, double* const e[8], vst::residue_pair* rows,
                   const vst::residue_pair* steps, u64 row) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const roots8<W> iw(k, pair.ir8);
        running_rows<W, 8> o(k, rows, steps, set->pair_count, i, row);
        for (u64 r = 0; r < P; r += 4) {
            W y[8];
            for (int q = 0; q < 8; ++q)
                y[q] = mul(k, W::load(x.x[q] + 2 * r), o.P[q]);
            butterfly_inverse(k, y, iw.w1, iw.w2, iw.w3);
            for (int q = 0; q < 8; ++q)
                y[q].store(x.x[q] + 2 * r);
            o.advance(k);
        }
        o.write_back();
    }
}

} // namespace

namespace vstk {

template <class V>
void radix8<V>::run(var v, bool inverse, const PrimeSet* set, double* const e[8],
                    const twiddles& t) {
    const u32 s = u32(set->s);
    switch (v) {
    case var::low:
        return inverse ? inverse_points<V>(set, e, s + 3, 0) : forward_points<V>(set, e, s + 3, 0);
    case var::points: {
        QM_ASSERT(t.level >= 3 && t.offset < (u64(1) << (t.level - 3)));
        QM_ASSERT(i64(s + t.level) <= set->pairs[0]->table_level);
        const u64 n = t.offset * set->block_points;
        return inverse ? inverse_points<V>(set, e, s + t.level, n)
                       : forward_points<V>(set, e, s + t.level, n);
    }
    case var::blocks:
        QM_ASSERT(t.level >= 3 && t.offset < (u64(1) << (t.level - 3)));
        QM_ASSERT(i64(t.level) <= set->pairs[0]->table_level);
        return inverse ? inverse_blocks<V>(set, e, t.level, t.offset)
                       : forward_blocks<V>(set, e, t.level, t.offset);
    case var::outer:
        return inverse ? inverse_outer<V>(set, e, t.rows, t.steps, t.row)
                       : forward_outer<V>(set, e, t.rows, t.steps, t.row);
    case var::blocks_reduced:
        break;
    }
    QM_ASSERT(false); // radix 8 has no reduced-blocks variant
}

template struct radix8<vsse>;
template struct radix8<vscalar>;

} // namespace vstk

namespace {
void r8(var v, bool inverse, const PrimeSet* set, double* e0, double* e1, double* e2, double* e3,
        double* e4, double* e5, double* e6, double* e7, const twiddles& t) {
    double* const e[8] = {e0, e1, e2, e3, e4, e5, e6, e7};
    radix8<vsse>::run(v, inverse, set, e, t);
}
// The blocks kernels advance the caller's array, as their running pointers.
void r8_blocks(bool inverse, const PrimeSet* set, double** elements, u32 level, u64 offset) {
    radix8<vsse>::run(var::blocks, inverse, set, elements, context(level, offset));
    for (int j = 0; j < 8; ++j)
        elements[j] += 2 * set->element_vectors;
}
} // namespace

void qm_VST_radix8_forward_low(const PrimeSet* set, double* e0, double* e1, double* e2, double* e3,
                               double* e4, double* e5, double* e6, double* e7) {
    r8(var::low, false, set, e0, e1, e2, e3, e4, e5, e6, e7, {});
}
void qm_VST_radix8_inverse_low(const PrimeSet* set, double* e0, double* e1, double* e2, double* e3,
                               double* e4, double* e5, double* e6, double* e7) {
    r8(var::low, true, set, e0, e1, e2, e3, e4, e5, e6, e7, {});
}
void qm_VST_radix8_forward_points(const PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, double* e4, double* e5, double* e6, double* e7,
                                  u32 level, u64 offset) {
    r8(var::points, false, set, e0, e1, e2, e3, e4, e5, e6, e7, context(level, offset));
}
void qm_VST_radix8_inverse_points(const PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, double* e4, double* e5, double* e6, double* e7,
                                  u32 level, u64 offset) {
    r8(var::points, true, set, e0, e1, e2, e3, e4, e5, e6, e7, context(level, offset));
}
void qm_VST_radix8_forward_blocks(const PrimeSet* set, double** elements, u32 level, u64 offset) {
    r8_blocks(false, set, elements, level, offset);
}
void qm_VST_radix8_inverse_blocks(const PrimeSet* set, double** elements, u32 level, u64 offset) {
    r8_blocks(true, set, elements, level, offset);
}
void qm_VST_radix8_forward_outer(const PrimeSet* set, double* e0, double* e1, double* e2,
                                 double* e3, double* e4, double* e5, double* e6, double* e7,
                                 vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    r8(var::outer, false, set, e0, e1, e2, e3, e4, e5, e6, e7, outer_rows(rows, steps, row));
}
void qm_VST_radix8_inverse_outer(const PrimeSet* set, double* e0, double* e1, double* e2,
                                 double* e3, double* e4, double* e5, double* e6, double* e7,
                                 vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    r8(var::outer, true, set, e0, e1, e2, e3, e4, e5, e6, e7, outer_rows(rows, steps, row));
}
