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
// Removes the digit files of one radix that the job's format names.
void remove_digit_files(const qzr_digit_job& job, u32 radix, u64 digits);
// Writes `count` raw digits of one radix through a writer of the job's
// format. When the writing fails, every file of the result is removed
// before the failure passes on: no set is left looking complete.
void write_digit_files(qzr_digit_job& job, u32 radix, const std::string& first, u8* raw, u64 count);

} // namespace digits
