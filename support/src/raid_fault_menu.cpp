// Console dialogues of the RAID-file fault paths: the failure menu after a
// failed drive operation, the parity-mismatch menu and the multiple-fault
// report. Every group runs its own thread, so two groups can fault at once;
// one lock keeps each dialogue whole and lets only one of them read input.
#include "support/internal/raid_io.h"
#include "support/internal/console_internal.h"
#include "support/console.h"
#include "support/fatal.h"

namespace {

// Shared by all three dialogues as their retry option.
const char* const reattempt_line =
    "  0  -  Re-attempt the operation. (This may solve intermittent failures.)\n";

} // namespace

// Returns 0, or 1 when tolerance is 1; option 3 exits and never returns.
u32 qm_raid_failure_menu(const std::wstring& path, i32 tolerance) {
    // The lock is held until the choice is read, so another group's dialogue cannot interleave or
    // take this input.
    std::lock_guard<std::mutex> lock(raid::console_lock());
    qm_color_red(true);
    qm_print("\nA Raid-File operation has failed.\n\n");
    qm_color_default();
    qm_print("Path: ");
    qm_color_yellow(true);
    qm_print_w(path);
    qm_print("\n\n");
    qm_color_default();
    qm_print("This raid group can tolerate ");
    // Any tolerance other than 1 is shown as 0 remaining.
    if (tolerance == 1) {
        qm_color_green(true);
        qm_print_i64(tolerance);
        qm_color_default();
        qm_print(" more failure. (excluding this one)\n\n");
        qm_print("What do you wish to do?\n\n");
        qm_color_yellow(true);
        qm_print(reattempt_line);
        qm_print("  1  -  Flag the drive as failed and continue.\n");
        qm_print("        (This raid group will not be able to tolerate anymore failures.)\n");
        // The options printed after qm_color_yellow(false) are exactly the ones the loop below
        // rejects.
        qm_color_yellow(false);
        qm_print("  2  -  Rebuild this drive onto a new path and continue.\n");
        qm_print("        (Not Implemented Yet)\n");
        qm_color_yellow(true);
    } else {
        qm_color_red(true);
        qm_print("0");
        qm_color_default();
        qm_print(" more failures. (excluding this one)\n\n");
        qm_print("What do you wish to do?\n\n");
        qm_color_yellow(true);
        qm_print(reattempt_line);
        qm_color_yellow(false);
        qm_print("  1  -  Flag the drive as failed and continue.\n");
        qm_print("  2  -  Rebuild the drive on a different path.\n");
        qm_color_yellow(true);
    }
    qm_print("  3  -  Quit.\n\n");
    qm_color_default();
    for (;;) {
        u64 c = qm_read_int(L"option = ", 0, 3);
        // With tolerance 1, the choices 0, 1 and 3 pass and 2 is refused; otherwise only 0 and 3
        // pass.
        bool allowed = tolerance == 1 ? c != 2 : (c == 0 || c == 3);
        // A refused choice just asks again, with no message.
        if (!allowed) continue;
        if (c == 3) qm_pause_exit(1);
        return static_cast<u32>(c);
    }
}

// Returns true only when the user picks retry; choosing quit exits instead.
bool raid::parity_mismatch_menu(const qm_R03_group_file& gf) {
    std::lock_guard<std::mutex> lock(raid::console_lock());
    qm_color_red(true);
    qm_print("\nA parity mismatch has been detected.\n");
    qm_print("This is a serious error because it has not been detected by hardware CRC.\n\n");
    qm_print("This error cannot be recovered because the program cannot determine\n");
    qm_print("which of the following files are corrupt:\n");
    qm_color_yellow(true);
    for (const auto& f : gf.files) {
        qm_print_w(f->path);
        qm_print("\n");
    }
    qm_color_default();
    qm_print("\n\n");
    qm_print("What do you wish to do?\n\n");
    qm_color_yellow(true);
    qm_print(reattempt_line);
    qm_print("  1  -  Quit.\n\n");
    qm_color_default();
    if (qm_read_int(L"option = ", 0, 1) == 1) qm_pause_exit(1);
    return true;
}

void qm_raid_report_multi_fault(qm_R03_group_file& gf, u32 mask) {
    std::lock_guard<std::mutex> lock(raid::console_lock());
    qm_color_red(true);
    qm_print("\nI/O Read Faults have been detected in multiple drives.\n");
    qm_print("The program is not capable of handling multiple simultaneous I/O failures.\n\n");
    qm_color_default();
    qm_print("Files:\n");
    qm_color_yellow(true);
    for (u64 j = 0; j < gf.files.size(); j++) {
        // Bit j of mask selects file j, and its group path shares that index.
        if (!(mask & (1u << j))) continue;
        qm_print_w(gf.files[j]->path);
        qm_print("\n");
        // Each selected drive's status is raised by one.
        gf.group->paths[j].status += 1;
    }
    qm_color_red(true);
    qm_print("\nThe program will now reattempt the operation...\n\n");
    qm_color_default();
    // Waits for any input, then returns so the caller retries.
    qm_read_int(support::enter_prompt, 0, UINT64_MAX);
}
