// The claim of a folder by one running program: an exclusive advisory lock
// (flock) on the folder itself. Nothing is written into the folder, and the
// lock goes with the process however it ends (a kill included), so a lock
// left by a stopped program never blocks the next one.
#pragma once
#include "support/types.h"

namespace support {

// Tries once, without waiting, to take this process's lock of the working
// folder, and keeps it until release_working_folder() or the end of the
// process. True when the process holds it (also when it already did); false
// when another program holds it, or when the folder cannot be locked at all
// (*error then holds the errno; 0 when another program holds it).
bool claim_working_folder(i32* error = nullptr);
// Whether this process holds the lock.
bool working_folder_claimed();
// Gives the lock back (nothing when it is not held).
void release_working_folder();
// Whether the lock this process holds is on the folder open as fd (the
// working folder, reached by any path). Whatever needs that folder's lock
// then has it already: flock locks belong to open file descriptions, so a
// second lock taken through another descriptor of the same folder would be
// refused by this process's own.
bool holds_lock_of(int fd);

} // namespace support
