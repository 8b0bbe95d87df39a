// HNT products of 10^5, 10^6 and 10^7 64-bit words through the in-memory
// parameter object, on one thread and on every thread, beside GMP's mpz_mul
// on the same operands in the same run. Counter vs_gmp is GMP's time divided
// by the HNT's (above 1: the HNT is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include "../common/bench_kit.h"
#include "../common/reference_products.h"
#include "support/thread.h"

namespace {

using bench_kit::operands;

operands& operands_for(u64 n) {
    static std::map<u64, operands*> cache;
    auto& p = cache[n];
    if (!p) p = new operands(n);
    return *p;
}

// GMP's time for one product of the operands (the best of a few runs, each
// long enough to time).
double gmp_seconds(u64 n) {
    static std::map<u64, double> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    bench_kit::gmp_operands g(operands_for(n));
    const double best = bench_kit::fastest([&] { g.mul(); }, 0.3, 3);
    cache[n] = best;
    return best;
}

void hnt_mul(benchmark::State& state) {
    const u64 n = (u64)state.range(0);
    const u64 threads = state.range(1) ? (u64)state.range(1) : qm_cpu_count();
    operands& o = operands_for(n);
    bench_kit::hnt_product h(128 * n, threads);
    double spent = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        h.mul(o);
        spent += bench_kit::seconds_since(t0);
    }
    const double gmp = gmp_seconds(n);
    state.counters["threads"] = (double)threads;
    state.counters["gmp_ms"] = 1000 * gmp;
    state.counters["vs_gmp"] = gmp * (double)state.iterations() / spent;
}

} // namespace

BENCHMARK(hnt_mul)
    ->ArgsProduct({{100000, 1000000, 10000000}, {1, 0}})
    ->ArgNames({"words64", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

BENCHMARK_MAIN();
