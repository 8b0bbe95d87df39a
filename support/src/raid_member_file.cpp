// Member files of a RAID-file on POSIX descriptors with direct I/O.
#include "support/internal/raid_member_file.h"
#include "support/raid_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "support/console.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/strings.h"

namespace {

// Largest single read or write call.
constexpr u64 max_piece = 0x40000000;
// Member files are private data of this program: readable and writable by
// whoever the umask allows, never executable, never reached through a link.
constexpr mode_t member_mode = 0666;
// Never waits on the open of something that is not a file (a FIFO).
constexpr int base_flags = O_DIRECT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
const char* const text_not_regular = "Not a regular file.";
const char* const text_bad_name =
    "Invalid swap file name: it must name one file within its folder.";

// The "not supported on this volume" warning is shown once per process; what
// a refused reservation means for reads is kept per file (presized).
std::atomic<bool> g_fallocate_warned{false};
std::atomic<raid::fault_hook> g_hook{nullptr};

int injected(raid::member_op op, const std::string& path, u64 first, u64 count) {
    raid::fault_hook h = g_hook.load(std::memory_order_acquire);
    return h ? h(op, path, first, count) : 0;
}

// Opens the member `name` of the folder dirfd (the hook sees its whole path)
// for direct I/O. -1 with errno set when it fails; -2 when the entry is not a
// regular file, which is closed again.
int open_fd(int dirfd, const std::string& name, const std::string& path, int flags,
            raid::member_op op) {
    if (int e = injected(op, path, 0, 0)) {
        errno = e;
        return -1;
    }
    const int fd = ::openat(dirfd, name.c_str(), flags | base_flags, member_mode);
    if (fd < 0) {
        // The kernel refuses O_DIRECT on a FIFO or a device before anything
        // else (EINVAL), which would hide what is wrong: say what the entry
        // is. A symbolic link keeps the refusal of O_NOFOLLOW.
        const int e = errno;
        struct stat st;
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISLNK(st.st_mode))
            return -2;
        errno = e;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -2;
    }
    // Reads and writes of a file wait as they should.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// "Unable to open file." (or to create it) and the reason: the errno, or
// an entry that is not a regular file.
[[noreturn]] void open_failed(int fd, const char* what, const std::wstring& path) {
    const int e = errno;
    qm_print(what);
    if (fd == -2) throw qm_exception(0, text_not_regular, {}, std::wstring(path));
    qm_throw_errno(e, std::wstring(path));
}

// Reports message under the console lock, then throws error e for path.
[[noreturn]] void io_fault(int e, const char* message, const std::wstring& path) {
    {
        std::lock_guard<std::mutex> lock(raid::console_lock());
        qm_print_error(message);
    }
    qm_throw_errno(e, std::wstring(path));
}

void seek_to(int fd, u64 offset, const std::wstring& path) {
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        io_fault(errno, "Unable to move file pointer.\n", path);
}

// One read or write call, or the error a fault hook injects for it.
template <class F>
ssize_t transfer(raid::member_op op, const std::string& path, u64 first, u64 count, F&& call) {
    if (int e = injected(op, path, first, count)) {
        errno = e;
        return -1;
    }
    return call();
}

// Reserves units x unit bytes; 0 or the errno of the refusal.
int reserve(int fd, const std::string& path, u64 units, u64 unit) {
    if (units == 0) return 0; // an empty swap file: fallocate refuses length 0
    if (int e = injected(raid::member_op::fallocate, path, 0, units)) return e;
    return ::fallocate(fd, 0, 0, static_cast<off_t>(units * unit)) == 0 ? 0 : errno;
}

bool covers(int fd, u64 bytes) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && static_cast<u64>(st.st_size) >= bytes;
}

} // namespace

namespace raid {

std::wstring widen(const std::string& bytes) {
    std::wstring w(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); i++)
        w[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    return w;
}

std::string narrow(const std::wstring& w) {
    std::string s(w.size(), '\0');
    for (size_t i = 0; i < w.size(); i++)
        s[i] = static_cast<char>(static_cast<u32>(w[i]) & 0xFF);
    return s;
}

std::mutex& console_lock() {
    static std::mutex m;
    return m;
}

void reset_fallocate_notice() {
    g_fallocate_warned.store(false);
}

int sync_volume(int fd, const std::string& narrow_path) {
    if (int e = injected(member_op::sync, narrow_path, 0, 0)) return e;
    return ::syncfs(fd) == 0 ? 0 : errno;
}

void check_member_name(const std::wstring& name) {
    // The system calls get the low bytes: L"\u012F" is a "/" to them.
    const std::string n = narrow(name);
    if (n.empty() || n == "." || n == ".." || n.find_first_of(std::string("/\0", 2)) != n.npos)
        throw qm_exception(EINVAL, text_bad_name, {}, name);
}

void set_fault_hook(fault_hook hook) {
    g_hook.store(hook);
}

} // namespace raid

void qmf_R03_file::open_or_create(u64 unit_, u64 units, const std::wstring& folder,
                                  const std::wstring& name_, bool open_existing, bool read_only_) {
    raid::check_member_name(name_);
    open = false;
    delete_on_close = true;
    presized = true;
    unit = unit_;
    path = qm_path_join(std::wstring(folder), name_.c_str());
    narrow_path = raid::narrow(path);
    name = dir ? raid::narrow(name_) : narrow_path;
    if (unit == 0) return;

    if (open_existing) {
        read_only = read_only_;
        fd = open_fd(at_fd(), name, narrow_path, read_only ? O_RDONLY : O_RDWR,
                     raid::member_op::open);
        if (fd < 0) open_failed(fd, "\nUnable to open file.\n", path);
        // Made by this program, a member has all its rows unless its volume
        // refused the reservation; a shorter one is taken for such a file.
        presized = covers(fd, units * unit);
    } else {
        read_only = false;
        fd = open_fd(at_fd(), name, narrow_path, O_CREAT | O_RDWR, raid::member_op::create);
        if (fd < 0) open_failed(fd, "\nUnable to create file.\n", path);
        cleanup =
            support::cleanup_register_at(at_fd(), name.c_str(), support::cleanup_kind::scratch);
        if (int e = reserve(fd, narrow_path, units, unit)) {
            if (e != EOPNOTSUPP) {
                // A full disk or a broken volume: the file cannot be made.
                qm_print("\n");
                qm_print_error("fallocate() has failed.\n");
                ::close(fd);
                fd = -1;
                ::unlinkat(at_fd(), name.c_str(), 0);
                forget_cleanup();
                qm_throw_errno(e, std::wstring(path));
            }
            presized = false;
            if (!g_fallocate_warned.exchange(true)) {
                qm_print("\n");
                qm_print_error("fallocate() is not supported on this volume.\nExpect performance "
                               "degradation.");
                qm_print("\n");
            }
        }
    }
    open = true;
}

void qmf_R03_file::read(u64 first, u64 count, void* buffer) {
    if (count == 0 || unit == 0) return;
    if (!open) io_fault(EBADF, "Read Fault\n", path);
    seek_to(fd, first * unit, path);
    u8* p = static_cast<u8*>(buffer);
    u64 left = count * unit;
    while (left > 0) {
        const u64 piece = left < max_piece ? left : max_piece;
        ssize_t got = transfer(raid::member_op::read, narrow_path, first, count,
                               [&] { return ::read(fd, p, piece); });
        if (got < 0 || static_cast<u64>(got) != piece) {
            if (got >= 0 && !presized) {
                // The volume refused to reserve this file, so it ends after
                // its last written row. What lies past its end was never
                // written: zeros, not whatever an earlier batch left here.
                std::memset(p + got, 0, left - static_cast<u64>(got));
                return;
            }
            io_fault(got < 0 ? errno : EIO, "Read Fault\n", path);
        }
        p += piece;
        left -= piece;
    }
}

void qmf_R03_file::write(u64 first, u64 count, const void* buffer) {
    if (count == 0 || unit == 0) return;
    if (!open) io_fault(EBADF, "Write Fault\n", path);
    seek_to(fd, first * unit, path);
    const u8* p = static_cast<const u8*>(buffer);
    u64 left = count * unit;
    while (left > 0) {
        const u64 piece = left < max_piece ? left : max_piece;
        ssize_t put = transfer(raid::member_op::write, narrow_path, first, count,
                               [&] { return ::write(fd, p, piece); });
        if (put < 0 || static_cast<u64>(put) != piece)
            io_fault(put < 0 ? errno : EIO, "Write Fault\n", path);
        p += piece;
        left -= piece;
    }
}

void qmf_R03_file::rename(const std::wstring& folder, const std::wstring& new_name, bool keep) {
    raid::check_member_name(new_name);
    std::wstring new_path = qm_path_join(std::wstring(folder), new_name.c_str());
    std::string new_narrow = raid::narrow(new_path);
    std::string to = dir ? raid::narrow(new_name) : new_narrow;
    const bool was_deleted_on_close = delete_on_close;
    delete_on_close = !keep;
    if (!open) {
        path = std::move(new_path);
        narrow_path = std::move(new_narrow);
        name = std::move(to);
        return;
    }
    if (::close(fd) != 0) {
        int e = errno;
        qm_print_error("Unable to close file.");
        qm_throw_errno(e, std::wstring(path));
    }
    fd = -1;
    open = false;
    const std::string& from = name;
    auto fail = [&](int e, const char* what, const std::wstring& shown) {
        // The file stays usable under its old name. Should even that fail,
        // it stays closed, and every later read or write of it is a fault.
        fd = open_fd(at_fd(), from, narrow_path, read_only ? O_RDONLY : O_RDWR,
                     raid::member_op::open);
        open = fd >= 0;
        delete_on_close = was_deleted_on_close;
        qm_exception x = qm_exception::from_errno(e, what, {}, std::wstring(shown));
        throw x;
    };
    const int refused = injected(raid::member_op::rename, narrow_path, 0, 0);
    if (refused != 0 || ::renameat(at_fd(), from.c_str(), at_fd(), to.c_str()) != 0) {
        int e = refused != 0 ? refused : errno;
        if (e != EEXIST) fail(e, "Unable to rename file.", path);
        if (::unlinkat(at_fd(), to.c_str(), 0) != 0)
            fail(errno, "Unable to rename file because the existing one can't be deleted.",
                 new_path);
        if (::renameat(at_fd(), from.c_str(), at_fd(), to.c_str()) != 0)
            fail(errno, "Unable to rename file.", path);
    }
    path = std::move(new_path);
    narrow_path = std::move(new_narrow);
    name = std::move(to);
    read_only = keep;
    // A kept file belongs to the checkpoint now; a scratch file is recorded
    // under its new name.
    forget_cleanup();
    if (!keep)
        cleanup =
            support::cleanup_register_at(at_fd(), name.c_str(), support::cleanup_kind::scratch);
    fd = open_fd(at_fd(), name, narrow_path, read_only ? O_RDONLY : O_RDWR, raid::member_op::open);
    if (fd < 0) open_failed(fd, "\nUnable to open file.\n", path);
    open = true;
}

void qmf_R03_file::forget_cleanup() {
    support::cleanup_forget(cleanup);
    cleanup = 0;
}

qmf_R03_file::~qmf_R03_file() {
    if (!open) {
        forget_cleanup();
        return;
    }
    if (::close(fd) != 0) qm_print_error("qmf_R03_file::~qmf_R03_file(): Unable to close file.");
    if (delete_on_close) {
        int e = injected(raid::member_op::remove, narrow_path, 0, 0);
        if (e == 0 && ::unlinkat(at_fd(), name.c_str(), 0) != 0) e = errno != 0 ? errno : EIO;
        if (e != 0) {
            // The file stays: which one, and why, is what its user needs.
            qm_print_error("qmf_R03_file::~qmf_R03_file(): Unable to delete file.");
            const std::wstring where = L"\n" + support::full_path(path) + L"\n" +
                                       raid::widen(support::errno_reason(e)) + L"\n";
            qm_print_w(where.c_str());
        }
    }
    forget_cleanup();
}

int qmf_R03_file::at_fd() const {
    return dir ? dir->fd() : AT_FDCWD;
}
