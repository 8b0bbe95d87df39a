// Start-up, the top menu and the Advanced Options menu. One tool runs per
// process; each stage runs under the handler that reports a program
// exception or any other standard exception instead of crashing.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/benchmark.h"
#include "app/checkpoint_settings.h"
#include "app/compilation_options.h"
#include "app/io_analysis.h"
#include "app/driver.h"
#include "app/internal/finished_checkpoint.h"
#include "app/internal/resume_note.h"
#include "app/menus.h"
#include "app/settings.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_stack.h"
#include "app/stress_tester.h"
#include "app/validation.h"
#include "constants/log_formula.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/folder_lock.h"
#include "support/strings.h"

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

// Whether a checkpoint file is in the working folder: any entry of that
// name, also one this program cannot read (the resume then says so).
bool checkpoint_present() {
    const std::string name = qmb_STR_w_to_a_direct(support::checkpoint_file_name);
    return ::access(name.c_str(), F_OK) == 0;
}

// Resumes the unfinished swap-mode run of the checkpoint file: the stack is
// loaded and verified, the settings are rebuilt from it and the driver goes
// on from the last commit.
void resume_checkpoint() {
    // A second program here would resume the same checkpoint on the same
    // swap files as the one that runs it: it leaves them alone.
    if (!app::claim_working_folder()) qm_fatal(app::folder_in_use_at_start);
    qm_color_yellow(true);
    qm_print("An unfinished computation has been found.\nResuming...");
    qm_print("\n\n");
    qm_color_default();
    qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
    // Until the resumed run's first commit has replaced the file, a stop
    // leaves the computation where it was: every stop says what to do, and
    // the stop's cause which note applies (damaged files, or an error of
    // the system that leaves them sound). The notes are set, not scoped:
    // the top-level handler prints one after the exception has left this
    // function.
    support::set_stop_note(app::resume_stop_note(), app::resume_system_note());
    // The saved numbers of the context are files of the settings' swap
    // device: the context is destroyed first, while the device still exists.
    std::optional<qz_settings> settings;
    qzg_CPR_stack context(true);
    settings.emplace();
    try {
        qzg_CPR_restore_settings(*settings, context);
    } catch (const checkpoint::foreign_folders_found& stop) {
        // Those folders' files are another computation's: the note must not
        // count them among the files to delete for a fresh start.
        support::set_stop_note(app::resume_stop_note(stop.folders), app::resume_system_note());
        qm_fatal_w(stop.text.c_str());
    } catch (const checkpoint::unproven_markers_found& stop) {
        // Nothing proves those folders anyone's: their files are kept, and
        // nothing is to be deleted.
        support::set_stop_note(app::resume_unproven_note());
        qm_fatal_w(stop.text.c_str());
    }
    qzr_run_computation(*settings, nullptr, &context);
    support::clear_stop_note();
}

// A checkpoint that a finished computation left (its removal failed at its
// end) is no computation to resume: it is removed, or named with what to
// do, and the top menu follows. Judged under the working folder's lock,
// which the menu does not keep: a program waiting in its menu must not
// keep another from resuming there. False when the checkpoint is to be
// resumed.
bool finished_checkpoint_handled() {
    if (!app::claim_working_folder()) qm_fatal(app::folder_in_use_at_start);
    int error = 0;
    const app::finished_checkpoint found = app::remove_finished_checkpoint(&error);
    if (found == app::finished_checkpoint::none) return false;
    if (found == app::finished_checkpoint::stays) app::print_unremoved_finished_checkpoint(error);
    support::release_working_folder();
    return true;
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
    if (!qm_run_guarded([&] { checkpoint = checkpoint_present(); })) return 1;
    // An unfinished computation is finished first; the top menu is not shown.
    // A finished one's checkpoint is no such computation.
    if (checkpoint) {
        bool handled = false;
        if (!qm_run_guarded([&] { handled = finished_checkpoint_handled(); })) return 1;
        if (!handled) return qm_run_guarded(resume_checkpoint) ? 0 : 1;
    }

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
