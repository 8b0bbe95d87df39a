// Radix-4 kernels: one butterfly step of the VST on four elements, in place.
//
// Per pair and point, with x_k from element k and w4 the pair's 4th root:
//
//   forward (decimation in frequency; outputs in bit-reversed order)
//     t0 = x0 + x2   t2 = x0 - x2   t1 = x1 + x3   t3 = (x1 - x3) w4
//     y0 = t0 + t1            (X0)
//     y1 = (t0 - t1) f2       (X2 times its twiddle)
//     y2 = (t2 + t3) f1       (X1)
//     y3 = (t2 - t3) f3       (X3)
//   inverse (decimation in time): the inputs times the inverse twiddles,
//     then the inverse butterfly; forward then inverse gives 4 x.
//
// The variants differ in the twiddles f1, f2, f3 and in what they reduce:
//   low, points  w = root[s + level], n = offset * P + point: f1 = w^n,
//                f2 = w^2n, f3 = w^-n (the signed exponents 0, 2, 1, -1;
//                w^-n stands for w^3n, which only reorders the evaluation
//                points of the level below, and keeps every index inside the
//                half period a table holds). y0 is reduced.
//   blocks       w = root[level]^m, the same for every point: f1 = w^o,
//                f2 = w^2o, f3 = w^3o, the true powers (column transforms
//                keep their frequencies in order). y0 and y2 are left as
//                sums for a consumer that reduces (packing).
//   blocks_reduced  blocks with y0 and y2 reduced.
//   outer        no table twiddles: output k is multiplied by the running
//                twiddles of outer row `row` + k, which advance by the row's
//                step after every four points and are written back.
//
// Ranges: forward inputs are reduced values or products; the largest product
// operand is a sum of four of them (blocks' y0 feeding the next step: up to
// sixteen reduced values, 8p). The inverse takes sums of up to eight terms,
// multiplies them and reduces input 0 (and input 2 in blocks_reduced) before
// adding; its outputs are sums of a reduced value and up to three products.
#include "vst_kernels/internal/residue_impl.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/radix.h"

using namespace vstk;

namespace {

struct pointers {
    double* x[4];
    explicit pointers(double* const e[4]) : x{e[0], e[1], e[2], e[3]} {}
    void advance(u64 doubles) {
        for (double*& p : x)
            p += doubles;
    }
    // The next 64 bytes of every element stream.
    void prefetch_ahead(u64 j) const {
        for (double* p : x)
            vstk::prefetch(p + 2 * j + 8);
    }
};

// Every kernel handles four consecutive points of the four elements as one
// value (vwide: four vectors, one point each), so that the four points'
// products interleave.
template <class V> using W4 = vstv::vwide<V, 4>;

// ---- low and points ---------------------------------------------------------------
template <class V>
void forward_points(const PrimeSet* set, double* const e[4], u32 L, u64 first_point) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const split<W> w4 = split_of(k, ld<W>(pair.r4[1]));
        const double* f2 = pair.fwd_tables[L - 1]->lane + 2 * first_point;
        const double* f1 = pair.fwd_tables[L]->lane + 2 * first_point;
        const double* f3 = pair.inv_tables[L]->lane + 2 * first_point;
        for (u64 j = 0; j < P; j += 4) {
            x.prefetch_ahead(j);
            const W x0 = W::load(x.x[0] + 2 * j), x1 = W::load(x.x[1] + 2 * j);
            const W x2 = W::load(x.x[2] + 2 * j), x3 = W::load(x.x[3] + 2 * j);
            const W t0 = x0 + x2, t2 = x0 - x2, t1 = x1 + x3, t3 = mul(k, x1 - x3, w4);
            red(k, t0 + t1).store(x.x[0] + 2 * j);
            mul_at(k, t0 - t1, f2 + 2 * j).store(x.x[1] + 2 * j);
            mul_at(k, t2 + t3, f1 + 2 * j).store(x.x[2] + 2 * j);
            mul_at(k, t2 - t3, f3 + 2 * j).store(x.x[3] + 2 * j);
        }
    }
}

template <class V>
void inverse_points(const PrimeSet* set, double* const e[4], u32 L, u64 first_point) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const split<W> iw4 = split_of(k, ld<W>(pair.ir4[1]));
        const double* g2 = pair.inv_tables[L - 1]->lane + 2 * first_point;
        const double* g1 = pair.inv_tables[L]->lane + 2 * first_point;
        const double* g3 = pair.fwd_tables[L]->lane + 2 * first_point;
        for (u64 j = 0; j < P; j += 4) {
            x.prefetch_ahead(j);
            const W z0 = red(k, W::load(x.x[0] + 2 * j));
            const W z1 = mul_at(k, W::load(x.x[1] + 2 * j), g2 + 2 * j);
            const W z2 = mul_at(k, W::load(x.x[2] + 2 * j), g1 + 2 * j);
            const W z3 = mul_at(k, W::load(x.x[3] + 2 * j), g3 + 2 * j);
            const W a = z0 + z1, b = z0 - z1, c = z2 + z3, d = mul(k, z2 - z3, iw4);
            (a + c).store(x.x[0] + 2 * j);
            (b + d).store(x.x[1] + 2 * j);
            (a - c).store(x.x[2] + 2 * j);
            (b - d).store(x.x[3] + 2 * j);
        }
    }
}

// ---- blocks and blocks_reduced ------------------------------------------------------
// The call's three twiddles: ta = T_L[n], tb = T_L[n + m 2^(L-2)] = ta w4,
// tc = T_(L-1)[n] (inverse tables for the inverse), n = m * offset.
template <class W> struct block_twiddles {
    split<W> ta, tb, tc;
    block_twiddles(const pair_k<W>& k, const qm_VST::PrimePair& pair, bool inverse, u32 L, u64 n) {
        vst::residue_pair* const* tab = inverse ? pair.inv_tables : pair.fwd_tables;
        ta = split_of(k, ld<W>(tab[L][n]));
        tb = split_of(k, ld<W>(tab[L][n + (pair.m << (L - 2))]));
        tc = split_of(k, ld<W>(tab[L - 1][n]));
    }
};

template <class V, bool reduced>
void forward_blocks(const PrimeSet* set, double* const e[4], u32 L, u64 offset) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const block_twiddles<W> w(k, pair, false, L, set->m * offset);
        for (u64 j = 0; j < P; j += 4) {
            x.prefetch_ahead(j);
            const W x0 = W::load(x.x[0] + 2 * j), x1 = W::load(x.x[1] + 2 * j);
            const W x2 = W::load(x.x[2] + 2 * j), x3 = W::load(x.x[3] + 2 * j);
            const W s0 = x0 + x2, s2 = x0 - x2, s1 = x1 + x3, s3 = x1 - x3;
            const W a = mul(k, s2, w.ta), b = mul(k, s3, w.tb);
            const W y0 = s0 + s1, y2 = a + b;
            (reduced ? red(k, y0) : y0).store(x.x[0] + 2 * j);
            mul(k, s0 - s1, w.tc).store(x.x[1] + 2 * j);
            (reduced ? red(k, y2) : y2).store(x.x[2] + 2 * j);
            mul(k, a - b, w.tc).store(x.x[3] + 2 * j);
        }
    }
}

template <class V, bool reduced>
void inverse_blocks(const PrimeSet* set, double* const e[4], u32 L, u64 offset) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const block_twiddles<W> u(k, pair, true, L, set->m * offset);
        for (u64 j = 0; j < P; j += 4) {
            x.prefetch_ahead(j);
            W x0 = W::load(x.x[0] + 2 * j), x2 = W::load(x.x[2] + 2 * j);
            if (reduced) {
                x0 = red(k, x0);
                x2 = red(k, x2);
            }
            const W g1 = mul(k, W::load(x.x[1] + 2 * j), u.tc);
            const W g3 = mul(k, W::load(x.x[3] + 2 * j), u.tc);
            const W s0 = x0 + g1, s1 = x0 - g1, s2 = x2 + g3, s3 = x2 - g3;
            const W c = mul(k, s2, u.ta), d = mul(k, s3, u.tb);
            (s0 + c).store(x.x[0] + 2 * j);
            (s1 + d).store(x.x[1] + 2 * j);
            (s0 - c).store(x.x[2] + 2 * j);
            (s1 - d).store(x.x[3] + 2 * j);
        }
    }
}

// ---- outer ------------------------------------------------------------------------
template <class V>
void forward_outer(const PrimeSet* set, double* const e[4], vst::residue_pair* rows,
                   const vst::residue_pair* steps, u64 row) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const split<W> w4 = split_of(k, ld<W>(pair.r4[1]));
        running_rows<W, 4> o(k, rows, steps, set->pair_count, i, row);
        for (u64 j = 0; j < P; j += 4) {
            const W x0 = W::load(x.x[0] + 2 * j), x1 = W::load(x.x[1] + 2 * j);
            const W x2 = W::load(x.x[2] + 2 * j), x3 = W::load(x.x[3] + 2 * j);
            const W t0 = x0 + x2, t2 = x0 - x2, t1 = x1 + x3, t3 = mul(k, x1 - x3, w4);
            mul(k, t0 + t1, o.P[0]).store(x.x[0] + 2 * j);
            mul(k, t0 - t1, o.P[1]).store(x.x[1] + 2 * j);
            mul(k, t2 + t3, o.P[2]).store(x.x[2] + 2 * j);
            mul(k, t2 - t3, o.P[3]).store(x.x[3] + 2 * j);
            o.advance(k);
        }
        o.write_back();
    }
}

template <class V>
void inverse_outer(const PrimeSet* set, double* const e[4], vst::residue_pair* rows,
                   const vst::residue_pair* steps, u64 row) {
    using W = W4<V>;
    const u64 P = set->block_points;
    pointers x(e);
    for (u64 i = 0; i < set->pair_count; ++i, x.advance(2 * P)) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<W> k(pair);
        const split<W> iw4 = split_of(k, ld<W>(pair.ir4[1]));
        running_rows<W, 4> o(k, rows, steps, set->pair_count, i, row);
        for (u64 j = 0; j < P; j += 4) {
            const W z0 = mul(k, W::load(x.x[0] + 2 * j), o.P[0]);
            const W z1 = mul(k, W::load(x.x[1] + 2 * j), o.P[1]);
            const W z2 = mul(k, W::load(x.x[2] + 2 * j), o.P[2]);
            const W z3 = mul(k, W::load(x.x[3] + 2 * j), o.P[3]);
            const W a = z0 + z1, b = z0 - z1, c = z2 + z3, d = mul(k, z2 - z3, iw4);
            (a + c).store(x.x[0] + 2 * j);
            (b + d).store(x.x[1] + 2 * j);
            (a - c).store(x.x[2] + 2 * j);
            (b - d).store(x.x[3] + 2 * j);
            o.advance(k);
        }
        o.write_back();
    }
}

} // namespace

namespace vstk {

template <class V>
void radix4<V>::run(var v, bool inverse, const PrimeSet* set, double* const e[4],
                    const twiddles& t) {
    const u32 s = u32(set->s);
    switch (v) {
    case var::low:
        return inverse ? inverse_points<V>(set, e, s + 2, 0) : forward_points<V>(set, e, s + 2, 0);
    case var::points: {
        QM_ASSERT(t.level >= 2 && t.offset < (u64(1) << (t.level - 2)));
        QM_ASSERT(i64(s + t.level) <= set->pairs[0]->table_level);
        const u64 n = t.offset * set->block_points;
        return inverse ? inverse_points<V>(set, e, s + t.level, n)
                       : forward_points<V>(set, e, s + t.level, n);
    }
    case var::blocks:
    case var::blocks_reduced:
        QM_ASSERT(t.level >= 2 && t.offset < (u64(1) << (t.level - 2)));
        QM_ASSERT(i64(t.level) <= set->pairs[0]->table_level);
        if (v == var::blocks)
            return inverse ? inverse_blocks<V, false>(set, e, t.level, t.offset)
                           : forward_blocks<V, false>(set, e, t.level, t.offset);
        return inverse ? inverse_blocks<V, true>(set, e, t.level, t.offset)
                       : forward_blocks<V, true>(set, e, t.level, t.offset);
    case var::outer:
        return inverse ? inverse_outer<V>(set, e, t.rows, t.steps, t.row)
                       : forward_outer<V>(set, e, t.rows, t.steps, t.row);
    }
}

template struct radix4<vsse>;
template struct radix4<vscalar>;

} // namespace vstk

namespace {
void r4(var v, bool inverse, const PrimeSet* set, double* e0, double* e1, double* e2, double* e3,
        const twiddles& t) {
    double* const e[4] = {e0, e1, e2, e3};
    radix4<vsse>::run(v, inverse, set, e, t);
}
} // namespace

void qm_VST_radix4_forward_low(const PrimeSet* set, double* e0, double* e1, double* e2,
                               double* e3) {
    r4(var::low, false, set, e0, e1, e2, e3, {});
}
void qm_VST_radix4_inverse_low(const PrimeSet* set, double* e0, double* e1, double* e2,
                               double* e3) {
    r4(var::low, true, set, e0, e1, e2, e3, {});
}
void qm_VST_radix4_forward_points(const PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, u32 level, u64 offset) {
    r4(var::points, false, set, e0, e1, e2, e3, context(level, offset));
}
void qm_VST_radix4_inverse_points(const PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, u32 level, u64 offset) {
    r4(var::points, true, set, e0, e1, e2, e3, context(level, offset));
}
void qm_VST_radix4_forward_blocks(const PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, u32 level, u64 offset) {
    r4(var::blocks, false, set, e0, e1, e2, e3, context(level, offset));
}
void qm_VST_radix4_inverse_blocks(const PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, u32 level, u64 offset) {
    r4(var::blocks, true, set, e0, e1, e2, e3, context(level, offset));
}
void qm_VST_radix4_forward_blocks_reduced(const PrimeSet* set, double* e0, double* e1, double* e2,
                                          double* e3, u32 level, u64 offset) {
    r4(var::blocks_reduced, false, set, e0, e1, e2, e3, context(level, offset));
}
void qm_VST_radix4_inverse_blocks_reduced(const PrimeSet* set, double* e0, double* e1, double* e2,
                                          double* e3, u32 level, u64 offset) {
    r4(var::blocks_reduced, true, set, e0, e1, e2, e3, context(level, offset));
}
void qm_VST_radix4_forward_outer(const PrimeSet* set, double* e0, double* e1, double* e2,
                                 double* e3, vst::residue_pair* rows,
                                 const vst::residue_pair* steps, u64 row) {
    r4(var::outer, false, set, e0, e1, e2, e3, outer_rows(rows, steps, row));
}
void qm_VST_radix4_inverse_outer(const PrimeSet* set, double* e0, double* e1, double* e2,
                                 double* e3, vst::residue_pair* rows,
                                 const vst::residue_pair* steps, u64 row) {
    r4(var::outer, true, set, e0, e1, e2, e3, outer_rows(rows, steps, row));
}
