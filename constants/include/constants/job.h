// The state of one running computation, handed to the constant's run method.
//
// The computation driver builds the job from the settings, the checkpoint
// context and its measurements of the machine; the constant's driver reads
// the precision, digit counts, memory and threads, logs its phases and stops
// the stopwatch; the digit output leaves the last digits, the digit counts
// and the binary hash in it; the driver's report and the validation file
// read it afterwards. The job is one object handed as it is to the
// arithmetic and the series (num::job_base: tables, p, heap, threads, log,
// checkpoints, swap) and to the digit output (qzr_digit_job: digit counts,
// output format, texts, time marks, stopwatch and the results of the output).
//
// Fields, in the job's order, with the base that holds each:
//
//   checkpoints             job_base  tables                  job_base
//   param                   here      p                       job_base
//   dec, hex                digit     mode                    here
//   name                    digit     full_name               here
//   algorithm_short_name    digit     algorithm_name          here
//   path, digits_per_file   digit     swap                    job_base
//   heap                    job_base  device, ML              digit
//   threads                 job_base  start_date, end_date    here
//   time_marks              digit     log                     job_base
//   stopwatch               digit     total_time              here
//   last_digits_start, last_digits, dec_counts, hex_counts, binary_hash: digit
//   processor, logical_cores, physical_memory, cpu_frequency: here
//
// This header only defines the record: its construction from the settings
// (texts from the constant, the machine's measurements, a resumed
// checkpoint's run-time state) belongs to the computation driver.
#pragma once
#include <string>

#include "digits/digit_output.h"
#include "support/types.h"

struct qz_job : qzr_digit_job {
    // The constant's parameter from the settings; a run method may replace
    // it with a value of its own (Pi sets 0).
    u64 param = 0;
    i32 mode = 0; // 0 RAM, 1 swap mode
    std::string full_name;
    std::string algorithm_name;
    std::wstring start_date; // local date and time at construction
    std::wstring end_date;   // local date and time when the run ended
    double total_time = 0;   // wall seconds of the run with output and checks
    char processor[49] = {}; // brand text; empty when it cannot be read
    u64 logical_cores = 0;
    u64 physical_memory = 0; // bytes
    u64 cpu_frequency = 0;   // cycle-counter frequency, Hz
};
