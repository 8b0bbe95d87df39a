// Pi in swap mode from a P, Q, R series and three word constants:
// Pi = B Q / (A Q -/+ P) / sqrt(K). Each phase ends at a checkpoint: the
// block-wise sum with its finishing products, the division, the inverse
// square root, and the final product, which is kept whole and verified by
// hash before any digit is written.
#include "arith/hash.h"
#include "arith/swap_word_kernels.h"
#include "arith_num/num_GFP_swap.h"
#include "constants/drivers.h"
#include "arith_num/newton_swap.h"
#include "constants/internal/swap_steps.h"
#include "series/block_plan.h"
#include "series/bss.h"
#include "support/console.h"
#include "support/fatal.h"

using namespace constants;

namespace {

// The words of x modulo 2^61 - 1, streamed through the work buffer.
u64 hash_words(qz_job& job, const qof_cdi_GFP& x, const char* label) {
    qm_status_scope scope(job.swap->status);
    scope.append_text(label, 'W', 1);
    if (x.L == 0) return 0;
    return qmd_sf_hash_u64(x.data_file, x.data_offset, x.L, 0, job.swap->buffer,
                           job.swap->buffer_bytes / 8, job.swap->status);
}

} // namespace

void qzf_Pi_S(const qz_BSS_P2B3_Type0& series, qz_job& job, bool subtract, u64 A, u64 B, u64 K) {
    const qm_time_stamp start = qm_now();
    checkpoint::frame_scope frame(*job.checkpoints, L"qzf_Pi_S()", 0, 4);
    qz_swap_context* ctx = job.swap;
    const u64 p = job.p;
    qof_cdi_GFP_RAII SP, QB, S, I, Pi;
    qof_cdi_GFP_RAII* series_q = nullptr;
    if (frame.step() == 0) {
        driver_phase phase(job, "Summing Series...  ", "Summing Series", "Summing: ");
        const qz_BSS_block_plan plan = qz_BSS_make_block_plan(series, p, 1.0);
        qm_print_u64_grouped(plan.terms, 0);
        qm_print(" terms\n");
        qof_cdi_GFP_RAII P, Q;
        series.S_PSR(job, plan, 0, P, Q, ctx->status);
        phase.pop();
        qz_EventLog::append(&job.log, "Finishing Series");
        qof_cdi_GFP_RAII QA;
        {
            step_segment segment(job, "Finalizing: Q * Qn: ");
            QA = Q.mul_word_copy(ctx, L"qzr_Qn.sf", A);
        }
        {
            step_segment segment(job, "Finalizing: Q * Qd: ");
            QB = Q.mul_word_copy(ctx, L"qzr_Qd.sf", B);
        }
        {
            step_segment segment(job, subtract ? "Finalizing: Q - P: " : "Finalizing: Q + P: ");
            SP = subtract ? qof_cdi_GFP::sub(QA, ctx, L"qzr_QP.sf", P, p)
                          : qof_cdi_GFP::add(QA, ctx, L"qzr_QP.sf", P, p);
        }
        // Its disk space is the division's.
        QA.release();
        phase.end();
    }
    if (frame.step() <= 1) {
        frame.begin_step(1);
        qof_cdi_GFP_RAII* kept_P = frame.keep(L"SeriesP", 0, SP);
        series_q = frame.keep(L"SeriesQ", 0, QB);
        frame.commit();
        driver_phase phase(job, "Division...\n", "Division", "Iterating: ");
        S = qzm_div_t9_S(ctx, L"qzr_Series.sf", *series_q, *kept_P, p);
        phase.end();
    }
    qof_cdi_GFP_RAII* kept_S = nullptr;
    if (frame.step() <= 2) {
        frame.begin_step(2);
        kept_S = frame.keep(L"Series", 0, S);
        frame.commit();
        driver_phase phase(job, "InvSqrt...\n", "InvSqrt", "Iterating: ");
        I = qzm_invsqrt_udw_S(ctx, L"qzr_invsqrt.sf", K, p);
        phase.end();
    }
    if (frame.step() <= 3) {
        frame.begin_step(3);
        kept_S = frame.keep_again(kept_S);
        qof_cdi_GFP_RAII* kept_I = frame.keep(L"InvSqrt", 0, I);
        frame.commit();
        {
            driver_phase phase(job, "Final Multiply...\n", "Final Multiply", "Mutiplying: ");
            // Whole, untruncated: every word of the product is checked below.
            Pi = qof_cdi_GFP::mul(*kept_S, ctx, L"qzr_Pi.sf", *kept_I, 0);
            phase.end();
        }
        stop_with_elapsed(job, job.name.c_str(), start);

        driver_phase phase(job, "Verifying Final Multiply...\n", "Verify Final Multiply", nullptr);
        const u64 hA = hash_words(job, *kept_S, "Hashing A: ");
        const u64 hB = hash_words(job, *kept_I, "Hashing B: ");
        const u64 hC = hash_words(job, Pi, "Hashing C: ");
        if (hC != qm_m61_mul(hA, hB)) qm_fatal("Checksum Mismatch. Multiplication Failed.");
        phase.end();
        qm_print("\n");
    }
    if (frame.step() <= 4) {
        frame.begin_step(4);
        qof_cdi_GFP_RAII* kept = frame.keep(L"Pi", 0, Pi);
        frame.commit();
        if (job.stopwatch.running) job.stopwatch.stop();
        write_digits_S(job, *kept);
    }
}
