// The in-memory HNT parameter object and its memory estimate.
#include "hnt/hnt_tp.h"

#include <new>

#include "hnt/internal/pointwise.h"
#include "hnt/internal/transform.h"
#include "support/contract.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/thread_profile.h"

namespace {

inline u64 round16(u64 x) {
    return (x + 15) & ~(u64)15;
}

// The contract of the inverse slots: the output window apart from the
// transforms and the scratch.
inline bool window_apart(const qmp_HNT_tp& tp, const u32* R, u64 lo, u64 hi, const void* TA,
                         const void* TB, const void* scratch) {
    const u64 n = hi - lo;
    return lo <= hi && !QM_OVERLAP(R, n, static_cast<const u8*>(TA), tp.transform_bytes) &&
           (TB == nullptr || !QM_OVERLAP(R, n, static_cast<const u8*>(TB), tp.transform_bytes)) &&
           !QM_OVERLAP(R, n, static_cast<const u8*>(scratch), tp.scratch_bytes);
}

// The pointwise pass and the inverse of one fused slot. The inverse takes the
// pass over (one sweep less over the transforms, and each element's product
// written while its first butterflies are near) when its rows stage spreads
// over as many threads as the pass would on its own; otherwise (a transform
// whose rows split less finely than its element count) the pass runs first
// on its own threads. Scratch: the inverse's spare elements first
// (butterfly_bytes), the element-product slices after them.
u32 pointwise_and_inverse(const qmp_HNT_tp& tp, u32* A, const u32* B, u32* R, u64 lo, u64 hi,
                          void* scratch) {
    qm_HNT_element_ctx ctx;
    qm_HNT_element_ctx_checked(&ctx, tp.E, tp.tables);
    u32* w = static_cast<u32*>(scratch);
    const u64 n = (u64)1 << tp.s;
    const u32 t = tp.thread_levels;
    if (qm_HNT_inverse_row_threads(tp.s, tp.E, t) >=
        ((u64)1 << qm_HNT_pointwise_halvings(n, tp.E, t))) {
        const qm_HNT_pointwise_fusion pw{B, &ctx, static_cast<u8*>(scratch) + tp.butterfly_bytes,
                                         round16(qm_HNT_element_scratch(tp.E))};
        return qm_HNT_inverse_fused(R, hi, lo, tp.P, A, tp.E, tp.stride, tp.s, w, t, &pw);
    }
    {
        qm_profile_region region("hnt pointwise");
        if (B)
            qm_HNT_pointwise_mul(A, B, tp.E, tp.stride, n, w, &ctx, t);
        else
            qm_HNT_pointwise_sqr(A, tp.E, tp.stride, n, w, &ctx, t);
    }
    return qm_HNT_inverse(R, hi, lo, tp.P, A, tp.E, tp.stride, tp.s, w, t);
}

} // namespace

void qmp_HNT_tp::compute_sizes() {
    thread_levels = 0;
    if (threads > 1)
        while (((u64)1 << thread_levels) < threads)
            ++thread_levels;
    const u64 slices = (u64)1 << thread_levels;
    element_bytes = 4 * stride;
    butterfly_bytes = round16(4 * (2 * E + 2) * slices);
    // One slice serves both pointwise passes: the larger of the square's and
    // the product's element scratch.
    pointwise_bytes = round16(round16(qm_HNT_element_scratch(E)) * slices);
    transform_bytes = round16(4 * (stride << s));
    scratch_bytes = butterfly_bytes + pointwise_bytes;
}

void qmp_HNT_tp::forward_c32(void* T, const u32* A, u64 n, void* scratch) const {
    // The transform holds 2^s pieces of P words; the pieces of a longer
    // operand would be dropped and the product come out wrong without notice.
    if (n > (P << s)) qm_invalid_parameters_fail();
    QM_ASSERT(!QM_OVERLAP(static_cast<const u8*>(T), transform_bytes, A, n) &&
              !QM_OVERLAP(static_cast<const u8*>(scratch), scratch_bytes, A, n) &&
              !QM_OVERLAP(static_cast<const u8*>(T), transform_bytes,
                          static_cast<const u8*>(scratch), scratch_bytes));
    qm_HNT_forward(A, n, P, static_cast<u32*>(T), E, stride, s, static_cast<u32*>(scratch),
                   thread_levels);
}

void qmp_HNT_tp::sqr_inverse_c32(void* T, u32* R, u64 lo, u64 hi, void* scratch) const {
    QM_ASSERT(window_apart(*this, R, lo, hi, T, nullptr, scratch));
    if (pointwise_and_inverse(*this, static_cast<u32*>(T), nullptr, R, lo, hi, scratch) != 0)
        throw qm_exception(qm_MUL_output_check_failed, nullptr);
}

void qmp_HNT_tp::mul_inverse_c32(void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                                 void* scratch) const {
    QM_ASSERT(window_apart(*this, R, lo, hi, TA, TB, scratch));
    if (pointwise_and_inverse(*this, static_cast<u32*>(TA), static_cast<const u32*>(TB), R, lo, hi,
                              scratch) != 0)
        throw qm_exception(qm_MUL_output_check_failed, nullptr);
}

bool qmp_HNT_tp::same_params(const qmb_MULv3_tp& other) const {
    const auto* o = dynamic_cast<const qmp_HNT_tp*>(&other);
    return o != nullptr && o->key() == key();
}

qmp_HNT_tp* qm_HNT_build(void* storage, u64 bits, u64 threads, qm_MUL_tables* tables) {
    qmb_HNT_tp params;
    qm_HNT_params_for_bits(params, bits);
    auto* tp = new (storage) qmp_HNT_tp();
    tp->tables = tables;
    static_cast<qmb_HNT_tp&>(*tp) = params;
    tp->threads = threads;
    tp->compute_sizes();
    return tp;
}

u64 qm_HNT_memory_in(u64 bits, u64 threads, qm_HNT_table_id table, u64 rows) {
    const qm_HNT_row* t = qm_HNT_table(table);
    u64 best = 0;
    for (u64 i = 0; i < rows; ++i) {
        qmp_HNT_tp tp;
        qm_HNT_set_row(tp, t[i].s, t[i].m);
        tp.threads = threads;
        tp.compute_sizes();
        const u64 need = tp.scratch_bytes + 2 * tp.transform_bytes;
        if (need > best) best = need;
        if (tp.capacity >= bits) break;
    }
    return best;
}

u64 qm_HNT_memory(u64 bits, u64 threads) {
    qmb_HNT_tp check;
    qm_HNT_params_for_bits(check, bits);
    const u64 a = qm_HNT_memory_in(bits, threads, qm_HNT_table_A, qm_HNT_table_A_rows);
    const u64 b = qm_HNT_memory_in(bits, threads, qm_HNT_table_B, qm_HNT_table_B_rows);
    return a > b ? a : b;
}
