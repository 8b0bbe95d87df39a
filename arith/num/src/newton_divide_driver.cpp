// Division drivers: a quotient of the running computation as one timed phase,
// with its memory from the computation's heap.
#include "arith_num/newton.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"
#include "support/status.h"
#include "support/thread_profile.h"

namespace {

// Runs one division as a timed, logged phase: scratch and temp blocks come from the job's heap,
// qzm_div_t9_B fills quotient, the blocks are freed, and the elapsed time is printed only when a
// status is given.
void divide_into(num::job_base& job, qob_cdi_GFP* quotient, const qob_cdi_GFP& A,
                 const qob_cdi_GFP& B, u64 p, qm_status* status) {
    qm_print("Division...\n");
    qz_EventLog::append(&job.log, "Division");
    qm_status_scope phase(status);
    phase.restart_timer();
    phase.append_text("Iterating: ", 'W', 0);

    // The scratch size depends on both precision and thread count, while the temp size depends
    // only on p; both blocks are 16-byte aligned.
    const u64 temp_words = num::div_temp_words(p);
    void* scratch = qm_heap_alloc_or_empty(job.heap, num::div_scratch_bytes(p, job.threads), 16);
    u64* temp = static_cast<u64*>(qm_heap_alloc_or_empty(job.heap, 8 * temp_words, 16));
    int rc =
        qzm_div_t9_B(job.tables, scratch, quotient, A, B, p, temp, temp_words, job.threads, status);
    // Any nonzero return code from the division ends the program.
    if (rc) qm_fatal("Computation Failed");
    qm_free(temp);
    qm_free(scratch);
    if (status) phase.print_time('T');
    qm_profile_report("Division");
}

} // namespace

qob_cdi_GFP* qzr_divide_B(qob_cdi_GFP* quotient, num::job_base& job, const qob_cdi_GFP& A,
                          const qob_cdi_GFP& B, u64 p, qm_status* status) {
    // Gives the quotient a fresh heap buffer of p + 3 words and zeroes it before dividing.
    quotient->set_buffer(static_cast<u64*>(qm_heap_alloc(job.heap, 8 * (p + 3), 16)), p + 3);
    quotient->set_zero();
    divide_into(job, quotient, A, B, p, status);
    return quotient;
}

// Divides into the quotient's existing buffer, so the caller must have given it enough room
// beforehand.
void qzr_divide_to_B(num::job_base& job, qob_cdi_GFP* quotient, const qob_cdi_GFP& A,
                     const qob_cdi_GFP& B, u64 p, qm_status* status) {
    divide_into(job, quotient, A, B, p, status);
}
