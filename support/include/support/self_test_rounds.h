// Rounds of the timed component self-tests. A test runs rounds until its time
// is up or a product is wrong; every round starts one worker per thread for a
// time slice and joins them all. The slice grows a little while the workers'
// product counts differ by one and are few, so that their start and join
// costs stay small against the work.
#pragma once
#include <new>

#include "support/thread.h"
#include "support/types.h"

// The first and longest slice, in seconds.
inline constexpr f64 qm_self_test_longest_slice = 16.0;
inline constexpr f64 qm_self_test_slice_growth = 1.03125;
// The slice grows only while the fewest products of a worker are at most this.
inline constexpr u64 qm_self_test_growth_at_most = 31;

// "<label><iteration>  Elapsed Time: <elapsed>" in the round's colours, with
// no newline (the status line is cleared over it). label ends in ": ".
void qm_self_test_progress(const char* label, u64 iteration, f64 elapsed);

// "<label>Passed  Test Time: <seconds>" (or Failed) and a newline.
void qm_self_test_outcome(const char* label, bool passed, f64 seconds);

// One round: params[i] = make(i) for each of the threads, task started on
// every one (records[i] is reset first) and joined. P has u32 failed and
// u64 count, set by the task. Grows *slice as above; returns whether any
// worker failed.
template <class P, class Make>
bool qm_self_test_round(P* params, qm_thread* records, u64 threads, qm_thread_entry task,
                        f64* slice, Make&& make) {
    for (u64 i = 0; i < threads; ++i) {
        params[i] = make(i);
        new (&records[i]) qm_thread();
        qm_thread_start(&records[i], task, &params[i]);
    }
    bool failed = false;
    u64 least = ~u64(0), most = 0;
    for (u64 i = 0; i < threads; ++i) {
        qm_thread_join_if_started(&records[i]);
        failed |= params[i].failed != 0;
        if (params[i].count < least) least = params[i].count;
        if (params[i].count > most) most = params[i].count;
    }
    if (threads && most - least == 1 && least <= qm_self_test_growth_at_most)
        *slice *= qm_self_test_slice_growth;
    return failed;
}
