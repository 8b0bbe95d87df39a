/*
 * Checks the status line that redraws a row of coloured text segments on the console. Each redraw
 * writes a carriage return, blanks to the line's width and another carriage return, then the
 * segments, changing colour only where a segment's letter differs from the one before, and ends in
 * the default colour. The tests cover how the width cuts a line, how timed refreshes (mode 1) are
 * held to one per interval while forced ones (mode 2) always draw, and how a qm_status_scope takes
 * back exactly the segments it appended, even when left by an exception. They also cover the text
 * formats of the append calls and the shared global line.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/status.h"

namespace {

// Expected colour sequences, compared against the raw captured console; a drawn line always
// returns to kDefault after its segments.
const std::wstring kDefault = L"\x1b[01;37m";
const std::wstring kGreen = L"\x1b[01;32m";
const std::wstring kYellow = L"\x1b[01;33m";
const std::wstring kCyanNormal = L"\x1b[22;36m";

// The clearing prefix of every redraw: for width 3 it is a carriage return, three spaces and a
// carriage return; for width 0, two carriage returns.
std::wstring cleared(u64 width) {
    return L"\r" + std::wstring(width, L' ') + L"\r";
}

// Every redraw starts by clearing the line.
int redraws(const std::wstring& raw, u64 width) {
    int n = 0;
    const std::wstring clear = cleared(width);
    // Each hit is one redraw because the segments used with this helper hold no carriage return;
    // searching again from one past each hit counts them all.
    for (size_t p = raw.find(clear); p != std::wstring::npos; p = raw.find(clear, p + 1))
        n++;
    return n;
}

// Appends three segments through its own scope, then throws; unwinding runs the scope's
// destructor, which must remove all three and leave the caller's segments.
void append_three_and_throw(qm_status* st) {
    qm_status_scope scope(st);
    scope.append_text("a", 'G', 0);
    scope.append_number(2, 'Y', 0);
    scope.append_count(3, 'W', 0);
    throw std::runtime_error("leaving");
}

} // namespace

TEST(Status, DrawsSegmentsWithTheirColours) {
    struct {
        bool newline;
        const char* why;
    } cases[] = {{false, "no line feed"}, {true, "line feed after the redraw"}};
    for (const auto& c : cases) {
        capture_console console;
        // Arguments as read back in GlobalLine: whether a complete line ends with a line feed, the
        // width, and the timed-redraw interval in seconds.
        qm_status st(c.newline, 10, 1.0);
        st.add_segment("ab", 'G');
        st.add_segment("cd", 'G'); // same letter: no second colour change
        st.add_segment("ef", 'W');
        st.add_segment("gh", 't');
        st.refresh(2);
        // Green is written once for "ab" and "cd", the default colour before "ef" because 'W'
        // draws in it, cyan for 't', and the default again at the end.
        std::wstring expected = cleared(10) + kGreen + L"ab" + L"cd" + kDefault + L"ef" +
                                kCyanNormal + L"gh" + kDefault + (c.newline ? L"\n" : L"");
        EXPECT_EQ(console.raw(), expected) << c.why;
        EXPECT_TRUE(st.drawn);
    }
}

TEST(Status, WidthRules) {
    struct {
        u64 width;
        std::vector<qm_status_segment> segments;
        std::wstring raw;
    } cases[] = {
        // The line feed follows complete lines only. A segment longer than
        // the width ends the line with " ...".
        {5,
         {{'Y', "ok"}, {'W', "toolong"}, {'G', "after"}},
         cleared(5) + kYellow + L"ok" + kDefault + L" ..."},
        // Segments that together exceed the width are all drawn.
        {5, {{'W', "abcd"}, {'W', "efgh"}}, cleared(5) + L"abcd" + L"efgh" + kDefault + L"\n"},
        // Width 3 leaves no room for " ...": the line stays cleared.
        {3, {{'W', "abcd"}}, cleared(3)},
        {3, {{'G', "ab"}, {'W', "abcd"}}, cleared(3) + kGreen + L"ab" + kDefault},
        {0, {{'W', "x"}}, cleared(0)},
        // A segment exactly as wide as the line is drawn.
        {4, {{'W', "abcd"}}, cleared(4) + L"abcd" + kDefault + L"\n"},
    };
    for (const auto& c : cases) {
        capture_console console;
        // The line feed is on in every case here, so whether an expected text ends in "\n" shows
        // which lines count as complete.
        qm_status st(true, c.width, 1.0);
        st.segments = c.segments;
        st.refresh(2);
        EXPECT_EQ(console.raw(), c.raw) << "width " << c.width;
    }
}

TEST(Status, TimedRedrawAtMostOncePerInterval) {
    capture_console console;
    qm_status st(false, 20, 1.0);
    st.add_segment("phase", 'W');
    // Mode 0 only keeps the segments; mode 1 draws when the interval has passed since last_redraw;
    // mode 2 draws every time.
    st.refresh(0);
    EXPECT_EQ(redraws(console.raw(), 20), 0) << "mode 0 never draws";
    EXPECT_FALSE(st.drawn);
    st.refresh(1);
    EXPECT_EQ(redraws(console.raw(), 20), 1) << "the first timed refresh draws";
    st.refresh(1);
    st.refresh(1);
    EXPECT_EQ(redraws(console.raw(), 20), 1) << "within the interval";

    // A forced redraw draws and does not move the timed redraw's clock.
    qm_time_stamp last = st.last_redraw;
    st.refresh(2);
    EXPECT_EQ(redraws(console.raw(), 20), 2);
    EXPECT_EQ(st.last_redraw.seconds, last.seconds);
    EXPECT_EQ(st.last_redraw.microseconds, last.microseconds);

    // Once the interval has passed, the next timed refresh draws again.
    st.last_redraw.seconds -= 2;
    // Moving last_redraw two seconds back makes the 1.0-second interval look elapsed without
    // sleeping.
    st.refresh(1);
    EXPECT_EQ(redraws(console.raw(), 20), 3);
    st.refresh(1);
    EXPECT_EQ(redraws(console.raw(), 20), 3);

    // A clock set back an hour does not stop the timed redraws for an hour.
    st.last_redraw.seconds += 3600;
    // last_redraw now lies an hour ahead of the clock; this refresh still draws, so a negative
    // elapsed time counts as due rather than as a wait.
    st.refresh(1);
    EXPECT_EQ(redraws(console.raw(), 20), 4);
    st.refresh(1);
    EXPECT_EQ(redraws(console.raw(), 20), 4);
}

TEST(Status, ScopeRemovesExactlyItsSegments) {
    capture_console console;
    qm_status st(false, 79, 1.0);
    st.add_segment("before", 'W');
    {
        qm_status_scope outer(&st);
        outer.append_text("outer", 'B', 0);
        EXPECT_THROW(append_three_and_throw(&st), std::runtime_error);
        // The thrown-through scope removed its three segments, leaving "before" and "outer".
        ASSERT_EQ(st.segments.size(), 2u);
        EXPECT_EQ(st.segments[1].text, "outer");
        {
            qm_status_scope inner(&st);
            inner.append_progress(1, 2, 'W', 0);
            // count is how many segments this scope appended, and so how many it removes when it
            // ends.
            EXPECT_EQ(inner.count, 1u);
            EXPECT_EQ(st.segments.size(), 3u);
        }
        EXPECT_EQ(st.segments.size(), 2u);
    }
    ASSERT_EQ(st.segments.size(), 1u);
    EXPECT_EQ(st.segments[0].text, "before");
    // Every append here used mode 0, so neither adding nor removing drew anything.
    EXPECT_EQ(console.raw(), L"") << "removing segments redraws nothing";
}

TEST(Status, AppendTexts) {
    struct {
        void (*append)(qm_status_scope&);
        const char* text;
    } cases[] = {
        {[](qm_status_scope& s) { s.append_text("Sum", 'W', 0); }, "Sum"},
        {[](qm_status_scope& s) { s.append_number(1234567, 'W', 0); }, "1,234,567"},
        {[](qm_status_scope& s) { s.append_number(-1234, 'W', 0); }, "-1,234"},
        {[](qm_status_scope& s) { s.append_number(999, 'W', 0); }, "999"},
        {[](qm_status_scope& s) { s.append_count(1000, 'W', 0); }, "( 1,000 )"},
        {[](qm_status_scope& s) { s.append_progress(3, 1000, 'W', 0); }, "( 3 / 1,000 )"},
        {[](qm_status_scope& s) { s.append_percent(1, 3, 'W', 0); }, "33%"},
        {[](qm_status_scope& s) { s.append_percent(5, 10, 'W', 0); }, "50%"},
        {[](qm_status_scope& s) { s.append_percent(0, 0, 'W', 0); }, "0%"},
        {[](qm_status_scope& s) { s.append_percent(7, 0, 'W', 0); }, "0%"},
        // a * 100 beyond 64 bits must not wrap.
        {[](qm_status_scope& s) { s.append_percent(u64(1) << 62, i64(1) << 62, 'W', 0); }, "100%"},
        {[](qm_status_scope& s) { s.append_percent(~u64(0), INT64_MAX, 'W', 0); }, "200%"},
    };
    for (const auto& c : cases) {
        qm_status st(false, 79, 1.0);
        qm_status_scope scope(&st);
        // Worked values: 1 of 3 gives 33%, rounded down; a zero divisor gives 0%; 2^62 of 2^62
        // gives 100% although 2^62 times 100 exceeds 64 bits.
        c.append(scope);
        ASSERT_EQ(st.segments.size(), 1u);
        EXPECT_EQ(st.segments[0].text, c.text);
        EXPECT_EQ(scope.count, 1u);
    }
}

TEST(Status, AppendRefreshesWithItsMode) {
    capture_console console;
    qm_status st(false, 30, 1.0);
    qm_status_scope scope(&st);
    scope.append_text("A - ", 'W', 0);
    EXPECT_EQ(console.raw(), L"");
    // Mode 1 on the first timed refresh draws at once, since no timed redraw has happened yet.
    scope.append_count(12, 'G', 1);
    EXPECT_EQ(console.raw(), cleared(30) + L"A - " + kGreen + L"( 12 )" + kDefault);
    console.clear();
    scope.append_text("x", 'W', 1); // within the interval
    EXPECT_EQ(console.raw(), L"");
    // The forced redraw shows "x", which was appended without drawing, together with "y".
    scope.append_text("y", 'W', 2);
    EXPECT_EQ(console.text(), "\r" + std::string(30, ' ') + "\rA - ( 12 )xy");
}

TEST(Status, NullScopeDoesNothing) {
    capture_console console;
    {
        // A scope over null is allowed: every call does nothing, count stays 0 and nothing reaches
        // the console.
        qm_status_scope scope(nullptr);
        scope.append_text("x", 'W', 2);
        scope.append_number(1, 'W', 2);
        scope.append_count(1, 'W', 2);
        scope.append_progress(1, 2, 'W', 2);
        scope.append_percent(1, 0, 'W', 2);
        scope.refresh(2);
        scope.restart_timer();
        scope.print_time('T');
        scope.clear_line();
        EXPECT_EQ(scope.count, 0u);
    }
    EXPECT_EQ(console.raw(), L"");
}

TEST(Status, PrintTimeAndRestart) {
    capture_console console;
    qm_status st(false, 8, 1.0);
    st.add_segment("seg", 'W');
    // Moving start 5400 seconds back gives an elapsed time of 5400.0 seconds, printed with 5400 /
    // 3600 = 1.500 hours.
    st.start.seconds -= 5400;
    st.print_time('T');
    std::string text = console.text();
    EXPECT_EQ(text.rfind("\r        \rTime:    5400.0", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 26), " seconds  ( 1.500 hours )\n");
    EXPECT_EQ(text.find("seg"), std::string::npos) << "the segments are not redrawn";
    const std::wstring& raw = console.raw();
    // The "Time:" label comes before the cyan number, and the output ends in the default colour's
    // eight wide characters.
    EXPECT_LT(raw.find(L"Time:    "), raw.find(L"\x1b[01;36m"));
    EXPECT_EQ(raw.substr(raw.size() - 8), kDefault);

    // Restarting sets start and last_redraw to the same new moment, so the next timed refresh
    // waits a full interval.
    st.restart_timer();
    EXPECT_LT(qm_seconds_since(st.start), 1.0);
    EXPECT_EQ(st.start.seconds, st.last_redraw.seconds);
    EXPECT_EQ(st.start.microseconds, st.last_redraw.microseconds);

    console.clear();
    qm_status_scope scope(&st);
    scope.clear_line();
    EXPECT_EQ(console.raw(), cleared(8));
}

TEST(Status, GlobalLine) {
    // One shared instance: two calls return the same pointer, with width 79, no line feed and a
    // one-second interval.
    qm_status* g = qz_global_status();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, qz_global_status());
    EXPECT_EQ(g->width, 79u);
    EXPECT_FALSE(g->newline);
    EXPECT_EQ(g->interval, 1.0);

    capture_console console;
    qm_status_scope scope(g);
    scope.append_text("Global", 'W', 1);
    scope.refresh(1);
    // The mode 1 append drew the line; the refresh right after it, within the interval, did not.
    EXPECT_EQ(redraws(console.raw(), 79), 1) << "two timed refreshes within 1.0 seconds draw once";
    EXPECT_EQ(console.raw().find(L'\n'), std::wstring::npos);
}

TEST(StatusProcess, GlobalLineDrawsOnTheConsole) {
    // The probe runs as a separate process, so its output must begin with the 79-wide clearing
    // prefix followed by "Working".
    process_result r =
        run_process(build_path("tests/support/support_probe"), {"global_status"}, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output.rfind("\r" + std::string(79, ' ') + "\rWorking", 0), 0u) << r.output;
}
