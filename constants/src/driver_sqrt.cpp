// Sqrt(n) and the Golden Ratio in memory: 1/sqrt(n) by Newton's method, then
// one multiplication by n (for the Golden Ratio n = 5, then a shift by one
// bit and 1/2 added).
#include "arith_mul/mul_sizing.h"
#include "arith_num/newton.h"
#include "constants/drivers.h"
#include "constants/internal/driver_steps.h"
#include "support/contract.h"
#include "support/fatal.h"
#include "support/heap.h"

using namespace constants;

namespace {

// The inverse square root's own product scratch: its workspace multiplies
// p + 6 words, so (p + 7) / 2-word operands.
u64 invsqrt_scratch_bytes(const qz_job& job) {
    return qm_mul_memory_c64((job.p + 7) / 2, job.threads);
}

} // namespace

namespace constants {

void inverse_sqrt_phase(qz_job& job, driver_phase& phase, qob_cdi_GFP& result, u64 x, u64 words) {
    QM_ASSERT(x != 0 && words >= job.p + 3);
    const u64 p = job.p;
    allocate_number(job, result, words);
    void* scratch = qm_heap_alloc_or_empty(job.heap, invsqrt_scratch_bytes(job), 16);
    u64* temp = static_cast<u64*>(qm_heap_alloc(job.heap, 8 * (p + 6), 16));
    if (qzm_invsqrt_udw_B(job.tables, scratch, &result, x, p, temp, p + 6, job.threads,
                          phase.status()))
        qm_fatal("Computation Failed");
    qm_free(temp);
    qm_free(scratch);
}

} // namespace constants

void qzf_Sqrt_B(qz_job& job) {
    const qm_time_stamp start = qm_now();
    qob_cdi_GFP result;
    driver_phase phase(job, "InvSqrt...\n", "InvSqrt", "Iterating: ");
    inverse_sqrt_phase(job, phase, result, job.param, job.p + 3);
    result.mul_word(job.param);
    phase.end();
    finish_driver(job, "Square Root", start, result);
}

void qzf_GoldenRatio_B(qz_job& job) {
    const qm_time_stamp start = qm_now();
    qob_cdi_GFP result;
    driver_phase phase(job, "InvSqrt...\n", "InvSqrt", "Iterating: ");
    // The root keeps p + 2 words; the product by 5 and the shift may each
    // carry into a new top word.
    inverse_sqrt_phase(job, phase, result, 5, job.p + 4);
    result.mul_word(5);
    phase.pop();
    qz_EventLog::append(&job.log, "Shifting");
    // sqrt(5) / 2 = 1.118..., then + 1/2: the top word holds the integer 1
    // and the first fraction word's top bit is clear, so adding 2^63 to it
    // cannot carry.
    result.mul_pow2(-1);
    QM_ASSERT(result.mag() == 1 && result.L >= 2 && result.words[result.L - 1] == 1);
    result.words[result.L - 2] += u64{1} << 63;
    phase.end();
    finish_driver(job, "Golden Ratio", start, result);
}
