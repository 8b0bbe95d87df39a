// Kernel appliers and recursive transforms on the work area.
//
// An applier calls one kernel on work elements first + j * step (j < 4 or 8)
// after prefetching what the kernel reads first. A recursive transform of 2^l
// elements splits l into a = l >> 1 column levels and b = l - a row levels
// (decimation in frequency): 2^b column transforms of 2^a elements at
// distance 2^b * step, whose twiddles carry the column index, then 2^a row
// transforms of 2^b consecutive elements; l = 2 and 3 are single radix-4 and
// radix-8 steps, l = 4 two stages of radix-4 steps (transform_impl.h). The
// inverse runs the mirrored steps in reverse order, so that forward then
// inverse leaves 2^l times the input.
//
// Groups: b uses the points kernels throughout; cd the blocks kernels for
// radix 8 and the reduced-blocks kernels for every step of 4 elements and
// both stages of the forward l = 4 (its inputs may be products of an earlier
// stage; the inverse's first stage stays blocks), so that no sum of the
// blocks kernels reaches another butterfly unreduced; ce is a cd
// transform whose last step takes the outer twiddles (element r of the
// transform takes outer row `row` + r).
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/passes.h"

namespace vstk {

template <class V>
void recursions<V>::apply(int radix, var v, bool inverse, const PrimeSet* set, double* work,
                          u64 first, u64 step, const twiddles& t) {
    double* e[8] = {};
    for (int j = 0; j < radix; ++j)
        e[j] = element_at(set, work, first + u64(j) * step);
    // The points kernels prefetch their own streams; radix 4 still gets its
    // four elements started here, radix 8 nothing.
    if (v != var::points) prefetch(set->pairs[0]);
    if (v != var::points || radix == 4)
        for (int j = 0; j < radix; ++j)
            prefetch(e[j]);
    if (radix == 4)
        radix4<V>::run(v, inverse, set, e, t);
    else
        radix8<V>::run(v, inverse, set, e, t);
}

template <class V>
void recursions<V>::forward(grp g, const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                            const twiddles& t) {
    QM_ASSERT(l >= 2);
    switch (l) {
    case 2:
        return apply(4, pick(g, var::blocks_reduced), false, set, work, first, step, t);
    case 3:
        return apply(8, pick(g, var::blocks), false, set, work, first, step, t);
    case 4:
        for (u64 q = 0; q < 4; ++q)
            apply(4, first_stage_after(g), false, set, work, first + q * step, 4 * step,
                  stage1(g, t, q));
        for (u64 q = 0; q < 4; ++q)
            apply(4, pick(g, var::blocks_reduced), false, set, work, first + 4 * q * step, step,
                  stage2(g, t, q));
        return;
    }
    const u32 a = l >> 1, b = l - a;
    const u64 B = u64(1) << b;
    for (u64 j = 0; j < B; ++j)
        forward(column_group(g), set, work, a, first + j * step, step << b, column(g, t, l, j));
    for (u64 i = 0; i < (u64(1) << a); ++i)
        forward(g, set, work, b, first + i * (step << b), step, row(g, t, a, i * B));
}

template <class V>
void recursions<V>::inverse(grp g, const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                            const twiddles& t) {
    QM_ASSERT(l >= 2);
    switch (l) {
    case 2:
        return apply(4, pick(g, var::blocks_reduced), true, set, work, first, step, t);
    case 3:
        return apply(8, pick(g, var::blocks), true, set, work, first, step, t);
    case 4:
        for (u64 q = 0; q < 4; ++q)
            apply(4, pick(g, var::blocks_reduced), true, set, work, first + 4 * q * step, step,
                  stage2(g, t, q));
        for (u64 q = 0; q < 4; ++q)
            apply(4, first_stage(g), true, set, work, first + q * step, 4 * step, stage1(g, t, q));
        return;
    }
    const u32 a = l >> 1, b = l - a;
    const u64 B = u64(1) << b;
    for (u64 i = 0; i < (u64(1) << a); ++i)
        inverse(g, set, work, b, first + i * (step << b), step, row(g, t, a, i * B));
    for (u64 j = 0; j < B; ++j)
        inverse(column_group(g), set, work, a, first + j * step, step << b, column(g, t, l, j));
}

template struct recursions<vsse>;
template struct recursions<vscalar>;

} // namespace vstk

using namespace vstk;

namespace {
using R = recursions<vsse>;
}

// ---- appliers -------------------------------------------------------------------------
void qm_VST_apply_r4b_forward(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(4, var::points, false, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r4b_inverse(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(4, var::points, true, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r4c_forward(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(4, var::blocks, false, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r4c_inverse(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(4, var::blocks, true, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r4d_forward(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(4, var::blocks_reduced, false, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r4d_inverse(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(4, var::blocks_reduced, true, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r4e_forward(const PrimeSet* set, double* work, u64 first, u64 step,
                              vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    R::apply(4, var::outer, false, set, work, first, step, outer_rows(rows, steps, row));
}
void qm_VST_apply_r4e_inverse(const PrimeSet* set, double* work, u64 first, u64 step,
                              vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    R::apply(4, var::outer, true, set, work, first, step, outer_rows(rows, steps, row));
}
void qm_VST_apply_r8b_forward(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(8, var::points, false, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r8b_inverse(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(8, var::points, true, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r8c_forward(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(8, var::blocks, false, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r8c_inverse(const PrimeSet* set, double* work, u64 first, u64 step, u32 level,
                              u64 offset) {
    R::apply(8, var::blocks, true, set, work, first, step, context(level, offset));
}
void qm_VST_apply_r8e_forward(const PrimeSet* set, double* work, u64 first, u64 step,
                              vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    R::apply(8, var::outer, false, set, work, first, step, outer_rows(rows, steps, row));
}
void qm_VST_apply_r8e_inverse(const PrimeSet* set, double* work, u64 first, u64 step,
                              vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    R::apply(8, var::outer, true, set, work, first, step, outer_rows(rows, steps, row));
}

// ---- recursive transforms -------------------------------------------------------------
void qm_VST_recursive_b_forward(const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                                u32 level, u64 offset) {
    R::forward(grp::b, set, work, l, first, step, context(level, offset));
}
void qm_VST_recursive_b_inverse(const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                                u32 level, u64 offset) {
    R::inverse(grp::b, set, work, l, first, step, context(level, offset));
}
void qm_VST_recursive_cd_forward(const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                                 u32 level, u64 offset) {
    R::forward(grp::cd, set, work, l, first, step, context(level, offset));
}
void qm_VST_recursive_cd_inverse(const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                                 u32 level, u64 offset) {
    R::inverse(grp::cd, set, work, l, first, step, context(level, offset));
}
void qm_VST_recursive_ce_forward(const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                                 vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    R::forward(grp::ce, set, work, l, first, step, outer_rows(rows, steps, row));
}
void qm_VST_recursive_ce_inverse(const PrimeSet* set, double* work, u32 l, u64 first, u64 step,
                                 vst::residue_pair* rows, const vst::residue_pair* steps, u64 row) {
    R::inverse(grp::ce, set, work, l, first, step, outer_rows(rows, steps, row));
}
