// The leaf loops (each pair's run to the set's leaf kernel) and the 1/N
// scaling of an element before recombination.
#include "support/contract.h"
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/residue_impl.h"
#include "vst_kernels/kernels.h"

using namespace vstk;

// Pair i's run starts 2 * block_points doubles after pair i - 1's, and the kernel is whichever
// forward leaf the set installed.
void qm_VST_leaf_forward_each(const qm_VST::PrimeSet* set, double* element) {
    const u64 run = 2 * set->block_points;
    for (u64 i = 0; i < set->pair_count; ++i)
        (set->pairs[i]->*set->forward_leaf)(element + i * run);
}

void qm_VST_leaf_square_each(const qm_VST::PrimeSet* set, double* element) {
    const u64 run = 2 * set->block_points;
    for (u64 i = 0; i < set->pair_count; ++i)
        (set->pairs[i]->*set->square_leaf)(element + i * run);
}

// other is laid out like element, run for run.
void qm_VST_leaf_multiply_each(const qm_VST::PrimeSet* set, double* element, const double* other) {
    const u64 run = 2 * set->block_points;
    for (u64 i = 0; i < set->pair_count; ++i)
        (set->pairs[i]->*set->multiply_leaf)(element + i * run, other + i * run);
}

namespace {

// Every residue times scale[level]: the factor is split once per pair, four
// vectors per step.
template <class V> void scale_each(const qm_VST::PrimeSet* set, double* element, u32 level) {
    // Splits scale[level] once per pair, then multiplies four points (eight doubles, two per
    // vector) per step, so block_points must be a multiple of 4.
    const u64 P = set->block_points;
    for (u64 i = 0; i < set->pair_count; ++i) {
        const qm_VST::PrimePair& pair = *set->pairs[i];
        const pair_k<V> k(pair);
        const split<V> c = split_of(k, ld<V>(pair.scale[level]));
        double* x = element + 2 * P * i;
        for (u64 j = 0; j < P; j += 4, x += 8) {
            V a0 = V::load(x), a1 = V::load(x + 2), a2 = V::load(x + 4), a3 = V::load(x + 6);
            mul(k, a0, c).store(x);
            mul(k, a1, c).store(x + 2);
            mul(k, a2, c).store(x + 4);
            mul(k, a3, c).store(x + 6);
        }
    }
}

} // namespace

void qm_VST_scale_each(const qm_VST::PrimeSet* set, double* element, u32 level) {
    // Only pair 0's max_level is checked, though level indexes every pair's scale table.
    QM_ASSERT(i64(level) <= set->pairs[0]->max_level);
    scale_each<vsse>(set, element, level);
}

// Any backend other than sse takes the scalar template directly, which skips the level check.
void vst_scale_each_b(vst_backend be, const qm_VST::PrimeSet* set, double* element, u32 level) {
    if (be == vst_backend::sse)
        qm_VST_scale_each(set, element, level);
    else
        scale_each<vscalar>(set, element, level);
}
