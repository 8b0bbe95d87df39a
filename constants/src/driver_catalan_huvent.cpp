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
        qob_cdi_GFP U, V;
        void* scratch = sum_blocks(job, series, P, Q, U, V);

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
