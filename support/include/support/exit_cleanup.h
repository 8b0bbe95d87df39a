// Files that must not outlive the run that made them: scratch files (swap
// files, digit files still being written, the run record's "(new)" file
// until it takes the record's name), scratch folders (a set of digit files
// being written), the marker files of the swap paths configured in this run
// and its run record.
//
// A file is registered while it exists and forgotten when its owner removes
// it (or keeps it on purpose, as a checkpoint keeps its swap files). When the
// program ends while a file is still registered, because of Ctrl-C (SIGINT),
// SIGTERM or an exit that skipped its owner's destructor (a fatal stop), the
// file is removed (SIGHUP, a closed terminal, too). First the actions run
// (an owner's work that must be finished, under the locks it holds), then
// scratch files always go; a scratch folder's entries that its filter
// accepts, then the folder when that left it empty; then lock files, each
// once what it guards is gone (a lock outlives its work); then the folders a
// run made, when they are empty; a marker only when its
// folder holds none of its computation's saved numbers (and, for one that names the run's
// computation, no checkpoint is in place) and its folder's entry is still
// the file this run holds; the run record only when no marker stayed and no
// checkpoint is in place.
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

inline constexpr char checkpoint_file_narrow[] = "Arvonel Checkpoint File.txt";

enum class cleanup_kind : u8 {
    scratch,        // always removed
    scratch_folder, // the entries its filter accepts, then the folder itself
    swap_marker,    // a marker of no computation yet: removed unless its folder holds saved numbers
    run_marker, // a marker naming the run's computation: also kept while a checkpoint is in place
    run_record, // removed after the markers, unless one of them stayed or a checkpoint is in place
    action,     // an operation of its owner's, run on the path (a set's move to finish)
    empty_folder, // a folder the run made: removed when nothing is left in it
    lock,         // a lock file: removed after the actions and scratch files, and only
                  // once the entry it guards (if any) is gone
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
// Whether the entry `name` of a scratch folder (open as folder_fd, its path
// folder_path) may go with it. Runs inside signal delivery: it must be
// async-signal-safe (no allocation, no lock, no stdio).
using cleanup_entry_filter = bool (*)(int folder_fd, const char* folder_path, const char* name);
// A scratch folder: at an early end the entries the filter accepts are
// removed (not followed into: an entry that is a folder stays), then the
// folder when nothing else is left in it.
u64 cleanup_register_folder(const char* narrow_path, cleanup_entry_filter filter);
// The same for the folder `name` of the folder open as dirfd (kept open by
// the caller until it forgets the record).
u64 cleanup_register_folder_at(int dirfd, const char* name, cleanup_entry_filter filter);
// An operation of its owner's that a stop must still carry out on `path`
// (with `fd`, a descriptor its owner keeps open until it forgets the
// record), such as the move of a set's verified members into their folder.
// Runs inside signal delivery: it must be async-signal-safe.
using cleanup_action = void (*)(int fd, const char* path);
u64 cleanup_register_action(int fd, const char* narrow_path, cleanup_action action);
// A lock file, the entry `name` of the folder dirfd: removed after every
// action and scratch file, and, where `guards` names an entry of that folder
// (the work the lock tells live), only once that entry is gone, so that no
// stop leaves the work without its lock.
u64 cleanup_register_lock(int dirfd, const char* name, const char* guards = nullptr);
// A marker, open as held_fd: removed only while the folder's entry `name` is
// still that file (another run may have made a new marker there since ours
// was deleted by hand).
u64 cleanup_register_marker(int dirfd, const char* name, int held_fd, cleanup_kind kind);
// Forgets a registered file; 0 is ignored.
void cleanup_forget(u64 handle);

// Installs the SIGINT, SIGTERM and SIGHUP handlers and the exit hook. Each removes the
// registered files (only in the process that installed them, never in a
// forked child) and restores the terminal's default colour when colours
// were on; a signal then ends the process as it would have without the
// handler.
void install_exit_cleanup();

// Removes every registered file now, as the handlers do. For tests.
void cleanup_run_now();

// Holds back Ctrl+C, SIGTERM and SIGHUP in every thread of the process for
// its scope, around a step that a stop must not split (a lock file made and
// recorded): a stop that arrives meanwhile is delivered, in the thread that
// ends the last hold, when that hold ends. Holds nest. release() ends it
// early (a wait for another program is no step of that kind).
class stops_held {
  public:
    stops_held() { hold(); }
    ~stops_held() { release(); }
    stops_held(const stops_held&) = delete;
    stops_held& operator=(const stops_held&) = delete;
    void hold();
    void release();

  private:
    bool holding = false;
};
// Whether a stop arrived during a hold and waits for its end: what the
// step has to say must be said before the hold ends, since the stop then
// ends the program.
bool stop_waiting();

} // namespace support
