// The chunk pipeline of the disk-backed HNT and the sizes of its passes.
//
// Two halves of the data area alternate; chunk k lives in half k mod 2:
//
//   read 0
//   k = 0:          worker on 0      ||  read 1
//   k = 1 .. n-2:   worker on k      ||  write k-1, read k+1
//   k = n-1:        worker on n-1    ||  write n-2
//   write n-1
//
// The calling thread does every transfer, so one device never has two
// requests in progress; the worker only computes, on its own half and the
// scratch areas, and the two meet at the join after every chunk.
#include <exception>

#include "hnt/internal/disk.h"
#include "support/contract.h"
#include "support/fatal.h"
#include "support/status.h"
#include "support/thread.h"

namespace {

constexpr char progress_color = 'G';
constexpr i32 progress_mode = 1;

struct worker_job {
    qm_HNT_disk_chunks* chunks;
    u64 k;
    u32 h;
    std::exception_ptr failure;
};

u64 worker_entry(qm_thread* t) {
    auto* job = static_cast<worker_job*>(t->param);
    try {
        job->chunks->work(job->k, job->h);
    } catch (...) {
        // An exception may not leave a thread; it is raised again after the join.
        job->failure = std::current_exception();
    }
    t->finished = 1;
    return 0;
}

// The worker on chunk k while the calling thread runs io(); the join comes
// before any exception (of io or of the worker) leaves.
template <class IO> void overlap(qm_HNT_disk_chunks* chunks, u64 k, IO&& io) {
    worker_job job{chunks, k, static_cast<u32>(k & 1), nullptr};
    qm_thread t;
    qm_thread_start(&t, worker_entry, &job);
    try {
        io();
    } catch (...) {
        qm_thread_join_if_started(&t);
        throw;
    }
    qm_thread_join_if_started(&t);
    if (job.failure) std::rethrow_exception(job.failure);
}

} // namespace

void qm_HNT_disk_run_chunks(qm_HNT_disk_chunks* chunks, u64 n, qm_status* status) {
    QM_ASSERT(n >= 1);
    chunks->read(0, 0);
    for (u64 k = 0; k < n; ++k) {
        qm_status_scope progress(status);
        progress.append_progress((i64)k, (i64)n, progress_color, progress_mode);
        overlap(chunks, k, [&] {
            if (k >= 1) chunks->write(k - 1, (u32)((k - 1) & 1));
            if (k + 1 < n) chunks->read(k + 1, (u32)((k + 1) & 1));
        });
    }
    qm_status_scope progress(status);
    progress.append_progress((i64)n, (i64)n, progress_color, progress_mode);
    chunks->write(n - 1, (u32)((n - 1) & 1));
}

qm_HNT_disk_columns::qm_HNT_disk_columns(const qm_HNT_disk_ctx* c, u32 levels, u32 x, u64 extra) {
    const qmf_HNT_tp& tp = *c->tp;
    rows = (u64)1 << x;
    cols = ((u64)1 << levels) >> x;
    u64 e = ((u64)1 << levels) / 4;
    const u64 per_half = c->data_bytes / (8 * (tp.stride + extra));
    if (per_half < e) e = per_half;
    cn = e / rows;
    if (cn == 0) qm_invalid_parameters_fail();
    half_elements = cn * rows;
    half_bytes = half_elements * 4 * (tp.stride + extra);
}

u32 qm_HNT_disk_later_levels(const qmf_HNT_tp* tp, u32 levels) {
    QM_ASSERT(levels > tp->inner_levels);
    const u32 left = levels - tp->inner_levels;
    const u32 most = tp->max_pass_levels;
    u32 x = left;
    if (left > most) {
        const u32 passes = (left + most - 1) / most;
        x = left / passes;
    }
    if (x < 2) x = 2;
    // The plan keeps every remainder at 2 levels or more; a pass that took
    // more than is left would transform past the inner blocks.
    QM_ASSERT(x <= left);
    return x;
}
