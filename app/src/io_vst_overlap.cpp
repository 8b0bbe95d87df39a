// The overlapped VST-I/O ratio of the I/O analysis: how long the VST takes
// to compute a block against how long the swap device takes to move one.
//
// A disk-backed VST parameter object is sized for the working memory: of all
// product sizes the VST table holds (searched in steps of 1/256), the one
// with the largest transform. Its pointwise rows give the work: a worker
// thread runs the forward rows of two blocks and their product rows, as the
// pointwise pass of a swap-mode product does, while this thread writes a
// block, reads it back and reads another. Four blocks alternate in pairs, so
// the worker never computes on a block that the round's I/O touches:
//
//   buffer: | block 0 | block 1 | block 2 | block 3 | ... | S | D |
//   round 0:  I/O       I/O       compute   compute
//   round 1:  compute   compute   I/O       I/O
//
// S and D (the object's element and twiddle scratch of all its threads) sit
// at the top of the working memory, rounded down to 4096 bytes.
#include <algorithm>

#include "app/internal/io_owners.h"
#include "app/io_analysis.h"
#include "support/clock.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/heap.h"
#include "support/raid_file.h"
#include "support/status.h"
#include "support/swap_file.h"
#include "support/thread.h"
#include "vst/prime_tables.h"
#include "vst/threaded.h"
#include "vst/vst_disk_tp.h"

namespace {

constexpr u64 k_first_size = 1024;  // product bits of the first object tried
constexpr u64 k_size_step_log = 8;  // then 1/256 more each time
constexpr i32 k_twiddle_scale = 76; // the tables of a run
constexpr u64 k_memory_granule = 4096;
constexpr f64 k_clock_tick = 1e-6;

// The product size whose object, for this memory, has the largest transform
// (the first one on ties). The search ends at the first size past the VST
// table; a failure of the very first size is passed on.
u64 largest_transform_size(u64 memory, u64 min_io, u64 threads) {
    u64 best = 0, best_bytes = 0;
    for (u64 n = k_first_size;; n += n >> k_size_step_log) {
        qmf_VST_tp tp;
        try {
            tp.build_for_size(n, memory, min_io, threads, nullptr);
        } catch (const qm_exception&) {
            if (best == 0) throw;
            return best;
        }
        if (tp.transform_bytes > best_bytes) {
            best_bytes = tp.transform_bytes;
            best = n;
        }
    }
}

// The thread count with its factors of two removed.
u64 odd_part(u64 threads) {
    while (threads != 0 && threads % 2 == 0)
        threads /= 2;
    return threads;
}

} // namespace

f64 qmf_KRV_VST_mid(qm_R03_rfd& device, u64 B, void* buffer, u64 W, u64 threads, u64 rounds) {
    const u64 M = W / k_memory_granule * k_memory_granule;
    const u64 n = largest_transform_size(M, B, threads);

    app::heap_block tables_memory(qm_heap_alloc(nullptr, qm_VST_tables_bytes(k_twiddle_scale), 16));
    auto* tables = static_cast<qm_VST::TwiddleTables*>(tables_memory.get());
    qm_VST_build_tables_inline(tables, k_twiddle_scale);
    qmf_VST_tp tp;
    tp.build_for_size(n, M, B, threads, nullptr);
    const qm_VST::PrimeSet* set = qm_VST_get_primeset(tables, &tp);

    // The scratch of the object's threads at the top; the blocks below.
    const u64 x = tp.S_bytes, y = tp.D_bytes, z = tp.A_bytes;
    if (M < x + y + z) qm_fatal("Internal Error: qmf_KRV_VST_mid()");
    const u64 F = M - x - y;
    u8* base = static_cast<u8*>(buffer);
    void* S = base + F;
    void* D = base + F + x;

    // Rows of 2^level packed elements (v 16-byte vectors each), as many as
    // the rounds ask for and four blocks allow, a multiple of the odd part
    // of the thread count when that leaves any.
    const u32 k = static_cast<u32>(tp.level);
    const u64 v = 3 * set->element_vectors / 4;
    u64 h = std::min(rounds << k, F / 16 / (4 * v)) >> k;
    const u64 t = odd_part(threads);
    if (t != 0 && h / t * t != 0) h = h / t * t;
    const u64 N = h << k;
    if (N == 0) qm_assert_fail(L"Invalid Function Parameters:   ", L"", L"");
    const u64 Q = 16 * v * N;
    u8* blocks[4] = {base, base + Q, base + 2 * Q, base + 3 * Q};
    std::fill(base, base + 4 * Q, u8(0));

    app::swap_file_owner file1(device.create_file(2 * rounds * Q, nullptr));
    app::swap_file_owner file2(device.create_file(2 * rounds * Q, nullptr));

    qm_status* status = qz_global_status();
    {
        qm_status_scope label(status);
        label.append_text("Preparing... ", 'W', 2);
        for (u64 i = 0; i < rounds; i++) {
            qm_status_scope progress(status);
            progress.append_percent(i, static_cast<i64>(rounds), 'G', 1);
            file1->write(i * Q, Q, Q, 1, blocks[0]);
            file2->write(i * Q, Q, Q, 1, blocks[0]);
        }
    }

    f64 io_seconds = 0, compute_seconds = 0;
    {
        qm_status_scope label(status);
        label.append_text("Testing... ", 'W', 2);
        for (u64 i = 0; i < rounds; i++) {
            qm_status_scope progress(status);
            progress.append_percent(i, static_cast<i64>(rounds), 'G', 1);
            const u64 io = i % 2 == 0 ? 0 : 2, compute = 2 - io;
            // The work areas are sized for the object's own thread count.
            qm_VST_chunk_params work{
                set, v, k, blocks[compute], blocks[compute + 1], S, tp.c, h, D, tp.threads, 0};
            qm_thread worker;
            qm_thread_start(&worker, qm_VST_timing_task, &work);
            const qm_time_stamp start = qm_now();
            file1->write(i * Q, Q, Q, 1, blocks[io]);
            file1->read(i * Q, Q, Q, 1, blocks[io]);
            file2->read(i * Q, Q, Q, 1, blocks[io + 1]);
            io_seconds += qm_seconds_since(start);
            qm_thread_join_if_started(&worker);
            compute_seconds += work.seconds;
        }
    }
    file1.reset();
    file2.reset();
    tables_memory.reset();
    return std::max(compute_seconds, k_clock_tick) / std::max(io_seconds, k_clock_tick);
}
