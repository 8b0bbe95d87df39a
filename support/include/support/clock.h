// Clocks, the stopwatch and the texts that print durations and dates.
//
// Wall-clock stamps have microsecond resolution. Differences are signed: a
// clock that steps backwards gives a negative duration, never a huge one.
#pragma once
#include <vector>

#include "support/types.h"

// A wall-clock instant as gettimeofday returns it.
struct qm_time_stamp {
    u64 seconds = 0;      // since the epoch
    u32 microseconds = 0; // 0 to 999999
};

// The current time. When the wall clock cannot be read the process prints
// "Unable to access clock." and ends at once with exit status 1.
qm_time_stamp qm_now();
// later - earlier in seconds; negative when later lies before earlier.
double qm_seconds_between(const qm_time_stamp& later, const qm_time_stamp& earlier);
double qm_seconds_since(const qm_time_stamp& stamp);
// Processor time used by the process, in seconds.
double qm_cpu_seconds();
// The processor's time-stamp counter.
u64 qm_cycle_counter();

// Accumulates wall and processor time over start/stop pairs. A second start
// restarts the current run; stop without a running start is a fatal stop.
struct Stopwatch {
    bool running = false;
    qm_time_stamp wall_start;
    double cpu_start = 0;
    double wall_total = 0; // seconds of all completed runs
    double cpu_total = 0;

    void start();
    void stop();
};

// One time mark of a computation: the wall clock and the cycle counter read
// at the same moment.
struct qzr_time_mark_record {
    u64 seconds = 0;
    u32 microseconds = 0;
    u64 cycles = 0;
};
void qzr_time_mark(std::vector<qzr_time_mark_record>& marks);

// "5400.000 seconds  ( 1.500 hours )"; the _nl form adds "\n".
void qm_print_seconds(double seconds);
void qm_print_seconds_nl(double seconds);
// "\n", the label in bright green, ":  ", the seconds since the stamp in
// bright yellow, "\n", default colour.
void qm_print_elapsed(const char* label, const qm_time_stamp& since);
void qm_print_elapsed_w(const wchar_t* label, const qm_time_stamp& since);

// The local date and time in the layout of asctime without its line feed,
// e.g. "Mon Dec 14 05:10:41 2026". The buffer holds at least 26 characters.
constexpr u64 qm_date_text_size = 26;
void qm_date_text(char* buffer);
void qm_date_text_w(wchar_t* buffer);
