// The validation report of a finished computation, its signature and the
// Benchmark Validator that checks such reports.
//
// The report is UTF-16 text (little-endian, byte-order mark, CR LF lines)
// that records the machine, the settings, the timings, the last digits, the
// digit counts, the binary hash, two sanity checks and the event log, then a
// line "----" and the signature line "Checksum:   " with 64 lowercase
// hexadecimal digits: eight groups of eight, without separators, that are
//
//     group 0      the computation time in seconds (IEEE single bits)
//     group 1      the total time in seconds (IEEE single bits)
//     groups 2-3   a random nonce drawn for this report
//     groups 4-7   the first 128 bits of SHA-256 over the report text from
//                  the byte-order mark to the "----" (16-bit units,
//                  little-endian) followed by groups 0-3 as they are written
//                  (32 ASCII characters)
//
// There is no secret key in the program: anyone can recompute a signature.
// It shows that a report was not edited after it was written (a changed
// character or time no longer matches), not who wrote it. The nonce makes
// the signature differ from run to run even for equal texts.
#pragma once
#include <string>
#include <vector>

#include "support/clock.h"
#include "support/types.h"

struct qz_job;

// The report of one run.
struct qzr_validation_record {
    std::u16string text; // the whole file's code units, byte-order mark first
    std::string name;    // the constant's name, for the file name
    u64 digits = 0;      // decimal digits, for the file name
};

// The report text of a finished job; not_resumed is false for a run that
// continued from a checkpoint.
qzr_validation_record qzr_make_validation_text(const qz_job& job, bool not_resumed);
// "Validation - <name> - <digits grouped>.txt" in the working directory;
// prints "Result File: " and the name. A write that does not complete
// throws qm_exception.
void qzr_write_validation_file(const qzr_validation_record& record);
// The file name the record is written to.
std::wstring qzr_validation_file_name(const qzr_validation_record& record);

// 0 passed, 1 failed, -1 unable to validate: each interval between two
// consecutive marks by the wall clock against the same interval by the
// cycle counter at the job's measured frequency.
i32 qzr_timer_sanity_check(const std::vector<qzr_time_mark_record>& marks, const qz_job& job);
i32 qzr_timer_sanity_check(const std::vector<qzr_time_mark_record>& marks, u64 frequency);

// Appends "\r\n\r\nChecksum:   ", the 64 digits and "\r\n" to text, which
// holds the report up to and including "----", signed with the job's
// computation time (its stopwatch's wall total) and total time.
void qzr_append_validation_checksum(std::wstring& text, const qz_job& job);

// The Benchmark Validator (top menu): asks for a report, checks its
// encoding and version, then qzr_validate_file. Every refusal is a fatal
// stop (exit status 1).
void qzr_benchmark_validator();
// Checks the signature of the report at path and prints its two times.
void qzr_validate_file(const std::wstring& path);

namespace app {

// The 64 signature digits of a report text (units up to and including
// "----") with these times and nonce.
std::string validation_signature(const std::u16string& units, double computation_seconds,
                                 double total_seconds, u64 nonce);
// True when the 64 characters sign units; then the times they carry.
bool validation_signature_check(const std::u16string& units, const std::string& digits,
                                double* computation_seconds, double* total_seconds);
// 64 random bits from the system (support::random_u64).
u64 random_nonce();

// The user line of the report from "Username.txt" in the working directory:
// the name, "Invalid Username", or "\"Username.txt\" Not found.".
std::wstring validation_user_name();

} // namespace app
