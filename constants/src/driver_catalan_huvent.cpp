// Catalan's constant by Huvent's series in memory: the block-wise sum of
// the BBP-type series, its finishing products and one division,
// G = (469137217 Q + 1334025 P) / (512265600 Q).
#include "arith_num/newton.h"
#include "constants/drivers.h"
#include "constants/internal/driver_steps.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"

using namespace constants;

void qzf_Catalan_Huvent_B(qz_job& job) {
    const qm_time_stamp start = qm_now();
    const u64 p = job.p;
    qm_status* status = qz_global_status();
    const Series_Catalan_Huvent series;

    qob_cdi_GFP P, Q;
    {
        driver_phase phase(job, "Summing Series...  ", nullptr, "Summing: ");
        const qz_BSS_block_plan plan = qz_BSS_make_block_plan(series, p, 1.0);
        qm_print_u64_grouped(plan.terms, 0);
        qm_print(" terms\n");
        u64 x, y, z;
        series.memory_for_blocks(plan, 0, job.threads, &x, &y, &z);
        qob_cdi_GFP U, V;
        allocate_number(job, P, y);
        allocate_number(job, Q, y);
        allocate_number(job, U, 2 * z);
        allocate_number(job, V, 2 * z);
        void* scratch = qm_heap_alloc_or_empty(job.heap, x, 16);
        if (series.B_PSR(&job.log, job.tables, scratch, plan, 0, P, Q, U, V, job.threads, status))
            qm_fatal("Computation Failed");

        V.set_mul_word(P, 1334025);
        U.set_mul_word(Q, 469137217);
        Q.mul_word(512265600);
        P.set_add(U, V, p);
        qm_free(scratch);
        release_number(U);
        release_number(V);
        phase.end();
    }

    qob_cdi_GFP result;
    qzr_divide_B(&result, job, P, Q, p, status);
    release_number(P);
    release_number(Q);
    finish_driver(job, "Catalan", start, result);
}
