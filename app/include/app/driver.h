// The computation driver: one computation from its settings to its digit
// files, the timings and last digits on the console and the validation
// report; and the construction of the job it hands to the constant.
#pragma once
#include <string>

#include "support/types.h"

struct qz_settings;
struct qz_job;
struct qzg_CPR_stack;

// Runs the computation of the settings and returns its computation time in
// seconds (the job's stopwatch total). Folders it cannot write to
// (app::unwritable_folder) end it before anything is computed, with a
// qm_exception that names the folder and the system's reason. A non-null benchmark result receives
// the job's last digits (101 bytes, NUL-terminated). A non-null context
// resumes the computation it holds (swap mode; not part of this build).
// Exceptions of the run, the output or the report pass to the caller.
double qzr_run_computation(qz_settings& settings, char* benchmark_result, qzg_CPR_stack* context);

// The machine summary after a run (normal cyan).
void qzr_print_system_info(const qz_job& job);

namespace app {

// A folder a run must write to and cannot: the output folder of the digits,
// the working folder of the validation report, or a swap folder of a
// swap-mode run's configuration.
struct folder_refusal {
    const char* what = nullptr; // null when all are writable
    std::wstring folder;        // "." for the working folder
    i32 error = 0;              // the system's error number
};
// Tests the folders by creating and removing a probe file in each: the
// output and working folders, then in swap mode every swap folder of the
// configuration but a drive flagged failed.
folder_refusal unwritable_folder(const qz_settings& settings);
// Prints a refusal in bright red: what, the folder and the system's reason.
void print_folder_refusal(const folder_refusal& r);

// Empty, or why the swap folders of a swap-mode run cannot hold its disk
// need (Fsize): each volume's share of it against its free space, the
// figures per folder. A device without a configuration is taken as the
// default one, the working folder. A resumed run counts the saved numbers
// of its checkpoint, already on disk, as free.
std::string swap_space_refusal(const qz_settings& settings, bool resuming);

// The working folder holds one swap-mode computation at a time: its
// checkpoint file and swap files are those of one program. A swap-mode run
// and a resume take the folder's lock (support/folder_lock.h) before they
// read or make a file of the run, and keep it to the end of the process.
// True when this program holds it; false when another program does. A
// folder that cannot be locked at all (no read permission on it, a file
// system without locks) is not refused: a warning says so and the run goes
// on.
bool claim_working_folder();
// The refusals: at start-up, where the program then ends, and where a
// swap-mode run is started (the Custom Compute screen, the driver).
inline constexpr char folder_in_use_at_start[] =
    "Another program is running a swap-mode computation in this folder.\nIts files are left "
    "as they are: start the program again here once it has finished.";
inline constexpr char folder_in_use_at_run[] =
    "Another program is running a swap-mode computation in this folder.\nA swap-mode "
    "computation can start here once it has finished.";

// Builds the job of a run from the settings and the checkpoint context:
// the constant's texts, the settings' fields, the start date, a started
// stopwatch and a first time mark, and the machine's measurements. The job
// refers to the settings' path and device, so the settings outlive it.
void build_job(qz_job& job, qz_settings& settings, qzg_CPR_stack* context);

// The machine's measurements of a job: processor brand, online processors,
// physical memory and the cycle counter's frequency.
void measure_machine(qz_job& job);

// The processor's brand text (CPUID leaves 0x80000002..4) with leading
// blanks dropped and runs of blanks reduced to one; empty when the
// processor does not tell.
void read_processor_brand(char out[49]);
// The brand text as it is cleaned up; raw holds 48 bytes.
void clean_processor_brand(const char raw[48], char out[49]);

} // namespace app
