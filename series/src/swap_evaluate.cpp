// The value of a P, Q, R series in swap mode, as B_Evaluate computes it in
// RAM: the block sums P, Q of the whole plan, P's sign for an alternating
// series, P + Qn Q and Qd Q, then the quotient and the scale. A resumable
// function of two steps:
//
//   step 0   the block sums and the corrections ("qzr_QP.sf", "qzr_Qd.sf");
//   step 1   P and Q saved as "SeriesP" and "SeriesQ" (index 0), committed;
//            the division into "qzr_Series.sf" and the scale.
//
// A run resumed at step 1 only divides; at step 0 it plans again and lets
// the block loop resume from its own frame.
#include "arith_num/newton_swap.h"
#include "checkpoint/cpr_stack.h"
#include "series/block_plan.h"
#include "series/internal/swap.h"
#include "support/console.h"
#include "support/status.h"

qof_cdi_GFP_RAII qz_BSS_P2B3_Type0::S_Evaluate(num::job_base& job, u64 Qn, u64 Qd, i64 scale,
                                               qm_status* status) const {
    qz_swap_context* ctx = job.swap;
    const u64 p = job.p;
    checkpoint::frame_scope F(*job.checkpoints, L"qz_BSS_P2B3_Type0::S_Evaluate()", 0, 1);
    qof_cdi_GFP_RAII result, P, Q;
    if (F.step() == 0) {
        qm_print("Summing Series...  ");
        qz_EventLog::append(&job.log, "Summing Series");
        qm_status_scope scope(status);
        scope.restart_timer();
        const qz_BSS_block_plan plan = qz_BSS_make_block_plan(*this, p, 1.0);
        qm_print_u64_grouped(plan.terms, 0);
        qm_print(" terms\n");
        {
            qm_status_scope summing(status);
            summing.append_text("Summing: ", 'W', 0);
            S_PSR(job, plan, 0, P, Q, qz_global_status());
        }
        qz_EventLog::append(&job.log, "Finishing Series");
        if (alternating && P.L) P.negate();
        if (Qn == 1) {
            qm_status_scope s(status);
            s.append_text("Finalizing: P + Q: ", 'W', 1);
            P = qof_cdi_GFP::add(P, ctx, L"qzr_QP.sf", Q, p);
        } else if (Qn != 0) {
            qof_cdi_GFP_RAII t;
            {
                qm_status_scope s(status);
                s.append_text("Finalizing: Q * Qn: ", 'W', 1);
                t = Q.mul_word_copy(ctx, L"qzr_Qn.sf", Qn);
            }
            qm_status_scope s(status);
            s.append_text("Finalizing: P + Q: ", 'W', 1);
            P = qof_cdi_GFP::add(t, ctx, L"qzr_QP.sf", P, p);
        }
        {
            qm_status_scope s(status);
            s.append_text("Finalizing: Q * Qd: ", 'W', 1);
            Q = Q.mul_word_copy(ctx, L"qzr_Qd.sf", Qd);
        }
        if (status) scope.print_time('T');
    }
    F.begin_step(1);
    const qof_cdi_GFP_RAII* SP = F.keep(L"SeriesP", 0, P);
    const qof_cdi_GFP_RAII* SQ = F.keep(L"SeriesQ", 0, Q);
    F.commit();
    qm_print("Division...\n");
    qz_EventLog::append(&job.log, "Division");
    qm_status_scope scope(status);
    scope.restart_timer();
    scope.append_text("Iterating: ", 'W', 0);
    result = qzm_div_t9_S(ctx, L"qzr_Series.sf", *SP, *SQ, p);
    if (status) scope.print_time('T');
    result.mul_int(scale, ctx);
    return result;
}
