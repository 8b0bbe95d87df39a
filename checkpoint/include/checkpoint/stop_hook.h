// Test hook of the commits: runs where a stopped run must still resume (or
// leave what the next run clears), so that a test can stop the run there (by
// throwing, or by ending its process) and start it again from what is on
// disk, and where a benchmark times the step boundaries:
//   boundary:     a live frame starts a step boundary (set_step), before its
//                 numbers are handed over;
//   file_written: the new file is written and synced, not yet renamed over
//                 the old one;
//   in_place:     the new file has taken the checkpoint's name, the driver
//                 is not yet told;
//   committed:    the commit is complete (file in place, pool renewed);
//   syncing:      a commit's saved numbers are renamed, not yet synced;
//   new_file:     they are synced, the "(new)" file is not yet made;
//   ending:       a finished run is about to remove its checkpoint, its
//                 saved numbers, its markers and its run record;
//   file_removed: its checkpoint file is gone, its saved numbers not yet;
//   numbers_removed: its saved numbers are gone, its markers not yet;
//   leaving:      it is about to name in its run record what stayed (saved
//                 numbers that would not go, folders of stopped runs), then
//                 to drop its markers.
// Null (the default) does nothing; nothing in the program sets it.
#pragma once

namespace checkpoint {

enum class stop_point {
    boundary,
    file_written,
    in_place,
    committed,
    syncing,
    new_file,
    ending,
    file_removed,
    numbers_removed,
    leaving,
};
using stop_hook = void (*)(stop_point where);
void set_stop_hook(stop_hook hook);
void run_stop_hook(stop_point where);

} // namespace checkpoint
