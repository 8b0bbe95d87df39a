// The timer sanity check of the report: the wall clock against the cycle
// counter. A clock that was set or slowed during the run (or a counter that
// stopped) shows as an interval the two disagree on.
#include "app/validation.h"
#include "constants/job.h"

namespace {

// Allowed disagreement of one interval: 5% of the longer reading plus 20 ms,
// which covers the frequency's own measurement error (a 62.5 ms sample) and
// a mark taken while the thread was descheduled between the two readings.
constexpr double k_relative_tolerance = 0.05;
constexpr double k_absolute_tolerance = 0.02;

} // namespace

i32 qzr_timer_sanity_check(const std::vector<qzr_time_mark_record>& marks, u64 frequency) {
    if (marks.size() < 2) return 0;
    if (frequency == 0) return -1;
    for (u64 i = 1; i < marks.size(); i++) {
        const qzr_time_mark_record& a = marks[i - 1];
        const qzr_time_mark_record& b = marks[i];
        const double wall = (static_cast<double>(b.seconds) - static_cast<double>(a.seconds)) +
                            (static_cast<double>(b.microseconds) - a.microseconds) * 1e-6;
        const u64 cycles = b.cycles - a.cycles;
        if (wall == 0 || cycles == 0) return -1;
        const double counted = static_cast<double>(cycles) / static_cast<double>(frequency);
        const double longer = wall > counted ? wall : counted;
        const double gap = wall > counted ? wall - counted : counted - wall;
        if (wall < 0 || gap > k_relative_tolerance * longer + k_absolute_tolerance) return 1;
    }
    return 0;
}

i32 qzr_timer_sanity_check(const std::vector<qzr_time_mark_record>& marks, const qz_job& job) {
    return qzr_timer_sanity_check(marks, job.cpu_frequency);
}
