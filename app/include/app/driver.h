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

// A folder a run must write to and cannot: the output folder of the digits
// or the working folder of the validation report.
struct folder_refusal {
    const char* what = nullptr; // null when both are writable
    std::wstring folder;        // "." for the working folder
    i32 error = 0;              // the system's error number
};
// Tests both folders by creating and removing a probe file in each.
folder_refusal unwritable_folder(const qz_settings& settings);
// Prints a refusal in bright red: what, the folder and the system's reason.
void print_folder_refusal(const folder_refusal& r);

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
