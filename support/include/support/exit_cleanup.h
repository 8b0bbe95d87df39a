// Files that must not outlive the run that made them: scratch files (swap
// files, digit files still being written) and the marker files of the swap
// paths configured in this run.
//
// A file is registered while it exists and forgotten when its owner removes
// it (or keeps it on purpose, as a checkpoint keeps its swap files). When the
// program ends while a file is still registered, because of Ctrl-C (SIGINT),
// SIGTERM or an exit that skipped its owner's destructor (a fatal stop), the
// file is removed. Markers stay when a checkpoint file lies in the working
// folder: a stopped swap-mode run needs them to resume.
//
// The program installs the handlers once at start-up; until then (and in
// test programs that never install them) registering only keeps a record.
#pragma once
#include "support/types.h"

namespace support {

// The checkpoint file of an unfinished swap-mode run, in the working folder,
// and the file a commit writes before it takes that name.
inline constexpr wchar_t checkpoint_file_name[] = L"Arvonel Checkpoint File.txt";
inline constexpr wchar_t checkpoint_new_file_name[] = L"Arvonel Checkpoint File (new).txt";

// True when the checkpoint file exists: the swap paths' markers must then
// stay for the run to resume. Safe to call from a signal handler.
bool checkpoint_keeps_swap_markers();

enum class cleanup_kind : u8 {
    scratch,     // always removed
    swap_marker, // removed unless checkpoint_keeps_swap_markers()
};

// Records a file (its narrow path, as handed to the system) and returns the
// handle that forgets it. A path longer than the system's limit is not
// recorded (handle 0).
u64 cleanup_register(const char* narrow_path, cleanup_kind kind);
// Forgets a registered file; 0 is ignored.
void cleanup_forget(u64 handle);

// Installs the SIGINT and SIGTERM handlers and the exit hook. Each removes the
// registered files (only in the process that installed them, never in a
// forked child) and restores the terminal's default colour when colours
// were on; a signal then ends the process as it would have without the
// handler.
void install_exit_cleanup();

// Removes every registered file now, as the handlers do. For tests.
void cleanup_run_now();

} // namespace support
