// The double-buffered chunk pipeline (see support/chunk_pipeline.h).
#include "support/chunk_pipeline.h"

#include <exception>

#include "support/contract.h"
#include "support/status.h"
#include "support/thread.h"

namespace {

constexpr char progress_color = 'G';
constexpr i32 progress_mode = 1;

struct worker_job {
    qm_chunk_steps* steps;
    u64 k;
    u32 h;
    std::exception_ptr failure;
};

u64 worker_entry(qm_thread* t) {
    auto* job = static_cast<worker_job*>(t->param);
    try {
        job->steps->work(job->k, job->h);
    } catch (...) {
        // An exception may not leave a thread; it is raised again after the join.
        job->failure = std::current_exception();
    }
    t->finished = 1;
    return 0;
}

// The worker on chunk k while the calling thread runs io(); the join comes
// before any exception (of io or of the worker) leaves.
template <class IO> void overlap(qm_chunk_steps* steps, u64 k, IO&& io) {
    worker_job job{steps, k, static_cast<u32>(k & 1), nullptr};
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

void qm_run_chunks(qm_chunk_steps* steps, u64 n, qm_status* status) {
    QM_ASSERT(n >= 1);
    steps->read(0, 0);
    for (u64 k = 0; k < n; ++k) {
        qm_status_scope progress(status);
        progress.append_progress((i64)k, (i64)n, progress_color, progress_mode);
        overlap(steps, k, [&] {
            if (k >= 1) steps->write(k - 1, (u32)((k - 1) & 1));
            if (k + 1 < n) steps->read(k + 1, (u32)((k + 1) & 1));
        });
    }
    qm_status_scope progress(status);
    progress.append_progress((i64)n, (i64)n, progress_color, progress_mode);
    steps->write(n - 1, (u32)((n - 1) & 1));
}
