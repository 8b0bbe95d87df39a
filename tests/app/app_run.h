// Helpers of the program's end-to-end tests: run the program in a folder
// with piped answers, and read or change the files it leaves there.
#pragma once
#include <string>
#include <vector>

#include "common/run_process.h"
#include "support/types.h"

namespace app_test {

// Runs app/arvonel in `dir` with `input` as its standard input (stopped
// once its output shows `until`, when that is given).
process_result run_program(const std::string& input, const std::string& dir,
                           double timeout_seconds = 120, const std::string& until = {});
// The same, running at_until(pid) once the output shows `until` and then
// letting the program go on (run_process_then).
process_result run_program_then(const std::string& input, const std::string& dir,
                                double timeout_seconds, const std::string& until,
                                const std::function<void(int pid)>& at_until);

// Runs tests/app/app_stop_probe (the program with a stop, a hold or a
// fault, see stop_probe.cpp) in `dir` with `args` and `input`.
process_result run_stop_probe(const std::string& input, const std::string& dir,
                              const std::vector<std::string>& args);

// The answers of Pi to `digits` decimal digits in memory: a text file.
std::string pi_in_memory(u64 digits);
// The same, as a set of compressed files of `per_file` digits a file.
std::string pi_set(u64 digits, u64 per_file);
// The temporaries of digit output below `dir`, at any depth: run folders
// and files (".partial", ".ready") and lock files (".lock"), by their paths
// below it.
std::vector<std::string> digit_temporaries(const std::string& dir);

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// UTF-16 little-endian bytes of an ASCII text (with a byte-order mark when
// asked), and back (units above 255 become '?').
std::string utf16(const std::string& ascii, bool bom = true);
std::string from_utf16(const std::string& bytes);

// The number of times `what` occurs in `text`.
std::size_t count_of(const std::string& text, const std::string& what);

} // namespace app_test
