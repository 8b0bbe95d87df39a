// Newton reciprocal and quotient of 10^7-word numbers in swap mode on a RAID 0
// of two folders, beside the in-memory qzm_rcp_B and qzm_div_t9_B, in one
// run, on every thread. The swap-mode routines get a work buffer of an
// eighth of what their in-memory form needs (the leaf's blocks at p: scratch,
// result, operands and temporaries), so the top levels run on files.
//
// Counters of a swap-mode case: vs_memory (its time over the in-memory
// time), io_per_byte (bytes read and written on the swap device per result
// byte, the operands' and the result's own transfers included) and
// buffer_MiB. Each swap-mode result is compared with the in-memory one. After
// the runs a table gives the ratios.
//
// The folders are made under $ARVONEL_BENCH_DIR (default /tmp); on one disk
// the two folders add parallel requests, not bandwidth.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../common/bench_kit.h"
#include "../common/counting_sf.h"
#include "arith/test_words.h"
#include "arith_mul/mul_sizing.h"
#include "arith_num/newton.h"
#include "arith_num/newton_swap.h"
#include "support/thread.h"

namespace {

const u64 kWords = 10000000;

struct run {
    qm_MUL_tables tables;
    void* tables_memory;
    u64 threads = qm_cpu_count();
    std::vector<u64> a, b; // dividend, divisor (and the reciprocal's operand)
    qob_cdi_GFP A, B;
    std::map<std::string, double> seconds;
    std::map<std::string, std::vector<u64>> results;
    std::map<std::string, double> io;

    run() : a(kWords + 2), b(kWords + 2) {
        const u64 bits = 64 * 2 * (kWords + 64);
        tables_memory = bench_kit::aligned(qm_transform_tables_memory(bits));
        qm_MUL_build_tables(&tables, tables_memory, bits);
        qm_rand_fill64(a.data(), a.size(), 1);
        qm_rand_fill64(b.data(), b.size(), 2);
        b.back() = (u64(1) << 63) + 1;
        A.set_buffer(a.data(), a.size());
        A.L = a.size();
        A.exp = 3;
        B.set_buffer(b.data(), b.size());
        B.L = b.size();
        B.exp = -static_cast<i64>(b.size());
    }
};

run& the_run() {
    static run* r = new run;
    return *r;
}

// What the in-memory form of a level at p needs: the swap-mode leaf's blocks.
u64 memory_need(bool division, u64 p, u64 threads) {
    const u64 h = (p + 1) / 2;
    const u64 K = (qm_mul_scratch_c64(h + 100, threads) + 15) & ~u64(15);
    if (!division) return K + 2 * ((8 * p + 39) & ~u64(15)) + ((8 * p + 63) & ~u64(15));
    return K + 3 * ((8 * p + 31) & ~u64(15)) + ((8 * (p + 2 * h + 10) + 15) & ~u64(15));
}

void in_memory(benchmark::State& state) {
    run& r = the_run();
    const bool division = state.range(0);
    const u64 p = kWords;
    std::vector<u64> result(p + 3), temp(num::div_temp_words(p));
    void* scratch = bench_kit::aligned(num::div_scratch_bytes(p, r.threads));
    qob_cdi_GFP R;
    double spent = 0;
    for (auto _ : state) {
        R.set_buffer(result.data(), result.size());
        const auto t0 = std::chrono::steady_clock::now();
        int rc = division ? qzm_div_t9_B(&r.tables, scratch, &R, r.A, r.B, p, temp.data(),
                                         temp.size(), r.threads, nullptr)
                          : qzm_rcp_B(&r.tables, scratch, &R, r.B, p, temp.data(), temp.size(),
                                      r.threads, nullptr);
        spent += bench_kit::seconds_since(t0);
        if (rc) state.SkipWithError("the in-memory routine failed");
    }
    const std::string name = division ? "div" : "rcp";
    r.seconds[name] = spent / (double)state.iterations();
    r.results[name].assign(R.words, R.words + R.L);
    state.counters["need_MiB"] = (double)memory_need(division, p, r.threads) / (1 << 20);
    std::free(scratch);
}

void in_swap_mode(benchmark::State& state) {
    run& r = the_run();
    const bool division = state.range(0);
    const std::string name = division ? "div" : "rcp";
    if (!r.seconds.count(name)) {
        state.SkipWithError("the in-memory case runs first");
        return;
    }
    const u64 p = kWords;
    counting_sfd device("newton-swap");
    const u64 bytes = (memory_need(division, p, r.threads) / 8) & ~u64(15);
    u64* buffer = static_cast<u64*>(bench_kit::aligned(bytes));
    qz_swap_context ctx{&device, &r.tables, buffer, bytes, r.threads, nullptr};
    double spent = 0;
    std::vector<u64> got;
    for (auto _ : state) {
        qof_cdi_GFP_RAII A(&device, L"bench_A.sf", r.A), B(&device, L"bench_B.sf", r.B);
        device.moved = 0;
        const auto t0 = std::chrono::steady_clock::now();
        qof_cdi_GFP_RAII R = division ? qzm_div_t9_S(&ctx, L"qzr_result.sf", A, B, p)
                                      : qzm_rcp_S(&ctx, L"qzr_result.sf", B, p);
        spent += bench_kit::seconds_since(t0);
        r.io[name] = (double)device.moved / (8.0 * (double)R.L);
        got.resize(R.L);
        R.read_words(got.data(), R.exp, R.L);
    }
    if (got != r.results[name])
        state.SkipWithError("the swap-mode result differs from the in-memory one");
    const double per = spent / (double)state.iterations();
    r.seconds[name + "_S"] = per;
    state.counters["vs_memory"] = per / r.seconds[name];
    state.counters["io_per_byte"] = r.io[name];
    state.counters["buffer_MiB"] = (double)bytes / (1 << 20);
    std::free(buffer);
}

} // namespace

// (division?) One timed run each; the in-memory cases run first.
void cases(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->ArgName("division")->Unit(benchmark::kMillisecond)->UseRealTime();
    b->Iterations(1);
}
BENCHMARK(in_memory)->Apply(cases);
BENCHMARK(in_swap_mode)->Apply(cases);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    run& r = the_run();
    std::printf("\n%10s %8s %14s %14s %10s %12s\n", "routine", "threads", "in memory s",
                "swap mode s", "swap/RAM", "I/O per byte");
    for (const char* name : {"rcp", "div"}) {
        const double m = r.seconds[name], s = r.seconds[std::string(name) + "_S"];
        std::printf("%10s %8llu %14.2f %14.2f %10.2f %12.1f\n", name,
                    static_cast<unsigned long long>(r.threads), m, s, m ? s / m : 0.0, r.io[name]);
    }
    return 0;
}
