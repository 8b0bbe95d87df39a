// Per-level drivers: recursive transforms of 2^l positions whose first or
// last step also moves the data (unpacks it from the packed buffer, packs it
// into it, loads it through the reader or stores it through the writer).
// They follow the template of the recursive transforms (transform_impl.h):
//
//   family  forward                            inverse
//   U       packed -> work area                work area -> packed
//   P       work area -> packed                packed -> work area
//   PP      packed -> packed, in place         the same
//   LD      reader -> work area                work area -> writer
//   LDP     reader -> packed                   packed -> writer
//
// Position q lives at packed + q * stride vectors, at work element first +
// q * step and at operand block first_block + q * block_step. The step that
// moves the data is the one that first (last) touches each position: U and
// LD unpack or load in their columns (at l = 4 in the first stage), P packs
// in its rows (the second stage). Every element is unpacked and packed once
// per pass.
//
// PP and LDP may be longer than the work area: they split at a = min(l >> 1,
// cache_level), so that every column fits it, and move a column through the
// work area (U or LD columns, P rows) once l itself fits; above that both
// halves stay packed.
//
// The cd members use the blocks kernels where a pack follows (a pack
// reduces) and the reduced-blocks kernels where another butterfly follows;
// the two give the same residues.
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/transforms.h"

namespace vstk {

namespace {
// Short aliases for the block_passes, recursions and operand_passes templates at the driver's own
// vector type V, so every pass below is the one built for the same V as the driver.
template <class V> using B = block_passes<V>;
template <class V> using R = recursions<V>;
template <class V> using O = operand_passes<V>;
} // namespace

// ---- U ------------------------------------------------------------------------------
template <class V>
void level_drivers<V>::unpack_transform(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                                        double* work, u64 first, u64 step, const twiddles& t) {
    // The driver covers 2^l positions. l = 2 and l = 3 each finish in one run, l = 4 uses a fixed
    // 4 x 4 split, and longer lengths take the recursive split at the bottom.
    QM_ASSERT(l >= 2);
    // The same flow value goes to every block_passes run here, whether that run covers the whole
    // length or only one first-stage column.
    const flow f = flow::unpack_first;
    switch (l) {
    // Four positions in one run: position q is read at packed + q * stride and ends up at work
    // first + q * step.
    case 2:
        return B<V>::run(4, pick(g, var::blocks_reduced), false, f, set, stride, packed, work,
                         first, step, t);
    // Length 8 uses the blocks kernels, while length 4 uses the reduced-blocks ones. Both keep the
    // caller's stride and step.
    case 3:
        return B<V>::run(8, pick(g, var::blocks), false, f, set, stride, packed, work, first, step,
                         t);
    // Sixteen positions form a 4 x 4 grid. Column q holds positions q, q + 4, q + 8 and q + 12, so
    // it starts at packed + q * stride and work first + q * step and advances by 4 * stride and 4
    // * step. For example, column 1 fills work first + step, first + 5 * step, first + 9 * step
    // and first + 13 * step.
    case 4:
        for (u64 q = 0; q < 4; ++q)
            B<V>::run(4, first_stage(g), false, f, set, 4 * stride,
                      vectors_after(packed, q * stride), work, first + q * step, 4 * step,
                      stage1(g, t, q));
        // Rows start only after all four columns are done, because row q (positions 4q to 4q + 3)
        // takes one element from each column. Rows stay in the work area, so no flow or packed
        // pointer is passed.
        for (u64 q = 0; q < 4; ++q)
            R<V>::apply(4, pick(g, var::blocks_reduced), false, set, work, first + 4 * q * step,
                        step, stage2(g, t, q));
        return;
    }
    // The extra doubling goes to b. With l = 5, a = 2 and b = 3, giving eight columns of four
    // positions and four rows of eight. With l = 7, a = 3 and b = 4, giving sixteen columns of
    // eight.
    const u32 a = l >> 1, b = l - a;
    const u64 Bn = u64(1) << b;
    // Column j holds positions j, j + Bn, j + 2 * Bn and so on. It starts j * stride vectors into
    // packed and j * step into work, and its own stride and step are Bn times the caller's. It
    // recurses at level a under column_group(g) down to the 2-, 3- or 4-case, which does the
    // unpacking.
    for (u64 j = 0; j < Bn; ++j)
        unpack_transform(column_group(g), set, stride * Bn, a, vectors_after(packed, j * stride),
                         work, first + j * step, step * Bn, column(g, t, l, j));
    // Row i is the Bn consecutive positions from i * Bn, one from each column, so the row loop
    // must follow the whole column loop. row() gets the row's first position, i * Bn.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        R<V>::forward(g, set, work, b, first + i * Bn * step, step, row(g, t, a, i * Bn));
}

// Undoes unpack_transform. It runs the same pieces in reverse order with inverse set: rows (or the
// second stage) first in the work area, then the column passes, which write back to packed. The
// length cases and the a/b split match the forward driver, so each position returns to the packed
// slot it was read from.
template <class V>
void level_drivers<V>::transform_pack_inverse(grp g, const PrimeSet* set, u64 stride, u32 l,
                                              void* packed, double* work, u64 first, u64 step,
                                              const twiddles& t) {
    QM_ASSERT(l >= 2);
    const flow f = flow::unpack_first;
    switch (l) {
    case 2:
        return B<V>::run(4, pick(g, var::blocks_reduced), true, f, set, stride, packed, work, first,
                         step, t);
    case 3:
        return B<V>::run(8, pick(g, var::blocks), true, f, set, stride, packed, work, first, step,
                         t);
    case 4:
        // The second-stage rows are undone first. Each column q can gather its four positions only
        // after that, and then writes them to packed + q * stride with 4 * stride.
        for (u64 q = 0; q < 4; ++q)
            R<V>::apply(4, pick(g, var::blocks_reduced), true, set, work, first + 4 * q * step,
                        step, stage2(g, t, q));
        for (u64 q = 0; q < 4; ++q)
            B<V>::run(4, first_stage(g), true, f, set, 4 * stride,
                      vectors_after(packed, q * stride), work, first + q * step, 4 * step,
                      stage1(g, t, q));
        return;
    }
    const u32 a = l >> 1, b = l - a;
    const u64 Bn = u64(1) << b;
    // Rows come first, the mirror of the forward order, because every column needs one finished
    // element from every row before it can be packed.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        R<V>::inverse(g, set, work, b, first + i * Bn * step, step, row(g, t, a, i * Bn));
    // Each column recurses with the same starting points, strides and column() selection the
    // forward driver used for it.
    for (u64 j = 0; j < Bn; ++j)
        transform_pack_inverse(column_group(g), set, stride * Bn, a,
                               vectors_after(packed, j * stride), work, first + j * step, step * Bn,
                               column(g, t, l, j));
}

// ---- P ------------------------------------------------------------------------------
template <class V>
void level_drivers<V>::transform_pack(grp g, const PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, const twiddles& t) {
    // The columns never leave the work area, and the rows are packed as they finish. The work area
    // is read from first with step, and packed is written from its start with stride.
    QM_ASSERT(l >= 2);
    const flow f = flow::pack_last;
    switch (l) {
    case 2:
        return B<V>::run(4, pick(g, var::blocks), false, f, set, stride, packed, work, first, step,
                         t);
    case 3:
        return B<V>::run(8, pick(g, var::blocks), false, f, set, stride, packed, work, first, step,
                         t);
    // In the 4 x 4 case, the first-stage columns run at work first + q * step with step 4 * step.
    // They only use the work area, and the rows pack afterwards.
    case 4:
        for (u64 q = 0; q < 4; ++q)
            R<V>::apply(4, first_stage_after(g), false, set, work, first + q * step, 4 * step,
                        stage1(g, t, q));
        // Row q is positions 4q to 4q + 3, which are contiguous in both layouts. It is read from
        // work first + 4q * step with the caller's step and packed at packed + 4q * stride with
        // the caller's stride.
        for (u64 q = 0; q < 4; ++q)
            B<V>::run(4, pick(g, var::blocks), false, f, set, stride,
                      vectors_after(packed, 4 * q * stride), work, first + 4 * q * step, step,
                      stage2(g, t, q));
        return;
    }
    const u32 a = l >> 1, b = l - a;
    const u64 Bn = u64(1) << b;
    // Columns stay in the work area at level a. All of them must finish before any row packs,
    // since each row takes one element from every column.
    for (u64 j = 0; j < Bn; ++j)
        R<V>::forward(column_group(g), set, work, a, first + j * step, step * Bn,
                      column(g, t, l, j));
    // Row i recurses at level b with the caller's g and stride, and its packed start is moved i *
    // Bn vectors. The pack itself happens in the 2-, 3- or 4-case at the bottom of the row
    // recursion.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        transform_pack(g, set, stride, b, vectors_after(packed, i * Bn * stride), work,
                       first + i * Bn * step, step, row(g, t, a, i * Bn));
}

// Inverse of transform_pack. Rows are unpacked from packed into the work area first, and the
// columns are undone there afterwards.
template <class V>
void level_drivers<V>::unpack_transform_inverse(grp g, const PrimeSet* set, u64 stride, u32 l,
                                                void* packed, double* work, u64 first, u64 step,
                                                const twiddles& t) {
    QM_ASSERT(l >= 2);
    const flow f = flow::pack_last;
    switch (l) {
    case 2:
        return B<V>::run(4, pick(g, var::blocks_reduced), true, f, set, stride, packed, work, first,
                         step, t);
    case 3:
        return B<V>::run(8, pick(g, var::blocks), true, f, set, stride, packed, work, first, step,
                         t);
    case 4:
        // Row q reads packed + 4q * stride with the caller's stride and lands at work first + 4q *
        // step. The column pass after it needs all four rows in place.
        for (u64 q = 0; q < 4; ++q)
            B<V>::run(4, pick(g, var::blocks_reduced), true, f, set, stride,
                      vectors_after(packed, 4 * q * stride), work, first + 4 * q * step, step,
                      stage2(g, t, q));
        for (u64 q = 0; q < 4; ++q)
            R<V>::apply(4, first_stage(g), true, set, work, first + q * step, 4 * step,
                        stage1(g, t, q));
        return;
    }
    const u32 a = l >> 1, b = l - a;
    const u64 Bn = u64(1) << b;
    // Each row unpacks its Bn positions recursively, so every element is in the work area before
    // any column transform reads it.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        unpack_transform_inverse(g, set, stride, b, vectors_after(packed, i * Bn * stride), work,
                                 first + i * Bn * step, step, row(g, t, a, i * Bn));
    for (u64 j = 0; j < Bn; ++j)
        R<V>::inverse(column_group(g), set, work, a, first + j * step, step * Bn,
                      column(g, t, l, j));
}

// ---- PP -----------------------------------------------------------------------------
template <class V>
void level_drivers<V>::packed_transform(grp g, bool inverse, const PrimeSet* set, u64 stride, i32 l,
                                        void* packed, double* work, i32 cache_level,
                                        const twiddles& t) {
    // The in-place driver accepts every group except ce. Depending on cache_level, it may cover
    // more positions than the work area holds.
    QM_ASSERT(l >= 2 && g != grp::ce);
    // The kernel variant is chosen here directly rather than through pick: points for grp::b,
    // blocks for every other accepted group.
    const var v = g == grp::b ? var::points : var::blocks;
    // Lengths 4 and 8 run on packed with flow::in_place, and the work offset and step are both
    // passed as 0.
    if (l <= 3)
        return B<V>::run(l == 2 ? 4 : 8, v, inverse, flow::in_place, set, stride, packed, work, 0,
                         0, t);
    // a is l >> 1, capped at cache_level. For example, l = 24 with cache_level = 10 gives a = 10
    // and b = 14, while l = 12 gives a = 6 and b = 6. Whenever 4 <= l <= cache_level, l >> 1 is
    // already below cache_level, so a = l >> 1.
    const u32 a = u32(l >> 1 < cache_level ? l >> 1 : cache_level), b = u32(l) - a;
    const u64 Bn = u64(1) << b, A = u64(1) << a;
    // Above cache_level, both halves recurse here on packed data. In the l = 24 example, the
    // 10-level columns then fit and go through the work area, while each 14-level row splits again
    // into 7 and 7.
    if (l > cache_level) {
        // Forward runs columns and then rows; inverse runs rows and then columns. The row loop in
        // between serves both directions.
        if (!inverse)
            for (u64 j = 0; j < Bn; ++j)
                packed_transform(g, false, set, stride * Bn, i32(a),
                                 vectors_after(packed, j * stride), work, cache_level,
                                 column(g, t, u32(l), j));
        for (u64 i = 0; i < A; ++i)
            packed_transform(g, inverse, set, stride, i32(b),
                             vectors_after(packed, i * Bn * stride), work, cache_level,
                             row(g, t, a, i * Bn));
        if (inverse)
            for (u64 j = 0; j < Bn; ++j)
                packed_transform(g, true, set, stride * Bn, i32(a),
                                 vectors_after(packed, j * stride), work, cache_level,
                                 column(g, t, u32(l), j));
        return;
    }
    // Here all 2^l positions fit, and position i * Bn + j sits at work index i * Bn + j. That
    // holds because column j unpacks from first j with step Bn and row i packs from first i * Bn
    // with step 1. The work area therefore needs room for 2^l positions starting at index 0.
    if (!inverse) {
        for (u64 j = 0; j < Bn; ++j)
            unpack_transform(g, set, stride * Bn, a, vectors_after(packed, j * stride), work, j, Bn,
                             column(g, t, u32(l), j));
        for (u64 i = 0; i < A; ++i)
            transform_pack(g, set, stride, b, vectors_after(packed, i * Bn * stride), work, i * Bn,
                           1, row(g, t, a, i * Bn));
    } else {
        // The inverse unpacks the rows into that same layout and then packs the columns back.
        for (u64 i = 0; i < A; ++i)
            unpack_transform_inverse(g, set, stride, b, vectors_after(packed, i * Bn * stride),
                                     work, i * Bn, 1, row(g, t, a, i * Bn));
        for (u64 j = 0; j < Bn; ++j)
            transform_pack_inverse(g, set, stride * Bn, a, vectors_after(packed, j * stride), work,
                                   j, Bn, column(g, t, u32(l), j));
    }
}

// ---- LD -----------------------------------------------------------------------------
template <class V>
void level_drivers<V>::load_transform(grp g, const PrimeSet* set, const RawOperandIn* reader,
                                      u64 first_block, u64 block_step, void* scratch, double* work,
                                      i32 l, u64 first, u64 step, const twiddles& t) {
    // Same split as unpack_transform, but the column leaves load operand blocks through reader
    // instead of unpacking. The ce group is excluded.
    QM_ASSERT(l >= 2 && g != grp::ce);
    switch (l) {
    case 2:
        // These loads pass 0 and nullptr in the stride and packed slots, where
        // load_transform_pack's leaves pass its stride and packed buffer. The result is placed at
        // work first with step.
        return O<V>::load(4, pick(g, var::blocks_reduced), set, reader, first_block, block_step,
                          scratch, 0, nullptr, work, first, step, t);
    case 3:
        return O<V>::load(8, pick(g, var::blocks), set, reader, first_block, block_step, scratch, 0,
                          nullptr, work, first, step, t);
    case 4:
        // Column q loads operand blocks first_block + q * block_step and then every 4 * block_step
        // further. This matches work positions q, q + 4, q + 8 and q + 12.
        for (u64 q = 0; q < 4; ++q)
            O<V>::load(4, first_stage(g), set, reader, first_block + q * block_step, 4 * block_step,
                       scratch, 0, nullptr, work, first + q * step, 4 * step, stage1(g, t, q));
        for (u64 q = 0; q < 4; ++q)
            R<V>::apply(4, pick(g, var::blocks_reduced), false, set, work, first + 4 * q * step,
                        step, stage2(g, t, q));
        return;
    }
    const u32 a = u32(l) >> 1, b = u32(l) - a;
    const u64 Bn = u64(1) << b;
    // Block indices follow the same split as work positions: the k-th position of column j is
    // block first_block + (j + k * Bn) * block_step. Hence the column starts at first_block + j *
    // block_step and advances by block_step * Bn.
    for (u64 j = 0; j < Bn; ++j)
        load_transform(g, set, reader, first_block + j * block_step, block_step * Bn, scratch, work,
                       i32(a), first + j * step, step * Bn, column(g, t, u32(l), j));
    for (u64 i = 0; i < (u64(1) << a); ++i)
        R<V>::forward(g, set, work, b, first + i * Bn * step, step, row(g, t, a, i * Bn));
}

// Inverse of load_transform, ending in the writer. The return value is the bitwise OR of every
// operand store's result, so a bit set by any single store reaches the caller, and the result is 0
// only when every store returned 0.
template <class V>
u64 level_drivers<V>::transform_store(grp g, const PrimeSet* set, RawOperandOut* writer,
                                      u64 first_block, u64 block_step, void* scratch, double* work,
                                      i32 l, u64 first, u64 step, const twiddles& t) {
    QM_ASSERT(l >= 2 && g != grp::ce);
    switch (l) {
    case 2:
        return O<V>::store(4, pick(g, var::blocks_reduced), set, writer, first_block, block_step,
                           scratch, 0, nullptr, work, first, step, t);
    case 3:
        return O<V>::store(8, pick(g, var::blocks), set, writer, first_block, block_step, scratch,
                           0, nullptr, work, first, step, t);
    case 4: {
        // Rows are undone before the columns are stored, the reverse of load_transform's order.
        for (u64 q = 0; q < 4; ++q)
            R<V>::apply(4, pick(g, var::blocks_reduced), true, set, work, first + 4 * q * step,
                        step, stage2(g, t, q));
        u64 check = 0;
        for (u64 q = 0; q < 4; ++q)
            check |= O<V>::store(4, first_stage(g), set, writer, first_block + q * block_step,
                                 4 * block_step, scratch, 0, nullptr, work, first + q * step,
                                 4 * step, stage1(g, t, q));
        return check;
    }
    }
    const u32 a = u32(l) >> 1, b = u32(l) - a;
    const u64 Bn = u64(1) << b;
    // Every row is undone before any column is written, since each column takes one element from
    // every row.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        R<V>::inverse(g, set, work, b, first + i * Bn * step, step, row(g, t, a, i * Bn));
    u64 check = 0;
    // Each column recursion returns its own OR of stores. It is folded in here so that nothing set
    // deep in the recursion is lost.
    for (u64 j = 0; j < Bn; ++j)
        check |=
            transform_store(g, set, writer, first_block + j * block_step, block_step * Bn, scratch,
                            work, i32(a), first + j * step, step * Bn, column(g, t, u32(l), j));
    return check;
}

// ---- LDP ----------------------------------------------------------------------------
template <class V>
void level_drivers<V>::load_transform_pack(grp g, const PrimeSet* set, const RawOperandIn* reader,
                                           u64 first_block, u64 block_step, void* scratch,
                                           u64 stride, i32 l, void* packed, double* work,
                                           i32 cache_level, const twiddles& t) {
    // Reads operand blocks and leaves the result in packed. Because packed can be longer than the
    // work area, it splits on cache_level like packed_transform.
    QM_ASSERT(l >= 2 && g != grp::ce);
    // Lengths 4 and 8 go from reader to packed in one operand_passes load, with the work area used
    // from index 0 at step 1.
    if (l == 2)
        return O<V>::load(4, pick(g, var::blocks_reduced), set, reader, first_block, block_step,
                          scratch, stride, packed, work, 0, 1, t);
    if (l == 3)
        return O<V>::load(8, pick(g, var::blocks), set, reader, first_block, block_step, scratch,
                          stride, packed, work, 0, 1, t);
    // Only grp::cd has a dedicated 4 x 4 path. Column q loads blocks first_block + q * block_step
    // at 4 * block_step into work q, q + 4, q + 8 and q + 12. Row q then packs work 4q to 4q + 3
    // into packed + 4q * stride. Other groups at l = 4 take the split below.
    if (l == 4 && g == grp::cd) {
        for (u64 q = 0; q < 4; ++q)
            O<V>::load(4, var::blocks, set, reader, first_block + q * block_step, 4 * block_step,
                       scratch, 0, nullptr, work, q, 4, stage1(g, t, q));
        for (u64 q = 0; q < 4; ++q)
            B<V>::run(4, var::blocks, false, flow::pack_last, set, stride,
                      vectors_after(packed, 4 * q * stride), work, 4 * q, 1, stage2(g, t, q));
        return;
    }
    const u32 a = u32(l >> 1 < cache_level ? l >> 1 : cache_level), b = u32(l) - a;
    const u64 Bn = u64(1) << b;
    // When the length is too long for the work area, each column recurses as load_transform_pack.
    // It loads blocks from first_block + j * block_step at block_step * Bn and packs to packed + j
    // * stride at stride * Bn. The rows then finish in place through forward packed_transform.
    if (l > cache_level) {
        for (u64 j = 0; j < Bn; ++j)
            load_transform_pack(g, set, reader, first_block + j * block_step, block_step * Bn,
                                scratch, stride * Bn, i32(a), vectors_after(packed, j * stride),
                                work, cache_level, column(g, t, u32(l), j));
        for (u64 i = 0; i < (u64(1) << a); ++i)
            packed_transform(g, false, set, stride, i32(b), vectors_after(packed, i * Bn * stride),
                             work, cache_level, row(g, t, a, i * Bn));
        return;
    }
    // When the length fits, the work layout is the same as in packed_transform (position i * Bn +
    // j at index i * Bn + j). The only difference is that load_transform fills the columns from
    // the reader.
    for (u64 j = 0; j < Bn; ++j)
        load_transform(g, set, reader, first_block + j * block_step, block_step * Bn, scratch, work,
                       i32(a), j, Bn, column(g, t, u32(l), j));
    for (u64 i = 0; i < (u64(1) << a); ++i)
        transform_pack(g, set, stride, b, vectors_after(packed, i * Bn * stride), work, i * Bn, 1,
                       row(g, t, a, i * Bn));
}

// Inverse of load_transform_pack, going from packed to the writer. Like transform_store, it
// returns the OR of every store's value.
template <class V>
u64 level_drivers<V>::unpack_transform_store(grp g, const PrimeSet* set, RawOperandOut* writer,
                                             u64 first_block, u64 block_step, void* scratch,
                                             u64 stride, i32 l, void* packed, double* work,
                                             i32 cache_level, const twiddles& t) {
    QM_ASSERT(l >= 2 && g != grp::ce);
    // Lengths 4 and 8 go from packed to the writer in one operand_passes store, with the work area
    // used from index 0 at step 1.
    if (l == 2)
        return O<V>::store(4, pick(g, var::blocks_reduced), set, writer, first_block, block_step,
                           scratch, stride, packed, work, 0, 1, t);
    if (l == 3)
        return O<V>::store(8, pick(g, var::blocks), set, writer, first_block, block_step, scratch,
                           stride, packed, work, 0, 1, t);
    u64 check = 0;
    // For grp::cd at l = 4, row q first unpacks packed + 4q * stride into work 4q to 4q + 3.
    // Column q then stores work q, q + 4, q + 8 and q + 12 to blocks first_block + q * block_step
    // at 4 * block_step.
    if (l == 4 && g == grp::cd) {
        for (u64 q = 0; q < 4; ++q)
            B<V>::run(4, var::blocks_reduced, true, flow::pack_last, set, stride,
                      vectors_after(packed, 4 * q * stride), work, 4 * q, 1, stage2(g, t, q));
        for (u64 q = 0; q < 4; ++q)
            check |= O<V>::store(4, var::blocks, set, writer, first_block + q * block_step,
                                 4 * block_step, scratch, 0, nullptr, work, q, 4, stage1(g, t, q));
        return check;
    }
    const u32 a = u32(l >> 1 < cache_level ? l >> 1 : cache_level), b = u32(l) - a;
    const u64 Bn = u64(1) << b;
    // Rows are undone in place first with inverse packed_transform. Each column then recurses, and
    // its check is folded into the result.
    if (l > cache_level) {
        for (u64 i = 0; i < (u64(1) << a); ++i)
            packed_transform(g, true, set, stride, i32(b), vectors_after(packed, i * Bn * stride),
                             work, cache_level, row(g, t, a, i * Bn));
        for (u64 j = 0; j < Bn; ++j)
            check |= unpack_transform_store(g, set, writer, first_block + j * block_step,
                                            block_step * Bn, scratch, stride * Bn, i32(a),
                                            vectors_after(packed, j * stride), work, cache_level,
                                            column(g, t, u32(l), j));
        return check;
    }
    // When the length fits, rows are unpacked into work at i * Bn with step 1. The columns are
    // then undone and written from work j with step Bn.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        unpack_transform_inverse(g, set, stride, b, vectors_after(packed, i * Bn * stride), work,
                                 i * Bn, 1, row(g, t, a, i * Bn));
    for (u64 j = 0; j < Bn; ++j)
        check |= transform_store(g, set, writer, first_block + j * block_step, block_step * Bn,
                                 scratch, work, i32(a), j, Bn, column(g, t, u32(l), j));
    return check;
}

// The member definitions live in this file, so these explicit instantiations provide the vsse and
// vscalar versions to callers elsewhere.
template struct level_drivers<vsse>;
template struct level_drivers<vscalar>;

} // namespace vstk

using namespace vstk;

namespace {
using D = level_drivers<vsse>;
}

// Each exported entry point fixes the group and forwards to the vsse instantiation D. For the b
// and cd groups, the twiddle argument is built with context(level, offset).
void qm_VST_unpack_transform_b_forward(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                       double* work, u64 first, u64 step, u32 level, u64 offset) {
    D::unpack_transform(grp::b, set, stride, l, packed, work, first, step, context(level, offset));
}
void qm_VST_transform_pack_b_inverse(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                     double* work, u64 first, u64 step, u32 level, u64 offset) {
    D::transform_pack_inverse(grp::b, set, stride, l, packed, work, first, step,
                              context(level, offset));
}
void qm_VST_unpack_transform_cd_forward(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                        double* work, u64 first, u64 step, u32 level, u64 offset) {
    D::unpack_transform(grp::cd, set, stride, l, packed, work, first, step, context(level, offset));
}
void qm_VST_transform_pack_cd_inverse(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, u32 level, u64 offset) {
    D::transform_pack_inverse(grp::cd, set, stride, l, packed, work, first, step,
                              context(level, offset));
}
// The ce entry points take rows, steps and row instead of level and offset, and pass
// outer_rows(rows, steps, row). Here ce has U and P entry points only, matching the g != ce
// assertions in the other drivers.
void qm_VST_unpack_transform_ce_forward(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                        double* work, u64 first, u64 step, vst::residue_pair* rows,
                                        const vst::residue_pair* steps, u64 row) {
    D::unpack_transform(grp::ce, set, stride, l, packed, work, first, step,
                        outer_rows(rows, steps, row));
}
void qm_VST_transform_pack_ce_inverse(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, vst::residue_pair* rows,
                                      const vst::residue_pair* steps, u64 row) {
    D::transform_pack_inverse(grp::ce, set, stride, l, packed, work, first, step,
                              outer_rows(rows, steps, row));
}
// The P-family entry points: transform_pack packs on the forward side, and
// unpack_transform_inverse unpacks on the inverse side.
void qm_VST_transform_pack_b_forward(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                     double* work, u64 first, u64 step, u32 level, u64 offset) {
    D::transform_pack(grp::b, set, stride, l, packed, work, first, step, context(level, offset));
}
void qm_VST_unpack_transform_b_inverse(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                       double* work, u64 first, u64 step, u32 level, u64 offset) {
    D::unpack_transform_inverse(grp::b, set, stride, l, packed, work, first, step,
                                context(level, offset));
}
void qm_VST_transform_pack_cd_forward(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, u32 level, u64 offset) {
    D::transform_pack(grp::cd, set, stride, l, packed, work, first, step, context(level, offset));
}
void qm_VST_unpack_transform_cd_inverse(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                        double* work, u64 first, u64 step, u32 level, u64 offset) {
    D::unpack_transform_inverse(grp::cd, set, stride, l, packed, work, first, step,
                                context(level, offset));
}
void qm_VST_transform_pack_ce_forward(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, vst::residue_pair* rows,
                                      const vst::residue_pair* steps, u64 row) {
    D::transform_pack(grp::ce, set, stride, l, packed, work, first, step,
                      outer_rows(rows, steps, row));
}
void qm_VST_unpack_transform_ce_inverse(const PrimeSet* set, u64 stride, u32 l, void* packed,
                                        double* work, u64 first, u64 step, vst::residue_pair* rows,
                                        const vst::residue_pair* steps, u64 row) {
    D::unpack_transform_inverse(grp::ce, set, stride, l, packed, work, first, step,
                                outer_rows(rows, steps, row));
}
// The in-place entry points fix the direction as a constant and pass the caller's cache_level
// through unchanged.
void qm_VST_packed_transform_b_forward(const PrimeSet* set, u64 stride, i32 l, void* packed,
                                       double* work, i32 cache_level, u32 level, u64 offset) {
    D::packed_transform(grp::b, false, set, stride, l, packed, work, cache_level,
                        context(level, offset));
}
void qm_VST_packed_transform_b_inverse(const PrimeSet* set, u64 stride, i32 l, void* packed,
                                       double* work, i32 cache_level, u32 level, u64 offset) {
    D::packed_transform(grp::b, true, set, stride, l, packed, work, cache_level,
                        context(level, offset));
}
void qm_VST_packed_transform_cd_forward(const PrimeSet* set, u64 stride, i32 l, void* packed,
                                        double* work, i32 cache_level, u32 level, u64 offset) {
    D::packed_transform(grp::cd, false, set, stride, l, packed, work, cache_level,
                        context(level, offset));
}
void qm_VST_packed_transform_cd_inverse(const PrimeSet* set, u64 stride, i32 l, void* packed,
                                        double* work, i32 cache_level, u32 level, u64 offset) {
    D::packed_transform(grp::cd, true, set, stride, l, packed, work, cache_level,
                        context(level, offset));
}
// operand_scratch is passed unchanged as the drivers' scratch buffer and reaches every operand
// load in the recursion.
void qm_VST_load_transform_b_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                     u64 first_block, u64 block_step, void* operand_scratch,
                                     double* work, i32 l, u64 first, u64 step, u32 level,
                                     u64 offset) {
    D::load_transform(grp::b, set, reader, first_block, block_step, operand_scratch, work, l, first,
                      step, context(level, offset));
}
// Returns transform_store's OR of the values from every store in the recursion.
u64 qm_VST_transform_store_b_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                     u64 first_block, u64 block_step, void* operand_scratch,
                                     double* work, i32 l, u64 first, u64 step, u32 level,
                                     u64 offset) {
    return D::transform_store(grp::b, set, writer, first_block, block_step, operand_scratch, work,
                              l, first, step, context(level, offset));
}
void qm_VST_load_transform_cd_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                      u64 first_block, u64 block_step, void* operand_scratch,
                                      double* work, i32 l, u64 first, u64 step, u32 level,
                                      u64 offset) {
    D::load_transform(grp::cd, set, reader, first_block, block_step, operand_scratch, work, l,
                      first, step, context(level, offset));
}
u64 qm_VST_transform_store_cd_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                      u64 first_block, u64 block_step, void* operand_scratch,
                                      double* work, i32 l, u64 first, u64 step, u32 level,
                                      u64 offset) {
    return D::transform_store(grp::cd, set, writer, first_block, block_step, operand_scratch, work,
                              l, first, step, context(level, offset));
}
// The reader-to-packed entry points for the b and cd groups, splitting on the caller's
// cache_level.
void qm_VST_load_transform_pack_b_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                          u64 first_block, u64 block_step, void* operand_scratch,
                                          u64 stride, i32 l, void* packed, double* work,
                                          i32 cache_level, u32 level, u64 offset) {
    D::load_transform_pack(grp::b, set, reader, first_block, block_step, operand_scratch, stride, l,
                           packed, work, cache_level, context(level, offset));
}
// Returns the OR of every store's value, gathered across the recursion by unpack_transform_store.
u64 qm_VST_unpack_transform_store_b_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                            u64 first_block, u64 block_step, void* operand_scratch,
                                            u64 stride, i32 l, void* packed, double* work,
                                            i32 cache_level, u32 level, u64 offset) {
    return D::unpack_transform_store(grp::b, set, writer, first_block, block_step, operand_scratch,
                                     stride, l, packed, work, cache_level, context(level, offset));
}
void qm_VST_load_transform_pack_cd_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                           u64 first_block, u64 block_step, void* operand_scratch,
                                           u64 stride, i32 l, void* packed, double* work,
                                           i32 cache_level, u32 level, u64 offset) {
    D::load_transform_pack(grp::cd, set, reader, first_block, block_step, operand_scratch, stride,
                           l, packed, work, cache_level, context(level, offset));
}
u64 qm_VST_unpack_transform_store_cd_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                             u64 first_block, u64 block_step, void* operand_scratch,
                                             u64 stride, i32 l, void* packed, double* work,
                                             i32 cache_level, u32 level, u64 offset) {
    return D::unpack_transform_store(grp::cd, set, writer, first_block, block_step, operand_scratch,
                                     stride, l, packed, work, cache_level, context(level, offset));
}
