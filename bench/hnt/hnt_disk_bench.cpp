// A product of two 10^7-word operands (64-bit words) through the disk-backed
// HNT on a RAID 0 of two folders, beside the same product by the in-memory
// HNT, in one run, on every thread. The disk object gets an I/O buffer of an
// eighth of the in-memory object's need (two transforms and scratch).
//
// Counters of the disk case: vs_memory (its time over the in-memory time),
// passes (outer passes of its plan), inner (its inner levels L), and
// io_per_byte (bytes read and written on the swap device per product byte,
// the operands' and product's own transfers included). cpu_s is the
// processor time of all threads per product, for both cases. The disk case runs
// with the device's minimum I/O size (argument 0: 2 MiB for two RAID 0
// groups), which keeps later passes short, and with 64 KiB, which lets the
// same buffer do with fewer passes.
//
// The folders are made under $ARVONEL_BENCH_DIR (default /tmp); on one disk
// the two folders add parallel requests, not bandwidth.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_disk_tp.h"
#include "hnt/hnt_tp.h"
#include "support/raid_file.h"
#include "support/thread.h"
#include "../common/bench_kit.h"
#include "../common/counting_sf.h"

namespace {

constexpr u64 words = 10000000;

using bench_kit::aligned;
using bench_kit::seconds_since;

struct run : bench_kit::operands {
    qm_MUL_tables tables;
    void* tables_memory;
    u64 threads = qm_cpu_count();
    u64 memory_need = 0;
    double memory_seconds = 0;

    run() : operands(words) {
        tables_memory = aligned(qm_transform_tables_memory(128 * words));
        qm_MUL_build_tables(&tables, tables_memory, 128 * words);
    }
};

run& the_run() {
    static run* r = new run;
    return *r;
}

// Processor seconds of every thread of the process so far.
double cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + 1e-6 * (double)u.ru_utime.tv_usec +
           (double)u.ru_stime.tv_sec + 1e-6 * (double)u.ru_stime.tv_usec;
}

void in_memory(benchmark::State& state) {
    run& r = the_run();
    alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
    qmp_HNT_tp* tp = qm_HNT_build(storage, 128 * words, r.threads, &r.tables);
    r.memory_need = 2 * tp->transform_bytes + tp->scratch_bytes;
    void* buffer = aligned(r.memory_need);
    double spent = 0;
    const double cpu0 = cpu_seconds();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        tp->mul_c64(r.out.data(), r.a.data(), words, r.b.data(), words, buffer);
        spent += seconds_since(t0);
    }
    r.memory_seconds = spent / (double)state.iterations();
    state.counters["cpu_s"] = (cpu_seconds() - cpu0) / (double)state.iterations();
    state.counters["threads"] = (double)r.threads;
    state.counters["need_MiB"] = (double)r.memory_need / (1 << 20);
    std::free(buffer);
}

void on_disk(benchmark::State& state) {
    run& r = the_run();
    if (r.memory_seconds == 0) {
        state.SkipWithError("the in-memory case runs first");
        return;
    }
    counting_sfd dev("hnt-disk");
    const u64 budget = (r.memory_need / 8) & ~(u64)15;
    qmf_HNT_tp tp;
    const u64 min_io = state.range(0) ? (u64)state.range(0) : qm_sfd_get_min_io(&dev);
    tp.build_for_size(128 * words, budget, min_io, r.threads, &r.tables);
    void* buffer = aligned(budget);
    qm_sf_pointer A = qm_sfd_create_file(&dev, 8 * words, L"bench_a.sf");
    qm_sf_pointer B = qm_sfd_create_file(&dev, 8 * words, L"bench_b.sf");
    qm_sf_pointer R = qm_sfd_create_file(&dev, 16 * words, L"bench_r.sf");
    qm_sf_write(A.file, 0, 0, 8 * words, r.a.data());
    qm_sf_write(B.file, 0, 0, 8 * words, r.b.data());
    std::vector<u64> check(2 * words);
    double spent = 0;
    u64 moved = 0;
    const double cpu0 = cpu_seconds();
    for (auto _ : state) {
        dev.moved = 0;
        auto t0 = std::chrono::steady_clock::now();
        tp.mul_c64(&dev, R.file, 0, 0, 2 * words, A.file, 0, words, B.file, 0, words, buffer,
                   budget, nullptr);
        spent += seconds_since(t0);
        moved = dev.moved;
    }
    qm_sf_read(R.file, 0, 0, 16 * words, check.data());
    if (check != r.out) state.SkipWithError("the disk product differs from the in-memory one");
    const double per = spent / (double)state.iterations();
    state.counters["cpu_s"] = (cpu_seconds() - cpu0) / (double)state.iterations();
    state.counters["vs_memory"] = per / r.memory_seconds;
    state.counters["passes"] = (double)tp.passes;
    state.counters["inner"] = (double)tp.inner_levels;
    state.counters["min_io_KiB"] = (double)min_io / 1024;
    state.counters["s"] = (double)tp.s;
    state.counters["E"] = (double)tp.E;
    state.counters["thread_levels"] = (double)tp.thread_levels;
    state.counters["io_per_byte"] = (double)moved / (16.0 * words);
    state.counters["buffer_MiB"] = (double)budget / (1 << 20);
    for (qm_sf_pointer p : {A, B, R})
        qm_sf_destroy(p.file, 0);
    std::free(buffer);
}

} // namespace

BENCHMARK(in_memory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(on_disk)
    ->Arg(0)
    ->Arg(65536)
    ->ArgName("min_io")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
