// The frame of the timed component self-tests (BKT, FFT, HNT, VST).
//
// A test sizes itself to its buffer, prints "Preparing <name> Test..." and
// builds its operand, then hands the rest to qm_self_test_run: rounds until
// the time is up or a product is wrong, where every round starts one worker
// per thread for a time slice and joins them all. The slice grows a little
// while the workers' product counts differ by one and are few, so that their
// start and join costs stay small against the work.
//
// A worker's record P has at least `u32 failed` and `u64 count`, which the
// worker sets: whether a product was wrong, and how many it made.
#pragma once
#include <new>

#include "support/clock.h"
#include "support/heap.h"
#include "support/status.h"
#include "support/thread.h"
#include "support/types.h"

// The first and longest slice, in seconds.
inline constexpr f64 qm_self_test_longest_slice = 16.0;
inline constexpr f64 qm_self_test_slice_growth = 1.03125;
// The slice grows only while the fewest products of a worker are at most this.
inline constexpr u64 qm_self_test_growth_at_most = 31;

// "<label>" and, in bright red, "Insufficient memory to run this test.\n".
void qm_self_test_no_memory(const char* label);

// "<label><iteration>  Elapsed Time: <elapsed>" in the round's colours, with
// no newline (the status line is cleared over it). label ends in ": ".
void qm_self_test_progress(const char* label, u64 iteration, f64 elapsed);

// "<label>Passed  Test Time: <seconds>" (or Failed) and a newline.
void qm_self_test_outcome(const char* label, bool passed, f64 seconds);

// The sizing's bisection: the largest size in [lo, hi) whose need(size) fits
// `bytes`, need being non-decreasing; lo when none does (the caller checks).
template <class Need> u64 qm_self_test_bisect(u64 lo, u64 hi, u64 bytes, Need&& need) {
    while (hi - lo > 1) {
        const u64 mid = lo + (hi - lo) / 2;
        if (need(mid) <= bytes)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// One round: params[i] = make(i) for each of the threads, task started on
// every one (records[i] is reset first) and joined. Grows *slice as above;
// returns whether any worker failed.
template <class P, class Make>
bool qm_self_test_round(P* params, qm_thread* records, u64 threads, qm_thread_entry task,
                        f64* slice, Make&& make) {
    for (u64 i = 0; i < threads; ++i) {
        new (&params[i]) P(make(i));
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

// The rounds of one test: allocates the worker and thread records of
// `threads` workers (process heap), clears the status line, then runs rounds
// while fewer than `seconds` seconds have passed and no worker failed, each
// preceded by its progress line and followed by a cleared status line. The
// first slice is min(seconds, qm_self_test_longest_slice). make(i, slice)
// returns worker i's record for a round of that slice. Ends with the
// outcome line; returns whether the test passed.
template <class P, class Make>
bool qm_self_test_run(const char* label, u64 threads, f64 seconds, qm_thread_entry task,
                      Make&& make) {
    auto* params = static_cast<P*>(qm_heap_alloc_or_empty(nullptr, sizeof(P) * threads, 16));
    auto* records =
        static_cast<qm_thread*>(qm_heap_alloc_or_empty(nullptr, sizeof(qm_thread) * threads, 16));
    qz_global_status()->clear_line();
    f64 slice = seconds < qm_self_test_longest_slice ? seconds : qm_self_test_longest_slice;
    const qm_time_stamp start = qm_now();
    bool failed = false;
    f64 elapsed = qm_seconds_since(start);
    for (u64 round = 0; !failed && elapsed < seconds; ++round) {
        qm_self_test_progress(label, round, elapsed);
        failed = qm_self_test_round(params, records, threads, task, &slice,
                                    [&](u64 i) { return make(i, slice); });
        qz_global_status()->clear_line();
        elapsed = qm_seconds_since(start);
    }
    qm_free(params);
    qm_free(records);
    qm_self_test_outcome(label, !failed, elapsed);
    return !failed;
}
