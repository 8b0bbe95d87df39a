// Test hook of the commits: runs where a stopped run must still resume, so
// that a test can stop the run there (by throwing, or by ending its
// process) and resume it from what is on disk, and where a benchmark times
// the step boundaries:
//   boundary:     a live frame starts a step boundary (set_step), before its
//                 numbers are handed over;
//   file_written: the new file is written and synced, not yet renamed over
//                 the old one;
//   committed:    the commit is complete (file in place, pool renewed).
// Null (the default) does nothing; nothing in the program sets it.
#pragma once

namespace checkpoint {

enum class stop_point { boundary, file_written, committed };
using stop_hook = void (*)(stop_point where);
void set_stop_hook(stop_hook hook);
void run_stop_hook(stop_point where);

} // namespace checkpoint
