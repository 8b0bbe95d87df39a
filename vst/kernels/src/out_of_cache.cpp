// Out-of-cache levels and outer twiddles: a row of 2^l packed elements whose
// length exceeds the prime set's twiddle tables (table level T = cutoff_level)
// is transformed four-step.
//
//   point p = e * P + t, e = c + G * q (c < G = 2^b column, q < 2^a row),
//   w = root[s + l] of order P * 2^l:
//   1. columns: for every c, the 2^a elements c + G q are transformed as a
//      column transform (cd kernels, root of order 2^a); output position r
//      holds frequency j = rev_a(r);
//   2. outer twiddles: point t of column c at position r times
//      w^(j (c P + t)), applied by the outer kernels of the columns' last step;
//   3. rows: the 2^a rows of G consecutive elements, each a transform of
//      P * 2^b points with root w^(2^a) = root[s + b], split again while b
//      exceeds T, else in cache with the leaf kernels.
// The inverse runs the rows first, then the inverse columns with the inverse
// twiddles.
//
// Outer-twiddle tables of a split (5 * pair_count * 2^a vectors):
//   steps  row r, pair i at vector r * pair_count + i: w^(4j);
//   rows   after the steps; row r, pair i, four vectors at
//          (r * pair_count + i) * 4: w^(j (c0 P + v)), v = 0..3.
// Row 0 is exactly the residue 1. The outer kernels multiply the four
// entries by the step after every four points, so a table built for column
// c0 serves columns c0, c0 + 1, .. in ascending order.
#include <type_traits>

#include "support/fatal.h"
#include "vst_kernels/internal/residue_impl.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/residue.h"
#include "vst_kernels/transforms.h"

namespace vstk {

namespace {

u64 reverse_bits(u64 j, u32 bits) {
    u64 r = 0;
    for (u32 i = 0; i < bits; ++i, j >>= 1)
        r = r << 1 | (j & 1);
    return r;
}

// x^e by left-to-right square and multiply, as qm_VST_modpow_pair.
template <class V> V power(const qm_VST::PrimePair& pair, const pair_k<V>& k, u64 e, V x) {
    if constexpr (std::is_same_v<V, vsse>) {
        vst::residue_pair in, out;
        x.store(in.lane);
        out = qm_VST_modpow_pair(&pair, e, in);
        return ld<V>(out);
    } else {
        if (e == 0) return ld<V>(qm_VST_c_one);
        if (e == 1) return x;
        const split<V> b = split_of(k, x);
        V r = x;
        for (int bit = 62 - __builtin_clzll(e); bit >= 0; --bit) {
            r = sqr(k, r);
            if ((e >> bit) & 1) r = mul(k, r, b);
        }
        return r;
    }
}

// What one pair carries from row to row of the generator.
template <class V> struct generator_state { V v, group[4], F0, F, S, G[4]; };

} // namespace

template <class V>
void out_of_cache<V>::outer_twiddles(bool inverse, const PrimeSet* set, residue_pair* rows,
                                     residue_pair* steps, u32 l, u32 a, u64 c0) {
    QM_ASSERT(a >= 1 && l + u32(set->s) >= 2 && i64(l) + set->s <= set->pairs[0]->max_level);
    const u64 pc = set->pair_count, R = u64(1) << a;
    const u32 n = l + u32(set->s);
    const V one = ld<V>(qm_VST_c_one);
    const bool shifted = c0 * set->block_points > 0;
    auto put = [&](u64 r, u64 i, V step, const V g[4]) {
        step.store(steps[r * pc + i].lane);
        for (int t = 0; t < 4; ++t)
            g[t].store(rows[(r * pc + i) * 4 + t].lane);
    };
    const V ones[4] = {one, one, one, one};
    for (u64 i = 0; i < pc; ++i)
        put(0, i, one, ones);
    generator_state<V> st[4];
    for (u64 i = 0; i < pc; ++i) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<V> k(pair);
        generator_state<V>& g = st[i];
        g.v = ld<V>(inverse ? pair.iroot[n - 2] : pair.root[n - 2]);
        for (int t = 0; t < 4; ++t)
            g.group[t] = ld<V>(inverse ? pair.ir4_table[n][t] : pair.r4_table[n][t]);
        g.F0 = shifted ? power(pair, k, c0 * set->block_points / 4, g.v) : one;
        g.F = g.F0;
        g.S = g.v;
        for (int t = 0; t < 4; ++t)
            g.G[t] = g.group[t];
        V row1[4];
        row1[0] = g.F0;
        for (int t = 1; t < 4; ++t)
            row1[t] = shifted ? mul(k, g.F0, g.group[t]) : g.group[t];
        put(R / 2, i, g.S, row1);
    }
    for (u64 j = 2; j < R; ++j) {
        const u64 r = reverse_bits(j, a);
        for (u64 i = 0; i < pc; ++i) {
            const pair_k<V> k(*set->pairs[i]);
            generator_state<V>& g = st[i];
            g.S = mul(k, g.S, g.v);
            for (int t = 1; t < 4; ++t)
                g.G[t] = mul(k, g.G[t], g.group[t]);
            V entries[4];
            if (shifted) {
                g.F = mul(k, g.F, g.F0);
                entries[0] = g.F;
                for (int t = 1; t < 4; ++t)
                    entries[t] = mul(k, g.F, g.G[t]);
            } else {
                entries[0] = one;
                for (int t = 1; t < 4; ++t)
                    entries[t] = g.G[t];
            }
            put(r, i, g.S, entries);
        }
    }
}

template <class V>
void out_of_cache<V>::columns(bool inverse, const PrimeSet* set, u64 stride, i32 l, void* packed,
                              double* work, i32 cache_level, residue_pair* rows,
                              const residue_pair* steps, u64 row) {
    QM_ASSERT(l >= 2);
    const twiddles t = outer_rows(rows, steps, row);
    if (l <= 3)
        return block_passes<V>::run(l == 2 ? 4 : 8, var::outer, inverse, flow::in_place, set,
                                    stride, packed, work, 0, 0, t);
    const u32 a = u32(l >> 1 < cache_level ? l >> 1 : cache_level), b = u32(l) - a;
    const u64 Bn = u64(1) << b, A = u64(1) << a;
    using D = level_drivers<V>;
    if (!inverse) {
        for (u64 j = 0; j < Bn; ++j) {
            void* column_start = vectors_after(packed, j * stride);
            if (l > cache_level)
                D::packed_transform(grp::cd, false, set, stride * Bn, i32(a), column_start, work,
                                    cache_level, context(u32(l), j));
            else
                D::unpack_transform(grp::cd, set, stride * Bn, a, column_start, work, j, Bn,
                                    context(u32(l), j));
        }
        for (u64 i = 0; i < A; ++i) {
            void* row_start = vectors_after(packed, i * Bn * stride);
            if (l > cache_level)
                columns(false, set, stride, i32(b), row_start, work, cache_level, rows, steps,
                        row + i * Bn);
            else
                D::transform_pack(grp::ce, set, stride, b, row_start, work, i * Bn, 1,
                                  rows_from(t, i * Bn));
        }
        return;
    }
    for (u64 i = 0; i < A; ++i) {
        void* row_start = vectors_after(packed, i * Bn * stride);
        if (l > cache_level)
            columns(true, set, stride, i32(b), row_start, work, cache_level, rows, steps,
                    row + i * Bn);
        else
            D::unpack_transform_inverse(grp::ce, set, stride, b, row_start, work, i * Bn, 1,
                                        rows_from(t, i * Bn));
    }
    for (u64 j = 0; j < Bn; ++j) {
        void* column_start = vectors_after(packed, j * stride);
        if (l > cache_level)
            D::packed_transform(grp::cd, true, set, stride * Bn, i32(a), column_start, work,
                                cache_level, context(u32(l), j));
        else
            D::transform_pack_inverse(grp::cd, set, stride * Bn, a, column_start, work, j, Bn,
                                      context(u32(l), j));
    }
}

namespace {
// Every level checks its own parameters: a row of at most one level, or an
// in-cache level the tables do not cover, is a caller's fault.
void check(const PrimeSet* set, i32 l, i32 cache_level) {
    if (!(l > 1 && set->cutoff_level >= cache_level)) qm_invalid_parameters_fail();
}
} // namespace

template <class V>
void out_of_cache<V>::forward(const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                              i32 cache_level, residue_pair* twiddle_scratch) {
    check(set, l, cache_level);
    if (l <= set->cutoff_level)
        return in_cache<V>::forward(grp::b, set, stride, l, packed, work, cache_level, {});
    const u32 a = u32(l >> 1 < cache_level ? l >> 1 : cache_level), b = u32(l) - a;
    const u64 G = u64(1) << b;
    residue_pair* steps = twiddle_scratch;
    residue_pair* rows = twiddle_scratch + set->pair_count * (u64(1) << a);
    outer_twiddles(false, set, rows, steps, u32(l), a, 0);
    for (u64 j = 0; j < G; ++j)
        columns(false, set, stride * G, i32(a), vectors_after(packed, j * stride), work,
                cache_level, rows, steps, 0);
    for (u64 i = 0; i < (u64(1) << a); ++i)
        forward(set, stride, i32(b), vectors_after(packed, i * G * stride), work, cache_level,
                twiddle_scratch);
}

template <class V>
void out_of_cache<V>::inverse(const PrimeSet* set, u64 stride, i32 l, void* packed,
                              const void* packed2, double* work, i32 cache_level,
                              residue_pair* twiddle_scratch) {
    check(set, l, cache_level);
    if (l <= set->cutoff_level)
        return in_cache<V>::inverse(grp::b, set, stride, l, packed, packed2, work, cache_level, {});
    const u32 a = u32(l >> 1 < cache_level ? l >> 1 : cache_level), b = u32(l) - a;
    const u64 G = u64(1) << b;
    for (u64 i = 0; i < (u64(1) << a); ++i)
        inverse(set, stride, i32(b), vectors_after(packed, i * G * stride),
                maybe_after(packed2, i * G * stride), work, cache_level, twiddle_scratch);
    residue_pair* steps = twiddle_scratch;
    residue_pair* rows = twiddle_scratch + set->pair_count * (u64(1) << a);
    outer_twiddles(true, set, rows, steps, u32(l), a, 0);
    for (u64 j = 0; j < G; ++j)
        columns(true, set, stride * G, i32(a), vectors_after(packed, j * stride), work, cache_level,
                rows, steps, 0);
}

template struct out_of_cache<vsse>;
template struct out_of_cache<vscalar>;

} // namespace vstk

using namespace vstk;

namespace {
using X = out_of_cache<vsse>;
}

void qm_VST_outer_twiddles_fwd(const PrimeSet* set, vst::residue_pair* rows,
                               vst::residue_pair* steps, u32 l, u32 a, u64 c0) {
    X::outer_twiddles(false, set, rows, steps, l, a, c0);
}
void qm_VST_outer_twiddles_inv(const PrimeSet* set, vst::residue_pair* rows,
                               vst::residue_pair* steps, u32 l, u32 a, u64 c0) {
    X::outer_twiddles(true, set, rows, steps, l, a, c0);
}
void qm_VST_columns_forward(const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                            i32 cache_level, vst::residue_pair* rows,
                            const vst::residue_pair* steps, u64 row) {
    X::columns(false, set, stride, l, packed, work, cache_level, rows, steps, row);
}
void qm_VST_columns_inverse(const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                            i32 cache_level, vst::residue_pair* rows,
                            const vst::residue_pair* steps, u64 row) {
    X::columns(true, set, stride, l, packed, work, cache_level, rows, steps, row);
}
void qm_VST_forward_out(const PrimeSet* set, u64 packed_stride, i32 l, void* packed, double* work,
                        i32 cache_level, vst::residue_pair* twiddle_scratch) {
    X::forward(set, packed_stride, l, packed, work, cache_level, twiddle_scratch);
}
void qm_VST_square_out(const PrimeSet* set, u64 packed_stride, i32 l, void* packed, double* work,
                       i32 cache_level, vst::residue_pair* twiddle_scratch) {
    X::inverse(set, packed_stride, l, packed, nullptr, work, cache_level, twiddle_scratch);
}
void qm_VST_multiply_out(const PrimeSet* set, u64 packed_stride, i32 l, void* packed,
                         const void* packed2, double* work, i32 cache_level,
                         vst::residue_pair* twiddle_scratch) {
    X::inverse(set, packed_stride, l, packed, packed2, work, cache_level, twiddle_scratch);
}
