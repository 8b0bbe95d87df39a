// Newton reciprocal and inverse square root at 10^6 and 10^7 words, on one
// thread and on all, beside one full product of two operands of that size
// (the classic cost unit of Newton methods) and beside MPFR's mpfr_ui_div and
// mpfr_rec_sqrt at the same precision, in the same run. After the runs a
// table gives the ratios per size and thread count.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "arith/test_words.h"
#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "arith_num/newton.h"
#include "support/thread.h"

namespace {

// The largest size in the argument lists below; the transform tables are built for products of
// this size.
const u64 kMaxWords = 10000000;

// Builds the tables once: `t` starts zeroed as a static, so `t.fft` is null only before the first
// build. The bits are 128 per word of an operand of kMaxWords + 64 words. Each benchmark calls
// this before its timed loop, so the build never lands inside a measured iteration.
qm_MUL_tables* tables() {
    static std::vector<u64> block;
    static qm_MUL_tables t;
    if (!t.fft) {
        u64 bits = 64 * 2 * (kMaxWords + 64);
        block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
        qm_MUL_build_tables(&t, block.data(), bits);
    }
    return &t;
}

// The second argument is 0 or 1; 1 selects every processor, 0 a single thread.
u64 threads_of(const benchmark::State& st) {
    return st.range(1) ? qm_cpu_count() : 1;
}

// A denominator of n words: random words under a top word of 2^63 + 1.
struct operand {
    std::vector<u64> w;
    qob_cdi_GFP x;
    // Setting the top word to 2^63 + 1 makes it nonzero with its high bit set, whatever the random
    // fill gave; the fill is seeded by n, so each size gets the same words on every run.
    explicit operand(u64 n) : w(n) {
        qm_rand_fill64(w.data(), n, n);
        w[n - 1] = (u64(1) << 63) + 1;
        x.set_buffer(w.data(), n);
        x.L = n;
        x.exp = -static_cast<i64>(n);
    }
};

void BM_product(benchmark::State& st) {
    const u64 n = st.range(0), t = threads_of(st);
    // The scratch size comes in bytes; dividing by 8 and adding one word covers a size that is not
    // a multiple of 8.
    std::vector<u64> a(n), b(n), r(2 * n), scratch(qm_mul_scratch_c64(n, t) / 8 + 1);
    qm_rand_fill64(a.data(), n, 1);
    qm_rand_fill64(b.data(), n, 2);
    tables();
    for (auto _ : st) {
        qm_c64i_mul(tables(), r.data(), a.data(), n, b.data(), n, scratch.data(), t);
        benchmark::DoNotOptimize(r.data());
    }
}

void BM_reciprocal(benchmark::State& st) {
    const u64 p = st.range(0), t = threads_of(st);
    // The denominator carries two words more than the target precision p.
    operand X(p + 2);
    std::vector<u64> result(p + 3), temp(p + 6), scratch(num::div_scratch_bytes(p, t) / 8 + 1);
    tables();
    for (auto _ : st) {
        qob_cdi_GFP R;
        R.set_buffer(result.data(), result.size());
        int rc =
            qzm_rcp_B(tables(), scratch.data(), &R, X.x, p, temp.data(), temp.size(), t, nullptr);
        if (rc) st.SkipWithError("reciprocal failed");
        benchmark::DoNotOptimize(result.data());
    }
}

void BM_invsqrt(benchmark::State& st) {
    const u64 p = st.range(0), t = threads_of(st);
    // Scratch is sized for one product of about half the precision, (p + 7) / 2 words, on t
    // threads.
    std::vector<u64> result(p + 3), temp(p + 6), scratch(qm_mul_memory_c64((p + 7) / 2, t) / 8 + 1);
    tables();
    for (auto _ : st) {
        qob_cdi_GFP R;
        R.set_buffer(result.data(), result.size());
        // The operand 10005 is the same integer that the MPFR case sets, so the two inverse square
        // roots compute the same value.
        int rc = qzm_invsqrt_udw_B(tables(), scratch.data(), &R, 10005, p, temp.data(), temp.size(),
                                   t, nullptr);
        if (rc) st.SkipWithError("inverse square root failed");
        benchmark::DoNotOptimize(result.data());
    }
}

void BM_mpfr_ui_div(benchmark::State& st) {
    const u64 p = st.range(0);
    operand X(p + 2);
    mpfr_t x, r;
    // MPFR gets 64 bits per word of the operand, p + 2 words, matching our denominator.
    mpfr_inits2(64 * static_cast<mpfr_prec_t>(p + 2), x, r, nullptr);
    mpz_t z;
    mpz_init(z);
    // Order -1 with 8-byte words puts the least significant word first, as in `w`; the 2^(64·exp)
    // scaling then gives x the same value as the word-based number.
    mpz_import(z, X.x.L, -1, 8, 0, 0, X.x.words);
    mpfr_set_z_2exp(x, z, 64 * X.x.exp, MPFR_RNDN);
    for (auto _ : st) {
        mpfr_ui_div(r, 1, x, MPFR_RNDN);
        benchmark::DoNotOptimize(r);
    }
    mpz_clear(z);
    mpfr_clears(x, r, nullptr);
}

void BM_mpfr_rec_sqrt(benchmark::State& st) {
    const u64 p = st.range(0);
    mpfr_t x, r;
    mpfr_inits2(64 * static_cast<mpfr_prec_t>(p + 2), x, r, nullptr);
    mpfr_set_ui(x, 10005, MPFR_RNDN);
    for (auto _ : st) {
        mpfr_rec_sqrt(r, x, MPFR_RNDN);
        benchmark::DoNotOptimize(r);
    }
    mpfr_clears(x, r, nullptr);
}

// (words, all threads?)
// The tables for the largest size are built before any timed run.
void ours(benchmark::internal::Benchmark* b) {
    // Each benchmark gets four cases, {n, all}. Iterations(1) times a single call, and real time
    // is used because the threaded runs spread their CPU time over many cores.
    for (i64 n : {1000000, 10000000})
        for (i64 all : {0, 1})
            b->Args({n, all});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}
void mpfr(benchmark::internal::Benchmark* b) {
    // Only the single-thread argument is used; the second argument keeps the name in the same
    // three-field form that the reporter parses.
    for (i64 n : {1000000, 10000000})
        b->Args({n, 0});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}
BENCHMARK(BM_product)->Apply(ours);
BENCHMARK(BM_reciprocal)->Apply(ours);
BENCHMARK(BM_invsqrt)->Apply(ours);
BENCHMARK(BM_mpfr_ui_div)->Apply(mpfr);
BENCHMARK(BM_mpfr_rec_sqrt)->Apply(mpfr);

// Times by benchmark name and its two arguments.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::map<std::pair<i64, i64>, double>> times;
    // The name starts "BM_x/n/all"; text before the first '/' is the benchmark, and stoll reads
    // the leading digits of each numeric field. Runs without a '/' or that are not plain
    // iterations are skipped.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            std::string name = r.benchmark_name();
            auto s1 = name.find('/');
            if (s1 == std::string::npos || r.run_type != Run::RT_Iteration) continue;
            auto s2 = name.find('/', s1 + 1);
            i64 n = std::stoll(name.substr(s1 + 1, s2 - s1 - 1));
            i64 all = std::stoll(name.substr(s2 + 1));
            times[name.substr(0, s1)][{n, all}] = r.GetAdjustedRealTime();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // operator[] inserts 0 for a case that did not run, for example when a filter skipped it,
    // which is why each ratio checks its divisor.
    auto& T = rep.times;
    std::printf("\n%10s %8s %12s %12s %12s %10s %10s %12s %10s %10s\n", "words", "threads",
                "product ms", "rcp ms", "MPFR ms", "rcp/prod", "MPFR/rcp", "isqrt ms", "isq/prod",
                "MPFR/isq");
    for (i64 n : {1000000, 10000000}) {
        for (i64 all : {0, 1}) {
            // Both thread rows reuse the single-thread MPFR times.
            double prod = T["BM_product"][{n, all}], rcp = T["BM_reciprocal"][{n, all}],
                   isq = T["BM_invsqrt"][{n, all}], mdiv = T["BM_mpfr_ui_div"][{n, 0}],
                   msq = T["BM_mpfr_rec_sqrt"][{n, 0}];
            std::printf("%10lld %8llu %12.0f %12.0f %12.0f %10.2f %10.2f %12.0f %10.2f %10.2f\n",
                        static_cast<long long>(n),
                        static_cast<unsigned long long>(all ? qm_cpu_count() : 1), prod, rcp, mdiv,
                        prod ? rcp / prod : 0.0, rcp ? mdiv / rcp : 0.0, isq,
                        prod ? isq / prod : 0.0, isq ? msq / isq : 0.0);
        }
    }
    std::printf("(MPFR runs on one thread; its time is compared with ours on both.)\n");
    return 0;
}
