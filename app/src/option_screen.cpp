// Pieces shared by the option screens of the stress tester and the I/O
// analysis.
#include "app/internal/option_screen.h"

#include "support/console.h"

void app::print_option_number(u64 n) {
    qm_color_green(true);
    qm_print("   ");
    qm_print_u64(n);
    qm_print("  ");
    qm_color_default();
}

u64 app::print_start_or_refusal(bool can_start, const char* start, const char* refusal) {
    if (can_start)
        qm_color_green(true);
    else
        qm_color_red(true);
    qm_print(can_start ? start : refusal);
    qm_color_default();
    return can_start ? 0 : 1;
}

u64 app::read_memory_limit() {
    qm_print("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)");
    qm_print("\n");
    return qm_read_size(L"bytes = ");
}
