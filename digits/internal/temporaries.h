// The temporary names of digit files and sets, their locks, and the sweep
// that removes those of programs that no longer run.
//
// A temporary file or set folder is named "<final name>.<pid>-<16 hex
// digits>.partial" beside its final name, and its writer holds an exclusive
// flock on it for as long as it exists under that name, on a descriptor of
// its own. A kill drops the lock with the process, so a temporary whose lock
// is free belongs to no running program: the next writer of the same output
// removes it (the sweep) before it makes its own. A lock held is a live
// writer, whose temporary is left alone.
//
// Where the file system refuses to exchange two folders in one step, the
// earlier set waits under "<set folder>.<pid>-<16 hex digits>.earlier"
// (locked too) while the new one takes the set's name: a sweep that finds
// such a folder unlocked and the set's name empty puts it back, since it
// is then the only complete set.
#pragma once
#include <string>
#include <string_view>

#include "support/types.h"

namespace digits {

inline constexpr char partial_suffix[] = ".partial";
inline constexpr char earlier_suffix[] = ".earlier";

// The path as handed to the system: each character's low byte.
std::string narrow(const std::wstring& w);
// The last component of a path (after its last '/').
std::string_view last_component(std::string_view path);

// "<final>.<pid>-<16 hex digits><suffix>": the process id tells the programs
// of one machine apart, the random part also those of machines sharing the
// folder, and a process's own temporaries one from another.
std::wstring temporary_name(const std::wstring& final_path, const char* suffix);
// The final name of a temporary name "<final>.<pid>-<16 hex digits><suffix>",
// or an empty view when `entry` is not of that shape.
std::string_view final_of_temporary(std::string_view entry, std::string_view suffix);
// Whether `entry` is exactly final_name + "." + a decimal pid + "-" + 16
// lower-case hex digits + suffix.
bool is_temporary_of(std::string_view entry, std::string_view final_name, std::string_view suffix);
// Whether `entry` is the name of a member of the set `base`: "<base> - <i>.qzd",
// i decimal.
bool is_member_name(std::string_view entry, std::string_view base);

// Locks a file or folder this run has just made at `path`, open as fd (a
// descriptor of its own, kept open while it is the run's): flock(LOCK_EX),
// then true when the entry is still linked and `path` still leads to it;
// false when a sweep removed it between its creation and the lock (the
// caller then draws another name). On a file system without flock the
// entry stays unlocked, and no sweep can remove it.
bool lock_new_entry(int fd, const std::string& path);
// Names a writer draws in a row, each lost to a sweep before its lock,
// before it reports the failure (EBUSY) at the re-attempt prompt.
inline constexpr int most_lost_names = 64;

// The sweeps, run when a writer opens, before it makes its own temporary:
// every temporary of the output whose lock is free and whose name still
// leads to the entry locked goes. A file's: "<final>.<pid>-<hex>.partial"
// beside it. A set's: folders "<set>.<pid>-<hex>.partial" beside it (their
// members go, a file also linked at the same name in the set's folder goes,
// anything else is moved into the set's folder when that lacks the name, and
// the folder goes when that left it empty), folders ".earlier" likewise, or
// put back at the set's name when that is empty; and old-style temporary
// members "<member>.<pid>-<hex>.partial" inside the set's folder.
void sweep_file_temporaries(const std::wstring& final_path);
void sweep_set_temporaries(const std::wstring& set_path);

// Whether the entry `name` of a temporary set folder (open as folder_fd,
// path folder_path, "<set>.<pid>-<hex>.partial" or ".earlier") may be
// removed with the folder: a member of the set, an old-style temporary
// member, or a regular file that the set's folder links at the same name
// (a file that is not a member, linked into the new set). Async-signal-safe:
// the exit clean-up's filter of such folders.
bool set_entry_removable(int folder_fd, const char* folder_path, const char* name);

// Empties a temporary set folder (open as folder_fd, its path folder_path)
// into nothing: removable entries go, the others are moved into the set's
// folder (open as set_fd, or -1 for none) when it lacks their names; then
// the folder goes when that left it empty. Errors are ignored: what cannot
// go stays for a later sweep.
void clear_set_folder(int folder_fd, const std::string& folder_path, int set_fd);

// renameat2 with RENAME_EXCHANGE or RENAME_NOREPLACE (0 or the errno).
int rename_with_flags(const std::string& from, const std::string& to, unsigned flags);
inline constexpr unsigned rename_noreplace = 1; // RENAME_NOREPLACE
inline constexpr unsigned rename_exchange = 2;  // RENAME_EXCHANGE

} // namespace digits
