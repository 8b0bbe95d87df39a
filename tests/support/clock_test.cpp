#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/clock.h"

namespace {

qm_time_stamp stamp(u64 s, u32 us) {
    qm_time_stamp t;
    t.seconds = s;
    t.microseconds = us;
    return t;
}

template <class F> std::string printed(F f) {
    capture_console c;
    f();
    return c.text();
}

// The asctime layout built independently with strftime.
std::string asctime_layout(time_t t) {
    tm g{};
    gmtime_r(&t, &g);
    char b[64];
    strftime(b, sizeof b, "%a %b %e %H:%M:%S %Y", &g);
    return b;
}

process_result probe(const std::string& what) {
    return run_process(build_path("tests/support/support_probe"), {what}, "");
}

} // namespace

TEST(Clock, SecondsBetween) {
    struct {
        qm_time_stamp later, earlier;
        double seconds;
    } rows[] = {
        {stamp(10, 200000), stamp(8, 900000), 1.3},
        {stamp(8, 900000), stamp(10, 200000), -1.3}, // a clock stepped backwards
        {stamp(5, 0), stamp(5, 0), 0},
        {stamp(100, 999999), stamp(100, 0), 0.999999},
        {stamp(100, 0), stamp(99, 999999), 0.000001},
        {stamp(0, 0), stamp(1, 999999), -1.999999},
        {stamp(1800000000, 500000), stamp(0, 0), 1800000000.5},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(qm_seconds_between(r.later, r.earlier), r.seconds, 1e-9)
            << r.later.seconds << "." << r.later.microseconds << " - " << r.earlier.seconds << "."
            << r.earlier.microseconds;
}

// qm_now reads the wall clock through gettimeofday, so two readings of that
// same clock around it bound it to the microsecond. (time() cannot: it
// reads the coarse clock, which lags up to a tick behind and so may still
// say the last second just after qm_now said the next.)
TEST(Clock, NowIsTheWallClock) {
    const auto micros = [](u64 s, u64 us) { return s * 1000000 + us; };
    timeval before{}, after{};
    ASSERT_EQ(gettimeofday(&before, nullptr), 0);
    const qm_time_stamp t = qm_now();
    ASSERT_EQ(gettimeofday(&after, nullptr), 0);
    EXPECT_LT(t.microseconds, 1000000u);
    const u64 now = micros(t.seconds, t.microseconds);
    EXPECT_LE(micros(before.tv_sec, before.tv_usec), now);
    EXPECT_LE(now, micros(after.tv_sec, after.tv_usec));
    double since = qm_seconds_since(t);
    EXPECT_GE(since, 0);
    EXPECT_LT(since, 5);

    std::vector<qzr_time_mark_record> marks;
    qzr_time_mark(marks);
    qzr_time_mark(marks);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_GE(marks[0].seconds, t.seconds);
    EXPECT_LT(marks[1].microseconds, 1000000u);
    EXPECT_NE(marks[1].cycles, 0u);
}

TEST(Clock, CpuSecondsAreSeconds) {
    // Burn about 50 ms of processor time; a wrong scale shows as 0 or as
    // thousands of seconds.
    double c0 = qm_cpu_seconds();
    qm_time_stamp w0 = qm_now();
    volatile u64 sink = 0;
    while (qm_seconds_since(w0) < 0.05)
        for (int i = 0; i < 10000; i++)
            sink = sink + i;
    double used = qm_cpu_seconds() - c0;
    EXPECT_GT(used, 0.005);
    EXPECT_LT(used, 5.0);
}

TEST(Stopwatch, AccumulatesEveryRun) {
    Stopwatch w;
    w.start();
    w.wall_start.seconds -= 2; // as if the run had started 2 seconds ago
    w.stop();
    EXPECT_FALSE(w.running);
    w.start();
    EXPECT_TRUE(w.running);
    w.wall_start.seconds -= 3;
    w.stop();
    EXPECT_NEAR(w.wall_total, 5.0, 0.5);
    EXPECT_GE(w.cpu_total, 0);
    EXPECT_LT(w.cpu_total, 5.0);

    // A second start restarts the current run.
    Stopwatch r;
    r.start();
    r.wall_start.seconds -= 100;
    r.start();
    r.stop();
    EXPECT_LT(r.wall_total, 1.0);
}

TEST(Stopwatch, ClockSteppedBackwardsGivesASmallNegativeRun) {
    Stopwatch w;
    w.start();
    w.wall_start.seconds += 5; // the clock was set back 5 seconds meanwhile
    w.stop();
    EXPECT_NEAR(w.wall_total, -5.0, 0.5);
}

TEST(TimeText, Seconds) {
    struct {
        double seconds;
        const char* text;
    } rows[] = {
        {0, "0.000 seconds  ( 0.000 hours )"},         {5400, "5400.000 seconds  ( 1.500 hours )"},
        {3600.5, "3600.500 seconds  ( 1.000 hours )"}, {0.25, "0.250 seconds  ( 0.000 hours )"},
        {-1.5, "-1.500 seconds  ( -0.000 hours )"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(printed([&] { qm_print_seconds(r.seconds); }), r.text);
        EXPECT_EQ(printed([&] { qm_print_seconds_nl(r.seconds); }), std::string(r.text) + "\n");
    }
}

TEST(TimeText, Elapsed) {
    qm_time_stamp t = qm_now();
    t.seconds -= 5400;
    for (bool wide : {false, true}) {
        capture_console c;
        if (wide)
            qm_print_elapsed_w(L"Zeit f\u00fcr Pi", t);
        else
            qm_print_elapsed("Zeit fur Pi", t);
        std::string text = c.text();
        std::string label = wide ? "Zeit f\xfcr Pi" : "Zeit fur Pi";
        EXPECT_EQ(text.rfind("\n" + label + ":  5400.", 0), 0u) << text;
        EXPECT_NE(text.find(" seconds  ( 1.500 hours )\n"), std::string::npos) << text;
        // Label in bright green, duration in bright yellow, default at the end.
        const std::wstring& raw = c.raw();
        size_t green = raw.find(L"\x1b[01;32m");
        size_t yellow = raw.find(L"\x1b[01;33m");
        ASSERT_NE(green, std::wstring::npos);
        ASSERT_NE(yellow, std::wstring::npos);
        EXPECT_LT(green, raw.find(L"Zeit"));
        EXPECT_LT(raw.find(L":  "), yellow);
        EXPECT_LT(yellow, raw.find(L"5400."));
        EXPECT_EQ(raw.substr(raw.size() - 8), L"\x1b[01;37m");
    }
}

TEST(TimeText, DateIsLocalTimeInTheAsctimeLayout) {
    // "XYZ-3" is a zone three hours east of UTC: catches a date made from
    // universal instead of local time.
    struct {
        const char* tz;
        long offset;
    } zones[] = {{"UTC", 0}, {"XYZ-3", 3 * 3600}};
    for (const auto& z : zones) {
        setenv("TZ", z.tz, 1);
        tzset();
        char buffer[qm_date_text_size];
        std::string text;
        time_t before, after;
        do {
            before = time(nullptr);
            qm_date_text(buffer);
            after = time(nullptr);
        } while (before != after);
        text = buffer;
        EXPECT_EQ(text, asctime_layout(before + z.offset)) << z.tz;
        EXPECT_EQ(text.size(), 24u);

        // The wide text is the narrow one widened (read within one second).
        wchar_t wide[qm_date_text_size];
        char again[qm_date_text_size];
        do {
            qm_date_text(buffer);
            qm_date_text_w(wide);
            qm_date_text(again);
        } while (std::string(buffer) != again);
        text = buffer;
        EXPECT_EQ(std::wstring(text.begin(), text.end()), std::wstring(wide));
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(ClockProcess, StopWithoutStartIsAFatalStop) {
    process_result r = probe("stopwatch_stop");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("\n\nStopwatch is not running.\n\nPress ENTER to continue . . ."),
              std::string::npos)
        << r.output;
}

TEST(ClockProcess, AFailedClockEndsAtOnceWithoutAPrompt) {
    process_result r = probe("clock_fail");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, "\nUnable to access clock.\n");
}
