// Passes fused with the leaf kernels: the last forward element step with the
// forward leaves of its elements, and the square or product leaves with the
// first inverse element step.
//
//   forward   kernel; then per element: forward leaf, pack
//   square    per element: unpack, square leaf; then the inverse kernel
//   multiply  per element: unpack both operands, multiply leaf; then kernel
//
// The kernel is the low one (the step directly above the base blocks) or the
// outer one. Work-area members use work elements first .. first + n - 1 and
// leave the inverse result there; in-place members go through work elements
// 0 .. n - 1 and pack the result back into `packed`.
//
// The product holds only n + 1 element slots: the second operand of element
// j is unpacked into the place of element j + 1, and that of the last
// element into the element_stride vectors right after it (the spare vector
// and the start of the next element), so the caller's work area reaches one
// element past its last group. Each slot is consumed before the next unpack
// overwrites it.
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/passes.h"

namespace vstk {

// Runs the last forward step on radix elements and fuses each element's forward leaf and packing
// into it. Work-area calls take elements first .. first + radix - 1 as already computed, while
// in-place calls first unpack packed into work elements 0 .. radix - 1. Either way, element j is
// packed to j * stride vectors after packed.
template <class V>
void leaf_passes<V>::forward(int radix, var v, bool in_place, const PrimeSet* set, u64 stride,
                             void* packed, double* work, u64 first, const twiddles& t) {
    QM_ASSERT(v == var::low || v == var::outer);
    if (v == var::outer) prefetch(set->pairs[0]);
    // Eight slots cover the largest radix used here; unused slots stay null.
    double* e[8] = {};
    // For radix 4 and first 12 these are work elements 12 .. 15, while in place they are 0 .. 3.
    for (int j = 0; j < radix; ++j)
        e[j] = element_at(set, work, in_place ? u64(j) : first + u64(j));
    if (in_place)
        for (int j = 0; j < radix; ++j)
            element_ops<V>::unpack(set, e[j], vectors_after(packed, u64(j) * stride));
    // The kernel runs on all elements before any leaf, since its outputs mix all radix elements.
    radix_kernel<V>(radix, v, false, set, e, t);
    // Leaf then pack, element by element, so each element is packed as soon as its leaf is done.
    for (int j = 0; j < radix; ++j) {
        element_ops<V>::leaf_forward(set, e[j]);
        element_ops<V>::pack(set, e[j], vectors_after(packed, u64(j) * stride));
    }
}

// Unpacks each element and applies the square leaf, or with packed2 the product leaf, then runs
// the inverse kernel across all of them. Work-area calls leave the result in work elements first
// onward, and in-place calls pack it back into packed.
template <class V>
void leaf_passes<V>::inverse(int radix, var v, bool in_place, const PrimeSet* set, u64 stride,
                             void* packed, const void* packed2, double* work, u64 first,
                             const twiddles& t) {
    QM_ASSERT(v == var::low || v == var::outer);
    if (v == var::outer) prefetch(set->pairs[0]);
    double* e[8] = {};
    for (int j = 0; j < radix; ++j)
        e[j] = element_at(set, work, in_place ? u64(j) : first + u64(j));
    // Unpacking and leaf run element by element in order, so only one second operand is held at a
    // time.
    for (int j = 0; j < radix; ++j) {
        element_ops<V>::unpack(set, e[j], vectors_after(packed, u64(j) * stride));
        // A null packed2 means squaring; otherwise each element is multiplied by the matching
        // element of packed2.
        if (packed2) {
            // The second operand of element j borrows element j + 1's place, which is unpacked on
            // the next iteration only after this product has consumed it. The last element's
            // operand goes 2 * element_stride doubles past that element, so the work area must
            // reach beyond element first + radix - 1.
            double* slot = j + 1 < radix ? e[j + 1] : e[j] + 2 * set->element_stride;
            element_ops<V>::unpack(set, slot, vectors_after(packed2, u64(j) * stride));
            element_ops<V>::leaf_multiply(set, e[j], slot);
        } else {
            element_ops<V>::leaf_square(set, e[j]);
        }
    }
    // The inverse kernel needs every element past its leaf, so it runs after the loop.
    radix_kernel<V>(radix, v, true, set, e, t);
    // Only in-place calls pack back; work-area calls leave the result for the caller's next
    // inverse step.
    if (in_place)
        for (int j = 0; j < radix; ++j)
            element_ops<V>::pack(set, e[j], vectors_after(packed, u64(j) * stride));
}

template struct leaf_passes<vsse>;
template struct leaf_passes<vscalar>;

} // namespace vstk

using namespace vstk;

namespace {
using L = leaf_passes<vsse>;
}

// SSE entry points. r4 and r8 give the radix; a selects the low kernel with empty twiddles, and e
// the outer kernel with twiddles built from rows, steps and row. The square forms pass a null
// second operand.
void qm_VST_r4a_leaf_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                  double* work, u64 first) {
    L::forward(4, var::low, false, set, packed_stride, packed, work, first, {});
}
void qm_VST_unpack_leaf_r4a_square(const PrimeSet* set, u64 packed_stride, void* packed,
                                   double* work, u64 first) {
    L::inverse(4, var::low, false, set, packed_stride, packed, nullptr, work, first, {});
}
void qm_VST_unpack_leaf_r4a_multiply(const PrimeSet* set, u64 packed_stride, void* packed,
                                     const void* packed2, double* work, u64 first) {
    L::inverse(4, var::low, false, set, packed_stride, packed, packed2, work, first, {});
}
void qm_VST_r4e_leaf_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                  double* work, u64 first, vst::residue_pair* rows,
                                  const vst::residue_pair* steps, u64 row) {
    L::forward(4, var::outer, false, set, packed_stride, packed, work, first,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_r4e_square(const PrimeSet* set, u64 packed_stride, void* packed,
                                   double* work, u64 first, vst::residue_pair* rows,
                                   const vst::residue_pair* steps, u64 row) {
    L::inverse(4, var::outer, false, set, packed_stride, packed, nullptr, work, first,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_r4e_multiply(const PrimeSet* set, u64 packed_stride, void* packed,
                                     const void* packed2, double* work, u64 first,
                                     vst::residue_pair* rows, const vst::residue_pair* steps,
                                     u64 row) {
    L::inverse(4, var::outer, false, set, packed_stride, packed, packed2, work, first,
               outer_rows(rows, steps, row));
}
void qm_VST_r8a_leaf_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                  double* work, u64 first) {
    L::forward(8, var::low, false, set, packed_stride, packed, work, first, {});
}
void qm_VST_unpack_leaf_r8a_square(const PrimeSet* set, u64 packed_stride, void* packed,
                                   double* work, u64 first) {
    L::inverse(8, var::low, false, set, packed_stride, packed, nullptr, work, first, {});
}
void qm_VST_unpack_leaf_r8a_multiply(const PrimeSet* set, u64 packed_stride, void* packed,
                                     const void* packed2, double* work, u64 first) {
    L::inverse(8, var::low, false, set, packed_stride, packed, packed2, work, first, {});
}
void qm_VST_r8e_leaf_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                  double* work, u64 first, vst::residue_pair* rows,
                                  const vst::residue_pair* steps, u64 row) {
    L::forward(8, var::outer, false, set, packed_stride, packed, work, first,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_r8e_square(const PrimeSet* set, u64 packed_stride, void* packed,
                                   double* work, u64 first, vst::residue_pair* rows,
                                   const vst::residue_pair* steps, u64 row) {
    L::inverse(8, var::outer, false, set, packed_stride, packed, nullptr, work, first,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_r8e_multiply(const PrimeSet* set, u64 packed_stride, void* packed,
                                     const void* packed2, double* work, u64 first,
                                     vst::residue_pair* rows, const vst::residue_pair* steps,
                                     u64 row) {
    L::inverse(8, var::outer, false, set, packed_stride, packed, packed2, work, first,
               outer_rows(rows, steps, row));
}
// The unpack ... pack forms run in place over work elements 0 .. radix - 1, taking the row from
// packed and returning it there.
void qm_VST_unpack_r4a_leaf_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                         double* work) {
    L::forward(4, var::low, true, set, packed_stride, packed, work, 0, {});
}
void qm_VST_unpack_leaf_r4a_pack_square(const PrimeSet* set, u64 packed_stride, void* packed,
                                        double* work) {
    L::inverse(4, var::low, true, set, packed_stride, packed, nullptr, work, 0, {});
}
void qm_VST_unpack_leaf_r4a_pack_multiply(const PrimeSet* set, u64 packed_stride, void* packed,
                                          const void* packed2, double* work) {
    L::inverse(4, var::low, true, set, packed_stride, packed, packed2, work, 0, {});
}
void qm_VST_unpack_r4e_leaf_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                         double* work, vst::residue_pair* rows,
                                         const vst::residue_pair* steps, u64 row) {
    L::forward(4, var::outer, true, set, packed_stride, packed, work, 0,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_r4e_pack_square(const PrimeSet* set, u64 packed_stride, void* packed,
                                        double* work, vst::residue_pair* rows,
                                        const vst::residue_pair* steps, u64 row) {
    L::inverse(4, var::outer, true, set, packed_stride, packed, nullptr, work, 0,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_r4e_pack_multiply(const PrimeSet* set, u64 packed_stride, void* packed,
                                          const void* packed2, double* work,
                                          vst::residue_pair* rows, const vst::residue_pair* steps,
                                          u64 row) {
    L::inverse(4, var::outer, true, set, packed_stride, packed, packed2, work, 0,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_r8a_leaf_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                         double* work) {
    L::forward(8, var::low, true, set, packed_stride, packed, work, 0, {});
}
void qm_VST_unpack_leaf_r8a_pack_square(const PrimeSet* set, u64 packed_stride, void* packed,
                                        double* work) {
    L::inverse(8, var::low, true, set, packed_stride, packed, nullptr, work, 0, {});
}
void qm_VST_unpack_leaf_r8a_pack_multiply(const PrimeSet* set, u64 packed_stride, void* packed,
                                          const void* packed2, double* work) {
    L::inverse(8, var::low, true, set, packed_stride, packed, packed2, work, 0, {});
}
void qm_VST_unpack_r8e_leaf_pack_forward(const PrimeSet* set, u64 packed_stride, void* packed,
                                         double* work, vst::residue_pair* rows,
                                         const vst::residue_pair* steps, u64 row) {
    L::forward(8, var::outer, true, set, packed_stride, packed, work, 0,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_r8e_pack_square(const PrimeSet* set, u64 packed_stride, void* packed,
                                        double* work, vst::residue_pair* rows,
                                        const vst::residue_pair* steps, u64 row) {
    L::inverse(8, var::outer, true, set, packed_stride, packed, nullptr, work, 0,
               outer_rows(rows, steps, row));
}
void qm_VST_unpack_leaf_r8e_pack_multiply(const PrimeSet* set, u64 packed_stride, void* packed,
                                          const void* packed2, double* work,
                                          vst::residue_pair* rows, const vst::residue_pair* steps,
                                          u64 row) {
    L::inverse(8, var::outer, true, set, packed_stride, packed, packed2, work, 0,
               outer_rows(rows, steps, row));
}
