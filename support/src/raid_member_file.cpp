// Member files of a RAID-file on POSIX descriptors with direct I/O.
#include "support/internal/raid_member_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {

// Largest single read or write call.
constexpr u64 max_piece = 0x40000000;
// Member files are private data of this program: readable and writable by
// whoever the umask allows, never executable, never reached through a link.
constexpr mode_t member_mode = 0666;
constexpr int base_flags = O_DIRECT | O_NOFOLLOW | O_CLOEXEC;

std::atomic<u64> g_fallocate_failures{0};
std::atomic<qmf_R03_fault_hook> g_hook{nullptr};

int injected(qmf_R03_op op, const std::string& path, u64 first, u64 count) {
    qmf_R03_fault_hook h = g_hook.load(std::memory_order_acquire);
    return h ? h(op, path, first, count) : 0;
}

int open_fd(const std::string& path, int flags, qmf_R03_op op) {
    if (int e = injected(op, path, 0, 0)) {
        errno = e;
        return -1;
    }
    return ::open(path.c_str(), flags | base_flags, member_mode);
}

// Reports message under the console lock, then throws error e for path.
[[noreturn]] void io_fault(int e, const char* message, const std::wstring& path) {
    {
        std::lock_guard<std::mutex> lock(qm_raid_console_lock());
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
ssize_t transfer(qmf_R03_op op, const std::string& path, u64 first, u64 count, F&& call) {
    if (int e = injected(op, path, first, count)) {
        errno = e;
        return -1;
    }
    return call();
}

} // namespace

std::string qmf_R03_narrow(const std::wstring& w) {
    std::string s(w.size(), '\0');
    for (size_t i = 0; i < w.size(); i++)
        s[i] = static_cast<char>(static_cast<u32>(w[i]) & 0xFF);
    return s;
}

std::mutex& qm_raid_console_lock() {
    static std::mutex m;
    return m;
}

u64 qmf_R03_fallocate_failures() {
    return g_fallocate_failures.load();
}
void qmf_R03_reset_fallocate_failures() {
    g_fallocate_failures.store(0);
}
void qmf_R03_set_fault_hook(qmf_R03_fault_hook hook) {
    g_hook.store(hook);
}

void qmf_R03_file::open_or_create(u64 unit_, u64 units, std::wstring&& path_, bool open_existing,
                                  bool read_only) {
    open = false;
    delete_on_close = true;
    unit = unit_;
    narrow_path = qmf_R03_narrow(path_);
    path = std::move(path_);
    if (unit == 0) return;

    if (open_existing) {
        fd = open_fd(narrow_path, read_only ? O_RDONLY : O_RDWR, qmf_R03_op::open);
        if (fd < 0) {
            int e = errno;
            qm_print("\nUnable to open file.\n");
            qm_throw_errno(e, std::wstring(path));
        }
    } else {
        fd = open_fd(narrow_path, O_CREAT | O_RDWR, qmf_R03_op::create);
        if (fd < 0) {
            int e = errno;
            qm_print("\nUnable to create file.\n");
            qm_throw_errno(e, std::wstring(path));
        }
        int r = 0;
        if (units == 0) {
            // An empty swap file: nothing to reserve (fallocate refuses length 0).
        } else if (int e = injected(qmf_R03_op::fallocate, narrow_path, 0, units)) {
            errno = e;
            r = -1;
        } else {
            r = ::fallocate(fd, 0, 0, static_cast<off_t>(units * unit));
        }
        if (r != 0) {
            int e = errno;
            if (g_fallocate_failures.load() > 0) {
                g_fallocate_failures.fetch_add(1);
            } else if (e == EOPNOTSUPP) {
                qm_print("\n");
                qm_print_error("fallocate() is not supported on this volume.\nExpect performance "
                               "degradation.");
                qm_print("\n");
                g_fallocate_failures.store(1);
            } else {
                qm_print_error("fallocate() has failed. Expect performance degradation.\n");
                ::close(fd);
                fd = -1;
                ::unlink(narrow_path.c_str());
                qm_throw_errno(e, std::wstring(path));
            }
        }
    }
    open = true;
}

void qmf_R03_file::read(u64 first, u64 count, void* buffer) {
    if (count == 0 || !open) return;
    seek_to(fd, first * unit, path);
    u8* p = static_cast<u8*>(buffer);
    u64 left = count * unit;
    while (left > 0) {
        const u64 piece = left < max_piece ? left : max_piece;
        ssize_t got = transfer(qmf_R03_op::read, narrow_path, first, count,
                               [&] { return ::read(fd, p, piece); });
        if (got < 0 || static_cast<u64>(got) != piece) {
            if (got >= 0 && g_fallocate_failures.load() > 0) {
                // The file's pre-sizing failed, so it may end before the rows
                // asked for. What lies past its end was never written: zeros,
                // not whatever an earlier batch left in the buffer.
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
    if (count == 0 || !open) return;
    seek_to(fd, first * unit, path);
    const u8* p = static_cast<const u8*>(buffer);
    u64 left = count * unit;
    while (left > 0) {
        const u64 piece = left < max_piece ? left : max_piece;
        ssize_t put = transfer(qmf_R03_op::write, narrow_path, first, count,
                               [&] { return ::write(fd, p, piece); });
        if (put < 0 || static_cast<u64>(put) != piece)
            io_fault(put < 0 ? errno : EIO, "Write Fault\n", path);
        p += piece;
        left -= piece;
    }
}

void qmf_R03_file::rename(std::wstring&& new_path, bool keep) {
    delete_on_close = !keep;
    if (!open) {
        path = std::move(new_path);
        narrow_path = qmf_R03_narrow(path);
        return;
    }
    if (::close(fd) != 0) {
        int e = errno;
        qm_print_error("Unable to close file.");
        qm_throw_errno(e, std::wstring(path));
    }
    fd = -1;
    open = false;
    std::string new_narrow = qmf_R03_narrow(new_path);
    auto fail = [&](int e, const char* what, const std::wstring& shown) {
        qm_exception x(e, what, {}, std::wstring(shown));
        throw x;
    };
    if (::rename(narrow_path.c_str(), new_narrow.c_str()) != 0) {
        int e = errno;
        if (e != EEXIST) fail(e, "Unable to rename file.", path);
        if (::remove(new_narrow.c_str()) != 0)
            fail(errno, "Unable to rename file because the existing one can't be deleted.",
                 new_path);
        if (::rename(narrow_path.c_str(), new_narrow.c_str()) != 0)
            fail(errno, "Unable to rename file.", path);
    }
    path = std::move(new_path);
    narrow_path = std::move(new_narrow);
    fd = open_fd(narrow_path, keep ? O_RDONLY : O_RDWR, qmf_R03_op::open);
    if (fd < 0) {
        int e = errno;
        qm_print("\nUnable to open file.\n");
        qm_throw_errno(e, std::wstring(path));
    }
    open = true;
}

qmf_R03_file::~qmf_R03_file() {
    if (!open) return;
    if (::close(fd) != 0) qm_print_error("qmf_R03_file::~qmf_R03_file(): Unable to close file.");
    if (delete_on_close && ::remove(narrow_path.c_str()) != 0)
        qm_print_error("qmf_R03_file::~qmf_R03_file(): Unable to delete file.");
}
