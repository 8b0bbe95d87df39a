// Block passes: one radix-4 or radix-8 kernel joined to the packing on
// either side of it.
//
//   family          forward                   inverse
//   unpack first    unpack, kernel            kernel, pack
//   pack last       kernel, pack              unpack, kernel
//   in place        unpack, kernel, pack      unpack, kernel, pack
//
// Packed element j (at packed + j * stride vectors) belongs to work element
// first + j * step, or to work element j in place. Packing reduces, so a
// kernel before a pack may leave its sums unreduced (the blocks kernels do).
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/passes.h"

namespace vstk {

// Runs one radix-4 or radix-8 kernel on work elements and joins it to the packed buffer on one or
// both sides. It resolves the radix element pointers, unpacks when the flow and direction call for
// it, runs the kernel in place on those pointers, then packs when called for. Packed element j
// lives at packed + j * stride 16-byte vectors. Any radix other than 4 is treated as 8.
template <class V>
void block_passes<V>::run(int radix, var v, bool inverse, flow f, const PrimeSet* set, u64 stride,
                          void* packed, double* work, u64 first, u64 step, const twiddles& t) {
    // Every variant but points fetches the first prime pair's data toward the cache before the
    // kernel; a points kernel gets no such hint here.
    if (v != var::points) prefetch(set->pairs[0]);
    // Zero-initialised so that with radix 4 the unused entries 4 to 7 are null. radix4 reads only
    // the first four, but the array is sized for the radix-8 path.
    double* e[8] = {};
    // In place the work elements are 0 .. radix - 1 whatever first and step are, which is why the
    // in-place wrappers pass 0, 0. Otherwise element j is first + j * step, mapped through the
    // padded layout by element_at. Example: radix 4, first 3, step 16 gives elements 3, 19, 35,
    // 51.
    for (int j = 0; j < radix; ++j)
        e[j] = element_at(set, work, f == flow::in_place ? u64(j) : first + u64(j) * step);
    // The outer step that unpacks before the inverse butterfly starts its
    // elements early: its kernel does not prefetch.
    if (radix == 4 && v == var::outer && inverse && f == flow::pack_last)
        for (int j = 0; j < 4; ++j)
            prefetch(e[j]);
    // Truth table traced: in_place gives true. unpack_first gives true forward and false inverse.
    // pack_last gives false forward and true inverse. The `!=` on the two bools acts as exclusive
    // or, so the inverse flips each flow.
    const bool unpack = f == flow::in_place || (f == flow::unpack_first) != inverse;
    // The mirror of unpack. in_place gives true, pack_last gives true forward and false inverse,
    // and unpack_first gives false forward and true inverse. For the two non-in-place flows
    // exactly one of unpack and pack holds, so each such call touches the packed buffer once.
    const bool pack = f == flow::in_place || (f == flow::pack_last) != inverse;
    // Unpacking must come before the kernel, which reads the work elements; in the unpack_first
    // forward and pack_last inverse cases the kernel's input is exactly what was unpacked here.
    if (unpack)
        for (int j = 0; j < radix; ++j)
            element_ops<V>::unpack(set, e[j], vectors_after(packed, u64(j) * stride));
    // The kernel transforms the radix elements in place. The twiddles t are (level, offset) for
    // points, blocks and blocks_reduced, and (rows, steps, row) for outer.
    if (radix == 4)
        radix4<V>::run(v, inverse, set, e, t);
    else
        radix8<V>::run(v, inverse, set, e, t);
    // Packing reads the kernel's output, so it has to follow it. In place it writes each element
    // back to the same packed slot it was unpacked from.
    if (pack)
        for (int j = 0; j < radix; ++j)
            element_ops<V>::pack(set, e[j], vectors_after(packed, u64(j) * stride));
}

// These explicit instantiations match the extern template declarations in transform_impl.h, so
// other files link to this single definition for both backends.
template struct block_passes<vsse>;
template struct block_passes<vscalar>;

} // namespace vstk

using namespace vstk;

namespace {
using B = block_passes<vsse>;
}

// Each public wrapper below calls the SSE instantiation with a fixed radix, variant and flow. In
// the names, b, c, d and e select points, blocks, blocks_reduced and outer. "unpack_rX_forward"
// and "rX_pack_inverse" both use flow::unpack_first: unpack then kernel going forward, kernel then
// pack going back.
void qm_VST_unpack_r4b_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    // level and offset are wrapped by context into the twiddles the points kernel reads; rows and
    // steps stay null.
    B::run(4, var::points, false, flow::unpack_first, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
// Same flow as the forward above, inverse direction. The kernel works on work elements first + j *
// step, and only then are they packed.
void qm_VST_r4b_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::points, true, flow::unpack_first, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
// The blocks variant may leave its sums unreduced, and the pack in the inverse twin of this pass
// is what reduces them.
void qm_VST_unpack_r4c_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::blocks, false, flow::unpack_first, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_r4c_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::blocks, true, flow::unpack_first, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
// blocks_reduced, the variant that reduces its sums inside the kernel.
void qm_VST_unpack_r4d_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::blocks_reduced, false, flow::unpack_first, set, packed_stride, packed, work,
           first, step, context(level, offset));
}
void qm_VST_r4d_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::blocks_reduced, true, flow::unpack_first, set, packed_stride, packed, work,
           first, step, context(level, offset));
}
// Outer kernels take their twiddles from the running row tables instead of a level and offset.
// outer_rows packs rows, steps and row into the twiddles and leaves level and offset zero.
void qm_VST_unpack_r4e_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, vst::residue_pair* rows,
                               const vst::residue_pair* steps, u64 row) {
    B::run(4, var::outer, false, flow::unpack_first, set, packed_stride, packed, work, first, step,
           outer_rows(rows, steps, row));
}
void qm_VST_r4e_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, vst::residue_pair* rows,
                             const vst::residue_pair* steps, u64 row) {
    B::run(4, var::outer, true, flow::unpack_first, set, packed_stride, packed, work, first, step,
           outer_rows(rows, steps, row));
}
// The radix-8 counterparts of the unpack_first wrappers above, with the same variants except
// blocks_reduced.
void qm_VST_unpack_r8b_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    B::run(8, var::points, false, flow::unpack_first, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_r8b_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(8, var::points, true, flow::unpack_first, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_unpack_r8c_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    B::run(8, var::blocks, false, flow::unpack_first, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_r8c_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(8, var::blocks, true, flow::unpack_first, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_unpack_r8e_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, vst::residue_pair* rows,
                               const vst::residue_pair* steps, u64 row) {
    B::run(8, var::outer, false, flow::unpack_first, set, packed_stride, packed, work, first, step,
           outer_rows(rows, steps, row));
}
void qm_VST_r8e_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, vst::residue_pair* rows,
                             const vst::residue_pair* steps, u64 row) {
    B::run(8, var::outer, true, flow::unpack_first, set, packed_stride, packed, work, first, step,
           outer_rows(rows, steps, row));
}
// The pack_last family: kernel then pack going forward, unpack then kernel going back. The names
// put "pack" after the kernel name for forward and "unpack" before it for inverse.
void qm_VST_r4b_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::points, false, flow::pack_last, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_unpack_r4b_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::points, true, flow::pack_last, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_r4c_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::blocks, false, flow::pack_last, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
// Inverse blocks_reduced under pack_last: the packed elements are unpacked into first + j * step,
// then the reducing blocks kernel runs.
void qm_VST_unpack_r4d_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    B::run(4, var::blocks_reduced, true, flow::pack_last, set, packed_stride, packed, work, first,
           step, context(level, offset));
}
// Outer variant of pack_last; the kernel advances the row twiddles it was handed through
// outer_rows.
void qm_VST_r4e_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, vst::residue_pair* rows,
                             const vst::residue_pair* steps, u64 row) {
    B::run(4, var::outer, false, flow::pack_last, set, packed_stride, packed, work, first, step,
           outer_rows(rows, steps, row));
}
void qm_VST_unpack_r4e_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, vst::residue_pair* rows,
                               const vst::residue_pair* steps, u64 row) {
    B::run(4, var::outer, true, flow::pack_last, set, packed_stride, packed, work, first, step,
           outer_rows(rows, steps, row));
}
// Radix-8 pack_last wrappers, points, blocks and outer in both directions.
void qm_VST_r8b_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(8, var::points, false, flow::pack_last, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_unpack_r8b_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    B::run(8, var::points, true, flow::pack_last, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_r8c_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, u32 level, u64 offset) {
    B::run(8, var::blocks, false, flow::pack_last, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_unpack_r8c_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, u32 level, u64 offset) {
    B::run(8, var::blocks, true, flow::pack_last, set, packed_stride, packed, work, first, step,
           context(level, offset));
}
void qm_VST_r8e_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                             u64 first, u64 step, vst::residue_pair* rows,
                             const vst::residue_pair* steps, u64 row) {
    B::run(8, var::outer, false, flow::pack_last, set, packed_stride, packed, work, first, step,
           outer_rows(rows, steps, row));
}
void qm_VST_unpack_r8e_inverse(const PrimeSet* set, u64 packed_stride, void* packed, double* work,
                               u64 first, u64 step, vst::residue_pair* rows,
                               const vst::residue_pair* steps, u64 row) {
    B::run(8, var::outer, true, flow::pack_last, set, packed_stride, packed, work, first, step,
           outer_rows(rows, steps, row));
}
// The in-place family: unpack, kernel and pack all in one call, through work elements 0 .. radix -
// 1. The zeros passed for first and step are ignored by run under flow::in_place.
void qm_VST_unpack_r4b_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset) {
    B::run(4, var::points, false, flow::in_place, set, packed_stride, packed, work, 0, 0,
           context(level, offset));
}
// The inverse in place runs the same three steps in the same order; only the kernel's direction
// differs.
void qm_VST_unpack_r4b_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset) {
    B::run(4, var::points, true, flow::in_place, set, packed_stride, packed, work, 0, 0,
           context(level, offset));
}
// In place with the blocks kernel: the pack at the end of this same call takes the kernel's
// unreduced sums.
void qm_VST_unpack_r4c_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset) {
    B::run(4, var::blocks, false, flow::in_place, set, packed_stride, packed, work, 0, 0,
           context(level, offset));
}
void qm_VST_unpack_r4c_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset) {
    B::run(4, var::blocks, true, flow::in_place, set, packed_stride, packed, work, 0, 0,
           context(level, offset));
}
// Outer in place. The rows table is passed non-const because the outer kernels keep running
// twiddles in it.
void qm_VST_unpack_r4e_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, vst::residue_pair* rows,
                                    const vst::residue_pair* steps, u64 row) {
    B::run(4, var::outer, false, flow::in_place, set, packed_stride, packed, work, 0, 0,
           outer_rows(rows, steps, row));
}
void qm_VST_unpack_r4e_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, vst::residue_pair* rows,
                                    const vst::residue_pair* steps, u64 row) {
    B::run(4, var::outer, true, flow::in_place, set, packed_stride, packed, work, 0, 0,
           outer_rows(rows, steps, row));
}
// Radix-8 in-place wrappers, using work elements 0 to 7 and packed elements 0 to 7 at
// packed_stride apart.
void qm_VST_unpack_r8b_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset) {
    B::run(8, var::points, false, flow::in_place, set, packed_stride, packed, work, 0, 0,
           context(level, offset));
}
void qm_VST_unpack_r8b_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset) {
    B::run(8, var::points, true, flow::in_place, set, packed_stride, packed, work, 0, 0,
           context(level, offset));
}
void qm_VST_unpack_r8c_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset) {
    B::run(8, var::blocks, false, flow::in_place, set, packed_stride, packed, work, 0, 0,
           context(level, offset));
}
void qm_VST_unpack_r8c_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset) {
    B::run(8, var::blocks, true, flow::in_place, set, packed_stride, packed, work, 0, 0,
           context(level, offset));
}
// Radix-8 outer in place, the last of the public block passes. Each pass is a single run call on
// the SSE backend.
void qm_VST_unpack_r8e_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, vst::residue_pair* rows,
                                    const vst::residue_pair* steps, u64 row) {
    B::run(8, var::outer, false, flow::in_place, set, packed_stride, packed, work, 0, 0,
           outer_rows(rows, steps, row));
}
void qm_VST_unpack_r8e_pack_inverse(const PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, vst::residue_pair* rows,
                                    const vst::residue_pair* steps, u64 row) {
    B::run(8, var::outer, true, flow::in_place, set, packed_stride, packed, work, 0, 0,
           outer_rows(rows, steps, row));
}
