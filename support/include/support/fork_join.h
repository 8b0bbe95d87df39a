// The fork-join halving that spreads work over threads.
//
// A task record describes a range of work, how many more times it may be
// halved onto a new thread (`depth`) and its scratch (`scratch`, a pointer
// to 2^depth slices, one per thread the range may end up on). A task whose
// work is worth splitting calls qm_fork_join: two copies of its record, each
// one level shallower, are cut into the two halves of the work; the first
// half runs on a new thread, the second in the calling thread, then the
// first is joined (or run in the calling thread when its thread has not
// begun it yet: on a busy machine a new thread may wait milliseconds for a
// processor, more than the half's work). The first half keeps scratch slices [0, 2^(depth-1)), the
// second takes the rest, so the halves never share scratch and meet only at
// the join. A thread that cannot be created runs its half inline after a
// warning (qm_thread_start), so results never depend on how many threads ran.
//
//     u64 sum_task(qm_thread* th) {
//         auto* R = static_cast<sum_range*>(th->param);
//         if (R->depth > 0 && R->n >= 2) {
//             auto h = qm_fork_join(sum_task, *R, slice_words, [R](sum_range& a, sum_range& b) {
//                 a.n = R->n / 2;
//                 b.first = R->first + a.n;
//                 b.n = R->n - a.n;
//             });
//             R->sum = h.first.sum + h.second.sum;
//         } else {
//             ... the serial loop over R's range, with R->scratch ...
//         }
//         th->finished = 1;
//         return 0;
//     }
#pragma once
#include "support/contract.h"
#include "support/thread.h"
#include "support/types.h"

// The two halves of a split record, as the task entry left them.
template <class R> struct qm_fork_halves {
    R first;
    R second;
};

// Splits `whole` (depth >= 1) as above and runs `entry` on both halves.
// `slice` is the size of one scratch slice in elements of whole.scratch.
// cut(first, second) receives the two copies, with depth and the second
// half's scratch already set, and narrows each to its half of the work.
template <class R, class Cut>
qm_fork_halves<R> qm_fork_join(qm_thread_entry entry, const R& whole, u64 slice, Cut&& cut) {
    QM_ASSERT(whole.depth >= 1);
    qm_fork_halves<R> h{whole, whole};
    h.first.depth = whole.depth - 1;
    h.second.depth = whole.depth - 1;
    h.second.scratch = whole.scratch + slice * (u64(1) << (whole.depth - 1));
    cut(h.first, h.second);
    qm_thread first;
    qm_thread_start(&first, entry, &h.first);
    qm_thread_run_inline(entry, &h.second);
    qm_thread_join_or_run(&first);
    return h;
}
