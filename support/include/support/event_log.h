// The event log of a computation: timed lines of text that name its phases.
//
// The log collects its lines in memory and, when it was opened with a path,
// writes each new line to that file as well. A line is the local date and
// time (asctime layout), a TAB, the seconds since the log was opened with
// three decimals, a TAB, the event text and CR LF. The computation's job
// holds one; the arithmetic and series routines receive a pointer to it, or
// null where there is none, and log through the operations below.
#pragma once
#include <string>

#include "support/clock.h"
#include "support/file.h"
#include "support/types.h"

struct qz_EventLog {
    std::string text;    // every line so far
    qm_file file;        // no file when its path is null
    qm_time_stamp start; // when the log was opened

    qz_EventLog() = default;
    ~qz_EventLog() { close(); }
    qz_EventLog(const qz_EventLog&) = delete;
    qz_EventLog& operator=(const qz_EventLog&) = delete;

    // Empties the text and restarts the clock; with a path the file is
    // created (re-attempting until that succeeds), without one the log stays
    // in memory.
    void open(const wchar_t* path);
    // Closes the file, if any, and releases the text.
    void close();

    // Date and time, TAB, seconds since start with three decimals, TAB.
    void begin_line();
    // CR LF; with a file, writes the text from offset `from` on to it.
    void end_line(u64 from);

    // One event line; nothing when log is null.
    static void append(qz_EventLog* log, const char* event);
    // The text as it is, also to the file (a saved log put back on resume).
    void append_raw(const char* raw);
    // "<label> ( <n> ) <done / total x 100, three decimals>%".
    void append_progress(const char* label, u64 n, u64 done, u64 total);
    // "Modular Redundancy Check Failed: <a> : <b>".
    void append_modular_check_failure(u64 a, u64 b);
    // "BSR Merge Failure: <a> : <b>".
    void append_merge_failure(u64 a, u64 b);
};

// x with exactly three decimals, rounded half up: 12.3456 -> "12.346",
// 0.0004 -> "0.000"; a negative x gets a leading "-".
std::string qz_to_string_fixed3(double x);
std::wstring qz_to_wstring_fixed3(double x);
