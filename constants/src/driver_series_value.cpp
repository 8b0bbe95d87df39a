// Constants that are one evaluated P, Q, R series: Zeta(3), Catalan by
// Lupas and ArcCoth(x). The series' evaluation sums, finishes and divides;
// the driver writes the value out.
#include "constants/drivers.h"
#include "constants/internal/driver_steps.h"
#include "series/bss.h"
#include "series/series_classes.h"

using namespace constants;

void qzf_Constant_SS_P2B3_Type0_B(qz_job& job, const qz_BSS_P2B3_Type0& series, u64 a, u64 d) {
    const qm_time_stamp start = qm_now();
    qob_cdi_GFP result;
    series.B_Evaluate(&result, job, a, d, 1, qz_global_status());
    finish_driver(job, job.name.c_str(), start, result);
}

void qzf_ArcCoth_B(qz_job& job) {
    const qm_time_stamp start = qm_now();
    const u64 x = job.param;
    qob_cdi_GFP result;
    Series_ArcCoth(x).B_Evaluate(&result, job, 1, x, 1, qz_global_status());
    finish_driver(job, "ArcCoth", start, result);
}
