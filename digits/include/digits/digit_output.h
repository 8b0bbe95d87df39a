// Digit output of a result: the hexadecimal digits straight from the value's
// words, then the decimal digits after a radix conversion of the fraction to
// base 10^19 words, verified against a hash computed from the binary side.
//
// The value X is a floating number of 64-bit words with e + L = 0 (X < 1) or
// 1 (one integer word). Decimal output converts W = floor(D / 19) + 3 words,
// N = 19 W digits; the digits past D are guard digits, converted and checked
// but not written. The verification compares
//
//     R = the W decimal words as one base-10^19 number, mod 2^61 - 1
//     B = floor(fraction 10^N) mod 2^61 - 1, from the fraction's words
//
// and accepts a difference of at most one. A conversion or a check that
// fails is repeated, at most qzr_output_attempts times in all, after which
// the run stops with a fatal error naming what failed. The decimal files
// wait under the run's temporary names until the verification has passed
// and only then take their names; a verified mismatch discards them before
// its fatal stop, so no wrong digits are left looking right and an earlier
// file or set of those names stays as it was. The hexadecimal files need no
// check and take their names as soon as they are written.
//
// The digit output reads and writes these fields of the computation's job;
// the job type of the computation driver derives from qzr_digit_job. The
// tables, heap, threads and event log are those of num::job_base, which the
// arithmetic reads from the same job.
#pragma once
#include <string>
#include <vector>

#include "arith/mul_params.h"
#include "arith_num/num_GFP.h"
#include "arith_num/num_job.h"
#include "digits/digit_writer.h"
#include "support/clock.h"
#include "support/heap.h"

class qm_SFP_sfd;
struct qof_cdi_GFP;

// Read besides these: tables (the conversion's twiddle tables), heap (every
// digit and word buffer comes from it), threads (of the conversion and the
// check) and log (the event log).
struct qzr_digit_job : num::job_base {
    // Read.
    u64 dec = 0;               // D, decimal digits
    u64 hex = 0;               // H, hexadecimal digits; 0 = none
    const wchar_t* path = L""; // output directory; shared, not owned
    u64 digits_per_file = 0;   // 0: text file; 2^64 - 1: one .qzd file; else .qzd set
    u64 ML = 0;                // swap-mode working memory (bytes)
    std::string name;          // the constant's name, for file names
    std::string algorithm_short_name;
    qm_SFP_sfd* device = nullptr; // swap device (swap mode)
    std::vector<qzr_time_mark_record> time_marks;
    Stopwatch stopwatch;

    // Written.
    u64 last_digits_start = 0;
    char last_digits[101] = {};
    u64 dec_counts[10] = {};
    u64 hex_counts[16] = {};
    u64 binary_hash = 0; // floor(X 10^D) mod 2^61 - 1
};

// Attempts of a conversion or a check before the run stops.
inline constexpr int qzr_output_attempts = 5;
// 10^19, the radix of the decimal words.
inline constexpr u64 qzr_radix_r10 = 10000000000000000000ull;

// A writer for the job's output format, owned by the caller: radix 10 or 16
// (anything else is the fatal stop "Invalid Base"). A compressed writer
// takes the heap's free space less 80 bytes as its word buffer and returns
// it to the heap when destroyed.
NumeralKit::DigitWriter* qzr_open_digit_writer(qzr_digit_job& job, u32 radix,
                                               const std::string& first_digits);

namespace digits {
// What stands at the names the digit output will write, checked before a
// computation so that hours of work never end at a name that cannot take
// its digits: 0 when all can be written, else the error and *where the
// name. A set's folder name may be missing, a folder, or a link to a folder
// (followed: the set is written where it leads), and must take new files
// (EACCES, EROFS otherwise); a file, or a link to anything else (or to
// nothing), is refused with ENOTDIR. A single file's name must not be a
// folder (EISDIR); a link there is replaced by the file. Decimal always,
// hexadecimal when `hex` is not 0.
int output_name_error(const wchar_t* path, const std::string& name,
                      const std::string& algorithm_short_name, u64 hex, u64 digits_per_file,
                      std::wstring* where);
} // namespace digits

// The H hexadecimal digits of x; nothing when H is 0. H <= 16 (-x.exp).
void qzr_write_hex_digits_B(qzr_digit_job& job, const qob_cdi_GFP& x);
// Converts, writes and verifies the D decimal digits of x.
void qzr_write_dec_digits_B(qzr_digit_job& job, const qob_cdi_GFP& x);

// The same for a value whose words lie in a swap file: the hexadecimal digits
// read in chunks of half the heap's free space; the decimal words converted
// into the swap file "qzr_R.sf" on the job's device with the job's ML bytes
// of working memory, written in chunks, and verified. When ML is below what
// the conversion or the check needs, their fatal stop says so. Files
// byte-identical to the in-memory writers'.
void qzr_write_hex_digits_S(qzr_digit_job& job, const qof_cdi_GFP& x);
void qzr_write_dec_digits_S(qzr_digit_job& job, const qof_cdi_GFP& x);

// floor(X 10^D) mod 2^61 - 1 from R (the W words' hash), T (the guard
// digits' value mod p), the digit counts and the integer word.
u64 qzr_binary_hash(u64 R, u64 T, u64 N, u64 D, u64 integer_word);
