// The event log: timed lines in memory, mirrored to a file when it has one.
#include "support/event_log.h"

#include <cinttypes>
#include <cstdio>

// Closes any previous file first, so reopening never leaves a handle behind. The file is created
// only when a path is given, and the timer restarts so each line's seconds count from this call.
void qz_EventLog::open(const wchar_t* path) {
    close();
    text.clear();
    if (path) qm_file_create(nullptr, &file, path);
    start = qm_now();
}

// Swapping with an empty string frees the buffer's memory, which clear would keep.
void qz_EventLog::close() {
    if (file.path) qm_file_close(&file);
    std::string().swap(text);
}

// Each line starts with the date text, a tab, the seconds since open to three decimals, and a tab.
void qz_EventLog::begin_line() {
    char date[qm_date_text_size];
    qm_date_text(date);
    text += date;
    text += '\t';
    text += qz_to_string_fixed3(qm_seconds_since(start));
    text += '\t';
}

// from is the text size before the line began, so only the new line goes to the file, while memory
// keeps every line.
void qz_EventLog::end_line(u64 from) {
    text += "\r\n";
    if (!file.path) return;
    qm_file_write(&file, text.data() + from, text.size() - from);
    qm_file_flush(&file);
}

void qz_EventLog::append(qz_EventLog* log, const char* event) {
    if (!log) return;
    u64 from = log->text.size();
    log->begin_line();
    log->text += event;
    log->end_line(from);
}

// Writes no date, seconds or line end.
void qz_EventLog::append_raw(const char* raw) {
    u64 from = text.size();
    text += raw;
    if (!file.path) return;
    qm_file_write(&file, text.data() + from, text.size() - from);
    qm_file_flush(&file);
}

void qz_EventLog::append_progress(const char* label, u64 n, u64 done, u64 total) {
    std::string event = label;
    event += " ( ";
    event += std::to_string(n);
    event += " ) ";
    // Example: done 1, total 8 gives 12.5, shown as 12.500%.
    event += qz_to_string_fixed3(static_cast<double>(done) / static_cast<double>(total) * 100);
    event += "%";
    append(this, event.c_str());
}

void qz_EventLog::append_modular_check_failure(u64 a, u64 b) {
    std::string event =
        "Modular Redundancy Check Failed: " + std::to_string(a) + " : " + std::to_string(b);
    append(this, event.c_str());
}

void qz_EventLog::append_merge_failure(u64 a, u64 b) {
    std::string event = "BSR Merge Failure: " + std::to_string(a) + " : " + std::to_string(b);
    append(this, event.c_str());
}

// Rounds by adding 0.0005 and then truncating. For 1.2346: y is 1.2351, i is 1, f is about 235.1,
// m is 235, giving 1.235. The cap at 999 keeps a floating-point error from giving four digits.
std::string qz_to_string_fixed3(double x) {
    if (x < 0) return "-" + qz_to_string_fixed3(-x);
    double y = x + 0.0005;
    u64 i = static_cast<u64>(y);
    double f = (y - static_cast<double>(i)) * 1000;
    u64 m = static_cast<u64>(f);
    if (m > 999) m = 999;
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 ".%03" PRIu64, i, m);
    return text;
}

std::wstring qz_to_wstring_fixed3(double x) {
    std::string s = qz_to_string_fixed3(x);
    return std::wstring(s.begin(), s.end());
}
