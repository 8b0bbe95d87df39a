// The commits' share of a swap-mode run of the whole program, in one run:
// Pi (Chudnovsky) to the digits (default 10^8) in RAM, then in swap mode
// with the memory cap at half of what the RAM run needs, its swap files in
// the working folder (the default path) or on RAID 0 of two folders. The
// swap run is swap_commit_probe, the program with its step boundaries timed
// from the start of each (before a frame's numbers are handed over) to its
// completed commit. Each run is a child process with piped answers.
//
//     swap_commit_bench [digits, default 100000000] [base folder, default the
//                        system's temporary folder] [swap folders: 1 (the
//                        default path) or 2 (RAID 0), default 1]
//
// Prints the cap, both wall times with the load average before and after
// each (the machine may be shared), the commits, their summed seconds and
// their share of the swap run and of its computation time, the swap run's
// peak disk and working memory, and whether the two digit files agree.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "program_run.h"

namespace {

using bench_app::measure;

// The load average over the last minute, or -1 when it cannot be read.
double load_now() {
    double load[1];
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct timed_run {
    measure m;
    double load_before = 0, load_after = 0;
};

template <class F> timed_run run_with_load(F run) {
    timed_run r;
    r.load_before = load_now();
    r.m = run();
    r.load_after = load_now();
    return r;
}

void print_run(const char* what, const timed_run& r) {
    std::printf("%-5s %10.3f s  load %5.2f -> %5.2f  peak %8.1f MB  read %10.1f MB  written "
                "%10.1f MB%s\n",
                what, r.m.seconds, r.load_before, r.load_after, r.m.peak_mb,
                r.m.read_bytes / 1048576, r.m.written_bytes / 1048576,
                r.m.ok ? "" : "   (program failed)");
}

// What the probe printed at the end of its run.
struct commit_timing {
    long commits = 0;
    double seconds = 0, longest = 0, run = 0;
    bool found = false;
};

commit_timing read_timing(const std::string& path) {
    commit_timing t;
    const std::string text = bench_app::tail_of(path, 4096);
    const std::size_t at = text.rfind("Commit timing: ");
    if (at != std::string::npos)
        t.found = std::sscanf(text.c_str() + at,
                              "Commit timing: %ld commits, %lf s at step boundaries (longest "
                              "%lf s), %lf s run",
                              &t.commits, &t.seconds, &t.longest, &t.run) == 4;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long digits = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000000ul;
    const std::string base = argc > 2 ? argv[2] : "/tmp";
    const bool raid0 = argc > 3 && std::strtoul(argv[3], nullptr, 10) == 2;
    std::string tmpl = base + "/arvonel_commit_bench_XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "cannot make a folder under %s\n", base.c_str());
        return 1;
    }
    const std::string dir = tmpl;
    const std::string ram = dir + "/ram", swap = dir + "/swap", a = dir + "/a", b = dir + "/b";
    for (const std::string& d : {ram, swap, a, b})
        mkdir(d.c_str(), 0755);

    // What the RAM run needs, and the cap: half of it.
    u64 need = 0, threads = 0;
    {
        qz_settings s;
        s.set_decimal_digits(digits);
        s.set_hex_digits(0);
        need = s.memory_needed();
        threads = s.tds;
    }
    const u64 cap = need / 2;
    const std::string start = "3\n3\n" + std::to_string(digits) + "\n4\n0\n";
    // The swap configuration before the cap: a new configuration fits the
    // memory to the machine again.
    const std::string folders = raid0 ? "10\n2\n2\n" + a + "\n" + b + "\n" : "";
    const std::string output = dir + "/swap output.txt";

    const timed_run r_ram =
        run_with_load([&] { return bench_app::run_program(ram, start + "0\n"); });
    const timed_run r_swap = run_with_load([&] {
        return bench_app::run_program_at(
            ARVONEL_COMMIT_PROBE, swap,
            start + "8\n2\n" + folders + "13\n" + std::to_string(cap) + "\n0\n", output.c_str());
    });
    const commit_timing t = read_timing(output);
    const std::string computation =
        bench_app::report_value(swap, "Computation Time:      ", digits);

    std::printf("Pi, %lu digits, %llu threads; RAM need %.1f MB, swap-mode cap %.1f MB (half), "
                "swap files %s\n",
                digits, static_cast<unsigned long long>(threads), need / 1048576.0, cap / 1048576.0,
                raid0 ? ("on RAID 0 of two folders in " + dir).c_str()
                      : ("in the working folder " + swap).c_str());
    print_run("RAM", r_ram);
    print_run("swap", r_swap);
    std::printf("swap / RAM time: %.2f\n", r_swap.m.seconds / r_ram.m.seconds);
    if (t.found) {
        const double comp = std::strtod(computation.c_str(), nullptr);
        std::printf("swap run (the program's main) %.3f s, computation time %s\n", t.run,
                    computation.c_str());
        std::printf("commits: %ld, step boundaries %.3f s (mean %.3f s, longest %.3f s) = "
                    "%.2f%% of the run",
                    t.commits, t.seconds, t.commits ? t.seconds / t.commits : 0.0, t.longest,
                    100.0 * t.seconds / t.run);
        if (comp > 0) std::printf(", %.2f%% of the computation time", 100.0 * t.seconds / comp);
        std::printf("\n");
    } else {
        std::printf("no commit timing from the swap run; the end of its output:\n%s\n",
                    bench_app::tail_of(output, 1500).c_str());
    }
    std::printf("swap peak disk: %s\n",
                bench_app::report_value(swap, "Logical Disk Usage:    ", digits).c_str());
    std::printf("swap working memory: %s\n",
                bench_app::report_value(swap, "Working Memory:        ", digits).c_str());
    const bool agree = bench_app::same_file(ram + "/Pi - Dec - Chudnovsky.txt",
                                            swap + "/Pi - Dec - Chudnovsky.txt");
    std::printf("digit files %s\n", agree ? "agree" : "DIFFER");
    const std::string cleanup = "rm -rf '" + dir + "'";
    const bool removed = std::system(cleanup.c_str()) == 0;
    return removed && agree && t.found && r_ram.m.ok && r_swap.m.ok ? 0 : 1;
}
