// HNT products of 10^5, 10^6 and 10^7 64-bit words through the in-memory
// parameter object, on one thread and on every thread, beside GMP's mpz_mul
// on the same operands in the same run. Counter vs_gmp is GMP's time divided
// by the HNT's (above 1: the HNT is faster).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_tp.h"
#include "support/thread.h"

namespace {

void* aligned(u64 bytes) {
    void* p = std::aligned_alloc(64, (bytes + 63) & ~(u64)63);
    std::memset(p, 0, (bytes + 63) & ~(u64)63);
    return p;
}

struct operands {
    std::vector<u64> a, b, out;
    explicit operands(u64 n) : a(n), b(n), out(2 * n) {
        std::mt19937_64 rng(n);
        for (auto& x : a)
            x = rng();
        for (auto& x : b)
            x = rng();
    }
};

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
    operands& o = operands_for(n);
    mpz_t x, y, z;
    mpz_inits(x, y, z, nullptr);
    mpz_import(x, n, -1, 8, 0, 0, o.a.data());
    mpz_import(y, n, -1, 8, 0, 0, o.b.data());
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        int reps = 0;
        auto t0 = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            mpz_mul(z, x, y);
            ++reps;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } while (elapsed < 0.3);
        best = std::min(best, elapsed / reps);
    }
    mpz_clears(x, y, z, nullptr);
    cache[n] = best;
    return best;
}

void hnt_mul(benchmark::State& state) {
    const u64 n = (u64)state.range(0);
    const u64 threads = state.range(1) ? (u64)state.range(1) : qm_cpu_count();
    operands& o = operands_for(n);
    const u64 bits = 128 * n;
    qm_MUL_tables tables;
    void* tables_memory = aligned(qm_transform_tables_memory(bits));
    qm_MUL_build_tables(&tables, tables_memory, bits);
    alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
    qmp_HNT_tp* tp = qm_HNT_build(storage, bits, threads, &tables);
    void* buffer = aligned(2 * tp->transform_bytes + tp->scratch_bytes);
    double spent = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        tp->mul_c64(o.out.data(), o.a.data(), n, o.b.data(), n, buffer);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double gmp = gmp_seconds(n);
    state.counters["threads"] = (double)threads;
    state.counters["gmp_ms"] = 1000 * gmp;
    state.counters["vs_gmp"] = gmp * (double)state.iterations() / spent;
    std::free(buffer);
    std::free(tables_memory);
}

} // namespace

BENCHMARK(hnt_mul)
    ->ArgsProduct({{100000, 1000000, 10000000}, {1, 0}})
    ->ArgNames({"words64", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

BENCHMARK_MAIN();
