// Leaf-fused drivers and in-cache transforms: the bottom of every VST
// transform, a row of 2^l packed elements within the prime set's twiddle
// tables.
//
// LP works on consecutive work elements first + q and fuses its last
// forward step (first inverse step) with the leaf kernels and the packing
// (leaf_passes.cpp): columns are plain recursions at (l, j), the rows LP
// itself, l = 4 a points (ce: blocks) stage at distance 4 and a leaf-fused
// stage. The in-cache transforms take a whole row of packed elements: l = 2
// and 3 are one packed-in-place leaf pass; a row that fits the work area
// unpacks its columns (U) and finishes in LP rows; a longer one transforms
// its columns packed (PP) and recurses on the rows. The inverse runs the
// mirror: square or product leaves first, in the rows, then the columns.
//
// The b members have the implicit context (l, 0) and split at l >> 1; the ce
// members (which nothing calls) split at min(l >> 1, cache_level), use cd
// columns at (l, j) and apply outer row `row` + q to position q in their
// leaf-fused step.
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/transforms.h"

namespace vstk {

namespace {
template <class V> using D = level_drivers<V>;
template <class V> using L = leaf_passes<V>;
template <class V> using R = recursions<V>;

// The leaf-fused kernel of a group: low for b, outer for ce.
var leaf_var(grp g) {
    // Given the asserts in the callers, g is b or ce here: b fuses its leaves with the low kernel
    // and ce with the outer kernel.
    return g == grp::b ? var::low : var::outer;
}
// The twiddles of a group's leaf-fused step from position q on.
twiddles leaf_twiddles(grp g, const twiddles& t, u64 q) {
    // b needs no twiddles in its leaf-fused step, while ce takes the outer rows from position q
    // on, so the row of elements i * Bn onward starts at rows_from(t, i * Bn).
    return g == grp::b ? twiddles{} : rows_from(t, q);
}
} // namespace

// Transforms work elements first .. first + 2^l - 1 forward and packs the result into packed,
// element k at k * stride vectors. Lengths 2 and 3 are one leaf pass, and 4 is four radix-4 stages
// at distance 4 followed by four leaf passes over consecutive quartets. Longer rows split into 2^b
// columns of 2^a elements and 2^a rows of 2^b; for l = 5, a = 2 and b = 3, giving eight columns of
// four at distance 8, then four rows that each end in a radix-8 leaf pass.
template <class V>
void in_cache<V>::transform_leaf_pack(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, const twiddles& t) {
    // The group must be b or ce, and the length at least 4 points.
    QM_ASSERT(l >= 2 && g != grp::cd);
    // b builds its own context (l, 0), while ce uses the caller's twiddles for its columns and
    // stage steps.
    const twiddles c = g == grp::b ? context(l, 0) : t;
    switch (l) {
    case 2:
    case 3:
        return L<V>::forward(l == 2 ? 4 : 8, leaf_var(g), false, set, stride, packed, work, first,
                             leaf_twiddles(g, t, 0));
    case 4:
        // The stage runs on all four columns (elements first + q, distance 4) before any leaf
        // pass, since each quartet in the second loop takes one element from every column.
        for (u64 q = 0; q < 4; ++q)
            R<V>::apply(4, first_stage_after(g), false, set, work, first + q, 4, stage1(g, c, q));
        for (u64 q = 0; q < 4; ++q)
            L<V>::forward(4, leaf_var(g), false, set, stride, vectors_after(packed, 4 * q * stride),
                          work, first + 4 * q, leaf_twiddles(g, t, 4 * q));
        return;
    }
    const u32 a = l >> 1, b = l - a;
    const u64 Bn = u64(1) << b;
    // Columns come first: column j holds elements first + j, first + j + Bn, and so on, and all
    // columns must be complete before the rows that read across them.
    for (u64 j = 0; j < Bn; ++j)
        R<V>::forward(column_group(g), set, work, a, first + j, Bn, column(g, c, l, j));
    // Row i is Bn consecutive work elements and packs to i * Bn * stride vectors after packed.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        transform_leaf_pack(g, set, stride, b, vectors_after(packed, i * Bn * stride), work,
                            first + i * Bn, leaf_twiddles(g, t, i * Bn));
}

// Mirror of transform_leaf_pack with the same a and b split. It unpacks the row from packed,
// applies square leaves (packed2 null) or product leaves with packed2, and leaves the inverse
// result in work elements first .. first + 2^l - 1.
template <class V>
void in_cache<V>::unpack_leaf_transform(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                                        const void* packed2, double* work, u64 first,
                                        const twiddles& t) {
    QM_ASSERT(l >= 2 && g != grp::cd);
    const twiddles c = g == grp::b ? context(l, 0) : t;
    switch (l) {
    case 2:
    case 3:
        return L<V>::inverse(l == 2 ? 4 : 8, leaf_var(g), false, set, stride, packed, packed2, work,
                             first, leaf_twiddles(g, t, 0));
    // Leaves go first here, since the inverse stage at distance 4 needs every quartet already past
    // its leaf and first inverse step.
    case 4:
        for (u64 q = 0; q < 4; ++q)
            L<V>::inverse(4, leaf_var(g), false, set, stride, vectors_after(packed, 4 * q * stride),
                          maybe_after(packed2, 4 * q * stride), work, first + 4 * q,
                          leaf_twiddles(g, t, 4 * q));
        for (u64 q = 0; q < 4; ++q)
            R<V>::apply(4, first_stage(g), true, set, work, first + q, 4, stage1(g, c, q));
        return;
    }
    const u32 a = l >> 1, b = l - a;
    const u64 Bn = u64(1) << b;
    // Rows run before columns, the reverse of the forward order.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        unpack_leaf_transform(g, set, stride, b, vectors_after(packed, i * Bn * stride),
                              maybe_after(packed2, i * Bn * stride), work, first + i * Bn,
                              leaf_twiddles(g, t, i * Bn));
    for (u64 j = 0; j < Bn; ++j)
        R<V>::inverse(column_group(g), set, work, a, first + j, Bn, column(g, c, l, j));
}

// Forward transform of a whole row of 2^l packed elements in place, with work as scratch. When l
// <= cache_level, the columns are unpacked into work and the row finishes with
// transform_leaf_pack. Otherwise the columns are transformed in packed form and the rows recurse,
// shrinking until they fit.
template <class V>
void in_cache<V>::forward(grp g, const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                          i32 cache_level, const twiddles& t) {
    QM_ASSERT(l >= 2 && g != grp::cd);
    // Two or three levels are one in-place leaf pass through work elements 0 .. 7 at most.
    if (l <= 3)
        return L<V>::forward(l == 2 ? 4 : 8, leaf_var(g), true, set, stride, packed, work, 0,
                             leaf_twiddles(g, t, 0));
    // ce at length 16 runs its distance-4 stage as block passes straight from packed (stride 4 *
    // stride, unpacking first) into work elements q, q + 4, and so on, then runs four outer leaf
    // passes. b at l = 4 takes the general split with a = b = 2.
    if (l == 4 && g == grp::ce) {
        for (u64 q = 0; q < 4; ++q)
            block_passes<V>::run(4, var::blocks, false, flow::unpack_first, set, 4 * stride,
                                 vectors_after(packed, q * stride), work, q, 4, context(4, q));
        for (u64 q = 0; q < 4; ++q)
            L<V>::forward(4, var::outer, false, set, stride, vectors_after(packed, 4 * q * stride),
                          work, 4 * q, rows_from(t, 4 * q));
        return;
    }
    const twiddles c = g == grp::b ? context(u32(l), 0) : t;
    const i32 half = l >> 1;
    // b splits at half; ce splits at half or at cache_level if that is smaller. Example: ce with l
    // = 10 and cache_level 3 gives a = 3, b = 7 and Bn = 128.
    const u32 a = u32(g == grp::b || half < cache_level ? half : cache_level), b = u32(l) - a;
    const u64 Bn = u64(1) << b;
    // For a row longer than the cache level, column j is packed elements j, j + Bn, and so on
    // (stride * Bn apart), transformed in packed form, and then each row of 2^b recurses.
    if (l > cache_level) {
        for (u64 j = 0; j < Bn; ++j)
            D<V>::packed_transform(column_group(g), false, set, stride * Bn, i32(a),
                                   vectors_after(packed, j * stride), work, cache_level,
                                   column(g, c, u32(l), j));
        for (u64 i = 0; i < (u64(1) << a); ++i)
            forward(g, set, stride, i32(b), vectors_after(packed, i * Bn * stride), work,
                    cache_level, leaf_twiddles(g, t, i * Bn));
        return;
    }
    // When the row fits, each column is unpacked and transformed into work elements j, j + Bn, and
    // so on. Row i is then work elements i * Bn .. i * Bn + Bn - 1, which transform_leaf_pack
    // takes without a fresh unpack.
    for (u64 j = 0; j < Bn; ++j)
        D<V>::unpack_transform(column_group(g), set, stride * Bn, a,
                               vectors_after(packed, j * stride), work, j, Bn,
                               column(g, c, u32(l), j));
    for (u64 i = 0; i < (u64(1) << a); ++i)
        transform_leaf_pack(g, set, stride, b, vectors_after(packed, i * Bn * stride), work, i * Bn,
                            leaf_twiddles(g, t, i * Bn));
}

// Inverse of forward over the same split: rows go first through their square or product leaves,
// then the columns; packed2 is null for squaring.
template <class V>
void in_cache<V>::inverse(grp g, const PrimeSet* set, u64 stride, i32 l, void* packed,
                          const void* packed2, double* work, i32 cache_level, const twiddles& t) {
    QM_ASSERT(l >= 2 && g != grp::cd);
    if (l <= 3)
        return L<V>::inverse(l == 2 ? 4 : 8, leaf_var(g), true, set, stride, packed, packed2, work,
                             0, leaf_twiddles(g, t, 0));
    // For ce at length 16, the outer leaf passes leave the four quartets in work elements 0 .. 15,
    // and the block passes then run the inverse distance-4 stage over elements q, q + 4, and so
    // on.
    if (l == 4 && g == grp::ce) {
        for (u64 q = 0; q < 4; ++q)
            L<V>::inverse(4, var::outer, false, set, stride, vectors_after(packed, 4 * q * stride),
                          maybe_after(packed2, 4 * q * stride), work, 4 * q, rows_from(t, 4 * q));
        for (u64 q = 0; q < 4; ++q)
            block_passes<V>::run(4, var::blocks, true, flow::unpack_first, set, 4 * stride,
                                 vectors_after(packed, q * stride), work, q, 4, context(4, q));
        return;
    }
    const twiddles c = g == grp::b ? context(u32(l), 0) : t;
    const i32 half = l >> 1;
    const u32 a = u32(g == grp::b || half < cache_level ? half : cache_level), b = u32(l) - a;
    const u64 Bn = u64(1) << b;
    // For a long row, the rows recurse in packed form first, then the columns run their packed
    // inverse at stride stride * Bn.
    if (l > cache_level) {
        for (u64 i = 0; i < (u64(1) << a); ++i)
            inverse(g, set, stride, i32(b), vectors_after(packed, i * Bn * stride),
                    maybe_after(packed2, i * Bn * stride), work, cache_level,
                    leaf_twiddles(g, t, i * Bn));
        for (u64 j = 0; j < Bn; ++j)
            D<V>::packed_transform(column_group(g), true, set, stride * Bn, i32(a),
                                   vectors_after(packed, j * stride), work, cache_level,
                                   column(g, c, u32(l), j));
        return;
    }
    // For a fitting row, the rows are unpacked and led through their leaves into work elements i *
    // Bn onward, then each column j (work elements j, j + Bn, ...) is inverted and packed back.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        unpack_leaf_transform(g, set, stride, b, vectors_after(packed, i * Bn * stride),
                              maybe_after(packed2, i * Bn * stride), work, i * Bn,
                              leaf_twiddles(g, t, i * Bn));
    for (u64 j = 0; j < Bn; ++j)
        D<V>::transform_pack_inverse(column_group(g), set, stride * Bn, a,
                                     vectors_after(packed, j * stride), work, j, Bn,
                                     column(g, c, u32(l), j));
}

template struct in_cache<vsse>;
template struct in_cache<vscalar>;

} // namespace vstk

using namespace vstk;

namespace {
using C = in_cache<vsse>;
}

// SSE entry points. The b forms pass empty twiddles and let the templates build context (l, 0),
// the ce forms build outer twiddles from rows, steps and row, and the square forms pass a null
// second operand.
void qm_VST_transform_leaf_pack_b_forward(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                          double* work, u64 first) {
    C::transform_leaf_pack(grp::b, set, stride, l, packed, work, first, {});
}
void qm_VST_unpack_leaf_transform_b_square(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                           double* work, u64 first) {
    C::unpack_leaf_transform(grp::b, set, stride, l, packed, nullptr, work, first, {});
}
void qm_VST_unpack_leaf_transform_b_multiply(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                             const void* packed2, double* work, u64 first) {
    C::unpack_leaf_transform(grp::b, set, stride, l, packed, packed2, work, first, {});
}
void qm_VST_transform_leaf_pack_ce_forward(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                           double* work, u64 first, vst::residue_pair* rows,
                                           const vst::residue_pair* steps, u64 row) {
    C::transform_leaf_pack(grp::ce, set, stride, l, packed, work, first,
                           outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_transform_ce_square(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                            double* work, u64 first, vst::residue_pair* rows,
                                            const vst::residue_pair* steps, u64 row) {
    C::unpack_leaf_transform(grp::ce, set, stride, l, packed, nullptr, work, first,
                             outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_transform_ce_multiply(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                              const void* packed2, double* work, u64 first,
                                              vst::residue_pair* rows,
                                              const vst::residue_pair* steps, u64 row) {
    C::unpack_leaf_transform(grp::ce, set, stride, l, packed, packed2, work, first,
                             outer_rows(rows, steps, row));
}
void qm_VST_forward_in(const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                       i32 cache_level) {
    C::forward(grp::b, set, stride, l, packed, work, cache_level, {});
}
void qm_VST_square_in(const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                      i32 cache_level) {
    C::inverse(grp::b, set, stride, l, packed, nullptr, work, cache_level, {});
}
void qm_VST_multiply_in(const PrimeSet* set, u64 stride, i32 l, void* packed, const void* packed2,
                        double* work, i32 cache_level) {
    C::inverse(grp::b, set, stride, l, packed, packed2, work, cache_level, {});
}
void qm_VST_forward_in_ce(const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                          i32 cache_level, vst::residue_pair* rows, const vst::residue_pair* steps,
                          u64 row) {
    C::forward(grp::ce, set, stride, l, packed, work, cache_level, outer_rows(rows, steps, row));
}
void qm_VST_square_in_ce(const PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                         i32 cache_level, vst::residue_pair* rows, const vst::residue_pair* steps,
                         u64 row) {
    C::inverse(grp::ce, set, stride, l, packed, nullptr, work, cache_level,
               outer_rows(rows, steps, row));
}
void qm_VST_multiply_in_ce(const PrimeSet* set, u64 stride, i32 l, void* packed,
                           const void* packed2, double* work, i32 cache_level,
                           vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    C::inverse(grp::ce, set, stride, l, packed, packed2, work, cache_level,
               outer_rows(rows, steps, row));
}
