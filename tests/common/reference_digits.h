// Reference digits of the constants the program computes, generated once
// with an independent tool and committed in tests/data/reference/ (see the
// README there for the list of files, the tool and how they were checked).
//
// A file holds the integer part, a '.', and the fraction digits, truncated,
// with no line break: the layout of the program's own text digit files, so a
// test compares bytes directly:
//
//     EXPECT_EQ(written, reference_digits::prefix("pi", 100000));
//
// Names are the file names without ".txt": "pi", "e" (1,000,000 digits each),
// "pi_hex", "e_hex" (100,000 hexadecimal digits), "golden_ratio", "sqrt_2",
// "sqrt_3", "sqrt_10", "sqrt_1000001", "log_2", "log_3", "log_10",
// "log_2147483647", "arccoth_2", "arccoth_3", "arccoth_7", "arccoth_1000",
// "zeta3", "lemniscate", "catalan", "euler_mascheroni" (100,000 digits each).
#pragma once
#include <string>

#include "support/types.h"

namespace reference_digits {

// The whole file. Throws std::runtime_error when it cannot be read.
const std::string& load(const std::string& name);

// The integer part, '.', and the first `fraction_digits` fraction digits.
// Throws std::runtime_error when the file holds fewer digits.
std::string prefix(const std::string& name, u64 fraction_digits);

// The number of fraction digits the file holds.
u64 available(const std::string& name);

} // namespace reference_digits
