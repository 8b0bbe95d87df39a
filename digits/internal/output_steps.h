// Steps shared by the digit output's writers.
#pragma once
#include <string>

#include "arith_num/num_GFP.h"
#include "digits/digit_output.h"

namespace digits {

// Appends an event to the job's log, when it has one.
void log_event(qzr_digit_job& job, const char* text);
// The fatal stop "Number is out of range." unless e + L is 0 or 1.
void require_in_range(const qob_cdi_GFP& x);
// The word at position 0, or 0 when the value has no integer word.
u64 integer_word(const qob_cdi_GFP& x);
// The first-digits text of x in hexadecimal for `digits` digits, from its top
// four fraction words (zeros below the stored words).
std::string first_digits_r16(const qob_cdi_GFP& x, u64 digits, u64 integer);

// raw[0, 19 W) := the digits of the W base-10^19 words (the top word's
// first, as CVN_cdi_to_raw_r10), and counts[d] += the count of digit d among
// raw[0, D), D <= 19 W. Ranges of words run side by side on up to `threads`
// threads, their counts added after the join: the same bytes and counts for
// any thread count.
void raw_digits_r10(u8* raw, const u64* words, u64 W, u64 D, u64 threads, u64 counts[10]);
// Ranges of fewer words (about a million digits) stay on their thread.
inline constexpr u64 raw_split_words = u64(1) << 16;

} // namespace digits
