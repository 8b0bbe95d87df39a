// Internal console entry points shared between support sources.
#pragma once
#include "support/types.h"

// The prompt that waits for ENTER before going on (or, in a fatal stop, ending).
inline constexpr wchar_t qm_enter_prompt[] = L"Press ENTER to continue . . .";

// qm_read_int with a choice of what end of input means: an answer (the final
// ENTER prompt of a stop) or a fatal stop (every other prompt).
u64 qm_console_read_int(const wchar_t* prompt, u64 low, u64 high, bool end_is_answer);

// Rounds a value whose high bits are a run of six or more ones followed by a
// zero up past the run (1023.9 KB becomes 1 MB), for the byte-size texts. A
// value that would pass 2^64 stays as it is.
u64 qm_snap_size(u64 x);
