// Internal console entry points shared between support sources.
#pragma once
#include "support/types.h"

namespace support {

// The prompt that waits for ENTER before going on (or, in a fatal stop, ending).
inline constexpr wchar_t enter_prompt[] = L"Press ENTER to continue . . .";

// qm_read_int with a choice of what end of input means: an answer (the final
// ENTER prompt of a stop) or a fatal stop (every other prompt).
u64 read_int(const wchar_t* prompt, u64 low, u64 high, bool end_is_answer);

// qm_read_line_w that also tells how long the line was: the number of
// characters of the line (the control characters skipped before it and the
// line end not counted), of which at most capacity - 1 are stored. A line
// that ends in CR LF ends there; its LF does not start the next answer.
u64 read_line(wchar_t* buffer, u64 capacity);

// Rounds a value whose high bits are a run of six or more ones followed by a
// zero up past the run (1023.9 KB becomes 1 MB), for the byte-size texts. A
// value that would pass 2^64 stays as it is.
u64 snap_size(u64 x);

// Puts the terminal's own default colour back ("\x1b[0m") when a colour went
// to standard output. Writes straight to the descriptor: safe in a signal
// handler; callers outside one flush stdout first.
void restore_terminal_colour();

} // namespace support
