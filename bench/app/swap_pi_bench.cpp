// Pi by the whole program in swap mode beside RAM mode, in one run: the
// digits (default 10^8) in RAM, then in swap mode on RAID 0 of two folders
// with the memory cap at a quarter of what the RAM run needs. Each run is a
// child process with piped answers.
//
//     swap_pi_bench [digits, default 100000000] [folder for the swap folders,
//                    default the system's temporary folder]
//
// Prints the wall seconds of both and their ratio, the peak resident memory,
// the swap run's peak disk usage (from its validation report) and the bytes
// it read and wrote (block I/O of the process), and whether the two digit
// files agree.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "program_run.h"

namespace {

using bench_app::measure;
using bench_app::report_value;
using bench_app::same_file;

void print_run(const char* what, const measure& m) {
    std::printf("%-10s %10.3f s  peak %8.1f MB  read %10.1f MB  written %10.1f MB%s\n", what,
                m.seconds, m.peak_mb, m.read_bytes / 1048576, m.written_bytes / 1048576,
                m.ok ? "" : "   (program failed)");
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long digits = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000000ul;
    const std::string base = argc > 2 ? argv[2] : "/tmp";
    const std::string tmpl_text = base + "/arvonel_swap_bench_XXXXXX";
    std::string tmpl = tmpl_text;
    const std::string dir = mkdtemp(tmpl.data());
    const std::string ram = dir + "/ram", swap = dir + "/swap", a = dir + "/a", b = dir + "/b";
    for (const std::string& d : {ram, swap, a, b})
        mkdir(d.c_str(), 0755);

    // What the RAM run needs, and the cap: a quarter of it.
    u64 need = 0;
    {
        qz_settings s;
        s.set_decimal_digits(digits);
        s.set_hex_digits(0);
        need = s.memory_needed();
    }
    const u64 cap = need / 4;
    const std::string start = "3\n3\n" + std::to_string(digits) + "\n4\n0\n";
    const measure m_ram = bench_app::run_program(ram, start + "0\n");
    const measure m_swap = bench_app::run_program(
        swap, start + "8\n2\n10\n2\n2\n" + a + "\n" + b + "\n13\n" + std::to_string(cap) + "\n0\n");

    std::printf("Pi, %lu digits; RAM need %.1f MB, swap-mode cap %.1f MB (RAID 0 of two "
                "folders in %s)\n",
                digits, need / 1048576.0, cap / 1048576.0, base.c_str());
    print_run("RAM", m_ram);
    print_run("swap", m_swap);
    std::printf("swap / RAM time: %.2f\n", m_swap.seconds / m_ram.seconds);
    std::printf("swap peak disk: %s\n",
                report_value(swap, "Logical Disk Usage:    ", digits).c_str());
    std::printf("swap working memory: %s\n",
                report_value(swap, "Working Memory:        ", digits).c_str());
    std::printf("digit files %s\n",
                same_file(ram + "/Pi - Dec - Chudnovsky.txt", swap + "/Pi - Dec - Chudnovsky.txt")
                    ? "agree"
                    : "DIFFER");
    std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
