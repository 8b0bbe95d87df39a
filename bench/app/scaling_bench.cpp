// The whole program's speed over threads, constant by constant: each
// computation as a user runs it (Custom Compute with piped answers, digits
// written to a text file) on 1, 2, 4 and all threads, beside Arb on one and
// on all threads (its digits written to a file as well), with the machine's
// own ceiling measured in the same run: a compute-bound loop and a
// memory-bandwidth loop on one thread and on all of them. Every computation
// runs in a child process, so its peak resident memory is its own (wait4).
//
//     scaling_bench [filter] [rounds, default 1] [largest digits, default 10^8]
//
// filter: a comma-separated list of names ("Pi,Catalan"), or "all"
// (default). With several rounds the fastest of each is kept, so that a
// busy moment of a shared machine drops out. The table gives wall seconds,
// the speed-up of all threads over one, Arb's all-thread seconds over ours
// (above 1: ours is faster) and our peak memory on all threads; the ceiling
// lines give the same speed-up for the two loops.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/thread.h"

#ifdef ARVONEL_HAVE_ARB
#include <arb.h>
#include <flint/flint.h>
#endif

namespace {

using bench_app::in_child;
using bench_app::measure;

void keep_best(measure& best, const measure& m) {
    if (!best.ok || (m.ok && m.seconds < best.seconds)) best = m;
}

#ifdef ARVONEL_HAVE_ARB
using arb_fn = void (*)(arb_t, slong);

void arb_sqrt2(arb_t x, slong p) {
    arb_sqrt_ui(x, 2, p);
}
void arb_golden(arb_t x, slong p) {
    arb_sqrt_ui(x, 5, p);
    arb_add_ui(x, x, 1, p);
    arb_mul_2exp_si(x, x, -1);
}
void arb_arccoth7(arb_t x, slong p) {
    arb_set_ui(x, 1);
    arb_div_ui(x, x, 7, p);
    arb_atanh(x, x, p);
}
void arb_log10(arb_t x, slong p) {
    arb_log_ui(x, 10, p);
}
void arb_zeta3(arb_t x, slong p) {
    arb_zeta_ui(x, 3, p);
}
// This Arb has no lemniscate constant: 2 pi / agm(1, sqrt 2).
void arb_lemniscate(arb_t x, slong p) {
    arb_t one, r;
    arb_init(one);
    arb_init(r);
    arb_one(one);
    arb_sqrt_ui(r, 2, p);
    arb_agm(x, one, r, p);
    arb_const_pi(r, p);
    arb_mul_2exp_si(r, r, 1);
    arb_div(x, r, x, p);
    arb_clear(one);
    arb_clear(r);
}
#define ARB(f) f
#else
using arb_fn = void*;
#define ARB(f) nullptr
#endif

// One row of the table: the constant's menu number, the n its prompt asks
// for (0: none), the digits, Arb's function.
struct row {
    const char* name;
    int id;
    unsigned n;
    unsigned long digits;
    arb_fn arb;
};

// The sizes of the aims: every constant at 10^7 digits (the slow three at
// 2 10^6), Pi at 10^6 to 10^8, e and the Golden Ratio at 10^8 too, and the
// 10^6 runs where all threads must not be slower than one.
const std::vector<row>& rows() {
    static const std::vector<row> all = {
        {"Pi", 3, 0, 1000000, ARB(arb_const_pi)},
        {"Pi", 3, 0, 10000000, ARB(arb_const_pi)},
        {"Pi", 3, 0, 100000000, ARB(arb_const_pi)},
        {"e", 2, 0, 10000000, ARB(arb_const_e)},
        {"e", 2, 0, 100000000, ARB(arb_const_e)},
        {"Golden", 1, 0, 10000000, ARB(arb_golden)},
        {"Golden", 1, 0, 100000000, ARB(arb_golden)},
        {"Sqrt(2)", 0, 2, 10000000, ARB(arb_sqrt2)},
        {"ArcCoth(7)", 4, 7, 10000000, ARB(arb_arccoth7)},
        {"Log(10)", 5, 10, 10000000, ARB(arb_log10)},
        {"Zeta(3)", 6, 0, 1000000, ARB(arb_zeta3)},
        {"Zeta(3)", 6, 0, 10000000, ARB(arb_zeta3)},
        {"Lemniscate", 7, 0, 1000000, ARB(arb_lemniscate)},
        {"Lemniscate", 7, 0, 2000000, ARB(arb_lemniscate)},
        {"Catalan", 8, 0, 1000000, ARB(arb_const_catalan)},
        {"Catalan", 8, 0, 2000000, ARB(arb_const_catalan)},
        {"Euler", 9, 0, 1000000, ARB(arb_const_euler)},
        {"Euler", 9, 0, 2000000, ARB(arb_const_euler)},
    };
    return all;
}

measure run_arvonel(const std::string& dir, const row& r, unsigned threads) {
    // Custom Compute, the constant (and its n), the digits, no hexadecimal
    // digits, the threads, start.
    std::string answers = "3\n1\n" + std::to_string(r.id) + "\n";
    if (r.n) answers += std::to_string(r.n) + "\n";
    answers += "3\n" + std::to_string(r.digits) + "\n4\n0\n5\n" + std::to_string(threads) + "\n0\n";
    return bench_app::run_program(dir, answers);
}

#ifdef ARVONEL_HAVE_ARB
measure run_arb(const std::string& dir, const row& r, unsigned threads) {
    return in_child([&] {
        flint_set_num_threads(static_cast<int>(threads));
        const slong prec = static_cast<slong>(r.digits * 3.3219280948873623) + 64;
        arb_t x;
        arb_init(x);
        r.arb(x, prec);
        return bench_app::write_arb_digits(x, r.digits, dir + "/arb_digits.txt");
    });
}
#endif

// ---- the machine's ceiling ------------------------------------------------

// A fixed amount of work on each of `threads` threads, the threads started
// by halving as the program starts its own.
struct loop_task {
    u64 first, count; // this task's threads
    void (*body)(u64 index);
};

u64 loop_entry(qm_thread* th) {
    auto* R = static_cast<loop_task*>(th->param);
    if (R->count >= 2) {
        loop_task a = *R, b = *R;
        a.count = R->count / 2;
        b.first = R->first + a.count;
        b.count = R->count - a.count;
        qm_thread first;
        qm_thread_start(&first, loop_entry, &a);
        qm_thread_run_inline(loop_entry, &b);
        qm_thread_join_if_started(&first);
    } else {
        R->body(R->first);
    }
    th->finished = 1;
    return 0;
}

double timed_on(u64 threads, void (*body)(u64)) {
    loop_task R{0, threads, body};
    const qm_time_stamp t0 = qm_now();
    qm_thread_run_inline(loop_entry, &R);
    return qm_seconds_since(t0);
}

// Four independent chains of multiply-adds: the core's arithmetic, no memory.
volatile u64 sink;
void compute_body(u64 index) {
    u64 a = index + 1, b = index + 2, c = index + 3, d = index + 4;
    for (u64 i = 0; i < 200000000; ++i) {
        a = a * 6364136223846793005ull + 1442695040888963407ull;
        b = b * 6364136223846793005ull + 1442695040888963407ull;
        c = c * 6364136223846793005ull + 1442695040888963407ull;
        d = d * 6364136223846793005ull + 1442695040888963407ull;
    }
    sink = a ^ b ^ c ^ d;
}

// Three arrays of 256 MiB, far beyond the caches, cut among the threads:
// x := y + 3 z, ten times (24 bytes moved per word).
constexpr u64 stream_words = u64(1) << 25;
u64 g_stream_threads = 1;
u64 *g_x, *g_y, *g_z;
void stream_body(u64 index) {
    const u64 part = stream_words / g_stream_threads;
    u64* x = g_x + index * part;
    const u64* y = g_y + index * part;
    const u64* z = g_z + index * part;
    for (int pass = 0; pass < 10; ++pass)
        for (u64 i = 0; i < part; ++i)
            x[i] = y[i] + 3 * z[i];
}

double stream_on(u64 threads) {
    g_stream_threads = threads;
    return timed_on(threads, stream_body);
}

std::vector<std::string> split_names(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "all";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const unsigned long largest = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 100000000ul;
    const auto names = split_names(filter);
    const unsigned all = static_cast<unsigned>(qm_cpu_count());
    char tmpl[] = "/tmp/arvonel_scaling_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl);

    // The ceiling: the same work per thread (compute), the same bytes in all
    // (memory); the best of the rounds.
    double c1 = 1e30, cn = 1e30, m1 = 1e30, mn = 1e30;
    g_x = static_cast<u64*>(std::calloc(stream_words, 8));
    g_y = static_cast<u64*>(std::calloc(stream_words, 8));
    g_z = static_cast<u64*>(std::calloc(stream_words, 8));
    stream_on(all); // every page touched before the timed passes
    for (int r = 0; r < rounds; ++r) {
        c1 = std::min(c1, timed_on(1, compute_body));
        cn = std::min(cn, timed_on(all, compute_body));
        m1 = std::min(m1, stream_on(1));
        mn = std::min(mn, stream_on(all));
    }
    std::free(g_x);
    std::free(g_y);
    std::free(g_z);
    std::printf("machine ceiling, %u threads over 1: compute loop %.2fx, memory stream %.2fx "
                "(%.1f GB/s on 1, %.1f GB/s on %u)\n\n",
                all, all * c1 / cn, m1 / mn, 24.0 * 10 * stream_words / m1 / 1e9,
                24.0 * 10 * stream_words / mn / 1e9, all);

    std::printf("%-11s %10s %9s %9s %9s %9s %8s %9s %9s %8s %9s\n", "constant", "digits", "1 t s",
                "2 t s", "4 t s", "all t s", "speedup", "Arb 1 s", "Arb all", "Arb/ours",
                "peak MB");
    const unsigned counts[] = {1, 2, 4, all};
    for (const row& r : rows()) {
        if (r.digits > largest) continue;
        if (filter != "all" && std::find(names.begin(), names.end(), r.name) == names.end())
            continue;
        measure ours[4], arb1, arbn;
        for (int k = 0; k < rounds; ++k) {
            for (int i = 0; i < 4; ++i)
                keep_best(ours[i], run_arvonel(dir, r, counts[i]));
#ifdef ARVONEL_HAVE_ARB
            keep_best(arb1, run_arb(dir, r, 1));
            keep_best(arbn, run_arb(dir, r, all));
#endif
        }
        std::printf("%-11s %10lu", r.name, r.digits);
        for (const measure& m : ours) {
            if (m.ok)
                std::printf(" %9.3f", m.seconds);
            else
                std::printf(" %9s", "failed");
        }
        std::printf(" %7.2fx", ours[0].seconds / ours[3].seconds);
        if (arbn.ok)
            std::printf(" %9.3f %9.3f %8.2f", arb1.seconds, arbn.seconds,
                        arbn.seconds / ours[3].seconds);
        else
            std::printf(" %9s %9s %8s", "-", "-", "-");
        std::printf(" %9.1f%s\n", ours[3].peak_mb,
                    ours[0].ok && ours[3].ok ? "" : "   (program failed)");
        std::fflush(stdout);
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
