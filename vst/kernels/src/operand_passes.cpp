// Passes through the operand reader and writer: the first forward step
// loads its elements from operand blocks, the last inverse step stores its
// elements as product blocks.
//
//   strided  the elements stay in the work area at first + j * step;
//   packing  they pass through work elements 0 .. n - 1 and are packed after
//            the forward kernel or unpacked before the inverse one;
//   leaf     the packing family fused with the leaf kernels, for whole
//            transforms of 4 or 8 elements.
//
// Element j is operand block first_block + j * block_step. A radix-8 step
// stores in two writer calls, the even elements and then the odd ones, so
// that each call gets four blocks a quarter of the transform apart.
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/passes.h"

namespace vstk {

namespace {

// Writes the radix elements of e through the writer and returns what the writer reports. A radix
// of 4 takes one call. Any other radix takes the two-call path and reads all eight entries of e.
u64 store_all(int radix, RawOperandOut* writer, u64 first_block, u64 block_step, double* const e[8],
              void* scratch) {
    // One call covers all four blocks in element order. With first_block 10 and block_step 3 it
    // writes e[0] to e[3] as blocks 10, 13, 16 and 19.
    if (radix == 4)
        return writer->store_blocks(first_block, e[0], first_block + block_step, e[1],
                                    first_block + 2 * block_step, e[2],
                                    first_block + 3 * block_step, e[3], scratch);
    // The even elements go first, each block 2 * block_step from the last. With first_block 10 and
    // block_step 3 this call writes blocks 10, 16, 22 and 28.
    const u64 even = writer->store_blocks(first_block, e[0], first_block + 2 * block_step, e[2],
                                          first_block + 4 * block_step, e[4],
                                          first_block + 6 * block_step, e[6], scratch);
    // The odd elements follow, shifted by one block_step: blocks 13, 19, 25 and 31 in the same
    // example. The same scratch pointer goes to both calls.
    const u64 odd = writer->store_blocks(
        first_block + block_step, e[1], first_block + 3 * block_step, e[3],
        first_block + 5 * block_step, e[5], first_block + 7 * block_step, e[7], scratch);
    // The two results are combined with bitwise OR, so a bit set by either call is set in the
    // returned value.
    return even | odd;
}

} // namespace

// Reads radix operand blocks into work elements and runs the forward radix kernel on them. In the
// packing family it then packs the results. A null packed selects strided mode, where stride is
// not read. In packing mode first and step are not read, because the elements are always work
// elements 0 .. radix - 1.
template <class V>
void operand_passes<V>::load(int radix, var v, const PrimeSet* set, const RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* scratch, u64 stride,
                             void* packed, double* work, u64 first, u64 step, const twiddles& t) {
    const bool strided = packed == nullptr;
    // Only the strided blocks and blocks_reduced variants prefetch the pair object. The points
    // variant and the whole packing family skip it.
    if (strided && (v == var::blocks || v == var::blocks_reduced)) prefetch(set->pairs[0]);
    // Zeroing leaves e[4..7] null for radix 4, while radix_kernel receives the whole eight-entry
    // array.
    double* e[8] = {};
    // In strided mode, first 5 and step 16 give work elements 5, 21, 37 and 53 for radix 4. In
    // packing mode the elements are always 0 .. radix - 1.
    for (int j = 0; j < radix; ++j)
        e[j] = element_at(set, work, strided ? first + u64(j) * step : u64(j));
    // Every block is loaded before the kernel runs, because the kernel is handed all radix
    // elements at once. Block first_block + j * block_step lands in element j.
    for (int j = 0; j < radix; ++j)
        reader->load_block(e[j], first_block + u64(j) * block_step, static_cast<u64*>(scratch));
    // The third argument is false here and true in store, the inverse step. t comes from the
    // wrapper, either context(level, offset) or, for the outer variants, outer_rows.
    radix_kernel<V>(radix, v, false, set, e, t);
    // Packing comes after the kernel, so the packed area receives transformed values. Element j
    // goes to the packed vectors that start j * stride vectors after packed.
    if (!strided)
        for (int j = 0; j < radix; ++j)
            element_ops<V>::pack(set, e[j], vectors_after(packed, u64(j) * stride));
}

// Mirrors load in reverse order: unpack in packing mode, run the inverse radix kernel, then hand
// the elements to store_all. It returns store_all's combined writer result.
template <class V>
u64 operand_passes<V>::store(int radix, var v, const PrimeSet* set, RawOperandOut* writer,
                             u64 first_block, u64 block_step, void* scratch, u64 stride,
                             void* packed, double* work, u64 first, u64 step, const twiddles& t) {
    const bool strided = packed == nullptr;
    double* e[8] = {};
    for (int j = 0; j < radix; ++j)
        e[j] = element_at(set, work, strided ? first + u64(j) * step : u64(j));
    // Unpacking must come before the kernel. It refills work elements 0 .. radix - 1 from the same
    // packed positions, j * stride, that load's pack step writes.
    if (!strided)
        for (int j = 0; j < radix; ++j)
            element_ops<V>::unpack(set, e[j], vectors_after(packed, u64(j) * stride));
    // Prefetching happens only in strided mode. In packing mode the elements have just been
    // written by unpack.
    if (strided) {
        // The writer's first reads are the four (eight) elements; the blocks
        // kernels start from the pair object.
        if (v != var::points) prefetch(set->pairs[0]);
        // Radix 8 with var::points is the only strided case that skips the element prefetches.
        // Every other combination prefetches all radix elements.
        if (radix == 4 || v != var::points)
            for (int j = 0; j < radix; ++j)
                prefetch(e[j]);
    }
    // The kernel runs after unpacking and prefetching, and before the elements are stored.
    radix_kernel<V>(radix, v, true, set, e, t);
    return store_all(radix, writer, first_block, block_step, e, scratch);
}

// Handles a whole transform of 4 or 8 elements in one call. The blocks go straight into work
// elements 0 .. radix - 1. leaf_passes forward then runs with var::low, first 0 and no twiddles
// ({}), and stride and packed are passed through to it.
template <class V>
void operand_passes<V>::load_leaf(int radix, const PrimeSet* set, const RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* scratch, u64 stride,
                                  void* packed, double* work) {
    // Each block is read before leaf_passes runs, in the same element-to-block order as load.
    for (int j = 0; j < radix; ++j)
        reader->load_block(element_at(set, work, u64(j)), first_block + u64(j) * block_step,
                           static_cast<u64*>(scratch));
    leaf_passes<V>::forward(radix, var::low, false, set, stride, packed, work, 0, {});
}

// The leaf inverse runs first on packed and packed2, then work elements 0 .. radix - 1 are read
// and written out through store_all. The square wrappers pass a null packed2, and the multiply
// wrappers pass a second packed area.
template <class V>
u64 operand_passes<V>::store_leaf(int radix, const PrimeSet* set, RawOperandOut* writer,
                                  u64 first_block, u64 block_step, void* scratch, u64 stride,
                                  void* packed, const void* packed2, double* work) {
    leaf_passes<V>::inverse(radix, var::low, false, set, stride, packed, packed2, work, 0, {});
    // Only the first radix entries are set. store_all reads e[4..7] only on its radix-8 path.
    double* e[8] = {};
    for (int j = 0; j < radix; ++j)
        e[j] = element_at(set, work, u64(j));
    return store_all(radix, writer, first_block, block_step, e, scratch);
}

// Both vector types are instantiated here, but the exported wrappers below use only the vsse one.
template struct operand_passes<vsse>;
template struct operand_passes<vscalar>;

} // namespace vstk

using namespace vstk;

namespace {
using O = operand_passes<vsse>;
}

// The strided wrappers pass stride 0 and a null packed, which selects strided mode in load and
// store. The r4b and r8b wrappers use var::points, with twiddles from context(level, offset).
void qm_VST_load_r4b_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    O::load(4, var::points, set, reader, first_block, block_step, operand_scratch, 0, nullptr, work,
            first, step, context(level, offset));
}
// Returns store's OR of the writer results unchanged.
u64 qm_VST_r4b_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                             u64 block_step, void* operand_scratch, double* work, u64 first,
                             u64 step, u32 level, u64 offset) {
    return O::store(4, var::points, set, writer, first_block, block_step, operand_scratch, 0,
                    nullptr, work, first, step, context(level, offset));
}
// With var::blocks in strided mode, load prefetches set->pairs[0] before reading any block.
void qm_VST_load_r4c_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    O::load(4, var::blocks, set, reader, first_block, block_step, operand_scratch, 0, nullptr, work,
            first, step, context(level, offset));
}
// A strided var::blocks store prefetches the pair object and all four elements before the inverse
// kernel.
u64 qm_VST_r4c_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                             u64 block_step, void* operand_scratch, double* work, u64 first,
                             u64 step, u32 level, u64 offset) {
    return O::store(4, var::blocks, set, writer, first_block, block_step, operand_scratch, 0,
                    nullptr, work, first, step, context(level, offset));
}
// var::blocks_reduced also triggers the pair-object prefetch in strided load.
void qm_VST_load_r4d_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    O::load(4, var::blocks_reduced, set, reader, first_block, block_step, operand_scratch, 0,
            nullptr, work, first, step, context(level, offset));
}
// The same prefetches as the r4c store, here for var::blocks_reduced.
u64 qm_VST_r4d_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                             u64 block_step, void* operand_scratch, double* work, u64 first,
                             u64 step, u32 level, u64 offset) {
    return O::store(4, var::blocks_reduced, set, writer, first_block, block_step, operand_scratch,
                    0, nullptr, work, first, step, context(level, offset));
}
// For radix 8 with var::points, load does no prefetch. The eight blocks come from first_block + j
// * block_step for j = 0 .. 7.
void qm_VST_load_r8b_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    O::load(8, var::points, set, reader, first_block, block_step, operand_scratch, 0, nullptr, work,
            first, step, context(level, offset));
}
// This is the one strided store that prefetches neither the pair object nor the elements. Its
// output goes out as two writer calls, even elements and then odd.
u64 qm_VST_r8b_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                             u64 block_step, void* operand_scratch, double* work, u64 first,
                             u64 step, u32 level, u64 offset) {
    return O::store(8, var::points, set, writer, first_block, block_step, operand_scratch, 0,
                    nullptr, work, first, step, context(level, offset));
}
// Radix 8 with var::blocks prefetches the pair object before the eight block reads.
void qm_VST_load_r8c_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    O::load(8, var::blocks, set, reader, first_block, block_step, operand_scratch, 0, nullptr, work,
            first, step, context(level, offset));
}
// Prefetches the pair object and all eight elements, then stores them in two writer calls.
u64 qm_VST_r8c_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                             u64 block_step, void* operand_scratch, double* work, u64 first,
                             u64 step, u32 level, u64 offset) {
    return O::store(8, var::blocks, set, writer, first_block, block_step, operand_scratch, 0,
                    nullptr, work, first, step, context(level, offset));
}
// The packing wrappers pass first 0 and step 1, which load ignores once packed is non-null.
// packed_stride spaces element j's packed vectors at j * packed_stride.
void qm_VST_load_r4b_pack_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work, u32 level,
                                  u64 offset) {
    O::load(4, var::points, set, reader, first_block, block_step, operand_scratch, packed_stride,
            packed, work, 0, 1, context(level, offset));
}
// The packed vectors are unpacked into work elements 0..3 before the inverse kernel. There is no
// prefetch, since prefetching is only done in strided mode.
u64 qm_VST_unpack_r4b_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work, u32 level,
                                    u64 offset) {
    return O::store(4, var::points, set, writer, first_block, block_step, operand_scratch,
                    packed_stride, packed, work, 0, 1, context(level, offset));
}
// The packing form of blocks_reduced, where the pair-object prefetch does not apply.
void qm_VST_load_r4d_pack_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work, u32 level,
                                  u64 offset) {
    O::load(4, var::blocks_reduced, set, reader, first_block, block_step, operand_scratch,
            packed_stride, packed, work, 0, 1, context(level, offset));
}
// Unpacks, inverts and stores with var::blocks_reduced twiddles from context(level, offset).
u64 qm_VST_unpack_r4d_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work, u32 level,
                                    u64 offset) {
    return O::store(4, var::blocks_reduced, set, writer, first_block, block_step, operand_scratch,
                    packed_stride, packed, work, 0, 1, context(level, offset));
}
// The outer variants take twiddles from outer_rows(rows, steps, row) in place of context(level,
// offset), and take no level or offset.
void qm_VST_load_r4e_pack_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work,
                                  vst::residue_pair* rows, const vst::residue_pair* steps,
                                  u64 row) {
    O::load(4, var::outer, set, reader, first_block, block_step, operand_scratch, packed_stride,
            packed, work, 0, 1, outer_rows(rows, steps, row));
}
// Inverse counterpart of the r4e load, using the same outer_rows twiddles built from rows, steps
// and row.
u64 qm_VST_unpack_r4e_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work,
                                    vst::residue_pair* rows, const vst::residue_pair* steps,
                                    u64 row) {
    return O::store(4, var::outer, set, writer, first_block, block_step, operand_scratch,
                    packed_stride, packed, work, 0, 1, outer_rows(rows, steps, row));
}
// Radix 8, var::points, packing mode. Element j packs to j * packed_stride.
void qm_VST_load_r8b_pack_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work, u32 level,
                                  u64 offset) {
    O::load(8, var::points, set, reader, first_block, block_step, operand_scratch, packed_stride,
            packed, work, 0, 1, context(level, offset));
}
// Unpacks eight elements, runs the inverse kernel, and stores in two writer calls, even then odd.
u64 qm_VST_unpack_r8b_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work, u32 level,
                                    u64 offset) {
    return O::store(8, var::points, set, writer, first_block, block_step, operand_scratch,
                    packed_stride, packed, work, 0, 1, context(level, offset));
}
// Radix 8 var::blocks in packing mode. No prefetch happens because packed is non-null.
void qm_VST_load_r8c_pack_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work, u32 level,
                                  u64 offset) {
    O::load(8, var::blocks, set, reader, first_block, block_step, operand_scratch, packed_stride,
            packed, work, 0, 1, context(level, offset));
}
// Returns the OR of the even and odd writer calls.
u64 qm_VST_unpack_r8c_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work, u32 level,
                                    u64 offset) {
    return O::store(8, var::blocks, set, writer, first_block, block_step, operand_scratch,
                    packed_stride, packed, work, 0, 1, context(level, offset));
}
// Radix 8 with outer_rows twiddles, packing after the forward kernel.
void qm_VST_load_r8e_pack_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work,
                                  vst::residue_pair* rows, const vst::residue_pair* steps,
                                  u64 row) {
    O::load(8, var::outer, set, reader, first_block, block_step, operand_scratch, packed_stride,
            packed, work, 0, 1, outer_rows(rows, steps, row));
}
// Inverse radix 8 with outer_rows twiddles. Unpacking precedes the kernel.
u64 qm_VST_unpack_r8e_store_inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work,
                                    vst::residue_pair* rows, const vst::residue_pair* steps,
                                    u64 row) {
    return O::store(8, var::outer, set, writer, first_block, block_step, operand_scratch,
                    packed_stride, packed, work, 0, 1, outer_rows(rows, steps, row));
}
// The leaf wrappers take no level, offset or twiddle arguments, and load_leaf passes none to the
// leaf kernels.
void qm_VST_load_r4a_leaf_pack_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                       u64 first_block, u64 block_step, void* operand_scratch,
                                       u64 packed_stride, void* packed, double* work) {
    O::load_leaf(4, set, reader, first_block, block_step, operand_scratch, packed_stride, packed,
                 work);
}
// The square form passes nullptr as packed2 to the leaf inverse.
u64 qm_VST_unpack_leaf_r4a_store_square(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                        u64 first_block, u64 block_step, void* operand_scratch,
                                        u64 packed_stride, void* packed, double* work) {
    return O::store_leaf(4, set, writer, first_block, block_step, operand_scratch, packed_stride,
                         packed, nullptr, work);
}
// The multiply form passes packed2, a second packed area, to the leaf inverse alongside packed.
u64 qm_VST_unpack_leaf_r4a_store_multiply(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                          u64 first_block, u64 block_step, void* operand_scratch,
                                          u64 packed_stride, void* packed, const void* packed2,
                                          double* work) {
    return O::store_leaf(4, set, writer, first_block, block_step, operand_scratch, packed_stride,
                         packed, packed2, work);
}
// Radix-8 leaf load: eight blocks into work elements 0..7, then the leaf forward pass.
void qm_VST_load_r8a_leaf_pack_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                       u64 first_block, u64 block_step, void* operand_scratch,
                                       u64 packed_stride, void* packed, double* work) {
    O::load_leaf(8, set, reader, first_block, block_step, operand_scratch, packed_stride, packed,
                 work);
}
// Radix-8 square store with a null packed2. The result goes out in two writer calls.
u64 qm_VST_unpack_leaf_r8a_store_square(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                        u64 first_block, u64 block_step, void* operand_scratch,
                                        u64 packed_stride, void* packed, double* work) {
    return O::store_leaf(8, set, writer, first_block, block_step, operand_scratch, packed_stride,
                         packed, nullptr, work);
}
// Radix-8 multiply store, passing packed2 through to the leaf inverse.
u64 qm_VST_unpack_leaf_r8a_store_multiply(const PrimeSet* set, qm_VST::RawOperandOut* writer,
                                          u64 first_block, u64 block_step, void* operand_scratch,
                                          u64 packed_stride, void* packed, const void* packed2,
                                          double* work) {
    return O::store_leaf(8, set, writer, first_block, block_step, operand_scratch, packed_stride,
                         packed, packed2, work);
}
