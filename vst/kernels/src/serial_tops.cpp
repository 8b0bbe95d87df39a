// Serial tops and small transforms: one whole VST pass on the calling thread.
//
// A transform of 2^k elements (base blocks) within the twiddle tables (k <=
// cutoff_level) is a small transform: column transforms of 2^column_level
// elements straight from the reader (or to the writer), then rows of
// 2^(k - column_level) consecutive elements ending in (starting with) the
// leaf kernels; it stays in the work area between the two when k <=
// cache_level, and packs in between otherwise. A longer transform is split
// four-step with a = column_level: outer twiddles for column 0, the input
// passes of the 2^(k - a) column groups in ascending order (their outer
// kernels advance the tables from one column to the next), then the rows
// through the out-of-cache levels. The inverse tops run the rows first and
// build their tables only afterwards, since a long row builds its own in the
// same scratch.
#include "support/fatal.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/transforms.h"

namespace vstk {

namespace {
// The parameters every top accepts; anything else is a caller's fault.
void check(i32 k, i32 column_level) {
    // Every top needs k of at least 4 and both column and row levels of at least 2: k = 4 with
    // column_level 2 passes, while k = 5 with column_level 4 fails because 5 - 4 = 1 is not above
    // 1.
    if (!(k > 3 && column_level > 1 && k - column_level > 1)) qm_invalid_parameters_fail();
}
} // namespace

template <class V>
void tops<V>::forward_small(const PrimeSet* set, const RawOperandIn* reader, u64 first_block,
                            u64 block_step, void* scratch, u64 packed_stride, i32 l,
                            i32 column_level, void* packed, double* work, i32 cache_level) {
    // Transforms of 4 or 8 elements are a single leaf kernel; l == 2 selects radix 4 and every
    // other l up to 3 selects radix 8.
    if (l <= 3)
        return operand_passes<V>::load_leaf(l == 2 ? 4 : 8, set, reader, first_block, block_step,
                                            scratch, packed_stride, packed, work);
    // The column level comes from the caller and the rows take the rest: l = 6 with column_level 3
    // gives a = 3, b = 3 and B = 8 columns.
    const u32 a = u32(column_level), b = u32(l) - a;
    const u64 B = u64(1) << b;
    using D = level_drivers<V>;
    if (l > cache_level) {
        // Past cache_level, column j reads blocks first_block + j * block_step and then every B *
        // block_step. It packs its 2^a results B * packed_stride apart, starting at j *
        // packed_stride. With B = 8, column 2 reads blocks at 2, 10, 18, … block steps past
        // first_block.
        for (u64 j = 0; j < B; ++j)
            D::load_transform_pack(grp::b, set, reader, first_block + j * block_step,
                                   block_step * B, scratch, packed_stride * B, i32(a),
                                   vectors_after(packed, j * packed_stride), work, cache_level,
                                   context(u32(l), j));
        // Rows run only after every column has been packed, because row i reads the B consecutive
        // vectors from i * B * packed_stride, one written by each column. Each column got
        // context(l, j) carrying its index; the rows get empty twiddles.
        for (u64 i = 0; i < (u64(1) << a); ++i)
            in_cache<V>::forward(grp::b, set, packed_stride, i32(b),
                                 vectors_after(packed, i * B * packed_stride), work, cache_level,
                                 {});
        return;
    }
    // Within cache the columns stay in the work area, addressed by their index j and the count B.
    // Packing happens only when each row ends in transform_leaf_pack, reading work from offset i *
    // B.
    for (u64 j = 0; j < B; ++j)
        D::load_transform(grp::b, set, reader, first_block + j * block_step, block_step * B,
                          scratch, work, i32(a), j, B, context(u32(l), j));
    for (u64 i = 0; i < (u64(1) << a); ++i)
        in_cache<V>::transform_leaf_pack(grp::b, set, packed_stride, b,
                                         vectors_after(packed, i * B * packed_stride), work, i * B,
                                         {});
}

// Mirrors forward_small: rows first from packed (and packed2 through maybe_after), then columns
// out to the writer. Each column's store result is OR-ed into check, so the return is nonzero when
// any column returned nonzero; the leaf path returns store_leaf's value directly.
template <class V>
u64 tops<V>::inverse_small(const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                           u64 block_step, void* scratch, u64 packed_stride, i32 l,
                           i32 column_level, void* packed, const void* packed2, double* work,
                           i32 cache_level) {
    if (l <= 3)
        return operand_passes<V>::store_leaf(l == 2 ? 4 : 8, set, writer, first_block, block_step,
                                             scratch, packed_stride, packed, packed2, work);
    const u32 a = u32(column_level), b = u32(l) - a;
    const u64 B = u64(1) << b;
    using D = level_drivers<V>;
    u64 check = 0;
    if (l > cache_level) {
        for (u64 i = 0; i < (u64(1) << a); ++i)
            in_cache<V>::inverse(
                grp::b, set, packed_stride, i32(b), vectors_after(packed, i * B * packed_stride),
                maybe_after(packed2, i * B * packed_stride), work, cache_level, {});
        for (u64 j = 0; j < B; ++j)
            check |= D::unpack_transform_store(grp::b, set, writer, first_block + j * block_step,
                                               block_step * B, scratch, packed_stride * B, i32(a),
                                               vectors_after(packed, j * packed_stride), work,
                                               cache_level, context(u32(l), j));
        return check;
    }
    for (u64 i = 0; i < (u64(1) << a); ++i)
        in_cache<V>::unpack_leaf_transform(
            grp::b, set, packed_stride, b, vectors_after(packed, i * B * packed_stride),
            maybe_after(packed2, i * B * packed_stride), work, i * B, {});
    for (u64 j = 0; j < B; ++j)
        check |=
            D::transform_store(grp::b, set, writer, first_block + j * block_step, block_step * B,
                               scratch, work, i32(a), j, B, context(u32(l), j));
    return check;
}

template <class V>
void tops<V>::forward_serial(const PrimeSet* set, const RawOperandIn* reader, u64 first_block,
                             u64 block_step, void* scratch, u64 packed_stride, i32 k,
                             i32 column_level, void* packed, double* work, i32 cache_level,
                             residue_pair* twiddle_scratch) {
    // The parameter test runs before the cutoff test, so even a transform taking the small path
    // through this top must pass it.
    check(k, column_level);
    if (k <= set->cutoff_level)
        return forward_small(set, reader, first_block, block_step, scratch, packed_stride, k,
                             column_level, packed, work, cache_level);
    const u32 a = u32(column_level), b = u32(k) - a;
    const u64 G = u64(1) << b;
    residue_pair* steps = twiddle_scratch;
    // twiddle_scratch starts with pair_count * 2^a step pairs, and the row tables follow right
    // after them; with pair_count 3 and a = 10, rows start 3072 pairs in.
    residue_pair* rows = twiddle_scratch + set->pair_count * (u64(1) << a);
    // Tables are set for column 0 and the input passes run j = 0, 1, … in order, because each
    // pass's outer kernels leave the tables advanced to the next column. Reordering, skipping or
    // repeating a pass would give later columns the wrong outer twiddles.
    out_of_cache<V>::outer_twiddles(false, set, rows, steps, u32(k), a, 0);
    for (u64 j = 0; j < G; ++j)
        column_passes<V>::input_pass(
            set, reader, first_block + j * block_step, block_step * G, scratch, packed_stride * G,
            i32(a), vectors_after(packed, j * packed_stride), work, cache_level, rows, steps, 0);
    // The rows receive the whole twiddle_scratch, where a long row builds its own tables over the
    // outer ones. This is only harmless because every column pass has already finished.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        out_of_cache<V>::forward(set, packed_stride, i32(b),
                                 vectors_after(packed, i * G * packed_stride), work, cache_level,
                                 twiddle_scratch);
}

template <class V>
u64 tops<V>::inverse_serial(const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                            u64 block_step, void* scratch, u64 packed_stride, i32 k,
                            i32 column_level, void* packed, const void* packed2, double* work,
                            i32 cache_level, residue_pair* twiddle_scratch) {
    check(k, column_level);
    if (k <= set->cutoff_level)
        return inverse_small(set, writer, first_block, block_step, scratch, packed_stride, k,
                             column_level, packed, packed2, work, cache_level);
    const u32 a = u32(column_level), b = u32(k) - a;
    const u64 G = u64(1) << b;
    // Rows come first here, reading packed and packed2, and may fill twiddle_scratch with their
    // own tables.
    for (u64 i = 0; i < (u64(1) << a); ++i)
        out_of_cache<V>::inverse(
            set, packed_stride, i32(b), vectors_after(packed, i * G * packed_stride),
            maybe_after(packed2, i * G * packed_stride), work, cache_level, twiddle_scratch);
    residue_pair* steps = twiddle_scratch;
    residue_pair* rows = twiddle_scratch + set->pair_count * (u64(1) << a);
    // The outer tables are built only after all rows, since any earlier build would be overwritten
    // by the rows' tables in the same scratch. The first argument is true here and false in
    // forward_serial.
    out_of_cache<V>::outer_twiddles(true, set, rows, steps, u32(k), a, 0);
    u64 check = 0;
    // As in forward_serial, columns run in ascending order from column 0's tables, and each output
    // pass's result is OR-ed into the returned value.
    for (u64 j = 0; j < G; ++j)
        check |= column_passes<V>::output_pass(
            set, writer, first_block + j * block_step, block_step * G, scratch, packed_stride * G,
            i32(a), vectors_after(packed, j * packed_stride), work, cache_level, rows, steps, 0);
    return check;
}

template struct tops<vsse>;
template struct tops<vscalar>;

} // namespace vstk

using namespace vstk;

namespace {
using S = tops<vsse>;
}

// The exported serial entries use the SSE instantiation of the tops and pass every argument
// through unchanged.
void qm_VST_forward_serial(const PrimeSet* set, const qm_VST::RawOperandIn* reader, u64 first_block,
                           u64 block_step, void* operand_scratch, u64 packed_stride, i32 k,
                           i32 column_level, void* packed, double* work, i32 cache_level,
                           vst::residue_pair* twiddle_scratch) {
    S::forward_serial(set, reader, first_block, block_step, operand_scratch, packed_stride, k,
                      column_level, packed, work, cache_level, twiddle_scratch);
}
// Squaring is the inverse top with a null packed2.
u64 qm_VST_square_serial(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                         u64 block_step, void* operand_scratch, u64 packed_stride, i32 k,
                         i32 column_level, void* packed, double* work, i32 cache_level,
                         vst::residue_pair* twiddle_scratch) {
    return S::inverse_serial(set, writer, first_block, block_step, operand_scratch, packed_stride,
                             k, column_level, packed, nullptr, work, cache_level, twiddle_scratch);
}
// Multiplying differs from squaring only in passing its packed2 through to the inverse top.
u64 qm_VST_multiply_serial(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                           u64 block_step, void* operand_scratch, u64 packed_stride, i32 k,
                           i32 column_level, void* packed, const void* packed2, double* work,
                           i32 cache_level, vst::residue_pair* twiddle_scratch) {
    return S::inverse_serial(set, writer, first_block, block_step, operand_scratch, packed_stride,
                             k, column_level, packed, packed2, work, cache_level, twiddle_scratch);
}
// The small entries call the small tops directly, so unlike the serial entries they skip the k and
// column_level test.
void qm_VST_forward_small(const PrimeSet* set, const qm_VST::RawOperandIn* reader, u64 first_block,
                          u64 block_step, void* operand_scratch, u64 packed_stride, i32 l,
                          i32 column_level, void* packed, double* work, i32 cache_level) {
    S::forward_small(set, reader, first_block, block_step, operand_scratch, packed_stride, l,
                     column_level, packed, work, cache_level);
}
u64 qm_VST_square_small(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                        u64 block_step, void* operand_scratch, u64 packed_stride, i32 l,
                        i32 column_level, void* packed, double* work, i32 cache_level) {
    return S::inverse_small(set, writer, first_block, block_step, operand_scratch, packed_stride, l,
                            column_level, packed, nullptr, work, cache_level);
}
u64 qm_VST_multiply_small(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                          u64 block_step, void* operand_scratch, u64 packed_stride, i32 l,
                          i32 column_level, void* packed, const void* packed2, double* work,
                          i32 cache_level) {
    return S::inverse_small(set, writer, first_block, block_step, operand_scratch, packed_stride, l,
                            column_level, packed, packed2, work, cache_level);
}
