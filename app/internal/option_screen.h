// Pieces shared by the option screens of the stress tester and the I/O
// analysis.
#pragma once
#include "support/types.h"

namespace app {

// "   n  " in bright green, then the default colour.
void print_option_number(u64 n);

// The screen's last line: in bright green the start line when the tool can
// start (returns 0, the lowest option), else in bright red why it cannot
// (returns 1). Both texts end in "\n\n".
u64 print_start_or_refusal(bool can_start, const char* start, const char* refusal);

// "Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)", "\nbytes = ", then a
// size (digits, a fraction, a unit letter K to E).
u64 read_memory_limit();

} // namespace app
