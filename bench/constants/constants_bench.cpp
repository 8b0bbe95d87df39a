// Every constant at 10^6 and 10^7 decimal digits, on all threads and on one,
// beside Arb's function for the same constant, in one run.
//
// Our side runs the constant's in-memory driver as the program does (a heap
// of its own estimate, text output into a temporary folder) and counts the
// computation alone: from the start of the run to the start of the radix
// conversion (the digit output's first time mark). Arb computes the same
// value in binary at the same precision (64 p bits) with FLINT's threads
// set to the same count, from an empty cache of constants; its decimal
// output is not counted either.
//
// Arb's functions: arb_const_pi, arb_const_e, arb_sqrt_ui(2), the Golden
// Ratio as (1 + arb_sqrt_ui(5)) / 2, arb_atanh(1/7) for ArcCoth(7),
// arb_log_ui(10), arb_zeta_ui(3), the Lemniscate 2 pi / agm(1, sqrt 2)
// (this Arb has no arb_const_lemniscate), arb_const_catalan and
// arb_const_euler.
//
// The table after the runs gives Arb's seconds over ours (above 1: ours is
// faster). BENCH_SIZES (comma-separated digit counts) replaces 10^6, 10^7.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef ARVONEL_HAVE_ARB
#include <arb.h>
#include <flint/flint.h>
#endif

#include "constants/constant.h"
#include "driver_rig.h"
#include "support/clock.h"

namespace {

struct entry {
    const char* name;
    i32 id;
    u64 param;
#ifdef ARVONEL_HAVE_ARB
    std::function<void(arb_t, slong)> arb;
#endif
};

#ifdef ARVONEL_HAVE_ARB
void arb_golden(arb_t x, slong prec) {
    arb_sqrt_ui(x, 5, prec);
    arb_add_ui(x, x, 1, prec);
    arb_mul_2exp_si(x, x, -1);
}

void arb_arccoth7(arb_t x, slong prec) {
    arb_set_ui(x, 1);
    arb_div_ui(x, x, 7, prec);
    arb_atanh(x, x, prec);
}

void arb_lemniscate(arb_t x, slong prec) {
    arb_t one, r;
    arb_init(one);
    arb_init(r);
    arb_one(one);
    arb_sqrt_ui(r, 2, prec);
    arb_agm(x, one, r, prec);
    arb_const_pi(r, prec);
    arb_mul_2exp_si(r, r, 1);
    arb_div(x, r, x, prec);
    arb_clear(one);
    arb_clear(r);
}
#define ARB(f) , f
#else
#define ARB(f)
#endif

const std::vector<entry>& entries() {
    static const std::vector<entry> all = {
        {"Sqrt(2)", 0, 2 ARB([](arb_t x, slong p) { arb_sqrt_ui(x, 2, p); })},
        {"Golden Ratio", 1, 0 ARB(arb_golden)},
        {"e", 2, 0 ARB(arb_const_e)},
        {"Pi", 3, 0 ARB(arb_const_pi)},
        {"ArcCoth(7)", 4, 7 ARB(arb_arccoth7)},
        {"Log(10)", 5, 10 ARB([](arb_t x, slong p) { arb_log_ui(x, 10, p); })},
        {"Zeta(3)", 6, 0 ARB([](arb_t x, slong p) { arb_zeta_ui(x, 3, p); })},
        {"Lemniscate", 7, 0 ARB(arb_lemniscate)},
        {"Catalan", 8, 0 ARB(arb_const_catalan)},
        {"Euler", 9, 0 ARB(arb_const_euler)},
    };
    return all;
}

std::map<std::string, double> seconds; // "ours|arb/constant/digits/threads"

std::string key(const char* who, const entry& e, u64 D, u64 t) {
    return std::string(who) + "/" + e.name + "/" + std::to_string(D) + "/" + std::to_string(t);
}

void ours(benchmark::State& state, const entry& e, u64 D, u64 threads) {
    double compute = 0;
    for (auto _ : state) {
        struct settings : constants::constant_settings {
        } s;
        s.apply_decimal_digits(D);
        qz_make_constant(s, e.id, static_cast<i64>(e.param));
        const auto r = driver_rig::run(*s.constant, 0, e.param, D, 0, threads);
        compute = r.compute_seconds;
        state.SetIterationTime(compute);
    }
    seconds[key("ours", e, D, threads)] = compute;
}

#ifdef ARVONEL_HAVE_ARB
void arb_side(benchmark::State& state, const entry& e, u64 D, u64 threads) {
    const slong prec = static_cast<slong>(64 * driver_rig::words_for(D));
    flint_set_num_threads(static_cast<int>(threads));
    double t = 0;
    for (auto _ : state) {
        flint_cleanup(); // Arb keeps the constants it computed: start afresh
        arb_t x;
        arb_init(x);
        const qm_time_stamp start = qm_now();
        e.arb(x, prec);
        t = qm_seconds_since(start);
        state.SetIterationTime(t);
        arb_clear(x);
    }
    seconds[key("arb", e, D, threads)] = t;
}
#endif

std::vector<u64> sizes() {
    std::vector<u64> out;
    if (const char* env = std::getenv("BENCH_SIZES")) {
        std::stringstream in(env);
        std::string item;
        while (std::getline(in, item, ','))
            out.push_back(std::stoull(item));
    }
    if (out.empty()) out = {1000000, 10000000};
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const u64 all = std::max(1u, std::thread::hardware_concurrency());
    for (u64 D : sizes())
        for (const entry& e : entries())
            for (u64 t : {all, u64{1}}) {
                const std::string suffix =
                    std::string(e.name) + "/" + std::to_string(D) + "/threads:" + std::to_string(t);
                benchmark::RegisterBenchmark(("ours/" + suffix).c_str(), ours, e, D, t)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond);
#ifdef ARVONEL_HAVE_ARB
                benchmark::RegisterBenchmark(("arb/" + suffix).c_str(), arb_side, e, D, t)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond);
#endif
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nArb seconds / ours (above 1: ours faster), %llu threads and 1 thread\n",
                static_cast<unsigned long long>(all));
    std::printf("%-14s %12s %10s %10s\n", "constant", "digits", "all", "one");
    for (u64 D : sizes())
        for (const entry& e : entries()) {
            auto ratio = [&](u64 t) {
                const double o = seconds[key("ours", e, D, t)];
                const double a = seconds[key("arb", e, D, t)];
                return o > 0 && a > 0 ? a / o : 0.0;
            };
            std::printf("%-14s %12llu %10.2f %10.2f\n", e.name, static_cast<unsigned long long>(D),
                        ratio(all), ratio(1));
        }
    return 0;
}
