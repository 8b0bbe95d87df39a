// The Euler-Mascheroni constant in memory by the Brent-McMillan method with
// n = 2^k: the A/B series summed block-wise into Q, R, T; the quotient
// T / (Q (R + Q^2)) = gamma + ln n (up to the part series C corrects, which
// the refined driver subtracts); then k ln 2 taken off as three ArcCoth
// terms: ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749).
#include "arith_mul/mul_sizing.h"
#include "arith_num/newton.h"
#include "constants/drivers.h"
#include "constants/internal/driver_steps.h"
#include "series/block_plan.h"
#include "series/evaluate.h"
#include "series/series_classes.h"
#include "support/console.h"
#include "support/contract.h"
#include "support/fatal.h"
#include "support/heap.h"

using namespace constants;

namespace {

// The sums of the A/B series and the numbers that finish them.
struct sums {
    qob_cdi_GFP Q, R, T;
    qob_cdi_GFP U1, U2, U3; // work space of the block sum
    qob_cdi_GFP W1, W2;     // S = Q^2 and R + S
};

// Sums the A/B series and leaves D = Q (R + Q^2) in Q, S in W1 and R + S in
// W2. The plain driver's W1 and W2 are U1 and U2; the refined one gives U1
// to U3 back first and takes W1 and W2 of their own (series C keeps them).
void sum_and_finish(qz_job& job, i32 k, bool refined, sums& s) {
    const u64 p = job.p;
    qm_status* status = qz_global_status();
    driver_phase phase(job, "Summing Series A and B...  ", nullptr, "Summing: ");
    const Series_EulerGamma_BM_AB series(k);
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(series, p, 1.0);
    qm_print_u64_grouped(plan.terms, 0);
    qm_print(" terms\n");
    u64 x, y, z;
    series.memory_for_blocks(plan, 0, job.threads, &x, &y, &z);
    allocate_number(job, s.Q, y);
    allocate_number(job, s.R, y);
    allocate_number(job, s.T, y);
    allocate_number(job, s.U1, 2 * z);
    allocate_number(job, s.U2, 2 * z);
    allocate_number(job, s.U3, 2 * z);
    void* scratch = qm_heap_alloc_or_empty(job.heap, x, 16);
    if (series.B_PSR(&job.log, job.tables, scratch, plan, 0, s.Q, s.R, s.T, s.U1, s.U2, s.U3,
                     job.threads, status))
        qm_fatal("Computation Failed");

    qob_cdi_GFP* W1 = &s.U1;
    qob_cdi_GFP* W2 = &s.U2;
    if (refined) {
        release_number(s.U1);
        release_number(s.U2);
        release_number(s.U3);
        allocate_number(job, s.W1, y);
        allocate_number(job, s.W2, y);
        W1 = &s.W1;
        W2 = &s.W2;
    }

    // Q's transform serves twice: copied for the square, kept for the
    // product with R + S. The workspace holds whole products of p + 2 words;
    // the block sum's scratch covers it.
    QM_ASSERT(x >= qm_mul_memory_c64(p + 3, job.threads));
    qop_cdi_GFP_transform workspace(job.tables, scratch, 2 * p, job.threads);
    qob_cdi_GFP::Transform TQ(s.Q, job.tables, workspace.scratch, &workspace.multiplier,
                              workspace.A, p);
    qob_cdi_GFP::Transform TS;
    TS.copy(TQ, workspace.B);
    if (W1->set_inverse_fsqr_top(job.tables, workspace.scratch, TS, p))
        qm_fatal("Computation Failed");
    W2->set_add(s.R, *W1, p);
    qob_cdi_GFP::Transform TW(*W2, job.tables, workspace.scratch, &workspace.multiplier,
                              workspace.B, p);
    if (s.Q.set_inverse_fmul_top(job.tables, workspace.scratch, TQ, TW, p))
        qm_fatal("Computation Failed");
    qm_free(scratch);
    if (!refined) {
        release_number(s.U1);
        release_number(s.U2);
        release_number(s.U3);
    }
    phase.end();
}

// sum -= k ln 2 = sum + (-18k) ArcCoth(26) + 2k ArcCoth(4801) + (-8k) ArcCoth(8749).
void subtract_log_terms(qz_job& job, i32 k, qob_cdi_GFP& sum) {
    const i64 K = k;
    qzf_ArcCoth_term_B(job, &sum, 26, -18 * K, qz_global_status());
    qzf_ArcCoth_term_B(job, &sum, 4801, 2 * K, qz_global_status());
    qzf_ArcCoth_term_B(job, &sum, 8749, -8 * K, qz_global_status());
}

} // namespace

void qzf_EulerGamma_BM_B(qz_job& job, i32 k) {
    const qm_time_stamp start = qm_now();
    sums s;
    sum_and_finish(job, k, false, s);
    // gamma + ln n = T / D, into R's number.
    qzr_divide_to_B(job, &s.R, s.T, s.Q, job.p, qz_global_status());
    release_number(s.T);
    release_number(s.Q);
    subtract_log_terms(job, k, s.R);
    finish_driver(job, job.name.c_str(), start, s.R);
}

void qzf_EulerGamma_BMR_B(qz_job& job, i32 k) {
    const qm_time_stamp start = qm_now();
    sums s;
    sum_and_finish(job, k, true, s);
    qzr_divide_to_B(job, &s.R, s.T, s.Q, job.p, qz_global_status());
    // Q's number (D, no longer needed) receives the quotient less series C's
    // correction; R, T, S and R + S are given back by it.
    qzf_EulerGamma_BMR_series_C_B(job, k, &s.Q, &s.R, &s.T, &s.W1, &s.W2, qz_global_status());
    subtract_log_terms(job, k, s.Q);
    finish_driver(job, job.name.c_str(), start, s.Q);
}
