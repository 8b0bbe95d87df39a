// Pi to 10^6, 10^7 and 10^8 decimal digits by the whole program (the
// Custom Compute screen with piped answers, digits written to a text file)
// beside Arb's arb_const_pi and arb_get_str (written to a file as well),
// with one thread and with all threads, in one run. Each computation runs in
// a child process, so its peak resident memory is its own (wait4).
//
//     pi_program_bench [largest digits, default 100000000] [rounds, default 1]
//
// Prints wall seconds, the ratio Arb / Arvonel and the peak memory of each;
// with several rounds the fastest of each is kept.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "program_run.h"
#include "support/thread.h"

#ifdef ARVONEL_HAVE_ARB
#include <arb.h>
#include <flint/flint.h>
#endif

namespace {

using bench_app::in_child;
using bench_app::measure;
using bench_app::tail_of;

measure run_arvonel(const std::string& dir, unsigned long digits, unsigned threads) {
    // Pi, the digits, no hexadecimal digits, the threads, start.
    return bench_app::run_program(dir, "3\n3\n" + std::to_string(digits) + "\n4\n0\n5\n" +
                                           std::to_string(threads) + "\n0\n");
}

#ifdef ARVONEL_HAVE_ARB
measure run_arb(const std::string& dir, unsigned long digits, unsigned threads) {
    return in_child([&] {
        flint_set_num_threads(static_cast<int>(threads));
        const slong prec = static_cast<slong>(digits * 3.3219280948873623) + 64;
        arb_t x;
        arb_init(x);
        arb_const_pi(x, prec);
        return bench_app::write_arb_digits(x, digits, dir + "/arb_pi.txt");
    });
}
#endif

void keep_best(measure& best, const measure& m) {
    if (!best.ok || (m.ok && m.seconds < best.seconds)) best = m;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000000ul;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    const unsigned all = static_cast<unsigned>(qm_cpu_count());
    char tmpl[] = "/tmp/arvonel_pi_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl);

    std::printf("%12s %7s %12s %10s %12s %10s %10s\n", "digits", "threads", "Arvonel s", "peak MB",
                "Arb s", "peak MB", "Arb/Arv");
    for (unsigned long digits = 1000000; digits <= largest; digits *= 10) {
        for (unsigned threads : {1u, all}) {
            measure a, b;
            for (int r = 0; r < rounds; r++) {
                keep_best(a, run_arvonel(dir, digits, threads));
#ifdef ARVONEL_HAVE_ARB
                keep_best(b, run_arb(dir, digits, threads));
#endif
            }
            std::printf("%12lu %7u %12.3f %10.1f", digits, threads, a.seconds, a.peak_mb);
            if (b.ok)
                std::printf(" %12.3f %10.1f %10.2f", b.seconds, b.peak_mb, b.seconds / a.seconds);
            std::printf("%s\n", a.ok ? "" : "   (program failed)");
            const std::string ours = tail_of(dir + "/Pi - Dec - Chudnovsky.txt", 10);
            if (b.ok) {
                // Arb writes one digit more, rounded; the ten before it are
                // the same digits as ours.
                const std::string theirs = tail_of(dir + "/arb_pi.txt", 11).substr(0, 10);
                std::printf("%12s last digits: %s (Arb: %s)\n", "", ours.c_str(), theirs.c_str());
            }
            if (threads == all) break;
        }
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
