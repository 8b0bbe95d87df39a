// Log(n) in memory: a Machin-like sum of ArcCoth terms, each a series
// evaluation, added up at the job's precision.
#include "constants/drivers.h"
#include "constants/internal/driver_steps.h"
#include "series/evaluate.h"
#include "series/series_classes.h"
#include "support/console.h"
#include "support/contract.h"

using namespace constants;

void qzf_Log_Machin_B(qz_job& job, const qz_LogFormula& formula) {
    QM_ASSERT(formula.count >= 1);
    const qm_time_stamp start = qm_now();
    qm_status* status = qz_global_status();

    // The first term starts the sum; its label has no blank line before it.
    const auto [x0, c0] = formula.terms[0];
    const std::string label = std::to_string(c0) + " ArcCoth( " + std::to_string(x0) + " )";
    qz_EventLog::append(&job.log, label.c_str());
    qm_print(label);
    qm_print(":\n");
    qob_cdi_GFP sum;
    Series_ArcCoth(x0).B_Evaluate(&sum, job, 1, x0, c0, status);
    // The sum lives through every later term: at the foot of the heap.
    settle_number(sum);
    for (u64 i = 1; i < formula.count; ++i)
        qzf_ArcCoth_term_B(job, &sum, formula.terms[i].key, formula.terms[i].value, status);
    finish_driver(job, "Log", start, sum);
}
