// Sqrt(n) and the Golden Ratio in swap mode: 1/sqrt(n) by the swap-mode
// Newton method, times n (the Golden Ratio: sqrt(5), halved, plus one half),
// checkpointed once before the digits.
#include "arith_num/num_GFP_swap.h"
#include "constants/drivers.h"
#include "arith_num/newton_swap.h"
#include "constants/internal/swap_steps.h"

using namespace constants;

namespace {

// sqrt(n) = n / sqrt(n), at the job's precision, in the phase "InvSqrt".
qof_cdi_GFP_RAII square_root(qz_job& job, driver_phase& phase, u64 n) {
    qz_swap_context* ctx = job.swap;
    qof_cdi_GFP_RAII x = qzm_invsqrt_udw_S(ctx, L"qzr_invsqrt.sf", n, job.p);
    phase.pop();
    qz_EventLog::append(&job.log, "Multiplying");
    step_segment segment(job, "Multiplying: ");
    x.mul_word(ctx, n);
    return x;
}

// The frame of Sqrt and of the Golden Ratio: step 0 computes x, the
// boundary into step 1 keeps it as "Sqrt", then the digits.
template <class Compute> void sqrt_driver(qz_job& job, const wchar_t* title, Compute&& compute) {
    checkpoint::frame_scope frame(*job.checkpoints, title, 0, 1);
    qof_cdi_GFP_RAII x;
    if (frame.step() == 0) x = compute();
    if (frame.step() <= 1) {
        frame.begin_step(1);
        qof_cdi_GFP_RAII* kept = frame.keep(L"Sqrt", 0, x);
        frame.commit();
        write_digits_S(job, *kept);
    }
}

} // namespace

void qzf_Sqrt_S(qz_job& job) {
    const qm_time_stamp start = qm_now();
    sqrt_driver(job, L"qzf_Sqrt_S()", [&] {
        driver_phase phase(job, "InvSqrt...\n", "InvSqrt", "Iterating: ");
        qof_cdi_GFP_RAII x = square_root(job, phase, job.param);
        phase.end();
        stop_with_elapsed(job, "Square Root", start);
        return x;
    });
}

void qzf_GoldenRatio_S(qz_job& job) {
    const qm_time_stamp start = qm_now();
    sqrt_driver(job, L"qzf_GoldenRatio_S()", [&] {
        driver_phase phase(job, "InvSqrt...\n", "InvSqrt", "Iterating: ");
        qof_cdi_GFP_RAII x = square_root(job, phase, 5);
        qz_EventLog::append(&job.log, "Shifting");
        {
            step_segment segment(job, "Shifting: ");
            if (x.L != 0) x.mul_pow2(job.swap, -1);
            // sqrt(5) / 2 = 1.118...: its first fraction word is below 2^63,
            // so the half carries into nothing.
            add_half_S(x);
        }
        phase.end();
        stop_with_elapsed(job, "Golden Ratio", start);
        return x;
    });
}
