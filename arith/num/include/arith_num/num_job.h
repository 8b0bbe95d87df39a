// What the number routines read of the running computation.
#pragma once
#include "arith/mul_params.h"
#include "support/event_log.h"
#include "support/heap.h"
#include "support/types.h"

struct qz_swap_context;
struct qzg_CPR_stack; // the checkpoint stack of a swap-mode run

namespace num {

// The part of the computation's job (qz_job) that the arithmetic and the
// series read: the run's multiplication tables, its precision in 64-bit
// words, its working-memory heap (null: malloc), its thread count, its event
// log, and in swap mode its checkpoint stack and its swap context
// (arith_num/swap_context.h). The job record is built on it, so a job is
// handed to these routines as it is.
struct job_base {
    qm_MUL_tables* tables = nullptr;
    u64 p = 0;
    qm_heap* heap = nullptr;
    u64 threads = 1;
    qz_EventLog log;
    // The run's checkpoint context: the resumed one or the driver's fresh one.
    qzg_CPR_stack* checkpoints = nullptr;
    // Swap device, tables, work buffer, threads and status line of the
    // swap-mode arithmetic; filled by the driver just before a swap run.
    qz_swap_context* swap = nullptr;
};

} // namespace num
