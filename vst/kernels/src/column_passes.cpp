// Input and output passes: the column groups of the top four-step split.
//
// Column group j of a transform of G column groups holds the elements j +
// q G, q < 2^l; the caller hands the group's own block numbering (position q
// is operand block first_block + q * block_step) and packed elements
// (packed + q * stride vectors). The input pass loads the group's blocks
// through the reader, transforms the column (cd steps at the column's own
// context (l, j')) with the outer twiddles of row `row` + q in its last step
// and packs it; the output pass unpacks, applies the inverse outer twiddles
// in its first step, transforms the column back and stores every block
// through the writer, returning the OR of the check values.
//
// The serial tops and the threaded passes hand l = column_level <=
// cache_level, so a column fits the work area; a longer one is transformed
// packed between its load and its rows.
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/transforms.h"

namespace vstk {

template <class V>
void column_passes<V>::input_pass(const PrimeSet* set, const RawOperandIn* reader, u64 first_block,
                                  u64 block_step, void* scratch, u64 stride, i32 l, void* packed,
                                  double* work, i32 cache_level, residue_pair* rows,
                                  const residue_pair* steps, u64 row) {
    QM_ASSERT(l >= 2);
    using D = level_drivers<V>;
    using O = operand_passes<V>;
    const twiddles t = outer_rows(rows, steps, row);
    if (l <= 3)
        return O::load(l == 2 ? 4 : 8, var::outer, set, reader, first_block, block_step, scratch,
                       stride, packed, work, 0, 1, t);
    if (l == 4) {
        for (u64 q = 0; q < 4; ++q)
            O::load(4, var::blocks, set, reader, first_block + q * block_step, 4 * block_step,
                    scratch, 0, nullptr, work, q, 4, context(4, q));
        for (u64 q = 0; q < 4; ++q)
            block_passes<V>::run(4, var::outer, false, flow::pack_last, set, stride,
                                 vectors_after(packed, 4 * q * stride), work, 4 * q, 1,
                                 rows_from(t, 4 * q));
        return;
    }
    const u32 a = u32(l >> 1 < cache_level ? l >> 1 : cache_level), b = u32(l) - a;
    const u64 B = u64(1) << b;
    for (u64 j = 0; j < B; ++j) {
        if (l > cache_level)
            D::load_transform_pack(grp::cd, set, reader, first_block + j * block_step,
                                   block_step * B, scratch, stride * B, i32(a),
                                   vectors_after(packed, j * stride), work, cache_level,
                                   context(u32(l), j));
        else
            D::load_transform(grp::cd, set, reader, first_block + j * block_step, block_step * B,
                              scratch, work, i32(a), j, B, context(u32(l), j));
    }
    for (u64 i = 0; i < (u64(1) << a); ++i) {
        if (l > cache_level)
            out_of_cache<V>::columns(false, set, stride, i32(b),
                                     vectors_after(packed, i * B * stride), work, cache_level, rows,
                                     steps, row + i * B);
        else
            D::transform_pack(grp::ce, set, stride, b, vectors_after(packed, i * B * stride), work,
                              i * B, 1, rows_from(t, i * B));
    }
}

template <class V>
u64 column_passes<V>::output_pass(const PrimeSet* set, RawOperandOut* writer, u64 first_block,
                                  u64 block_step, void* scratch, u64 stride, i32 l, void* packed,
                                  double* work, i32 cache_level, residue_pair* rows,
                                  const residue_pair* steps, u64 row) {
    QM_ASSERT(l >= 2);
    using D = level_drivers<V>;
    using O = operand_passes<V>;
    const twiddles t = outer_rows(rows, steps, row);
    if (l <= 3)
        return O::store(l == 2 ? 4 : 8, var::outer, set, writer, first_block, block_step, scratch,
                        stride, packed, work, 0, 1, t);
    u64 check = 0;
    if (l == 4) {
        for (u64 q = 0; q < 4; ++q)
            block_passes<V>::run(4, var::outer, true, flow::pack_last, set, stride,
                                 vectors_after(packed, 4 * q * stride), work, 4 * q, 1,
                                 rows_from(t, 4 * q));
        for (u64 q = 0; q < 4; ++q)
            check |= O::store(4, var::blocks, set, writer, first_block + q * block_step,
                              4 * block_step, scratch, 0, nullptr, work, q, 4, context(4, q));
        return check;
    }
    const u32 a = u32(l >> 1 < cache_level ? l >> 1 : cache_level), b = u32(l) - a;
    const u64 B = u64(1) << b;
    for (u64 i = 0; i < (u64(1) << a); ++i) {
        if (l > cache_level)
            out_of_cache<V>::columns(true, set, stride, i32(b),
                                     vectors_after(packed, i * B * stride), work, cache_level, rows,
                                     steps, row + i * B);
        else
            D::unpack_transform_inverse(grp::ce, set, stride, b,
                                        vectors_after(packed, i * B * stride), work, i * B, 1,
                                        rows_from(t, i * B));
    }
    for (u64 j = 0; j < B; ++j) {
        if (l > cache_level)
            check |= D::unpack_transform_store(grp::cd, set, writer, first_block + j * block_step,
                                               block_step * B, scratch, stride * B, i32(a),
                                               vectors_after(packed, j * stride), work, cache_level,
                                               context(u32(l), j));
        else
            check |=
                D::transform_store(grp::cd, set, writer, first_block + j * block_step,
                                   block_step * B, scratch, work, i32(a), j, B, context(u32(l), j));
    }
    return check;
}

template struct column_passes<vsse>;
template struct column_passes<vscalar>;

} // namespace vstk

using namespace vstk;

void qm_VST_input_pass(const PrimeSet* set, const qm_VST::RawOperandIn* reader, u64 first_block,
                       u64 block_step, void* operand_scratch, u64 stride, i32 l, void* packed,
                       double* work, i32 cache_level, vst::residue_pair* rows,
                       const vst::residue_pair* steps, u64 row) {
    column_passes<vsse>::input_pass(set, reader, first_block, block_step, operand_scratch, stride,
                                    l, packed, work, cache_level, rows, steps, row);
}

u64 qm_VST_output_pass(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                       u64 block_step, void* operand_scratch, u64 stride, i32 l, void* packed,
                       double* work, i32 cache_level, vst::residue_pair* rows,
                       const vst::residue_pair* steps, u64 row) {
    return column_passes<vsse>::output_pass(set, writer, first_block, block_step, operand_scratch,
                                            stride, l, packed, work, cache_level, rows, steps, row);
}
