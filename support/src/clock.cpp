// Wall clock, processor time, cycle counter and time marks.
#include "support/clock.h"

#include <sys/time.h>
#include <x86intrin.h>

#include <atomic>
#include <ctime>

#include "support/console.h"
#include "support/fatal.h"
#include "support/internal/clock_internal.h"

namespace {
std::atomic<bool> g_fail_clock{false};
}

void support::clock_set_fail(bool fail) {
    g_fail_clock.store(fail);
}

qm_time_stamp qm_now() {
    timeval tv{};
    if (g_fail_clock.load(std::memory_order_relaxed) || gettimeofday(&tv, nullptr) != 0) {
        // Nothing that times its work can go on without a clock; there is no
        // ENTER prompt here, the process ends at once.
        qm_print_w(L"\n");
        qm_print_w(L"Unable to access clock.");
        qm_print_w(L"\n");
        qm_exit(1);
    }
    qm_time_stamp t;
    t.seconds = static_cast<u64>(tv.tv_sec);
    t.microseconds = static_cast<u32>(tv.tv_usec);
    return t;
}

double qm_seconds_between(const qm_time_stamp& later, const qm_time_stamp& earlier) {
    // Signed throughout, so that a clock stepped backwards gives a small
    // negative difference instead of one near 2^64 seconds.
    i64 d = static_cast<i64>(later.seconds - earlier.seconds);
    i64 e = static_cast<i64>(later.microseconds) - static_cast<i64>(earlier.microseconds);
    if (e < 0) {
        e += 1000000;
        d -= 1;
    }
    return static_cast<double>(e) * 1e-6 + static_cast<double>(d);
}

double qm_seconds_since(const qm_time_stamp& stamp) {
    return qm_seconds_between(qm_now(), stamp);
}

double qm_cpu_seconds() {
    return static_cast<double>(std::clock()) * 1e-6;
}

u64 qm_cycle_counter() {
    return __rdtsc();
}

void qzr_time_mark(std::vector<qzr_time_mark_record>& marks) {
    qm_time_stamp now = qm_now();
    marks.push_back({now.seconds, now.microseconds, qm_cycle_counter()});
}
