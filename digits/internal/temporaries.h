// The temporary names of digit files and sets, their locks, verified digits
// kept where they can take no name, and the sweep of what stopped runs left.
//
// Every temporary carries the run's tag, "<pid>-<16 hex digits>": the
// process id tells the programs of one machine apart, the random part also
// those of machines sharing the folder, and a process's own temporaries one
// from another.
//
// A temporary file "<final name>.<tag>.partial" lies beside its final name,
// and its writer holds an exclusive flock on it, on a descriptor open for
// writing (as NFS needs for an exclusive lock), for as long as it exists
// under that name. A set's temporaries lie inside the set's folder
// (digits/internal/set_placement.h).
//
// A kill drops the locks with the process, so a temporary whose lock can be
// taken at once belongs to no running program. A lock that cannot be taken
// for any other reason (ENOLCK, EIO, EBADF) tells nothing, and what it
// guards stays: no run removes a temporary whose writer may still be alive.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>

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
// Whether the entry `name` of the folder dirfd (not followed through a link)
// is the file open as fd, and that file is still linked.
bool same_entry(int dirfd, const char* name, int fd);

// A new tag for this run's temporaries: "<pid>-<16 lower-case hex digits>".
std::string new_tag();
// "<final>.<tag><suffix>".
std::string tagged_name(std::string_view final_name, std::string_view tag, const char* suffix);
std::wstring tagged_name(const std::wstring& final_path, const std::string& tag,
                         const char* suffix);
// The final name of a temporary name "<final>.<tag><suffix>", or an empty
// view when `entry` is not of that shape; *tag (when given) gets the tag.
// Async-signal-safe.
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
// Whether `name` is one the program writes its results under: a digit file
// or set ("<constant> - Dec - <algorithm>" or " - Hex - ", with or without
// an extension) or a validation report ("Validation - ....txt"). The sweep
// looks at nothing else.
bool is_output_name(std::string_view name);

// Locks a file this run has just made as the entry `name` of the folder
// dirfd, open for writing as fd (a descriptor of its own, kept open while it
// is the run's): 0 once the lock is held and the entry still leads to the
// file; lost_entry when a sweep removed it between its creation and the
// lock (the caller draws another name); otherwise the error of the lock
// (the caller removes the file and reports it: unlocked, a sweep could not
// tell it from a stopped run's).
int lock_new_entry(int fd, int dirfd, const char* name);
inline constexpr int lost_entry = -1;
// Names a writer draws in a row, each lost to a sweep before its lock,
// before it reports the failure (EBUSY) at the re-attempt prompt.
inline constexpr int most_lost_names = 64;

// Opens the regular file `name` of the folder dirfd for writing (as an
// exclusive lock needs under NFS), without following a link or waiting, and
// takes its lock when it is free: the descriptor, or -1 when the entry is no
// regular file, is marked kept (below), cannot be opened for writing
// (another user's), its lock is held or cannot be taken, or its name no
// longer leads to it.
int lock_if_abandoned(int dirfd, const char* name);
// Removes such a file when lock_if_abandoned takes it.
void remove_if_abandoned(int dirfd, const char* name);

// What a kept file holds, for its name and its message.
enum class kept_contents { digits, report };
// The name under which a complete file that could not take its final name
// is kept: "<stem> (verified <tag>)<extension>" for digits, "(kept <tag>)"
// for a report, beside it (the extension of a file, none for a folder). No
// sweep takes it.
std::wstring kept_name(const std::wstring& final_path, const std::string& tag, bool folder,
                       kept_contents contents = kept_contents::digits);
// A temporary whose owner write bit is off is kept on purpose: the last
// resort for complete digits that can take no name at all. No sweep takes
// it.
inline bool is_marked_kept(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

// A complete file or folder at `temporary` that cannot take `final_path`
// (the error `error`, the stop's headline `what`): renames it to `kept` (a
// kept_name) or, where even that fails, marks it kept where it is, and
// returns the exception that stops the run, naming the final name and
// exactly where the contents are now. With dirfd, both lie in the folder
// open as dirfd, which is reached through it wherever it is now.
qm_exception keep_complete(const char* what, int error, const std::wstring& final_path,
                           const std::wstring& temporary, const std::wstring& kept, bool folder,
                           kept_contents contents, int dirfd = AT_FDCWD);

// The sweep, run when a writer opens, before it makes its own temporary:
// in `folder`, and in every set's folder there, it removes what stopped
// runs left of any of the program's outputs and finishes their committed
// sets (digits/internal/set_placement.h). What a live writer holds, what
// is marked kept, and names of other shapes stay.
void sweep_folder(const std::string& folder);

// Renames into `to` only when nothing has that name: renameat2 with
// RENAME_NOREPLACE, or a look then a plain rename where the file system
// refuses the flag. 0 or the error.
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to);

} // namespace digits
