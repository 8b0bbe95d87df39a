// Runs the support routine named by argv[1] in a real process. Used by the
// tests of fatal stops, prompts and exit statuses.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/clock.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/status.h"
#include "support/thread.h"
#include "internal/clock_internal.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string what = argv[1];
    if (what == "fatal") qm_fatal("Something broke.");
    if (what == "assert") qm_assert_fail(L"Title: ", L"detail1", L"detail2");
    if (what == "limit") qm_limit_exceeded_fail(L"Architectural Limit Exceeded: ", L"Subject", L"Detail");
    if (what == "value_limit") qm_value_limit_fail(7, 5, L"VST: Out of Range");
    if (what == "hardware") qm_hardware_error_fail();
    if (what == "fatal_w") qm_fatal_w(L"Wide \u00e4 stop.");
    if (what == "alloc") qm_alloc_failure();
    if (what == "invalid") qm_invalid_parameters_fail();
    if (what == "insufficient") qm_insufficient_space_fail(1000, 1234567, "qob_cdi_GFP::mul");
    if (what == "join_self") {
        // Joining oneself fails with EDEADLK: the failure path of a join.
        qm_thread t;
        t.handle = pthread_self();
        qm_thread_join(&t);
    }
    if (what == "read_int") {
        u64 n = qm_read_int(L"Option: ", 1, 4);
        std::printf("\nresult=%llu\n", static_cast<unsigned long long>(n));
        return 0;
    }
    if (what == "read_line") {
        wchar_t b[64];
        qm_read_line_w(b, 64);
        std::printf("\nline=%ls\n", b);
        return 0;
    }
    if (what == "pause0") qm_pause_exit(0);
    if (what == "stopwatch_stop") {
        Stopwatch w;
        w.start();
        w.stop();
        std::fflush(stdout);
        w.stop(); // the second stop has no start
    }
    if (what == "clock_fail") {
        qm_clock_set_fail(true);
        qm_now();
        return 4; // not reached: a failed clock ends the process
    }
    if (what == "global_status") {
        // The one status line exists before main and is destroyed at exit.
        qm_status_scope scope(qz_global_status());
        scope.append_text("Working", 'G', 2);
        qm_pause_exit(0);
    }
    return 3;
}
