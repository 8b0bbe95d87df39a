// Products through the multiplication front-end (one thread) beside the engine called
// directly and beside GMP's mpz_mul, on the same operands in the same run.
// After the runs a table gives the ratios front-end / GMP and front-end /
// direct per size (64-bit words per operand).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "arith/karatsuba.h"
#include "arith/test_words.h"
#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "fft/fft_params.h"
#include "hnt/hnt_tp.h"

namespace {

qm_MUL_tables* tables() {
    static std::vector<u64> block;
    static qm_MUL_tables t;
    if (!t.fft) {
        u64 bits = 128 * 65536;
        block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
        qm_MUL_build_tables(&t, block.data(), bits);
    }
    return &t;
}

struct operands {
    std::vector<u64> a, b, r, scratch;
    explicit operands(u64 n) : a(n), b(n), r(2 * n), scratch(qm_mul_scratch_c64(n, 1) / 8 + 1) {
        qm_rand_fill64(a.data(), n, 0);
        qm_rand_fill64(b.data(), n, n);
    }
};

void BM_frontend(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n);
    qm_MUL_tables* t = tables();
    for (auto _ : st) {
        qm_c64i_mul(t, o.r.data(), o.a.data(), n, o.b.data(), n, o.scratch.data(), 1);
        benchmark::DoNotOptimize(o.r.data());
    }
}

// The engine the front-end picks, called without it: the Karatsuba kernel, or
// a parameter object built once outside the loop.
void BM_direct(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n);
    if (n < qm_MUL_mul_threshold_c64) {
        for (auto _ : st) {
            qmb_MULB_c64i_mul(o.r.data(), o.a.data(), n, o.b.data(), n, o.scratch.data());
            benchmark::DoNotOptimize(o.r.data());
        }
        return;
    }
    alignas(16) unsigned char storage[qm_MULv3_storage_bytes];
    qmb_MULv3_tp* tp =
        128 * n < qm_MUL_fft_limit_bits
            ? static_cast<qmb_MULv3_tp*>(qm_FFT_params_for_bits(storage, 128 * n, tables()))
            : qm_HNT_build(storage, 128 * n, 1, tables());
    for (auto _ : st) {
        tp->mul_c64(o.r.data(), o.a.data(), n, o.b.data(), n, o.scratch.data());
        benchmark::DoNotOptimize(o.r.data());
    }
}

void BM_gmp(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n);
    mpz_t x, y, z;
    mpz_inits(x, y, z, nullptr);
    mpz_import(x, n, -1, 8, 0, 0, o.a.data());
    mpz_import(y, n, -1, 8, 0, 0, o.b.data());
    mpz_realloc2(z, 128 * n);
    for (auto _ : st) {
        mpz_mul(z, x, y);
        benchmark::DoNotOptimize(z);
    }
    mpz_clears(x, y, z, nullptr);
}

// Operand lengths from 10 words through the Karatsuba and FFT ranges into
// the HNT's (from 16,385 words), one thread.
void sizes(benchmark::internal::Benchmark* b) {
    for (i64 n : {10, 20, 46, 47, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536})
        b->Arg(n);
}
BENCHMARK(BM_frontend)->Apply(sizes);
BENCHMARK(BM_direct)->Apply(sizes);
BENCHMARK(BM_gmp)->Apply(sizes);

// Collects the times per benchmark and size for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::map<i64, double>> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            std::string name = r.benchmark_name();
            auto slash = name.find('/');
            if (slash == std::string::npos || r.run_type != Run::RT_Iteration) continue;
            times[name.substr(0, slash)][std::stoll(name.substr(slash + 1))] =
                r.GetAdjustedRealTime();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%8s %14s %14s %14s %12s %12s\n", "words", "front-end ns", "direct ns", "GMP ns",
                "front/GMP", "front/direct");
    for (const auto& [n, t] : reporter.times["BM_frontend"]) {
        double d = reporter.times["BM_direct"][n], g = reporter.times["BM_gmp"][n];
        std::printf("%8lld %14.0f %14.0f %14.0f %12.3f %12.3f\n", static_cast<long long>(n), t, d,
                    g, g ? t / g : 0.0, d ? t / d : 0.0);
    }
    return 0;
}
