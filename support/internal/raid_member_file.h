// One member file of a RAID-file: the share of one path, on a POSIX file
// descriptor opened for direct I/O, read and written in whole blocks of
// `unit` bytes at block-aligned offsets.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "support/swap_folder.h"
#include "support/types.h"

class qmf_R03_file {
  public:
    bool open = false;
    std::wstring path;       // full path of the member file, as messages show it
    std::string narrow_path; // the same, each character cut to its low byte
    // The folder the run holds, when the member is one of a configured path:
    // the file is then opened, renamed and removed through it by its name,
    // so always in that folder, wherever it is now. Without one, by its path.
    std::shared_ptr<support::held_folder> dir;
    // What the system calls take beside the folder's descriptor: the name
    // the member was given (each character cut to its low byte) when there
    // is a folder, else narrow_path itself. Set with the path, by
    // open_or_create and rename.
    std::string name;
    int fd = -1;
    u64 unit = 0; // bytes per block position: the group's block
    bool delete_on_close = true;
    // The file covers all its rows: its creation reserved them, or it was
    // opened at full length. A short read of such a file is a read fault;
    // one whose reservation the volume refused may end before rows never
    // written, which read as zeros.
    bool presized = true;
    bool read_only = false; // how the descriptor was opened
    // A file this run created and deletes on close is recorded for removal
    // should the program end first (support/exit_cleanup.h); 0 otherwise.
    u64 cleanup = 0;

    qmf_R03_file() = default;
    qmf_R03_file(const qmf_R03_file&) = delete;
    qmf_R03_file& operator=(const qmf_R03_file&) = delete;
    // Closes, and removes the file when delete_on_close is set; reports
    // failures as error lines and never throws.
    ~qmf_R03_file();

    // Opens the existing member file `name` of `folder` (open_existing;
    // read-only when read_only) or creates it pre-sized to units x unit
    // bytes. path becomes folder and name joined (qm_path_join), as messages
    // show it; the file itself is reached by name through dir when it is
    // set, else by that path. A name that is not one entry of a folder
    // (raid::check_member_name) is refused before anything is opened.
    // unit = 0 opens nothing. Files are created with mode 0666 and never
    // through a symbolic link; an entry that is not a regular file (a FIFO,
    // a device) is never waited on and is refused ("Not a regular file.").
    // Failures throw qm_exception (qm_throw_errno); a volume without
    // fallocate (EOPNOTSUPP) is a warning only, printed once per process.
    void open_or_create(u64 unit, u64 units, const std::wstring& folder, const std::wstring& name,
                        bool open_existing, bool read_only);
    // count x unit bytes at byte first x unit; nothing when count = 0.
    // buffer is 4096-aligned. A short transfer throws ("Read Fault" /
    // "Write Fault"), except a short read of a file that is not presized,
    // whose unread tail comes back as zeros. A member left closed by a failed
    // rename throws too: it never returns without moving its bytes.
    void read(u64 first, u64 count, void* buffer);
    void write(u64 first, u64 count, const void* buffer);
    // Renames to new_name in the same folder (`folder` is its path, for
    // path; an existing target is replaced), then reopens read-only when
    // keep, else read-write; delete_on_close := !keep. A new name that is not
    // one entry of a folder is refused with nothing changed. When the rename
    // fails the file is reopened under its old name, as it was, before the
    // exception leaves. (A kept file's words and name reach the disk with the
    // device's sync_kept, before a checkpoint names them.)
    void rename(const std::wstring& folder, const std::wstring& new_name, bool keep);

  private:
    void forget_cleanup();
    // The descriptor the system calls take name beside.
    int at_fd() const;
};

namespace raid {

// Refuses a swap file's name that is not one entry of its folder: empty,
// "." or "..", or holding "/" or a NUL once each character is cut to its
// low byte (as the system calls get it). Such a name would reach a file
// through another folder, or another file than the one named. Throws the
// qm_exception EINVAL "Invalid swap file name: it must name one file within
// its folder." with the name.
void check_member_name(const std::wstring& name);

// Forgets that the "not supported on this volume" warning was printed.
void reset_fallocate_notice();

// Waits until everything written to the file system that holds the open
// descriptor fd (the marker file of path `path`) is on its storage device:
// words, sizes, new names (syncfs). 0 or the errno of the failure.
int sync_volume(int fd, const std::string& narrow_path);

// Fault injection for tests: the hook runs before every system call that the
// member files make and returns an errno value to fail that call with, or 0
// to let it run. Drive threads call it concurrently; null removes it.
// remove is the destructor's removal of a file deleted on close: an error
// fails it as a failed unlinkat would (the error line, the file left).
enum class member_op { open, create, fallocate, read, write, sync, rename, remove };
using fault_hook = int (*)(member_op op, const std::string& narrow_path, u64 first, u64 count);
void set_fault_hook(fault_hook hook);

// Held by whatever a RAID-file I/O thread prints: the drive threads of all
// groups run at once, and a dialogue that reads input must come out whole.
std::mutex& console_lock();

} // namespace raid
