// Files that must not outlive the run that made them: scratch files (swap
// files, digit files still being written) and the marker files of the swap
// paths configured in this run.
//
// A file is registered while it exists and forgotten when its owner removes
// it (or keeps it on purpose, as a checkpoint keeps its swap files). When the
// program ends while a file is still registered, because of Ctrl-C (SIGINT),
// SIGTERM or an exit that skipped its owner's destructor (a fatal stop), the
// file is removed. Markers and the run record stay while a stopped swap-mode
// run needs them (swap_markers_kept).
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

// Whether the markers of this run's swap folders (and its run record, the
// record of its identity and folders in the working folder) must stay when
// the program ends: while the checkpoint file exists a stopped run resumes
// through them, and while saved numbers of this run may lie in its folders
// (from the first one saved to the end of the run's last removal) the next
// run in the working folder clears them through them. Safe to call from a
// signal handler.
bool swap_markers_kept();
// Set before a run saves its first number (or resumes with saved numbers),
// cleared once a finished run has removed them. Safe from any thread.
void set_saved_numbers_on_disk(bool on_disk);

enum class cleanup_kind : u8 {
    scratch,     // always removed
    swap_marker, // removed unless swap_markers_kept()
    run_record,  // removed unless swap_markers_kept(), after every marker
};

// Records a file (its narrow path, as handed to the system) and returns the
// handle that forgets it. A path longer than the system's limit is not
// recorded (handle 0).
u64 cleanup_register(const char* narrow_path, cleanup_kind kind);
// The same for the entry `name` of the folder open as dirfd: it is removed
// through that descriptor (unlinkat), so from that folder wherever it is now,
// never from whatever its path leads to. The caller keeps dirfd open until
// the file is forgotten.
u64 cleanup_register_at(int dirfd, const char* name, cleanup_kind kind);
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
