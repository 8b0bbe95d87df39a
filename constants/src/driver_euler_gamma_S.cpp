// The Euler-Mascheroni constant in swap mode by the Brent-McMillan method
// with n = 2^k: the A/B series summed block-wise into Q, R, T and finished
// to T and D = Q (R + S), S = Q^2; the quotient T / D; for the refined
// method the correction of series C; then k ln 2 taken off as three ArcCoth
// terms (ln 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749)). Every
// phase ends at a checkpoint.
#include <algorithm>

#include "arith_num/num_GFP_swap.h"
#include "constants/drivers.h"
#include "arith_num/newton_swap.h"
#include "constants/internal/swap_steps.h"
#include "series/block_plan.h"
#include "series/bss.h"
#include "series/series_classes.h"
#include "support/console.h"

using namespace constants;

namespace {

// Both drivers open a frame of this title; the algorithm stored with the
// checkpoint's settings tells which of them resumes it.
constexpr wchar_t k_title[] = L"qzf_EulerGamma_BM_S()";

// The sums of the A/B series finished: T, D = Q (R + S), and S and R + S,
// which the refined method's series C takes.
struct finished_sums {
    qof_cdi_GFP_RAII T, D, S, RpS;
};

// Step 0 of both drivers. Q's forward transform serves twice, for the square
// and for the product with R + S; both keep their whole result.
finished_sums sum_and_finish(qz_job& job, i32 k) {
    qz_swap_context* ctx = job.swap;
    const u64 p = job.p;
    finished_sums f;
    driver_phase phase(job, "Summing Series A and B...  ", "Summing Series A and B", "Summing: ");
    const Series_EulerGamma_BM_AB series(static_cast<u32>(k));
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(series, p, 1.0);
    qm_print_u64_grouped(plan.terms, 0);
    qm_print(" terms\n");
    qof_cdi_GFP_RAII Q, R;
    series.S_PSR(job, plan, 0, Q, R, f.T, ctx->status);
    phase.pop();
    qz_EventLog::append(&job.log, "Finishing Series");
    qof_cdi_GFP_forward F(ctx, 2 * p);
    qof_cdi_GFP::Transform TQ(Q, F, L"qzr_TQ.sf", p);
    {
        step_segment segment(job, "Finalizing: Q^2: ");
        f.S = qof_cdi_GFP::Transform::inverse_fsqr_all(TQ, L"qzr_S.sf", true);
    }
    {
        step_segment segment(job, "Finalizing: R + S: ");
        f.RpS = qof_cdi_GFP::add(R, ctx, L"qzr_RpS.sf", f.S, p);
    }
    {
        step_segment segment(job, "Finalizing: Q * (R + S): ");
        qof_cdi_GFP::Transform TRpS(f.RpS, F, L"qzr_TRpS.sf", p);
        f.D = qof_cdi_GFP::Transform::inverse_fmul_all(TQ, TRpS, L"qzr_Q.sf");
    }
    phase.end();
    return f;
}

// The boundary into step `step` that keeps the number as `key`, then its
// ArcCoth term: the sum kept plus coef ArcCoth(x).
qof_cdi_GFP_RAII log_term(qz_job& job, checkpoint::frame_scope& frame, u64 step, const wchar_t* key,
                          qof_cdi_GFP_RAII& V, u64 x, i64 coef) {
    frame.begin_step(step);
    qof_cdi_GFP_RAII* sum = frame.keep(key, 0, V);
    frame.commit();
    return qzf_ArcCoth_term_S(job, *sum, x, coef);
}

// The last ArcCoth term's step and the final boundary: the stopwatch stops
// after the term, the digits follow the last commit.
void last_steps(qz_job& job, checkpoint::frame_scope& frame, u64 term_step, qof_cdi_GFP_RAII& V,
                i32 k, const qm_time_stamp& start) {
    if (frame.step() <= term_step) {
        V = log_term(job, frame, term_step, term_step == 4 ? L"T2" : L"T3", V, 8749,
                     -8 * static_cast<i64>(k));
        stop_with_elapsed(job, job.name.c_str(), start);
    }
    frame.begin_step(term_step + 1);
    qof_cdi_GFP_RAII* kept = frame.keep(L"EulerGamma", 0, V);
    frame.commit();
    write_digits_S(job, *kept);
}

} // namespace

qof_cdi_GFP_RAII qzf_EulerGamma_BMR_series_C(qz_job& job, i32 k, const qof_cdi_GFP& T0,
                                             const qof_cdi_GFP& S, const qof_cdi_GFP& RpS, u64 nC) {
    checkpoint::frame_scope frame(*job.checkpoints, L"qzf_EulerGamma_BMR_series_C()", 0, 1);
    qz_swap_context* ctx = job.swap;
    qof_cdi_GFP_RAII P, Q, result;
    if (frame.step() == 0) {
        driver_phase phase(job, "\nSumming Series C...  ", nullptr, "Summing: ");
        const Series_EulerGamma_BM_C series(k);
        const qz_BSS_block_plan plan =
            qz_BSS_make_block_plan_ASR(series, nC, ctx->buffer_bytes, ctx->threads, 1.0);
        qm_print_u64_grouped(plan.terms, 0);
        qm_print(" terms\n");
        series.S_PSR(job, plan, 0, P, Q, ctx->status);
        phase.pop();
        // The correction runs at nC words: S and R + S enter with their top
        // nC + 2 words.
        qof_cdi_GFP s = S, r = RpS;
        s.truncate(nC);
        r.truncate(nC);
        qof_cdi_GFP_RAII S2, R2;
        {
            step_segment segment(job, "Finalizing: S^2: ");
            S2 = qof_cdi_GFP::sqr(s, ctx, nullptr, nC);
        }
        {
            step_segment segment(job, "Finalizing: R^2: ");
            R2 = qof_cdi_GFP::sqr(r, ctx, nullptr, nC);
        }
        {
            step_segment segment(job, "Finalizing: P + Q: ");
            P = qof_cdi_GFP::add(P, ctx, nullptr, Q, nC);
        }
        {
            step_segment segment(job, "Finalizing: P * S: ");
            P = qof_cdi_GFP::mul(P, ctx, nullptr, S2, nC);
            S2.release();
        }
        {
            step_segment segment(job, "Finalizing: Q * R: ");
            Q = qof_cdi_GFP::mul(Q, ctx, nullptr, R2, nC);
            R2.release();
        }
        {
            step_segment segment(job, "Shifting: Q * S: ");
            if (Q.L != 0 && k + 2 != 0) Q.mul_pow2(ctx, k + 2);
        }
        phase.end();
    }
    if (frame.step() <= 1) {
        frame.begin_step(1);
        qof_cdi_GFP_RAII* kept_P = frame.keep(L"SeriesP", 0, P);
        qof_cdi_GFP_RAII* kept_Q = frame.keep(L"SeriesQ", 0, Q);
        frame.commit();
        qof_cdi_GFP_RAII correction;
        {
            driver_phase phase(job, "Division...\n", "Division", "Iterating: ");
            correction = qzm_div_t9_S(ctx, L"qzr_SeriesAB.sf", *kept_P, *kept_Q, nC);
            phase.end();
        }
        step_segment segment(job, "Subtracting: ");
        result = qof_cdi_GFP::sub(T0, ctx, nullptr, correction, job.p);
    }
    if (ctx->status) ctx->status->clear_line();
    return result;
}

void qzf_EulerGamma_BM_S(qz_job& job, i32 k) {
    const qm_time_stamp start = qm_now();
    checkpoint::frame_scope frame(*job.checkpoints, k_title, 0, 5);
    qz_swap_context* ctx = job.swap;
    const i64 K = k;
    finished_sums f;
    qof_cdi_GFP_RAII V;
    if (frame.step() == 0) {
        f = sum_and_finish(job, k);
        f.S.release();
        f.RpS.release();
    }
    if (frame.step() <= 1) {
        frame.begin_step(1);
        qof_cdi_GFP_RAII* T = frame.keep(L"SeriesT", 0, f.T);
        qof_cdi_GFP_RAII* D = frame.keep(L"SeriesQ", 0, f.D);
        frame.commit();
        driver_phase phase(job, "Division...\n", "Division", "Iterating: ");
        V = qzm_div_t9_S(ctx, L"qzr_SeriesAB.sf", *T, *D, job.p);
        phase.end();
    }
    if (frame.step() <= 2) V = log_term(job, frame, 2, L"T0", V, 26, -18 * K);
    if (frame.step() <= 3) V = log_term(job, frame, 3, L"T1", V, 4801, 2 * K);
    last_steps(job, frame, 4, V, k, start);
}

void qzf_EulerGamma_BMR_S(qz_job& job, i32 k) {
    const qm_time_stamp start = qm_now();
    // The precision of series C: the words that series A and B leave to it.
    const double d = static_cast<double>(u64(4) << k) * series::words_per_nat;
    const double x = std::min(d, static_cast<double>(job.p) - d);
    const u64 nC = x < 0 ? 0 : static_cast<u64>(x) + 1;

    checkpoint::frame_scope frame(*job.checkpoints, k_title, 0, 6);
    qz_swap_context* ctx = job.swap;
    const i64 K = k;
    finished_sums f;
    qof_cdi_GFP_RAII V;
    // Series C needs S and R + S after the division: they are kept with the
    // division's operands at checkpoint 1 and again at checkpoint 2, so that
    // a run resumed at either has them.
    qof_cdi_GFP_RAII *S = nullptr, *RpS = nullptr;
    if (frame.step() == 0) f = sum_and_finish(job, k);
    if (frame.step() <= 1) {
        frame.begin_step(1);
        qof_cdi_GFP_RAII* T = frame.keep(L"SeriesT", 0, f.T);
        qof_cdi_GFP_RAII* D = frame.keep(L"SeriesQ", 0, f.D);
        S = frame.keep(L"S", 0, f.S);
        RpS = frame.keep(L"R", 0, f.RpS);
        frame.commit();
        driver_phase phase(job, "Division...\n", "Division", "Iterating: ");
        V = qzm_div_t9_S(ctx, L"qzr_SeriesAB.sf", *T, *D, job.p);
        phase.end();
        // Without series C, S and R + S go with the checkpoint that next
        // no longer names them; a number the checkpoint file names is never
        // released here.
        if (nC == 0) qm_print("\nSumming Series C...  skipped\n");
    }
    if (nC != 0 && frame.step() <= 2) {
        frame.begin_step(2);
        qof_cdi_GFP_RAII* T0 = frame.keep(L"T0", 0, V);
        S = frame.keep_again(S);
        RpS = frame.keep_again(RpS);
        frame.commit();
        V = qzf_EulerGamma_BMR_series_C(job, k, *T0, *S, *RpS, nC);
    }
    if (frame.step() <= 3) V = log_term(job, frame, 3, L"T1", V, 26, -18 * K);
    if (frame.step() <= 4) V = log_term(job, frame, 4, L"T2", V, 4801, 2 * K);
    last_steps(job, frame, 5, V, k, start);
}
