// Pi by the Chudnovsky series in RAM at 10^6, 10^7 and 10^8 digits, on one
// thread and on all, beside MPFR's mpfr_const_pi and Arb's arb_const_pi at
// the same precision, in the same run.
//
// Ours is timed twice: the block sum alone (the series' binary splitting
// and joins, B_PSR) and the whole constant (block sum, the finishing
// products, the division, 1/sqrt(10005) and the final product), both from
// a plan made at the constant's precision in words. Every measurement runs
// in a child process of its own, so that its peak memory (the child's
// maximum resident set, tables and all) is its own; the child sends its
// time back through a pipe. One round each (the machine is shared and the
// largest runs take minutes): run with --benchmark_filter to repeat one.
// After the runs a table gives the times, the ratios and the peak memory.
#include <benchmark/benchmark.h>
#include <mpfr.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../common/bench_kit.h"
#include "arith_mul/mul_sizing.h"
#include "arith_num/newton.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/thread.h"

#ifdef ARVONEL_HAVE_ARB
#include <arb.h>
#include <flint/flint.h>
#endif

namespace {

// Words of a result of `digits` decimals, and its bits.
u64 words_of(u64 digits) {
    return static_cast<u64>(static_cast<double>(digits) / 19.265919722494797) + 2;
}

u64 threads_of(const benchmark::State& st) {
    return st.range(1) ? qm_cpu_count() : 1;
}

struct child_result {
    double seconds = -1;
    double peak_mib = 0;
};

// Runs work() in a child process; its time (seconds, from the work itself)
// and its peak resident memory.
child_result in_child(const std::function<double()>& work) {
    int fd[2];
    if (pipe(fd) != 0) return {};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        double s = work();
        ssize_t n = write(fd[1], &s, sizeof s);
        _exit(n == sizeof s ? 0 : 1);
    }
    close(fd[1]);
    child_result r;
    double s = -1;
    if (read(fd[0], &s, sizeof s) == sizeof s) r.seconds = s;
    close(fd[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.seconds = -1;
    r.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return r;
}

using bench_kit::seconds_since;

// Ours: the block sum of the Chudnovsky series at p words, then (whole)
// Pi = 4270934400 Q / ((13591409 Q - P) sqrt(10005)) as the Pi driver forms
// it. Memory from malloc, so that the resident set shows what is used.
double ours(u64 p, u64 t, bool whole) {
    num::job_base job;
    job.p = p;
    job.threads = t;
    job.log.open(nullptr);
    std::vector<u64> table_block;
    qm_MUL_tables tables;
    const u64 bits = 64 * 2 * (p + 64);
    table_block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
    qm_MUL_build_tables(&tables, table_block.data(), bits);
    job.tables = &tables;

    const auto t0 = std::chrono::steady_clock::now();
    Series_Pi_Chudnovsky s;
    qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, p, 1.0);
    u64 x, y, z;
    s.memory_for_blocks(plan, 0, t, &x, &y, &z);
    auto alloc = [](u64 words) { return static_cast<u64*>(qm_heap_alloc(nullptr, 8 * words, 16)); };
    void* scratch = qm_heap_alloc(nullptr, x, 16);
    qob_cdi_GFP P, Q, R, T;
    P.set_buffer(alloc(y), y);
    Q.set_buffer(alloc(y), y);
    R.set_buffer(alloc(2 * z), 2 * z);
    T.set_buffer(alloc(2 * z), 2 * z);
    if (s.B_PSR(nullptr, &tables, scratch, plan, 0, P, Q, R, T, t, nullptr)) return -1;
    if (!whole) return seconds_since(t0);
    R.set_mul_word(Q, 13591409);
    Q.mul_word(4270934400ull);
    T.set_sub(R, P, p);
    P.set_truncated(T, p);
    qm_free(scratch);
    qm_free(R.base);
    qm_free(T.base);
    qob_cdi_GFP quotient;
    qzr_divide_B(&quotient, job, Q, P, p, nullptr);
    qm_free(Q.base);
    qm_free(P.base);
    qob_cdi_GFP r;
    r.set_buffer(alloc(p + 3), p + 3);
    const u64 mul_bytes = qm_mul_memory_c64((p + 1) / 2 + 2, t);
    void* s2 = qm_heap_alloc(nullptr, std::max(mul_bytes, qm_mul_scratch_c64(p + 3, t)), 16);
    u64* temp = alloc(p + 6);
    if (qzm_invsqrt_udw_B(&tables, s2, &r, 10005, p, temp, p + 6, t, nullptr)) return -1;
    qm_free(temp);
    qob_cdi_GFP pi;
    pi.set_buffer(alloc(p + 3), p + 3);
    pi.set_mul(&tables, s2, quotient, r, p, t);
    return seconds_since(t0);
}

void run(benchmark::State& st, const std::function<double()>& work) {
    for (auto _ : st) {
        child_result r = in_child(work);
        if (r.seconds < 0) {
            st.SkipWithError("the run failed");
            return;
        }
        st.SetIterationTime(r.seconds);
        st.counters["peak_MiB"] = r.peak_mib;
    }
}

void BM_series(benchmark::State& st) {
    const u64 p = words_of(st.range(0)), t = threads_of(st);
    run(st, [=] { return ours(p, t, false); });
}

void BM_pi(benchmark::State& st) {
    const u64 p = words_of(st.range(0)), t = threads_of(st);
    run(st, [=] { return ours(p, t, true); });
}

void BM_mpfr_const_pi(benchmark::State& st) {
    const u64 p = words_of(st.range(0));
    run(st, [=] {
        mpfr_t x;
        mpfr_init2(x, 64 * static_cast<mpfr_prec_t>(p));
        const auto t0 = std::chrono::steady_clock::now();
        mpfr_const_pi(x, MPFR_RNDN);
        return seconds_since(t0);
    });
}

#ifdef ARVONEL_HAVE_ARB
void BM_arb_const_pi(benchmark::State& st) {
    const u64 p = words_of(st.range(0)), t = threads_of(st);
    run(st, [=] {
        flint_set_num_threads(static_cast<int>(t));
        arb_t x;
        arb_init(x);
        const auto t0 = std::chrono::steady_clock::now();
        arb_const_pi(x, 64 * static_cast<slong>(p));
        return seconds_since(t0);
    });
}
#endif

const i64 kDigits[] = {1000000, 10000000, 100000000};

void both_thread_counts(benchmark::internal::Benchmark* b) {
    for (i64 n : kDigits)
        for (i64 all : {0, 1})
            b->Args({n, all});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}
void one_thread(benchmark::internal::Benchmark* b) {
    for (i64 n : kDigits)
        b->Args({n, 0});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}
BENCHMARK(BM_series)->Apply(both_thread_counts);
BENCHMARK(BM_pi)->Apply(both_thread_counts);
BENCHMARK(BM_mpfr_const_pi)->Apply(one_thread);
#ifdef ARVONEL_HAVE_ARB
BENCHMARK(BM_arb_const_pi)->Apply(both_thread_counts);
#endif

// Times and peaks by benchmark name and its two arguments.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    struct entry {
        double ms = 0, peak = 0;
    };
    std::map<std::string, std::map<std::pair<i64, i64>, entry>> runs;
    void ReportRuns(const std::vector<Run>& rs) override {
        ConsoleReporter::ReportRuns(rs);
        for (const auto& r : rs) {
            std::string name = r.benchmark_name();
            auto s1 = name.find('/');
            if (s1 == std::string::npos || r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            auto s2 = name.find('/', s1 + 1);
            i64 n = std::stoll(name.substr(s1 + 1, s2 - s1 - 1));
            i64 all = std::stoll(name.substr(s2 + 1, name.find('/', s2 + 1) - s2 - 1));
            auto peak = r.counters.find("peak_MiB");
            runs[name.substr(0, s1)][{n, all}] = {
                r.GetAdjustedRealTime(), peak == r.counters.end() ? 0 : peak->second.value};
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto& R = rep.runs;
    auto get = [&](const char* name, i64 n, i64 all) { return R[name][{n, all}]; };
    std::printf("\n%11s %7s %10s %10s %10s %10s %9s %9s %8s %8s %8s %8s\n", "digits", "threads",
                "series ms", "Pi ms", "MPFR ms", "Arb ms", "MPFR/Pi", "Arb/Pi", "Pi MiB",
                "MPFR MiB", "Arb MiB", "ser MiB");
    for (i64 n : kDigits)
        for (i64 all : {0, 1}) {
            auto ser = get("BM_series", n, all), pi = get("BM_pi", n, all),
                 mp = get("BM_mpfr_const_pi", n, 0), arb = get("BM_arb_const_pi", n, all);
            if (!pi.ms && !ser.ms) continue;
            std::printf("%11lld %7llu %10.0f %10.0f %10.0f %10.0f %9.2f %9.2f %8.0f %8.0f %8.0f "
                        "%8.0f\n",
                        static_cast<long long>(n),
                        static_cast<unsigned long long>(all ? qm_cpu_count() : 1), ser.ms, pi.ms,
                        mp.ms, arb.ms, pi.ms ? mp.ms / pi.ms : 0.0, pi.ms ? arb.ms / pi.ms : 0.0,
                        pi.peak, mp.peak, arb.peak, ser.peak);
        }
    std::printf("(MPFR runs on one thread; its time is compared with ours on both. Peak: the "
                "child process's maximum resident set.)\n");
    return 0;
}
