// Fork-join threads.
//
// Every parallel split: fill two work descriptions; qm_thread_start the first;
// run the entry directly on a second record for the other half; join the first
// unless it ran inline; combine. If a thread cannot be created the entry runs
// inline in the caller after a warning, with the same results. The halvings of
// a range with a thread depth and per-thread scratch slices are written once,
// in support/fork_join.h.
#pragma once
#include <pthread.h>

#include "support/types.h"

struct qm_thread {
    pthread_t handle{};
    void* param = nullptr;
    u32 finished = 0;       // set to 1 by the entry when its work is done
    u32 ran_inline = 0;     // 1 when the entry ran in the starting or joining thread
    void* shared = nullptr; // the start record the new thread shares with the caller
};

using qm_thread_entry = u64 (*)(qm_thread*);

void qm_thread_start(qm_thread* t, qm_thread_entry entry, void* param);
// The same with a line feed before the warning (RAID drive threads).
void qm_thread_start_nl(qm_thread* t, qm_thread_entry entry, void* param);
void qm_thread_join(qm_thread* t);
void qm_thread_join_if_started(qm_thread* t);
// The join of a fork-join half: when the thread has not begun the entry yet
// (on a busy machine it may still wait for a processor), the caller runs
// the entry itself and the thread ends without running it; otherwise as
// qm_thread_join_if_started. The entry runs exactly once, on the same
// record, so the results are the same either way.
void qm_thread_join_or_run(qm_thread* t);
void qm_thread_run_inline(qm_thread_entry entry, void* param);

u64 qm_cpu_count();
// Smallest k with 2^k >= processors, 0 for one processor, at most 8.
i32 qm_default_thread_depth();
i32 qm_thread_depth_for(u64 processors);
u64 qm_physical_memory();
u64 qm_available_memory();

// Test hook: when set, every thread creation fails as if pthread_create had
// returned an error, so the inline fallback can be tested.
void qm_thread_set_fail_creation(bool fail);
