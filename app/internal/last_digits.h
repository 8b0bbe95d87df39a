// The "Last Digits" block that the driver prints and the report carries:
// the job's last decimal digits in lines of fifty, a blank after every tenth
// digit, and after each full line " :  " and the number of digits up to it.
#pragma once
#include <string>
#include <vector>

#include "support/types.h"

struct qz_job;

namespace app {

struct last_digits_line {
    std::string digits; // the line's digits, a blank after every tenth
    u64 position = 0;   // digits up to the line's end; 0 for an unfinished line
};

// The lines of the block: digits last_digits_start .. dec - 1.
std::vector<last_digits_line> last_digits_lines(const qz_job& job);
// The block as text, each line ended by eol ("\r\n" in the report).
std::string last_digits_text(const qz_job& job, const char* eol);

} // namespace app
