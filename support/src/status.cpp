// The status line: segments, timed redraws and the elapsed-time report.
#include "support/status.h"

#include <string>

#include "support/console.h"

qm_status::qm_status(bool newline_, u64 width_, double interval_)
    : width(width_), newline(newline_), interval(interval_) {
    start = qm_now();
    last_redraw = start;
}

void qm_status::add_segment(std::string text, char color) {
    segments.push_back({color, std::move(text)});
}

void qm_status::pop_segment() {
    if (!segments.empty()) segments.pop_back();
}

void qm_status::refresh(i32 mode) {
    if (mode == 0) return;
    if (mode == 1) {
        qm_time_stamp now = qm_now();
        // A clock set back since the last redraw gives a negative difference;
        // that counts as an elapsed interval, or the line would freeze until
        // the clock caught up again.
        double d = qm_seconds_between(now, last_redraw);
        if (d >= 0 && d < interval && drawn) return;
        last_redraw = now;
    }
    clear_line();
    drawn = true;
    char current = 'W';
    for (const qm_status_segment& s : segments) {
        // Only single segments are compared with the width.
        if (s.text.size() > width) {
            if (width <= 3) {
                // No room for " ..."; still leave the console in the
                // default colour for whatever is printed next.
                if (current != 'W') qm_color_default();
                return;
            }
            qm_color_default();
            qm_print(" ...");
            return;
        }
        if (s.color != current) {
            set_color(s.color);
            current = s.color;
        }
        qm_print(s.text);
    }
    qm_color_default();
    if (newline) qm_print("\n");
}

void qm_status::clear_line() {
    std::string line = "\r";
    line.append(width, ' ');
    line += '\r';
    qm_print(line);
}

void qm_status::set_color(char letter) {
    qm_color_by_letter(letter);
}

void qm_status::restart_timer() {
    start = qm_now();
    last_redraw = start;
}

void qm_status::print_time(char letter) {
    clear_line();
    qm_print("Time:    ");
    set_color(letter);
    qm_print_seconds(qm_seconds_since(start));
    qm_print("\n");
    qm_color_default();
}
