// The scope guard through which routines append segments to a status line.
#include "support/status.h"

#include <cinttypes>
#include <cstdio>

#include "support/strings.h"

qm_status_scope::~qm_status_scope() {
    if (!status) return;
    while (count > 0) {
        status->pop_segment();
        count--;
    }
}

void qm_status_scope::append_text(std::string text, char color, i32 mode) {
    if (!status) return;
    status->add_segment(std::move(text), color);
    // Counted before the redraw, so the segment is removed even if drawing
    // throws.
    count++;
    status->refresh(mode);
}

void qm_status_scope::append_number(i64 n, char color, i32 mode) {
    if (!status) return;
    append_text(qm_to_string_grouped(n), color, mode);
}

void qm_status_scope::append_count(i64 n, char color, i32 mode) {
    if (!status) return;
    append_text("( " + qm_to_string_grouped(n) + " )", color, mode);
}

void qm_status_scope::append_progress(i64 a, i64 b, char color, i32 mode) {
    if (!status) return;
    append_text("( " + qm_to_string_grouped(a) + " / " + qm_to_string_grouped(b) + " )", color,
                mode);
}

void qm_status_scope::append_percent(u64 a, i64 b, char color, i32 mode) {
    if (!status) return;
    // Wide arithmetic: a * 100 must not overflow for large counts. A zero
    // total has no meaningful ratio and shows 0.
    i64 p = 0;
    if (b != 0) {
        __int128 q = static_cast<__int128>(a) * 100 / b;
        p = q > INT64_MAX ? INT64_MAX : q < INT64_MIN ? INT64_MIN : static_cast<i64>(q);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 "%%", p);
    append_text(text, color, mode);
}

void qm_status_scope::refresh(i32 mode) {
    if (status) status->refresh(mode);
}

void qm_status_scope::restart_timer() {
    if (status) status->restart_timer();
}

void qm_status_scope::print_time(char letter) {
    if (status) status->print_time(letter);
}

void qm_status_scope::clear_line() {
    if (status) status->clear_line();
}
