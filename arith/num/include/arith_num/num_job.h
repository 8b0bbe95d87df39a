// What the number routines read of the running computation.
#pragma once
#include "arith/mul_params.h"
#include "support/event_log.h"
#include "support/heap.h"
#include "support/types.h"

namespace num {

// The part of the computation's job (qz_job) that the arithmetic and the
// series read: the run's multiplication tables, its precision in 64-bit
// words, its working-memory heap (null: malloc), its thread count and its
// event log. The job record is built on it, so a job is handed to these
// routines as it is.
struct job_base {
    qm_MUL_tables* tables = nullptr;
    u64 p = 0;
    qm_heap* heap = nullptr;
    u64 threads = 1;
    qz_EventLog log;
};

} // namespace num
