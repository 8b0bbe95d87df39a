// The swap-mode block sums: the tail that fits in RAM first (S_PSR_Start),
// then the remaining blocks from right to left, each computed by S_BSR and
// joined to the running sum at its row's precision. The loop is a resumable
// function with two steps per block k:
//
//   step 1   "PSR:" k and the running sum of the blocks right of k saved
//            ("P1", "Q1"; A/B "Q1", "R1", "T1"; index k), committed; block k
//            computed by S_BSR into the working numbers (the running sum's,
//            whose content the frame holds now, and a local one);
//   step 2   "PSR:" k, the block saved ("P0", "Q0", "R0"; BBP "P0", "Q0"; A/B
//            "P0", "Q0", "R0", "T0") and the running sum recorded again,
//            committed; the join into the working numbers.
//
// A resumed run at step 1 recomputes block k (S_BSR re-enters its own saved
// frames); at step 2 it only joins. The event log gets one line per block.
#include "checkpoint/cpr_stack.h"
#include "series/block_plan.h"
#include "series/internal/swap.h"
#include "series/series_classes.h"
#include "support/status.h"

namespace {

// The row index of a step: written, or read back while replaying, where it
// must be a row of the loop (first .. rows - 1).
void record_row(checkpoint::frame_scope& F, u64& k, u64 first, u64 rows) {
    i64 v = static_cast<i64>(k);
    F.record(L"PSR:", &v, static_cast<i64>(first), static_cast<i64>(rows) - 1);
    k = static_cast<u64>(v);
}

// The loop over the rows first .. last with S running-sum numbers and B block
// numbers (working numbers; the block's include the running sum's). start()
// sums the tail and returns its first row; block(k) computes row k into the
// block numbers; join(saved block, saved sum, row) joins them into the sum.
template <int S, int B, class Start, class Block, class Join>
void block_loop(num::job_base& job, const qz_BSS_block_plan& plan, u64 first, const wchar_t* title,
                const char* label, qm_status* status, u32 last_refresh, qof_cdi_GFP_RAII* (&sum)[S],
                const wchar_t* const (&sum_keys)[S], qof_cdi_GFP_RAII* (&block)[B],
                const wchar_t* const (&block_keys)[B], Start&& start, Block&& compute,
                Join&& join) {
    checkpoint::frame_scope F(*job.checkpoints, title, 0, 2);
    const u64 N = plan.terms;
    u64 k = plan.rows.size();
    u64 step = F.step();
    if (step == 0) k = start();
    qof_cdi_GFP_RAII* saved_sum[S] = {};
    qof_cdi_GFP_RAII* saved_block[B] = {};
    for (;;) {
        if (step == 0) {
            if (k <= first) break;
            --k;
            step = 1;
        }
        if (step == 1) {
            F.begin_step(1);
            record_row(F, k, first, plan.rows.size());
            for (int i = 0; i < S; ++i)
                saved_sum[i] = F.keep(sum_keys[i], k, *sum[i]);
            F.commit();
            qm_status_scope scope(status);
            series::show_block(&job.log, label, scope, k, N, plan.rows[k].b);
            compute(k);
        }
        F.begin_step(2);
        record_row(F, k, first, plan.rows.size());
        for (int i = 0; i < B; ++i)
            saved_block[i] = F.keep(block_keys[i], k, *block[i]);
        for (int i = 0; i < S; ++i)
            saved_sum[i] = F.keep_again(saved_sum[i]);
        F.commit();
        {
            const u64 b = plan.rows[k].b;
            qm_status_scope scope(status);
            scope.append_percent(N - b, static_cast<i64>(N), 'G', 0);
            scope.append_text("  ", 'P', 0);
            scope.append_count(static_cast<i64>(k), 'P', 0);
            scope.append_text(" ", 'P', last_refresh);
            join(saved_block, saved_sum, plan.rows[k]);
        }
        step = 0;
    }
}

constexpr const wchar_t* kSum2[] = {L"P1", L"Q1"};
constexpr const wchar_t* kBlock2[] = {L"P0", L"Q0"};
constexpr const wchar_t* kBlock3[] = {L"P0", L"Q0", L"R0"};
constexpr const wchar_t* kSumAB[] = {L"Q1", L"R1", L"T1"};
constexpr const wchar_t* kBlockAB[] = {L"P0", L"Q0", L"R0", L"T0"};

} // namespace

void qz_BSS_P2B3_Type0::S_PSR(num::job_base& job, const qz_BSS_block_plan& plan, u64 first,
                              qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, qm_status* status) const {
    qof_cdi_GFP_RAII R;
    qof_cdi_GFP_RAII* sum[] = {&P, &Q};
    qof_cdi_GFP_RAII* block[] = {&P, &Q, &R};
    block_loop(
        job, plan, first, L"qz_BSS_P2B3_Type0::S_PSR()", "Series: ", status, 0, sum, kSum2, block,
        kBlock3, [&] { return S_PSR_Start(&job.log, job.swap, plan, first, P, Q); },
        [&](u64 k) { S_BSR(job, P, Q, R, 0, plan.rows[k].a, plan.rows[k].b, status); },
        [&](qof_cdi_GFP_RAII*(&x)[3], qof_cdi_GFP_RAII*(&y)[2], const qz_BSS_block& row) {
            S_PSR_merge(job.swap, P, Q, *x[0], *x[1], *x[2], *y[0], *y[1],
                        series::merge_sign(*this, row.a, row.b), row.precision);
        });
}

void qz_BSS_P2B2_BBP::S_PSR(num::job_base& job, const qz_BSS_block_plan& plan, u64 first,
                            qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q) const {
    qof_cdi_GFP_RAII* sum[] = {&P, &Q};
    qof_cdi_GFP_RAII* block[] = {&P, &Q};
    block_loop(
        job, plan, first, L"qz_BSS_P2B2_BBP::S_PSR()", "Series: ", job.swap->status, 0, sum, kSum2,
        block, kBlock2, [&] { return S_PSR_Start(&job.log, job.swap, plan, first, P, Q); },
        [&](u64 k) { S_BSR(job, P, Q, 0, plan.rows[k].a, plan.rows[k].b); },
        [&](qof_cdi_GFP_RAII*(&x)[2], qof_cdi_GFP_RAII*(&y)[2], const qz_BSS_block& row) {
            S_PSR_merge(job.swap, P, Q, *x[0], *x[1], *y[0], *y[1],
                        series::merge_sign(*this, row.a, row.b), row.precision);
        });
}

void Series_EulerGamma_BM_AB::S_PSR(num::job_base& job, const qz_BSS_block_plan& plan, u64 first,
                                    qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R, qof_cdi_GFP_RAII& T,
                                    qm_status* status) const {
    qof_cdi_GFP_RAII P;
    qof_cdi_GFP_RAII* sum[] = {&Q, &R, &T};
    qof_cdi_GFP_RAII* block[] = {&P, &Q, &R, &T};
    block_loop(
        job, plan, first, L"Series_EulerGamma_BM_AB::S_PSR()", "Series A and B: ", status, 2, sum,
        kSumAB, block, kBlockAB,
        [&] { return S_PSR_Start(&job.log, job.swap, plan, first, Q, R, T); },
        [&](u64 k) { S_BSR(job, P, Q, R, T, 0, plan.rows[k].a, plan.rows[k].b, status); },
        [&](qof_cdi_GFP_RAII*(&x)[4], qof_cdi_GFP_RAII*(&y)[3], const qz_BSS_block& row) {
            S_PSR_merge(job.swap, Q, R, T, *x[0], *x[1], *x[2], *x[3], *y[0], *y[1], *y[2],
                        row.precision);
        });
}
