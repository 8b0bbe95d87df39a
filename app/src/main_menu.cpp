// Start-up, the top menu and the Advanced Options menu. One tool runs per
// process; each stage runs under the handler that reports a program
// exception or any other standard exception instead of crashing.
#include <cstdint>
#include <vector>

#include "app/benchmark.h"
#include "app/compilation_options.h"
#include "app/io_analysis.h"
#include "app/menus.h"
#include "app/stress_tester.h"
#include "app/validation.h"
#include "constants/log_formula.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/file.h"

namespace {

const app::advanced_option k_advanced[] = {
    {"Log(n) Formula Generator", qz_LogFormula_generator_menu, 0},
    {"Compilation Options", qm_compilation_options_page, 0},
};

void print_top_menu() {
    qm_print_banner();
    qm_color_cyan(true);
    qm_print("  0         Benchmark Pi  (all in ram)\n");
    qm_print("  1         Component Stress Tester\n");
    qm_print("  2         Run I/O Performance Analysis\n");
    qm_print("\n");
    qm_color_yellow(true);
    qm_print("  3         Custom Compute a Constant\n");
    qm_print("                -   Compute other constants (e, Golden Ratio, etc...)\n");
    qm_print("                -   Choose your own settings (use disk for large computations)\n");
    qm_print("\n");
    qm_color_green(true);
    qm_print("  4         Benchmark Validator\n");
    qm_print("  5         Advanced Options\n");
    qm_print("\n");
    qm_color_cyan(false);
    qm_print("  6         About\n");
    qm_print("  7         A Word of Warning...\n");
    qm_color_default();
    qm_print("\n");
    qm_print("Enter your choice:\n");
}

// The checkpoint of an unfinished swap-mode run. Resuming belongs to swap
// mode, which this build does not have: the user is told so and the top
// menu follows.
void announce_checkpoint() {
    qm_color_yellow(true);
    qm_print("An unfinished computation has been found.\nResuming...");
    qm_print("\n\n");
    qm_color_default();
    app::print_not_available("Resuming a computation from its checkpoint");
    qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
}

} // namespace

const app::advanced_option* app::advanced_options(u64* count) {
    *count = sizeof k_advanced / sizeof k_advanced[0];
    return k_advanced;
}

void app::print_refusal(const char* text) {
    qm_color_yellow(true);
    qm_print("Error: ");
    qm_print(text);
    qm_print("\n");
    qm_color_default();
}

void app::print_refusal(const char* text, const std::string& accepted) {
    print_refusal((std::string(text) + " (" + accepted + ")").c_str());
}

void app::print_not_available(const char* what) {
    qm_color_red(true);
    qm_print(what);
    qm_print(" is not available in this build.\n\n");
    qm_color_default();
}

void qzr_advanced_options_menu() {
    u64 count = 0;
    const app::advanced_option* entries = app::advanced_options(&count);
    qm_print("Advanced Options\n\n");
    for (u64 i = 0; i < count; i++) {
        if (entries[i].highlighted)
            qm_color_red(true);
        else
            qm_color_cyan(true);
        qm_print_u64_width(i, 3);
        qm_print("         ");
        qm_print(entries[i].name);
        qm_print("\n");
    }
    qm_print("\n\n");
    qm_color_default();
    const u64 choice = qm_read_int(L"option: ", 0, count - 1);
    qm_print("\n\n");
    entries[choice].handler();
}

int qzr_main() {
    // Ctrl-C, SIGTERM and fatal stops remove the scratch files and markers
    // of this run and put the terminal's colour back.
    support::install_exit_cleanup();
    qm_print_w(L"\n");
    int status = 0;
    bool checkpoint = false;
    if (!qm_run_guarded([&] { checkpoint = qm_file_exists(support::checkpoint_file_name) != 0; }))
        return 1;
    if (checkpoint && !qm_run_guarded(announce_checkpoint)) return 1;

    const bool finished = qm_run_guarded([&] {
        print_top_menu();
        const u64 choice = qm_read_int(L"option: ", 0, 7);
        qm_print("\n");
        switch (choice) {
        case 0:
            if (!qzr_benchmark_pi_menu()) status = 1;
            return;
        case 1:
            qzr_stress_tester_menu();
        case 2:
            qzr_io_analysis_menu();
            return;
        case 3:
            qzr_custom_compute_menu();
            return;
        case 4:
            qzr_benchmark_validator();
            return;
        case 5:
            qzr_advanced_options_menu();
            return;
        case 6:
            qm_print_about();
            return;
        default:
            qm_print_warning();
            return;
        }
    });
    return finished ? status : 1;
}
