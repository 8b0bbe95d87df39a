// The end step of the swap-mode recursion: a range computed in the work
// buffer when it fits, verified by its hashes, re-attempted after a failed
// product or check, and stored as swap-file numbers.
//
// The range's memory is memory_of_range at depth 1 (the range driver splits
// its top level in turn): n words per number and m bytes of multiplication
// scratch. The buffer then holds, from its start,
//
//     [scratch m'][P' s][Q' s][R' s][W' s]        m', s: m and 8n rounded to 16
//
// (BBP: P', Q', W' in a test of four numbers; e: W', P', Q'; A/B: P', Q'
// of n/2 words and R', T', W1, W2, W3 of n words from byte m on). A range
// that does not fit returns false and is split by S_BSR; one of at most 9
// words that does not fit is a fatal stop, since splitting cannot help it.
#include "series/internal/swap.h"
#include "series/modular_check.h"
#include "series/series_classes.h"
#include "support/status.h"

bool qz_BSS_P2B3_Type0::S_BSR_End(qz_EventLog* log, qz_swap_context* ctx, qof_cdi_GFP_RAII& P,
                                  qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R, u64 a, u64 b) const {
    const series::end_room r(*this, a, b, ctx->threads);
    if (!r.fits(ctx->buffer_bytes, r.bytes_p2b3(),
                "qz_BSS_P2B3_Type0::S_BSR_End(): Insufficient Allocated Spac"))
        return false;
    qm_status_scope scope(ctx->status);
    scope.append_text(":", 'G', 0);
    qob_cdi_EFPh x[4];
    series::until_checked(
        log,
        [&] {
            series::lay_out(x, ctx->buffer, r.m16, r.s, r.n);
            return B_BSR(ctx->tables, ctx->buffer, r.m16, x[0], x[1], x[2], x[3], a, b, r.n, 1,
                         ctx->threads, ctx->status);
        },
        [&] { qz_BSR_modular_check3(log, a, b, x[0], x[1], x[2]); });
    P = qof_cdi_GFP_RAII(ctx->device, nullptr, x[0]);
    Q = qof_cdi_GFP_RAII(ctx->device, nullptr, x[1]);
    R = qof_cdi_GFP_RAII(ctx->device, nullptr, x[2]);
    return true;
}

bool qz_BSS_P2B2_BBP::S_BSR_End(qz_EventLog* log, qz_swap_context* ctx, qof_cdi_GFP_RAII& P,
                                qof_cdi_GFP_RAII& Q, u64 a, u64 b) const {
    const series::end_room r(*this, a, b, ctx->threads);
    if (!r.fits(ctx->buffer_bytes, r.bytes_bbp(),
                "qz_BSS_P2B2_BBP::S_BSR_End(): Insufficient Allocated Spac"))
        return false;
    qm_status_scope scope(ctx->status);
    scope.append_text(":", 'G', 0);
    qob_cdi_EFPh x[3];
    series::until_checked(
        log,
        [&] {
            series::lay_out(x, ctx->buffer, r.m16, r.s, r.n);
            return B_BSR(ctx->tables, ctx->buffer, r.m16, x[0], x[1], x[2], a, b, r.n, 1,
                         ctx->threads, ctx->status);
        },
        [&] { qz_BSR_modular_check2(log, a, b, x[0], x[1]); });
    P = qof_cdi_GFP_RAII(ctx->device, nullptr, x[0]);
    Q = qof_cdi_GFP_RAII(ctx->device, nullptr, x[1]);
    return true;
}

bool qzf_E_Taylor1_BSR_S(const Series_E_Taylor& series, qz_EventLog* log, qz_swap_context* ctx,
                         qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, u64 a, u64 b) {
    const series::end_room r(series, a, b, ctx->threads);
    if (!r.fits(ctx->buffer_bytes, r.bytes_e(),
                "qzf_E_Taylor1_BSR_S(): Insufficient Allocated Space"))
        return false;
    qm_status_scope scope(ctx->status);
    scope.append_text(":", 'G', 0);
    qob_cdi_EFPh x[3]; // W', P', Q'
    series::until_checked(
        log,
        [&] {
            series::lay_out(x, ctx->buffer, r.m16, r.s, r.n);
            return series.B_BSR(ctx->tables, ctx->buffer, r.m16, x[1], x[2], x[0], a, b, r.n, 1,
                                ctx->threads, ctx->status);
        },
        [&] { qz_BSR_modular_check2(log, a, b, x[1], x[2]); });
    P = qof_cdi_GFP_RAII(ctx->device, nullptr, x[1]);
    Q = qof_cdi_GFP_RAII(ctx->device, nullptr, x[2]);
    return true;
}

bool Series_EulerGamma_BM_AB::S_BSR_End(qz_EventLog* log, qz_swap_context* ctx, qof_cdi_GFP_RAII& P,
                                        qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R,
                                        qof_cdi_GFP_RAII& T, u64 a, u64 b) const {
    const series::end_room r(*this, a, b, ctx->threads);
    // P and Q take half of what R and T do: 2 x n/2 + 5 x n words.
    if (!r.fits(ctx->buffer_bytes, r.bytes_bm_ab(),
                "Series_EulerGamma_BM_AB::S_BSR_End(): Insufficient Allocated Spac"))
        return false;
    qm_status_scope scope(ctx->status);
    scope.append_text(":", 'G', 0);
    qob_cdi_EFPh pq[2], rest[5]; // P', Q'; R', T', W1, W2, W3
    const u64 half = r.n / 2;
    series::until_checked(
        log,
        [&] {
            series::lay_out(pq, ctx->buffer, r.m, 8 * half, half);
            series::lay_out(rest, ctx->buffer, r.m + 16 * half, 8 * r.n, r.n);
            return B_BSR(ctx->tables, ctx->buffer, r.m, pq[0], pq[1], rest[0], rest[1], rest[2],
                         rest[3], rest[4], a, b, r.n, 1, ctx->threads, ctx->status);
        },
        [&] { qz_BSR_modular_check4(log, a, b, pq[0], pq[1], rest[0], rest[1]); });
    P = qof_cdi_GFP_RAII(ctx->device, nullptr, pq[0]);
    Q = qof_cdi_GFP_RAII(ctx->device, nullptr, pq[1]);
    R = qof_cdi_GFP_RAII(ctx->device, nullptr, rest[0]);
    T = qof_cdi_GFP_RAII(ctx->device, nullptr, rest[1]);
    return true;
}
