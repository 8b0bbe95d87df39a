// The status line: one console line, redrawn in place, built from a stack of
// coloured text segments.
//
// Routines append segments through a qm_status_scope, which removes exactly
// its own segments when it ends, normally or by an exception; nested routines
// thus build the line from left to right and take it down in reverse order.
// A scope whose status is null skips all status output. A status line has no
// lock: only one thread at a time may use it.
#pragma once
#include <string>
#include <vector>

#include "support/clock.h"
#include "support/types.h"

struct qm_status_segment {
    char color; // colour letter, see qm_color_by_letter
    std::string text;
};

struct qm_status {
    u64 width;           // characters the line may use
    bool newline;        // print a line feed after each redraw
    double interval;     // minimum seconds between two timed redraws
    qm_time_stamp start; // reference of the "Time:    " report
    qm_time_stamp last_redraw;
    bool drawn = false; // false until the first redraw
    std::vector<qm_status_segment> segments;

    qm_status(bool newline, u64 width, double interval);

    void add_segment(std::string text, char color);
    void pop_segment();
    // Mode 0 draws nothing; mode 1 redraws when interval seconds have passed
    // since the last timed redraw, or when nothing was drawn yet; any other
    // mode always redraws.
    void refresh(i32 mode);
    // "\r", width blanks, "\r".
    void clear_line();
    void set_color(char letter);
    void restart_timer();
    // Clears the line and prints "Time:    " and the seconds since start on
    // a line of its own; the segments are not redrawn.
    void print_time(char letter);
};

class qm_status_scope {
  public:
    qm_status* status; // may be null
    u64 count = 0;     // segments appended by this scope and not yet removed

    explicit qm_status_scope(qm_status* s) : status(s) {}
    ~qm_status_scope();
    qm_status_scope(const qm_status_scope&) = delete;
    qm_status_scope& operator=(const qm_status_scope&) = delete;

    // Each append adds exactly one segment, then refreshes with mode.
    void append_text(std::string text, char color, i32 mode);
    void append_number(i64 n, char color, i32 mode);          // "1,234"
    void append_count(i64 n, char color, i32 mode);           // "( 1,234 )"
    void append_progress(i64 a, i64 b, char color, i32 mode); // "( 3 / 10 )"
    // a * 100 / b and "%"; a zero total shows "0%".
    void append_percent(u64 a, i64 b, char color, i32 mode);

    void refresh(i32 mode);
    void restart_timer();
    void print_time(char letter);
    void clear_line();
};

// The program's one status line: no line feed after a redraw, width 79,
// refresh interval 1.0 seconds. Built before main, destroyed at exit.
qm_status* qz_global_status();
