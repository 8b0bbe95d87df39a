// The temporary names of digit files and sets, their locks, and the sweep
// that removes or finishes those of programs that no longer run.
//
// Every temporary carries the run's tag, "<pid>-<16 hex digits>": the
// process id tells the programs of one machine apart, the random part also
// those of machines sharing the folder, and a process's own temporaries one
// from another.
//
// A temporary file "<final name>.<tag>.partial" lies beside its final name,
// and its writer holds an exclusive flock on it, on a descriptor open for
// writing (as NFS needs for an exclusive lock), for as long as it exists
// under that name.
//
// A set is written in a folder of the run's own, "<set>.<tag>.partial":
// beside the set's folder, or inside it where the set's name is a link to a
// folder or a mount point (the members could not be moved across). A folder
// cannot be locked everywhere (NFS refuses it), so the run locks the file
// "<set>.<tag>.lock" beside its folder instead, from before the folder is
// made until it is gone. Where the set is replaced member by member, the
// run's folder is first renamed "<set>.<tag>.ready": from then on its
// members are the set, and whoever finds it (the run itself, its exit
// clean-up, or the sweep of a later run) moves them into the set's folder
// and removes the earlier members they do not replace.
//
// A kill drops the locks with the process, so a temporary whose lock is
// free belongs to no running program: the next writer of the same output
// removes it, or finishes a ready folder, before it makes its own. A lock
// held is a live writer, whose temporaries are left alone.
//
// One program at a time puts a set in place, holding the lock of the file
// "<set>.lock" beside the set's folder (removed when it is done); another one
// that wants it says that it waits, and waits.
#pragma once
#include <string>
#include <string_view>

#include "support/exception.h"
#include "support/types.h"

namespace digits {

inline constexpr char partial_suffix[] = ".partial";
inline constexpr char ready_suffix[] = ".ready";
inline constexpr char lock_suffix[] = ".lock";
// A set's earlier folder set aside by an older way of replacing sets.
inline constexpr char earlier_suffix[] = ".earlier";

// The path as handed to the system: each character's low byte.
std::string narrow(const std::wstring& w);
// The last component of a path (after its last '/').
std::string_view last_component(std::string_view path);
// The folder that holds a path: "." for a bare name.
std::string parent_of(const std::string& path);

// A new tag for this run's temporaries: "<pid>-<16 lower-case hex digits>".
std::string new_tag();
// "<final>.<tag><suffix>".
std::wstring tagged_name(const std::wstring& final_path, const std::string& tag,
                         const char* suffix);
// "<final>.<new tag><suffix>".
std::wstring temporary_name(const std::wstring& final_path, const char* suffix);
// The final name of a temporary name "<final>.<tag><suffix>", or an empty
// view when `entry` is not of that shape; *tag (when given) gets the tag.
std::string_view final_of_temporary(std::string_view entry, std::string_view suffix,
                                    std::string_view* tag = nullptr);
// Whether `entry` is exactly final_name + "." + a tag + suffix.
bool is_temporary_of(std::string_view entry, std::string_view final_name, std::string_view suffix);
// Whether `entry` is the name of a member of the set `base`, "<base> - <i>.qzd"
// with i decimal; *index (when given) gets i. Async-signal-safe.
bool is_member_name(std::string_view entry, std::string_view base, u64* index = nullptr);
// "<base> - <i>.qzd" into out (size bytes); false when it does not fit.
// Async-signal-safe.
bool member_name(char* out, size_t size, std::string_view base, u64 index);

// The name under which verified digits that could not take their final
// name are kept: "<stem> (verified <tag>)<extension>" beside it (the
// extension of a file, none for a set's folder). No sweep takes it.
std::wstring kept_name(const std::wstring& final_path, const std::string& tag, bool folder);

// Verified digits that cannot take their final name (the error `error`):
// renames the complete file or folder at `temporary` to `kept` (a
// kept_name) and returns the exception that stops the run: "Unable to
// rename file.", the error, the final name and where the digits are now
// (still `temporary` where even that rename fails, with a word that a later
// run removes it).
qm_exception kept_digits(int error, const std::wstring& final_path, const std::wstring& temporary,
                         const std::wstring& kept, bool folder);

// Locks a file or folder this run has just made at `path`, open as fd (a
// descriptor of its own, kept open while it is the run's; a file's open
// for writing): flock(LOCK_EX), then true when the entry is still linked
// and `path` still leads to it; false when a sweep removed it between its
// creation and the lock (the caller then draws another name). Where the
// entry cannot be locked (a file system without flock, a folder under NFS)
// it stays unlocked and the answer is whether it is still there.
bool lock_new_entry(int fd, const std::string& path);
// Names a writer draws in a row, each lost to a sweep before its lock,
// before it reports the failure (EBUSY) at the re-attempt prompt.
inline constexpr int most_lost_names = 64;

// The lock one program at a time holds while it puts a set in place (or
// finishes another's): the file "<set>.lock" beside the set's folder. take()
// waits for it, saying so on the console once ("Waiting for another program
// that writes <set> ..."); where the file cannot be made or locked the
// program goes on without it. release() (and the destructor) removes the
// file and drops the lock.
class set_lock {
  public:
    explicit set_lock(const std::wstring& set_path) : set(set_path) {}
    ~set_lock() { release(); }
    set_lock(const set_lock&) = delete;
    set_lock& operator=(const set_lock&) = delete;
    void take();
    void release();

  private:
    std::wstring set;
    std::string path;
    int fd = -1;
    u64 cleanup = 0;
};

// The sweeps, run when a writer opens, before it makes its own temporary.
// A file's: every "<final>.<tag>.partial" beside it whose lock is free goes.
// A set's, beside the set's folder and inside it: the lock of the set's
// placement when it is free (a killed program's), every run's folder whose
// lock file is free (or missing) goes with its members (a ".ready" one is
// finished instead: its members take their names), lock files of no folder
// whose lock is free go, and so do temporary members of an older way of
// writing sets ("<member>.<tag>.partial" inside the set's folder). An
// older way's ".partial" or ".earlier" folder beside the set that holds
// anything besides members (a user's subfolder) has it moved back into the
// set's folder where that lacks the name, and an ".earlier" one takes the
// set's name back when that is empty.
void sweep_file_temporaries(const std::wstring& final_path);
void sweep_set_temporaries(const std::wstring& set_path);

// Whether the entry `name` of a run's set folder (open as folder_fd, path
// folder_path, "<set>.<tag>.partial") may be removed with the folder: a
// member of the set, an old-style temporary member, or an entry that the
// set's folder beside it links at the same name (a second link made for
// the exchange of the folders). Async-signal-safe: the exit clean-up's
// filter of such folders.
bool set_entry_removable(int folder_fd, const char* folder_path, const char* name);

// Empties a run's set folder (open as folder_fd, its path folder_path) into
// nothing: removable entries go, others (an older way left a user's entries
// there) are moved into the set's folder (open as set_fd, or -1 for none)
// when it lacks their names; then the folder goes when that left it empty.
// Errors are ignored: what cannot go stays for a later sweep.
void clear_set_folder(int folder_fd, const std::string& folder_path, int set_fd);

// Moves the members of a ready folder (open as ready_fd) into the set's
// folder (open as set_fd, its members named after set_name): first the
// earlier members at or beyond the ready folder's highest number + 1 go,
// then the members move across in rising order (each replacing the earlier
// member of its name in one step), then the set's folder is synced. Moving
// in rising order keeps the highest member in the ready folder until last,
// so a stop at any moment leaves what a new call finishes. Returns 0, or
// the error of the move that failed (the members not yet moved stay).
// `moving` (when given) is asked before each member's move: a non-zero
// return fails that move with that error. Async-signal-safe where `moving`
// is.
int roll_forward(int ready_fd, int set_fd, std::string_view set_name,
                 int (*moving)(u64 index, void* context) = nullptr, void* context = nullptr);

// The exit clean-up's action for a ready folder at `path` (its set's folder
// open as set_fd): roll_forward, then the folder goes when that left it
// empty. Async-signal-safe.
void finish_ready_folder(int set_fd, const char* path);

// renameat2 with RENAME_EXCHANGE or RENAME_NOREPLACE (0 or the errno).
int rename_with_flags(const std::string& from, const std::string& to, unsigned flags);
int rename_with_flags_at(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags);
inline constexpr unsigned rename_noreplace = 1; // RENAME_NOREPLACE
inline constexpr unsigned rename_exchange = 2;  // RENAME_EXCHANGE
// Renames into `to` only when nothing has that name: with the flag, or
// after a look where the file system lacks it (rename_after_look).
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to);
// The look, then a plain rename: EEXIST when `to` is there.
int rename_after_look(int from_dir, const char* from, int to_dir, const char* to);

} // namespace digits
