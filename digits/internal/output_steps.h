// Steps shared by the digit output's writers, in memory and in swap mode.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "arith_num/num_GFP.h"
#include "digits/digit_output.h"
#include "digits/digit_writer.h"
#include "support/console.h"
#include "support/fatal.h"

namespace digits {

// Appends an event to the job's log, when it has one.
void log_event(qzr_digit_job& job, const char* text);
// The fatal stop "Number is out of range." unless e + L is 0 or 1.
void require_in_range(i64 magnitude);
void require_in_range(const qob_cdi_GFP& x);
// The word at position 0, or 0 when the value has no integer word.
u64 integer_word(const qob_cdi_GFP& x);
// The first-digits text in hexadecimal for `digits` digits from the top four
// fraction words (top[3] the word at position -1).
std::string first_digits_r16(const u64 top[4], u64 digits, u64 integer);
// The same from a value in memory (zeros below its stored words).
std::string first_digits_r16(const qob_cdi_GFP& x, u64 digits, u64 integer);
// Writes `count` raw digits of one radix through a writer of the job's
// format and finishes it: its files are complete and synced under the run's
// temporary names, for the caller to publish (or discard). When the writing
// fails, the files it made are removed before the failure passes on, and
// files of those names stay as they were.
std::unique_ptr<NumeralKit::DigitWriter>
write_digit_files(qzr_digit_job& job, u32 radix, const std::string& first, u8* raw, u64 count);

// The first of the last digits that the job keeps: 0 for D <= 100, else
// floor((D - 51) / 50) * 50 (between 51 and 100 digits kept).
u64 last_digits_offset(u64 D);
// Keeps raw digits o .. D - 1, given from digit o on, as the job's last digits.
void keep_last_digits(qzr_digit_job& job, const u8* from_offset, u64 D);

// Runs an attempt until it succeeds, at most qzr_output_attempts times. A
// failed attempt prints and logs `retry`; the last one stops the run with a
// message that names what failed and its status, followed by `note` when
// it is not empty.
template <class Attempt>
void with_attempts(qzr_digit_job& job, const char* retry, const char* what, const std::string& note,
                   Attempt attempt) {
    for (int k = 1;; ++k) {
        const int st = attempt();
        if (st == 0) return;
        if (k == qzr_output_attempts) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: %d attempts failed, the last with status 0x%08X.",
                          what, qzr_output_attempts, static_cast<unsigned>(st));
            const std::string message = note.empty() ? text : text + (" " + note);
            log_event(job, message.c_str());
            qm_fatal(message.c_str());
        }
        std::string line = std::string(retry) + "\n\n";
        qm_print_error(line.c_str());
        log_event(job, retry);
    }
}

// The verification: accepts R and B equal or one apart; otherwise prints
// both in bright red, discards the decimal files that `written` holds under
// its temporary names (their digits failed it; files of their final names
// stay as they were) and stops with "Base Conversion Failed: Checksum
// Mismatch". The caller publishes the files once it returns.
void verify_or_stop(u64 R, u64 B, NumeralKit::DigitWriter& written);

// raw[0, 19 W) := the digits of the W base-10^19 words (the top word's
// first, as CVN_cdi_to_raw_r10), and counts[d] += the count of digit d among
// raw[0, D), D <= 19 W. Ranges of words run side by side on up to `threads`
// threads, their counts added after the join: the same bytes and counts for
// any thread count.
void raw_digits_r10(u8* raw, const u64* words, u64 W, u64 D, u64 threads, u64 counts[10]);
// Ranges of fewer words (about a million digits) stay on their thread.
inline constexpr u64 raw_split_words = u64(1) << 16;

} // namespace digits
