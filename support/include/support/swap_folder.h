// Swap-folder checks and clean-up.
#pragma once
#include "support/heap.h"
#include "support/types.h"

// Writability test: creates and removes "pathcheck.qsf" in the folder (null
// or empty: the working directory), as a new file and never through a
// symbolic link (a link or file left at that name is removed first). 0 when the file could be
// created, 1 when not. The path text comes from heap (null: the process heap).
i32 qm_path_check_writable(qm_heap* heap, const wchar_t* folder);

namespace support {

// The same test, answering 0 when the folder is writable, else the system's
// error number (EACCES, EROFS, ENOENT, ...).
i32 folder_write_error(qm_heap* heap, const wchar_t* folder);

} // namespace support

// Removes the swap files an earlier run left in the folder: names of at least
// 7 characters that begin with "qzr_" and end in ".sf", except checkpoint
// files (at least 18 characters with "checkpoint" at characters 4 to 13).
// Exact, case-sensitive comparisons; removal failures are ignored. The empty
// folder name cannot be listed, so the working directory is never cleaned.
void qm_R03_clear_scratch_path(const wchar_t* folder);
