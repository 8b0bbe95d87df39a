// Constants that are one evaluated series in swap mode: ArcCoth(x), Zeta(3)
// and Catalan by Lupas; and the ArcCoth term that the Log(n) and
// Euler-Mascheroni drivers add to a running sum. The swap-mode evaluation
// (qz_BSS_P2B3_Type0::S_Evaluate) runs under a frame of its own inside the
// caller's step; the driver keeps its result and writes the digits.
#include <string>

#include "arith_num/num_GFP_swap.h"
#include "constants/drivers.h"
#include "arith_num/newton_swap.h"
#include "constants/internal/swap_steps.h"
#include "series/bss.h"
#include "series/series_classes.h"
#include "support/console.h"

using namespace constants;

namespace {

// The driver of a value V made in step 0: kept as `key` at the boundary into
// step 1, the stopwatch stopped there when `stop_after_commit` is set, then
// the digits.
template <class Make>
void one_value_driver(qz_job& job, const wchar_t* title, const wchar_t* key, bool stop_after_commit,
                      Make&& make) {
    checkpoint::frame_scope frame(*job.checkpoints, title, 0, 1);
    qof_cdi_GFP_RAII V;
    if (frame.step() == 0) V = make();
    if (frame.step() <= 1) {
        frame.begin_step(1);
        qof_cdi_GFP_RAII* kept = frame.keep(key, 0, V);
        frame.commit();
        if (stop_after_commit) job.stopwatch.stop();
        write_digits_S(job, *kept);
    }
}

} // namespace

qof_cdi_GFP_RAII qzf_ArcCoth_term_S(qz_job& job, const qof_cdi_GFP& sum, u64 x, i64 coef) {
    qm_print("\n");
    const std::string label = std::to_string(coef) + " ArcCoth( " + std::to_string(x) + " )";
    qz_EventLog::append(&job.log, label.c_str());
    qm_print(label);
    qm_print(":\n");
    qof_cdi_GFP_RAII term = Series_ArcCoth(x).S_Evaluate(job, 1, x, coef, job.swap->status);
    qof_cdi_GFP_RAII result;
    {
        step_segment segment(job, "Adding: ");
        result = qof_cdi_GFP::add(sum, job.swap, nullptr, term, job.p);
        term.release();
    }
    if (job.swap->status) job.swap->status->clear_line();
    return result;
}

void qzf_ArcCoth_S(qz_job& job) {
    const qm_time_stamp start = qm_now();
    const u64 x = job.param;
    one_value_driver(job, L"qzf_ArcCoth_S()", L"ArcCoth", false, [&] {
        qof_cdi_GFP_RAII V = Series_ArcCoth(x).S_Evaluate(job, 1, x, 1, job.swap->status);
        stop_with_elapsed(job, "ArcCoth", start);
        return V;
    });
}

void qzf_Constant_SS_P2B3_Type0(qz_job& job, const qz_BSS_P2B3_Type0& series, u64 Qn, u64 Qd) {
    const qm_time_stamp start = qm_now();
    one_value_driver(job, L"qzf_Constant_SS_P2B3_Type0()", L"Series", true, [&] {
        qof_cdi_GFP_RAII V = series.S_Evaluate(job, Qn, Qd, 1, qz_global_status());
        qm_print_elapsed(job.name.c_str(), start);
        qm_print("\n");
        return V;
    });
}

void qzf_Log_Machin_S(qz_job& job, const qz_LogFormula& formula) {
    const qm_time_stamp start = qm_now();
    checkpoint::frame_scope frame(*job.checkpoints, L"qzf_Log_Machin_S()", 0, 2);
    qof_cdi_GFP_RAII T;
    if (frame.step() == 0) {
        // The first term starts the sum; its label has no blank line before it.
        const auto [x0, c0] = formula.terms[0];
        const std::string label = std::to_string(c0) + " ArcCoth( " + std::to_string(x0) + " )";
        qz_EventLog::append(&job.log, label.c_str());
        qm_print(label);
        qm_print(":\n");
        T = Series_ArcCoth(x0).S_Evaluate(job, 1, x0, c0, job.swap->status);
    }
    if (frame.step() <= 1) {
        // One checkpoint before each further term: the term's index and the
        // sum of the terms before it. A resumed run continues with the term
        // whose checkpoint was committed last.
        for (i64 i = 1; i < static_cast<i64>(formula.count); ++i) {
            frame.begin_step(1);
            frame.record(L"Term:", &i, 1, static_cast<i64>(formula.count) - 1);
            qof_cdi_GFP_RAII* sum = frame.keep(L"T", 0, T);
            frame.commit();
            const auto [x, c] = formula.terms[i];
            T = qzf_ArcCoth_term_S(job, *sum, x, c);
        }
        qm_print_elapsed("Log", start);
        qm_print("\n");
    }
    if (frame.step() <= 2) {
        frame.begin_step(2);
        qof_cdi_GFP_RAII* kept = frame.keep(L"Log", 0, T);
        frame.commit();
        job.stopwatch.stop();
        write_digits_S(job, *kept);
    }
}

void qzf_Lemniscate(qz_job& job, const Series_ArcSinlemn& first, const Series_ArcSinlemn& second,
                    bool subtract) {
    const qm_time_stamp start = qm_now();
    checkpoint::frame_scope frame(*job.checkpoints, L"qzf_Lemniscate()", 0, 2);
    qm_status* status = job.swap->status;
    qof_cdi_GFP_RAII T0, L;
    if (frame.step() == 0) {
        qz_print_ArcSinlemn_term8(&job.log, first);
        T0 = first.S_Evaluate(job, 1, first.q, static_cast<i64>(8 * first.p), status);
        qm_print("\n");
    }
    if (frame.step() <= 1) {
        frame.begin_step(1);
        qof_cdi_GFP_RAII* t0 = frame.keep(L"T0", 0, T0);
        frame.commit();
        qz_print_ArcSinlemn_term4(&job.log, second, subtract);
        qof_cdi_GFP_RAII T1 =
            second.S_Evaluate(job, 1, second.q, static_cast<i64>(4 * second.p), status);
        {
            step_segment segment(job, "Adding: ");
            L = subtract ? qof_cdi_GFP::sub(*t0, job.swap, nullptr, T1, job.p)
                         : qof_cdi_GFP::add(*t0, job.swap, nullptr, T1, job.p);
        }
        if (status) status->clear_line();
    }
    if (frame.step() <= 2) {
        frame.begin_step(2);
        qof_cdi_GFP_RAII* kept = frame.keep(L"Lemniscate", 0, L);
        frame.commit();
        stop_with_elapsed(job, job.name.c_str(), start);
        write_digits_S(job, *kept);
    }
}
