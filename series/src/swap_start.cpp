// The first step of the swap-mode block sums: the longest tail of the plan
// whose in-memory block sum fits the work buffer, summed in RAM and handed
// over as swap-file numbers.
//
// Going from the last row towards `first`, the tail from row i needs the
// scratch bytes, the running sums and two blocks' work numbers that
// memory_for_blocks(plan, i) gives; the tail starts at the last row for which
// that fits. The buffer then holds, from its start,
//
//     P, Q series:  [scratch][W1: 2 block][P: sum][Q: sum][W2: 2 block]
//     A/B series:   [scratch][Q][R][T: sum each][W1][W2][W3: 2 block each]
//
// and the sums are stored as "qzf_Pstart.sf", "qzf_Qstart.sf" (A/B:
// "qzf_Qstart.sf", "qzf_Rstart.sf", "qzf_Tstart.sf").
#include "series/block_plan.h"
#include "series/internal/swap.h"
#include "series/series_classes.h"

namespace {

// The first row of the tail that fits `bytes` with `per_word` bytes per
// word of (sum words + 2 block words); rows when not even the last fits.
u64 tail_start(const qz_BSS& series, const qz_BSS_block_plan& plan, u64 first, u64 threads,
               u64 bytes, u64 per_word) {
    u64 s = plan.rows.size();
    for (u64 i = plan.rows.size(); i-- > first;) {
        u64 scratch, sum, block;
        series.memory_for_blocks(plan, i, threads, &scratch, &sum, &block);
        if (scratch + per_word * (sum + 2 * block) > bytes) break;
        s = i;
    }
    return s;
}

// Numbers over consecutive runs of the buffer from byte `at`, of the given
// word counts; returns the byte after the last.
u64 place(qob_cdi_GFP* x, void* buffer, u64 at, u64 words) {
    *x = series::number_at<qob_cdi_GFP>(series::byte_offset(buffer, at), words);
    return at + 8 * words;
}

} // namespace

template <class Family>
static u64 start_pq(const Family& series, qz_EventLog* log, qz_swap_context* ctx,
                    const qz_BSS_block_plan& plan, u64 first, qof_cdi_GFP_RAII& P,
                    qof_cdi_GFP_RAII& Q, const char* too_small) {
    const u64 s = tail_start(series, plan, first, ctx->threads, ctx->buffer_bytes, 16);
    if (s == plan.rows.size()) qm_fatal(too_small);
    u64 scratch, sum, block;
    series.memory_for_blocks(plan, s, ctx->threads, &scratch, &sum, &block);
    qob_cdi_GFP W1, Ps, Qs, W2;
    u64 at = place(&W1, ctx->buffer, scratch, 2 * block);
    at = place(&Ps, ctx->buffer, at, sum);
    at = place(&Qs, ctx->buffer, at, sum);
    place(&W2, ctx->buffer, at, 2 * block);
    if (series.B_PSR(log, ctx->tables, ctx->buffer, plan, s, Ps, Qs, W1, W2, ctx->threads,
                     ctx->status))
        qm_fatal("Computation Failed");
    P = qof_cdi_GFP_RAII(ctx->device, L"qzf_Pstart.sf", Ps);
    Q = qof_cdi_GFP_RAII(ctx->device, L"qzf_Qstart.sf", Qs);
    return s;
}

u64 qz_BSS_P2B3_Type0::S_PSR_Start(qz_EventLog* log, qz_swap_context* ctx,
                                   const qz_BSS_block_plan& plan, u64 first, qof_cdi_GFP_RAII& P,
                                   qof_cdi_GFP_RAII& Q) const {
    return start_pq(*this, log, ctx, plan, first, P, Q,
                    "qz_BSS_P2B3_Type0::S_PSR_Start(): Working memory is too small.");
}

u64 qz_BSS_P2B2_BBP::S_PSR_Start(qz_EventLog* log, qz_swap_context* ctx,
                                 const qz_BSS_block_plan& plan, u64 first, qof_cdi_GFP_RAII& P,
                                 qof_cdi_GFP_RAII& Q) const {
    return start_pq(*this, log, ctx, plan, first, P, Q,
                    "qz_BSS_P2B2_BBP::S_PSR_Start(): Working memory is too small.");
}

u64 Series_EulerGamma_BM_AB::S_PSR_Start(qz_EventLog* log, qz_swap_context* ctx,
                                         const qz_BSS_block_plan& plan, u64 first,
                                         qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R,
                                         qof_cdi_GFP_RAII& T) const {
    const u64 s = tail_start(*this, plan, first, ctx->threads, ctx->buffer_bytes, 24);
    if (s == plan.rows.size())
        qm_fatal("Series_EulerGamma_BM_AB::S_PSR_Start(): Working memory is too small.");
    u64 scratch, sum, block;
    memory_for_blocks(plan, s, ctx->threads, &scratch, &sum, &block);
    qob_cdi_GFP Qs, Rs, Ts, W1, W2, W3;
    u64 at = scratch;
    for (qob_cdi_GFP* x : {&Qs, &Rs, &Ts})
        at = place(x, ctx->buffer, at, sum);
    for (qob_cdi_GFP* x : {&W1, &W2, &W3})
        at = place(x, ctx->buffer, at, 2 * block);
    if (B_PSR(log, ctx->tables, ctx->buffer, plan, s, Qs, Rs, Ts, W1, W2, W3, ctx->threads,
              ctx->status))
        qm_fatal("Computation Failed");
    Q = qof_cdi_GFP_RAII(ctx->device, L"qzf_Qstart.sf", Qs);
    R = qof_cdi_GFP_RAII(ctx->device, L"qzf_Rstart.sf", Rs);
    T = qof_cdi_GFP_RAII(ctx->device, L"qzf_Tstart.sf", Ts);
    return s;
}
