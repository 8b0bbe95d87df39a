// Texts of durations and dates.
#include "support/clock.h"

#include <ctime>
#include <cstring>

#include "support/console.h"

void qm_print_seconds(double x) {
    qm_print_f3(x);
    qm_print(" ");
    qm_print("seconds");
    qm_print("  ( ");
    qm_print_f3(x / 3600);
    qm_print(" ");
    qm_print("hours");
    qm_print(" )");
}

void qm_print_seconds_nl(double x) {
    qm_print_seconds(x);
    qm_print("\n");
}

namespace {

// "\n", the label in green, ":  " and the seconds since `since` in yellow.
template <class Label> void print_elapsed(const Label& label, const qm_time_stamp& since) {
    qm_print("\n");
    qm_color_green(true);
    label();
    qm_print(":  ");
    qm_color_yellow(true);
    qm_print_seconds(qm_seconds_since(since));
    qm_print("\n");
    qm_color_default();
}

} // namespace

void qm_print_elapsed(const char* label, const qm_time_stamp& since) {
    print_elapsed([&] { qm_print(label); }, since);
}

void qm_print_elapsed_w(const wchar_t* label, const qm_time_stamp& since) {
    print_elapsed([&] { qm_print_w(label); }, since);
}

void qm_date_text(char* buffer) {
    // The reentrant forms write into our own buffers; asctime_r refuses
    // (returns null) a year that would not fit its layout.
    time_t now = time(nullptr);
    tm local{};
    char text[64] = {};
    tzset(); // as localtime does: follow the current TZ setting
    if (!localtime_r(&now, &local) || !asctime_r(&local, text)) text[0] = 0;
    u64 n = 0;
    while (n + 1 < qm_date_text_size && static_cast<unsigned char>(text[n]) > 31) {
        buffer[n] = text[n];
        n++;
    }
    buffer[n] = 0;
}

void qm_date_text_w(wchar_t* buffer) {
    char text[qm_date_text_size];
    qm_date_text(text);
    u64 i = 0;
    for (; text[i]; i++)
        buffer[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    buffer[i] = 0;
}
