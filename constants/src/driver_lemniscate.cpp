// The Lemniscate constant in memory: 8 ArcSinlemn(p1/q1) +/- 4
// ArcSinlemn(p2/q2), two series evaluations and one sum.
#include "constants/drivers.h"
#include "constants/internal/driver_steps.h"
#include "series/series_classes.h"
#include "support/console.h"

using namespace constants;

namespace {

// Builds the label as head, then p, " / ", q and ")"; for example, head "8 * ArcSinlemn( " with p
// = 1 and q = 2 gives "8 * ArcSinlemn( 1 / 2 )". The label goes to the event log, and is printed
// to the console followed by a colon.
void print_term(qz_EventLog* log, const char* head, const Series_ArcSinlemn& series) {
    const std::string label =
        std::string(head) + std::to_string(series.p) + " / " + std::to_string(series.q) + " )";
    qz_EventLog::append(log, label.c_str());
    qm_print(label);
    qm_print(":\n");
}

} // namespace

void qz_print_ArcSinlemn_term8(qz_EventLog* log, const Series_ArcSinlemn& series) {
    print_term(log, "8 * ArcSinlemn( ", series);
}

void qz_print_ArcSinlemn_term4(qz_EventLog* log, const Series_ArcSinlemn& series, u8 subtract) {
    // The sign in the label follows the same flag that picks set_sub or set_add in
    // qzf_Lemniscate_B.
    print_term(log, subtract ? "-4 * ArcSinlemn( " : "4 * ArcSinlemn( ", series);
}

void qzf_Lemniscate_B(qz_job& job, const Series_ArcSinlemn& first, const Series_ArcSinlemn& second,
                      u8 subtract) {
    const qm_time_stamp start = qm_now();
    qm_status* status = qz_global_status();
    qz_print_ArcSinlemn_term8(&job.log, first);
    qob_cdi_GFP A, B, sum;
    // The term's p is folded into the i64 coefficient, so p = 1 gives 8.
    first.B_Evaluate(&A, job, 1, first.q, static_cast<i64>(8 * first.p), status);
    // A lives through the second term: at the foot of the heap.
    settle_number(A);
    qm_print("\n");
    qz_print_ArcSinlemn_term4(&job.log, second, subtract);
    second.B_Evaluate(&B, job, 1, second.q, static_cast<i64>(4 * second.p), status);

    // The sum is allocated after B, at p + 2 words, while the add or subtract works at precision
    // p.
    allocate_number(job, sum, job.p + 2);
    if (subtract)
        sum.set_sub(A, B, job.p);
    else
        sum.set_add(A, B, job.p);
    release_number(B);
    // A takes the sum cut to p words, so the settled number at the foot of the heap is the one
    // that finish_driver writes out.
    A.set_truncated(sum, job.p);
    release_number(sum);
    finish_driver(job, "Lemniscate", start, A);
}
