// The temporary names of digit files and sets, their locks, verified digits
// kept where they can take no name, and the sweep of what stopped runs left.
//
// Every temporary carries the run's tag, "<pid>-<16 hex digits>": the
// process id tells the programs of one machine apart, the random part also
// those of machines sharing the folder, and a process's own temporaries one
// from another.
//
// A temporary file "<final name>.<tag>.partial" lies beside its final name,
// with its lock file "<final name>.<tag>.lock": made (and locked) before
// the temporary, removed after it, and its writer holds an exclusive flock
// on it, on a descriptor open for writing (as NFS needs for an exclusive
// lock), for as long as it exists. A set's run folder has its lock file the
// same way inside the set's folder (digits/internal/set_placement.h).
//
// A sweep removes a temporary only on proof that it is unfinished work: its
// lock file is there, is the program's (empty: a file of that name with
// content is the user's, and so is what it seems to guard), and its lock
// can be taken at once (a kill drops the locks with the process) while its
// name still leads to it. A lock that cannot be taken for any other
// reason (ENOLCK, EIO, EBADF) tells nothing, and a temporary without its
// lock file (or beside one that holds kept_lock_text) is complete digits
// kept where they are: both stay. No mode decides: a umask may leave the
// program's own files read-only, and some file systems keep no mode (exFAT,
// FAT, some FUSE and network file systems).
#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "support/exception.h"
#include "support/types.h"

namespace digits {

inline constexpr char partial_suffix[] = ".partial";
inline constexpr char ready_suffix[] = ".ready";
inline constexpr char lock_suffix[] = ".lock";

// Whether s ends with tail.
bool ends_with(std::string_view s, std::string_view tail);
// The last component of a path (after its last '/').
std::string_view last_component(std::string_view path);
// The folder that holds a path: "." for a bare name, "/" for one at the
// root.
std::string parent_of(const std::string& path);
// Whether the entry `name` of the folder dirfd (a link at it followed only
// with `follow`) is the file open as fd, and that file is still linked: 0
// when it is, lost_entry when looks that succeeded show it is not (the name
// gone, or another file's), else the error of a look that failed, which
// tells neither.
int same_entry(int dirfd, const char* name, int fd, bool follow = false);
inline constexpr int lost_entry = -1;
// Opens the folder `name` of the folder dirfd (a link at it followed only
// with `follow`): the descriptor or -1. Async-signal-safe.
int open_folder_at(int dirfd, const char* name, bool follow = false);

// A new tag for this run's temporaries: "<pid>-<16 lower-case hex digits>".
std::string new_tag();
// "<final>.<tag><suffix>".
std::string tagged_name(std::string_view final_name, std::string_view tag, const char* suffix);
std::wstring tagged_name(const std::wstring& final_path, const std::string& tag,
                         const char* suffix);
// The same into out (size bytes); false when it does not fit.
// Async-signal-safe.
bool tagged_name(char* out, size_t size, std::string_view final_name, std::string_view tag,
                 const char* suffix);
// The temporary of the same final name and tag as `temporary` (whose
// suffix is `from`) with the suffix `to`, into out: the lock file of a run's
// folder, say. False when `temporary` is of no such shape or it does not
// fit. Async-signal-safe.
bool sibling_name(char* out, size_t size, std::string_view temporary, std::string_view from,
                  const char* to);
// The final name of a temporary name "<final>.<tag><suffix>", or an empty
// view when `entry` is not of that shape; *tag (when given) gets the tag.
// Async-signal-safe.
std::string_view final_of_temporary(std::string_view entry, std::string_view suffix,
                                    std::string_view* tag = nullptr);
// Whether `entry` is exactly final_name + "." + a tag + suffix.
bool is_temporary_of(std::string_view entry, std::string_view final_name, std::string_view suffix);
// Whether `entry` is the name of a member of the set `base`, "<base> - <i>.qzd"
// with i written as the program writes it (decimal, no leading zero): a
// user's "<base> - 05.qzd" is no member. *index (when given) gets i.
// Async-signal-safe.
bool is_member_name(std::string_view entry, std::string_view base, u64* index = nullptr);
// "<base> - <i>.qzd" into out (size bytes); false when it does not fit.
// Async-signal-safe.
bool member_name(char* out, size_t size, std::string_view base, u64 index);
// Whether `name` is one the program writes its results under: a digit file
// or set ("<constant> - Dec - <algorithm>" or " - Hex - ", with or without
// an extension) or a validation report ("Validation - ....txt"). The sweep
// looks at nothing else.
bool is_output_name(std::string_view name);

// Reads the file open as fd from its start into buf until size bytes or
// its end, a signal's interruption retried: 0 with *got the bytes read, or
// the error of the read (EIO where it left none). Async-signal-safe.
int read_whole(int fd, char* buf, size_t size, size_t* got);

// flock(LOCK_EX) on fd, waiting for another holder or not, a signal's
// interruption retried: 0, or the error (EWOULDBLOCK: another holder).
int take_flock(int fd, bool wait);

// Locks a file this run has just made as the entry `name` of the folder
// dirfd, open for writing as fd (a descriptor of its own, kept open while it
// is the run's), and makes it writable by its owner where the umask left it
// read-only: 0 once the lock is held and the entry still leads to the
// file; lost_entry when a sweep removed it between its creation and the
// lock (the caller draws another name); otherwise the error of the lock or
// of the look (the caller removes the file and reports it: unlocked, a
// sweep could not tell it from a stopped run's).
int lock_new_entry(int fd, int dirfd, const char* name);
// Names a writer draws in a row, each lost to a sweep before its lock,
// before it reports the failure (EBUSY) at the re-attempt prompt.
inline constexpr int most_lost_names = 64;

// What the program's lock files hold: a temporary's (and a run folder's)
// nothing; the set's lock, and the file it is made in, exactly
// set_lock_text (digits/internal/set_placement.h). A file at a lock's name
// with anything else is the user's.
enum class lock_contents { empty_or_set_lock, set_lock };
// Opens the regular lock file `name` of the folder dirfd for writing (as an
// exclusive lock needs under NFS), without following a link or waiting,
// once a look read-only has read it whole and found it the program's: the
// descriptor, not locked, or -1 with errno: EEXIST when the entry is not
// one of the program's lock files (a link, a folder, another type, other
// content; never judged by its mode, which is the umask's), EAGAIN when it
// was replaced between the looks, or the error of the open, look or read
// that failed, named in *call when given (ENOENT at the open: none there).
// Async-signal-safe.
int open_lock_file(int dirfd, const char* name, lock_contents contents,
                   const char** call = nullptr);
// Opens the lock file `name` (a temporary's, of either content) and takes
// its lock when it is free: the descriptor, or -1 when it is not the
// program's, its lock is held or cannot be taken, a look fails, or its name
// no longer leads to it.
int lock_if_abandoned(int dirfd, const char* name);
// Removes a lock file of no work ("<final>.<tag>.lock" whose temporary,
// run folder or committed folder of that tag is gone) when
// lock_if_abandoned takes it.
void remove_lock_if_abandoned(int dirfd, const char* name);
// Removes the temporary `name` (a file "<final>.<tag>.partial", or a set's
// run folder of that shape with `folder`) of the folder dirfd (at
// folder_path) on proof that it is unfinished work: its lock file is there,
// is the program's (by its content, whatever the modes) and is free; then,
// once the folder is synced, the lock file. Else it stays.
void remove_if_unfinished(int dirfd, const char* folder_path, const char* name, bool folder);

// What a kept file holds, for its name and its message.
enum class kept_contents { digits, report };
// The name under which a complete file that could not take its final name
// is kept: "<stem> (verified <tag>)<extension>" for digits, "(kept <tag>)"
// for a report, beside it (the extension of a file, none for a folder). No
// sweep takes it.
std::wstring kept_name(const std::wstring& final_path, const std::string& tag, bool folder,
                       kept_contents contents = kept_contents::digits);
// What the lock file of complete contents kept where they are holds where
// it will not go: no lock of the program's, so no sweep takes what it
// guards.
inline constexpr char kept_lock_text[] =
    "The complete file of this tag beside this one is kept: no run removes it.\n";

// A complete file or folder that cannot take its final name.
struct kept_item {
    std::wstring final_path; // the name it could not take
    std::wstring cause;      // what stood in the way, when there is more to say
    std::wstring temporary;  // where it is
    std::wstring kept;       // the name of its own to take (a kept_name)
    std::string lock;        // its lock file: it goes where the contents stay
    int lock_fd = -1;        // the lock file, open for writing: marked where it will not go
    bool folder = false;
    kept_contents contents = kept_contents::digits;
    int dirfd = AT_FDCWD; // the folder of temporary, kept and lock (names in it), or paths
};
// Renames the item to its kept name or, where even that fails, leaves it
// where it is, kept: its lock file removed (no sweep takes a temporary
// without one; where it will not go, kept_lock_text written into it) and
// its owner's write bit off, each read back; then the folder is synced, so
// that what later sweeps judge by is on disk before the run says where the
// contents are. Returns the exception that stops the run (the error
// `error`, the headline `what`), naming the final name, exactly where the
// contents are now and what becomes of them. With a dirfd, the folder is
// reached through it wherever it is now.
qm_exception keep_complete(const char* what, int error, const kept_item& item);

// The sweep, run when a writer opens, before it makes its own temporary:
// in `folder`, and in every set's folder there, it removes what stopped
// runs left of any of the program's outputs and finishes their committed
// sets (digits/internal/set_placement.h). What a live writer holds, what
// is kept, and names of other shapes stay.
void sweep_folder(const std::string& folder);

// Renames into `to` only when nothing has that name: renameat2 with
// RENAME_NOREPLACE, or a look then a plain rename where the file system
// refuses the flag. 0 or the error. The look and the rename are two steps:
// only for a name no other program makes (one with this run's tag).
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to);
// renameat2 with RENAME_NOREPLACE alone: 0 or the error, which
// no_replace_refused tells where the file system or the kernel refuses the
// flag.
int rename_no_replace_flag_at(int from_dir, const char* from, int to_dir, const char* to);
inline bool no_replace_refused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Whether a rename of the entry `from` (of from_dir) to `to` (of to_dir)
// that reported a failure was made all the same, as a request resent over
// NFS reports one: looks that succeed find `from` gone and `to` the file or
// folder `was` described before the rename.
bool renamed_all_the_same(int from_dir, const char* from, int to_dir, const char* to,
                          const struct stat& was);

} // namespace digits
