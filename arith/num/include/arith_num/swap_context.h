// What every swap-mode routine receives of the running computation.
#pragma once
#include "support/types.h"

class qm_SFP_sfd;
struct qm_MUL_tables;
struct qm_status;

// The swap device, the run's twiddle tables, the I/O work buffer, the thread
// count and the status line of a swap-mode run. The driver fills it once the
// working memory is reserved and the tables are built; it stays fixed for the
// run. The work buffer is shared by every swap-mode routine: a routine uses
// it only while it runs and assumes nothing about its contents on entry.
struct qz_swap_context {
    qm_SFP_sfd* device = nullptr;    // makes and opens the swap files
    qm_MUL_tables* tables = nullptr; // twiddle tables of the run
    u64* buffer = nullptr;           // the work buffer, 16-byte aligned
    u64 buffer_bytes = 0;            // its size in bytes
    u64 threads = 1;                 // worker threads
    qm_status* status = nullptr;     // the run's status line; null: no status output
};
