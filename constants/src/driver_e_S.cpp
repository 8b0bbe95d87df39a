// e in swap mode: the Taylor series of exp(1) or exp(-1) split into P and Q
// by the checkpointed swap-mode binary splitting, then one division: 2 + P/Q
// for exp(1), Q/P for exp(-1).
#include "arith_num/num_GFP_swap.h"
#include "constants/drivers.h"
#include "arith_num/newton_swap.h"
#include "constants/internal/swap_steps.h"
#include "series/series_classes.h"
#include "support/console.h"

using namespace constants;

void qzf_E_Taylor_S(qz_job& job, u8 alternating) {
    const qm_time_stamp start = qm_now();
    // The frame spans steps 0 to 2. A resumed run skips every step whose index is below
    // frame.step().
    checkpoint::frame_scope frame(*job.checkpoints, L"qzf_E_Taylor_S()", 0, 2);
    qz_swap_context* ctx = job.swap;
    qof_cdi_GFP_RAII P, Q, E;
    if (frame.step() == 0) {
        driver_phase phase(job, "Summing Series...  ", "Summing Series", "Summing: ");
        const Series_E_Taylor series(alternating);
        const u64 N = series.terms_for_words(job.p);
        qm_print_u64_grouped(N, 0);
        qm_print(" terms\n");
        // Swap-mode binary splitting over terms 1 to N fills P and Q.
        series.S_BSR(job, P, Q, 0, 1, N);
        phase.end();
    }
    if (frame.step() <= 1) {
        frame.begin_step(1);
        // After a resume, P and Q are empty. The kept pointers carry the checkpointed values.
        qof_cdi_GFP_RAII* kept_P = frame.keep(L"P", 0, P);
        qof_cdi_GFP_RAII* kept_Q = frame.keep(L"Q", 0, Q);
        frame.commit();
        driver_phase phase(job, "Division...\n", "Division", "Iterating: ");
        // For exp(-1), P/Q is 1/e, so the division is inverted to Q/P.
        if (alternating) {
            E = qzm_div_t9_S(ctx, L"qzr_e.sf", *kept_Q, *kept_P, job.p);
        } else {
            E = qzm_div_t9_S(ctx, L"qzr_e.sf", *kept_P, *kept_Q, job.p);
            // P/Q holds only the series tail here. Placing the integer word 2 gives e = 2 + P/Q.
            put_integer_word_S(E, 2);
        }
        phase.end();
        stop_with_elapsed(job, "e", start);
    }
    if (frame.step() <= 2) {
        frame.begin_step(2);
        // The result is kept as "T" before the digits are written, so output can resume from it.
        qof_cdi_GFP_RAII* kept = frame.keep(L"T", 0, E);
        frame.commit();
        write_digits_S(job, *kept);
    }
}
