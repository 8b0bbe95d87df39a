// Steps every in-memory driver shares: numbers on the job's heap, the timed
// phase, and the common end that writes the digits.
#pragma once
#include "arith_num/num_EFPh.h"
#include "arith_num/num_GFP.h"
#include "constants/job.h"
#include "support/clock.h"
#include "series/block_plan.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/heap.h"
#include "support/status.h"

namespace constants {

// x (a floating or an exact number) over a fresh buffer of `words` words
// from the job's heap (16-byte aligned; zero words give no buffer), as zero.
template <class Number> void allocate_number(qz_job& job, Number& x, u64 words) {
    x = Number{};
    if (words) x.set_buffer(static_cast<u64*>(qm_heap_alloc(job.heap, 8 * words, 16)), words);
}
// Returns x's buffer to its heap; x becomes an empty zero.
template <class Number> void release_number(Number& x) {
    qm_free(x.base);
    x = Number{};
}

// Slides x's allocation down into the free space right below it. A number
// that outlives the work around it (a quotient formed above the operands it
// replaces) otherwise leaves a hole under it that the next large buffers do
// not fit, and the heap's top climbs past what the memory estimates count,
// which assume the live buffers packed.
void settle_number(qob_cdi_GFP& x);

// Stores the integer word w above a number below 1 (exp + L = 0), which
// grows by that word.
void put_integer_word(qob_cdi_GFP& x, u64 w);

// A phase of a driver: prints the announcement, logs the event (none when
// null), restarts the status line's timer and shows the status text (none
// when null) in the colour 'W'. pop() (or the destructor) removes the segment; end() removes
// it and prints "Time:    " and the phase's seconds in the colour 'T' when
// there is a status line.
class driver_phase {
  public:
    driver_phase(qz_job& job, const char* announcement, const char* event, const char* status_text);
    void pop();
    void end();

    qm_status* status() const { return scope.status; }

  private:
    qm_status_scope scope;
    const char* label;
};

// The block-wise sum of a series with the sums P and Q (a P, Q, R series or
// a BBP-type one) from its first block, at the job's precision: prints the
// term count and " terms\n", allocates P and Q (the sum words) below the
// work numbers W1 and W2 (twice the block words) and the scratch, and sums.
// Returns the scratch, which the caller frees with W1 and W2 when it has
// used them. Failure: "Computation Failed".
template <class Series>
void* sum_blocks(qz_job& job, const Series& series, qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& W1,
                 qob_cdi_GFP& W2) {
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(series, job.p, 1.0);
    qm_print_u64_grouped(plan.terms, 0);
    qm_print(" terms\n");
    u64 x, y, z;
    series.memory_for_blocks(plan, 0, job.threads, &x, &y, &z);
    allocate_number(job, P, y);
    allocate_number(job, Q, y);
    allocate_number(job, W1, 2 * z);
    allocate_number(job, W2, 2 * z);
    void* scratch = qm_heap_alloc_or_empty(job.heap, x, 16);
    if (series.B_PSR(&job.log, job.tables, scratch, plan, 0, P, Q, W1, W2, job.threads,
                     qz_global_status()))
        qm_fatal("Computation Failed");
    return scratch;
}

// result := 1/sqrt(x) at the job's precision, into `words` >= p + 3 words
// from the heap, with the root's scratch taken and given back around it;
// shows its progress on the phase's status line. The root keeps p + 2 words,
// so p + 3 leave room for one carry word. Failure: "Computation Failed".
void inverse_sqrt_phase(qz_job& job, driver_phase& phase, qob_cdi_GFP& result, u64 x, u64 words);

// The common end of a driver: stops the job's stopwatch, prints the seconds
// since start under the label and "\n", settles the result, writes the
// hexadecimal and then the decimal digits of the result, and releases the
// result's buffer.
void finish_driver(qz_job& job, const char* label, const qm_time_stamp& start, qob_cdi_GFP& result);

} // namespace constants
