// Packing and the leaf loops on either backend, for the transform templates:
// the SSE form is the public operations of vst_kernels/kernels.h, the scalar
// form their scalar twins (the leaf kernels chosen by the set's m).
#include <type_traits>

#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/kernels.h"

namespace vstk {

namespace {
// Chooses each member's branch at compile time: vsse takes the public SSE operations, and every
// other V takes the scalar-backend forms with the scalar tag below.
template <class V> constexpr bool is_sse = std::is_same_v<V, vsse>;
constexpr vst_backend scalar = vst_backend::scalar;
} // namespace

template <class V>
void element_ops<V>::pack(const PrimeSet* set, const double* element, void* packed) {
    if constexpr (is_sse<V>)
        qm_VST_pack48(set, element, packed);
    else
        vst_pack48_b(scalar, set, element, packed);
}

template <class V>
void element_ops<V>::unpack(const PrimeSet* set, double* element, const void* packed) {
    if constexpr (is_sse<V>)
        qm_VST_unpack48(set, element, packed);
    else
        vst_unpack48_b(scalar, set, element, packed);
}

// The SSE form goes through the leaf kernel the set installed, while the scalar loop hands set->m
// to vst_leaf_forward_b, which picks the kernel on each call. Pair i owns the run of 2 *
// block_points doubles starting at 2 * block_points * i, so with block_points 64 pair 1 starts at
// offset 128.
template <class V> void element_ops<V>::leaf_forward(const PrimeSet* set, double* element) {
    if constexpr (is_sse<V>) {
        qm_VST_leaf_forward_each(set, element);
    } else {
        for (u64 i = 0; i < set->pair_count; ++i)
            vst_leaf_forward_b(scalar, int(set->m), set->pairs[i],
                               element + 2 * set->block_points * i);
    }
}

template <class V> void element_ops<V>::leaf_square(const PrimeSet* set, double* element) {
    if constexpr (is_sse<V>) {
        qm_VST_leaf_square_each(set, element);
    } else {
        for (u64 i = 0; i < set->pair_count; ++i)
            vst_leaf_square_b(scalar, int(set->m), set->pairs[i],
                              element + 2 * set->block_points * i);
    }
}

// other has the same run layout as element, so both advance by the same offset for each pair.
template <class V>
void element_ops<V>::leaf_multiply(const PrimeSet* set, double* element, const double* other) {
    if constexpr (is_sse<V>) {
        qm_VST_leaf_multiply_each(set, element, other);
    } else {
        for (u64 i = 0; i < set->pair_count; ++i)
            vst_leaf_multiply_b(scalar, int(set->m), set->pairs[i],
                                element + 2 * set->block_points * i,
                                other + 2 * set->block_points * i);
    }
}

// Explicit instantiations for both backends, so these template bodies need not be visible to their
// callers.
template struct element_ops<vsse>;
template struct element_ops<vscalar>;

} // namespace vstk
