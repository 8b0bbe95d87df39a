// The program with its step boundaries timed, for swap_commit_bench: runs
// the program as it is (the answers on standard input) with the checkpoint
// hook timing every step boundary, from the moment a live frame starts it
// (before its numbers are handed over) to the moment its commit is complete
// (numbers renamed and synced, file written, synced and in place, pool
// renewed). At the end of the run it prints one line
//
//     Commit timing: <commits> commits, <s> s at step boundaries (longest <s> s), <s> s run
//
// where the run is the whole of the program's main, menus and digit output
// included. Only this benchmark program installs the hook.
#include <chrono>
#include <cstdio>

#include "app/menus.h"
#include "checkpoint/stop_hook.h"
#include "support/console.h"

namespace {

using clock_type = std::chrono::steady_clock;

long g_commits = 0;
double g_seconds = 0;
double g_longest = 0;
bool g_open = false;
clock_type::time_point g_started;

void time_boundary(checkpoint::stop_point where) {
    if (where == checkpoint::stop_point::boundary) {
        g_started = clock_type::now();
        g_open = true;
    } else if (where == checkpoint::stop_point::committed && g_open) {
        const double s = std::chrono::duration<double>(clock_type::now() - g_started).count();
        g_commits += 1;
        g_seconds += s;
        if (s > g_longest) g_longest = s;
        g_open = false;
    }
}

} // namespace

int main() {
    checkpoint::set_stop_hook(time_boundary);
    const clock_type::time_point t0 = clock_type::now();
    const int status = qzr_main();
    const double run = std::chrono::duration<double>(clock_type::now() - t0).count();
    qm_print("\n\n");
    std::fflush(stdout);
    std::printf("\nCommit timing: %ld commits, %.3f s at step boundaries (longest %.3f s), %.3f s "
                "run\n",
                g_commits, g_seconds, g_longest, run);
    return status;
}
