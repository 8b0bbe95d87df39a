// e in memory: the Taylor series of exp(1) or exp(-1) split in one piece
// into exact P and Q, checked by their hashes, then one division: 2 + P/Q
// for exp(1), Q/P for exp(-1) (whose P/Q is 1/e).
#include "arith_num/newton.h"
#include "constants/drivers.h"
#include "constants/internal/driver_steps.h"
#include "series/modular_check.h"
#include "series/series_classes.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"

using namespace constants;

void qzf_E_Taylor_B(qz_job& job, u8 alternating) {
    const qm_time_stamp start = qm_now();
    const Series_E_Taylor series(alternating);
    driver_phase phase(job, "Summing Series...  ", "Summing Series", "Summing: ");
    const u64 N = series.terms_for_words(job.p);
    qm_print_u64_grouped(N, 0);
    qm_print(" terms\n");

    u64 W, B;
    series.memory_of_range(job.p, 1, job.threads, &W, &B);
    qob_cdi_EFPh P, Q, T;
    allocate_number(job, P, W);
    allocate_number(job, Q, W);
    allocate_number(job, T, W);
    void* scratch = qm_heap_alloc_or_empty(job.heap, B, 16);
    if (series.B_BSR(job.tables, scratch, B, P, Q, T, 1, N, W, 1, job.threads, phase.status()))
        qm_fatal("Computation Failed");
    qz_BSR_modular_check2(&job.log, 1, N, P, Q);
    qob_cdi_GFP p_sum, q_sum;
    p_sum.set_EFPh(P);
    q_sum.set_EFPh(Q);
    qm_free(scratch);
    release_number(T);
    phase.end();

    qob_cdi_GFP result;
    if (alternating) {
        qzr_divide_B(&result, job, q_sum, p_sum, job.p, phase.status());
    } else {
        qzr_divide_B(&result, job, p_sum, q_sum, job.p, phase.status());
        put_integer_word(result, 2);
    }
    release_number(P);
    release_number(Q);
    finish_driver(job, "e", start, result);
}
