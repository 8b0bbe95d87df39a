// Pi in memory from a P, Q, R series and three word constants:
// Pi = k2 Q / ((k1 Q -/+ P) sqrt(k3)). The block-wise sum gives P and Q,
// one division gives Q / (k1 Q -/+ P) (k2 folded into Q), the inverse
// square root of k3 and one product from two transforms give Pi.
#include "arith_mul/mul_sizing.h"
#include "arith_num/newton.h"
#include "constants/drivers.h"
#include "constants/internal/driver_steps.h"
#include "series/block_plan.h"
#include "series/bss.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"

using namespace constants;

void qzf_Pi_B(const qz_BSS_P2B3_Type0& series, qz_job& job, u8 subtract, u64 k1, u64 k2, u64 k3) {
    const qm_time_stamp start = qm_now();
    const u64 p = job.p;
    qm_status* status = qz_global_status();

    qob_cdi_GFP P, Q;
    {
        driver_phase phase(job, "Summing Series...  ", nullptr, "Summing: ");
        qob_cdi_GFP R, T;
        void* scratch = sum_blocks(job, series, P, Q, R, T);

        qz_EventLog::append(&job.log, "Finishing Series");
        R.set_mul_word(Q, k1);
        Q.mul_word(k2);
        if (subtract)
            T.set_sub(R, P, p);
        else
            T.set_add(R, P, p);
        P.set_truncated(T, p);
        qm_free(scratch);
        release_number(R);
        release_number(T);
        phase.end();
    }

    qob_cdi_GFP quotient;
    qzr_divide_B(&quotient, job, Q, P, p, status);
    release_number(Q);
    release_number(P);
    settle_number(quotient);

    qob_cdi_GFP root;
    {
        driver_phase phase(job, "InvSqrt...\n", "InvSqrt", "Iterating: ");
        inverse_sqrt_phase(job, phase, root, k3, p + 3);
        phase.end();
    }

    {
        driver_phase phase(job, "Final Multiply...\n", "Final Multiply", "Mutiplying: ");
        // A workspace for the whole product of w words, so that its top
        // words come back without a wrap-around.
        const u64 w = root.L + quotient.L;
        void* buffer =
            qm_heap_alloc_or_empty(job.heap, qm_mul_memory_checked_c64(w / 2 + 1, job.threads), 16);
        qop_cdi_GFP_transform workspace(job.tables, buffer, w - 6, job.threads);
        qob_cdi_GFP::Transform TA(root, job.tables, workspace.scratch, &workspace.multiplier,
                                  workspace.A, p);
        qob_cdi_GFP::Transform TB(quotient, job.tables, workspace.scratch, &workspace.multiplier,
                                  workspace.B, p);
        if (quotient.set_inverse_fmul_top(job.tables, workspace.scratch, TA, TB, p))
            qm_fatal("Computation Failed");
        qm_free(buffer);
        release_number(root);
        phase.end();
    }
    finish_driver(job, job.name.c_str(), start, quotient);
}
