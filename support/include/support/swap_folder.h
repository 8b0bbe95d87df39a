// Swap-folder checks and clean-up.
#pragma once
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/heap.h"
#include "support/types.h"

// Writability test: makes a file in the folder (null or empty: the working
// directory) and lets it go. The file is unnamed (O_TMPFILE), so nothing is
// left whenever the process stops. Where the file system has no unnamed
// files (exFAT, FUSE, NFS, old kernels) or refuses one, a named probe
// decides: "pathcheck.<process id>-<16 lower-case hexadecimal digits>.qsf",
// made exclusively, never through a symbolic link, and removed again. Each
// test first removes from the folder the named probes stopped tests left
// there (empty regular files of exactly that shape); every other name stays,
// a file, link or folder called "pathcheck.qsf" too, and a file of the
// probe's shape that holds something. 0 when the file could be made, 1 when
// not. The folder is opened once and the probe made through it
// (held_folder_write_error); the heap is no longer needed for the path text
// and is not used.
i32 qm_path_check_writable(qm_heap* heap, const wchar_t* folder);

namespace support {

// The same test, answering 0 when the folder is writable, else the system's
// error number (EACCES, EROFS, ENOENT, ...).
i32 folder_write_error(qm_heap* heap, const wchar_t* folder);

// The same test in a held folder (below), through its descriptor.
class held_folder;
i32 held_folder_write_error(const held_folder& folder);

// The name of a checkpoint's saved number: "qzr_checkpoint", decimal digits,
// "_", decimal digits, "_", ASCII letters and digits, ".qsf" (each part
// non-empty). Nothing else is such a name: no separator, no "..".
bool is_saved_number_name(const std::wstring& name);
// The same rule for a narrow name of len bytes; allocates nothing.
bool is_saved_number_name(const char* name, std::size_t len);
// A scratch swap file a run made: at least 7 characters, "qzr_" first and
// ".sf" last, and not a checkpoint name (at least 18 characters with
// "checkpoint" at characters 4 to 13). Exact, case-sensitive comparisons.
bool is_scratch_name(const std::wstring& name);
// The scratch files of the swap-mode block sum's in-memory tail:
// "qzf_Pstart.sf", "qzf_Qstart.sf", "qzf_Rstart.sf", "qzf_Tstart.sf".
bool is_series_start_name(const std::wstring& name);

// The mount a file or folder is on: its mount id (statx STATX_MNT_ID, or
// /proc/self/fdinfo where the kernel's statx does not give it), or
// no_mount_id when neither tells. A mount id tells mounts apart within one
// boot and one mount namespace, also two mounts of one file system (a bind
// mount), which the device number does not.
inline constexpr u64 no_mount_id = ~u64(0);
u64 mount_id_of(int fd);
// The fallback alone: the mnt_id line of /proc/self/fdinfo/<fd>.
u64 mount_id_in_fdinfo(int fd);
// The same for what `path` leads to (links followed); no_mount_id, with
// errno set, when it cannot be reached.
u64 mount_id_at(const char* path);

// A swap folder held by a descriptor from the moment a run claims it. Every
// file the run makes, renames or removes there is reached through it, so the
// run's files stay in that folder wherever it is moved to (or whatever is
// mounted over its path), and nothing at a path that now leads elsewhere is
// touched.
class held_folder {
  public:
    // Opens the folder ("" is the working directory) as a directory (a
    // configured path may be a link to one: the folder it leads to is held);
    // null, with errno set, when it cannot be opened.
    static std::shared_ptr<held_folder> open(const std::wstring& folder);
    held_folder(const held_folder&) = delete;
    held_folder& operator=(const held_folder&) = delete;
    ~held_folder();

    int fd() const { return fd_; }
    u64 dev() const { return dev_; }
    u64 ino() const { return ino_; }
    // The mount it was on when opened (mount_id_of), or no_mount_id.
    u64 mount() const { return mount_; }
    // The path the folder was opened by ("" is the working directory).
    const std::wstring& path() const { return path_; }
    // Whether the path still leads to this folder (the same device and
    // inode); false once the folder was moved, or a drive mounted over it.
    bool at_its_path() const;
    // Syncs the folder: the entries made, renamed and removed in it reach
    // the disk. 0, or the errno (support::sync_descriptor).
    i32 sync() const;

  private:
    held_folder(int fd, u64 dev, u64 ino, u64 mount, std::wstring path)
        : fd_(fd), dev_(dev), ino_(ino), mount_(mount), path_(std::move(path)) {}
    int fd_;
    u64 dev_, ino_, mount_;
    std::wstring path_;
};

// What a folder holds of saved numbers (is_saved_number_name entries that
// are not sub-folders).
enum class saved_numbers { none, some, unknown /* the folder cannot be listed */ };
// Lists the folder open as dirfd. Async-signal-safe: no allocation, only
// openat, getdents64 and close, so the exit handlers judge markers with it.
saved_numbers saved_numbers_at(int dirfd);
saved_numbers saved_numbers_in(const held_folder& folder);
// Whether the marker of a folder may go: only when the folder holds none of
// its computation's saved numbers (a folder that cannot be listed may hold
// some: its marker stays) and,
// for a marker that names the run's computation (`named`), only while no
// checkpoint file is in the working folder, whose resume finds its folders
// by their markers. Async-signal-safe.
bool marker_may_go(int dirfd, bool named);
// A swap-mode computation's identity: 32 lowercase hexadecimal digits, 128
// random bits drawn when the computation starts afresh. Its checkpoint
// carries it (the line keyed identity_key in "Compute Parameters") and so
// does the marker of every swap folder it holds, so that a resume knows its
// own folders from those of any other computation, however alike their
// files are.
inline constexpr std::size_t run_identity_digits = 32;
inline constexpr wchar_t identity_key[] = L"identity          :";
std::string new_run_identity();
// True for exactly 32 lowercase hexadecimal digits.
bool is_run_identity(const std::string& text);

// Removes a run's leftovers from the held folder: every scratch file
// (is_scratch_name, is_series_start_name) and, when keep is not null, every
// saved number whose name is not in *keep. Nothing else goes: not the path's
// marker, not other names, not sub-folders. A folder that cannot be listed
// is left alone. Returns the entries that would not go, each with the errno
// of its removal (support::remove_entry), for a caller that says them.
struct failed_removal {
    std::wstring name;
    int error = 0;
};
std::vector<failed_removal> remove_run_leftovers(const held_folder& folder,
                                                 const std::set<std::wstring>* keep);

} // namespace support

// Removes the scratch files an earlier run left in a configured path's
// folder: what support::remove_run_leftovers(folder, nullptr) removes (the
// names of is_scratch_name and is_series_start_name), never a saved number,
// the marker, another name or a sub-folder. The folder is the one the run
// holds since its claim (qm_R03_path::folder) and every removal goes through
// its descriptor: a folder moved after the claim is cleaned wherever it is
// now, and whatever its path leads to meanwhile (another folder, a drive
// mounted over it, a new working directory for the default path) is never
// touched. Removal failures are ignored; a folder that cannot be listed is
// left alone.
void qm_R03_clear_scratch_path(const support::held_folder& folder);
