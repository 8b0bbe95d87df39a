// Catalan's constant by Huvent's series in swap mode: the block-wise sum of
// the BBP-type series and its finishing products, then one division,
// G = (469137217 Q + 1334025 P) / (512265600 Q).
#include "arith_num/num_GFP_swap.h"
#include "constants/drivers.h"
#include "arith_num/newton_swap.h"
#include "constants/internal/swap_steps.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/console.h"

using namespace constants;

void qzf_Catalan_Huvent_S(qz_job& job) {
    const qm_time_stamp start = qm_now();
    // The frame spans steps 0 to 2. Each block below runs only when frame.step() is at or below
    // its index, so a resumed run skips the steps the checkpoint already holds.
    checkpoint::frame_scope frame(*job.checkpoints, L"qzf_Catalan_Huvent_S()", 0, 2);
    qz_swap_context* ctx = job.swap;
    const u64 p = job.p;
    qof_cdi_GFP_RAII SP, QD, S;
    if (frame.step() == 0) {
        driver_phase phase(job, "Summing Series...  ", "Summing Series", "Summing: ");
        const Series_Catalan_Huvent series;
        // The block plan covers enough terms for p words, and its term count is printed.
        const qz_BSS_block_plan plan = qz_BSS_make_block_plan(series, p, 1.0);
        qm_print_u64_grouped(plan.terms, 0);
        qm_print(" terms\n");
        qof_cdi_GFP_RAII P, Q;
        series.S_PSR(job, plan, 0, P, Q);
        // The summing status line is popped before the finishing products are logged.
        phase.pop();
        qz_EventLog::append(&job.log, "Finishing Series");
        qof_cdi_GFP_RAII PN, QN;
        {
            step_segment segment(job, "Finalizing: Q * Pn: ");
            // The three word products each write a new swap file and leave P and Q unchanged. QD
            // keeps Q times 512265600 as the divisor.
            PN = P.mul_word_copy(ctx, L"qzr_Pn.sf", 1334025);
        }
        {
            step_segment segment(job, "Finalizing: Q * Qn: ");
            QN = Q.mul_word_copy(ctx, L"qzr_Qn.sf", 469137217);
        }
        {
            step_segment segment(job, "Finalizing: Q * Qd: ");
            QD = Q.mul_word_copy(ctx, L"qzr_Qd.sf", 512265600);
        }
        {
            step_segment segment(job, "Finalizing: Q + P: ");
            // The numerator SP is QN + PN at p words.
            SP = qof_cdi_GFP::add(QN, ctx, L"qzr_QP.sf", PN, p);
        }
        // PN and QN are no longer needed once summed. Only SP and QD carry into step 1.
        PN.release();
        QN.release();
        phase.end();
    }
    if (frame.step() <= 1) {
        frame.begin_step(1);
        // After a resume, SP and QD are empty. Only the pointers that keep returns hold the
        // operands, so the division must read through them.
        qof_cdi_GFP_RAII* kept_P = frame.keep(L"SeriesP", 0, SP);
        qof_cdi_GFP_RAII* kept_Q = frame.keep(L"SeriesQ", 0, QD);
        frame.commit();
        driver_phase phase(job, "Division...\n", "Division", "Iterating: ");
        // The quotient SP / QD is taken to p words.
        S = qzm_div_t9_S(ctx, L"qzr_Series.sf", *kept_P, *kept_Q, p);
        phase.end();
        // The stopwatch stops before the digits are written, so output is not timed.
        stop_with_elapsed(job, "Catalan", start);
    }
    if (frame.step() <= 2) {
        frame.begin_step(2);
        // The quotient is checkpointed as "Series" before writing, so a failed write resumes here.
        qof_cdi_GFP_RAII* kept = frame.keep(L"Series", 0, S);
        frame.commit();
        write_digits_S(job, *kept);
    }
}
