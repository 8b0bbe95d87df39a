// Makes one form of a call the fault shim can fail, four times on one name
// and then once on another, in a folder of its own, and prints a word for
// each on one line, the other name's after a '|' ("ok EIO ok ok | ok"):
//
//   ok      the call succeeded and did its work
//   ENAME   it failed with that error and left everything as it was
//   ENAME!  it failed but changed something (moved, removed, made, read,
//           wrote, cut, locked, unlocked, linked)
//   wrong   it succeeded without doing its work
//
// Everything around the calls (making the files and folders, opening what a
// read, a write, a listing or a lock works on, looking at what is left,
// taking a lock to see whether another holds it) goes to libc's own
// functions past the shim, or to calls it never catches (mkdir, access,
// lseek, fstat, dup, close), so that a rule can only catch the call under
// test.
// common_fault_shim_test runs it.
//
//     fault_probe FORM FOLDER [NAME]   NAME is "t" by default, the other "u"
//     fault_probe stat_threads FOLDER  stats FOLDER/t from 8 threads, 500
//                                      times each; prints how many failed
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" int __open_2(const char* path, int flags);
extern "C" int __open64_2(const char* path, int flags);
extern "C" int __openat_2(int dir, const char* path, int flags);
extern "C" int __openat64_2(int dir, const char* path, int flags);

namespace {

std::string folder;
int folder_fd = -1;

// libc's own functions, found through its handle rather than the global
// scope, where the shim comes first.
struct {
    int (*open)(const char*, int, ...);
    int (*unlink)(const char*);
    int (*rmdir)(const char*);
    int (*flock)(int, int);
    ssize_t (*read)(int, void*, size_t);
    ssize_t (*write)(int, const void*, size_t);
} libc;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "fault_probe: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

void load_libc() {
    void* handle = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!handle) die("no libc.so.6");
    libc.open = reinterpret_cast<decltype(libc.open)>(dlsym(handle, "open"));
    libc.unlink = reinterpret_cast<decltype(libc.unlink)>(dlsym(handle, "unlink"));
    libc.rmdir = reinterpret_cast<decltype(libc.rmdir)>(dlsym(handle, "rmdir"));
    libc.flock = reinterpret_cast<decltype(libc.flock)>(dlsym(handle, "flock"));
    libc.read = reinterpret_cast<decltype(libc.read)>(dlsym(handle, "read"));
    libc.write = reinterpret_cast<decltype(libc.write)>(dlsym(handle, "write"));
    if (!libc.open || !libc.unlink || !libc.rmdir || !libc.flock || !libc.read || !libc.write)
        die("libc's functions not found");
}

// What every file the probe makes holds, and what a write puts over its
// first bytes.
const char content[] = "abcdefgh";
constexpr long content_size = sizeof content - 1;
const char news[] = "WXYZ";

struct target {
    std::string name;       // below the folder
    std::string path;       // the folder's path and the name
    std::string moved;      // where a rename or a link sends it, below the folder
    std::string moved_path; // the same with the folder's path
    int fd = -1;            // what a read, a write, a listing or a lock works on
    char bytes[4] = {};     // what a read read
};

// What a form's call works on, and what it must leave.
enum shape {
    opens,          // a file, opened read-only
    opens_folder,   // a folder, opened read-only
    creates,        // a new file, made
    writes,         // a file, opened for writing
    reads,          // the first 4 bytes of a file, read
    overwrites,     // the first 4 bytes of a file opened for writing, written over
    writes_refused, // a file opened read-only, written to, which fails (EBADF)
    truncates,      // a file opened for writing, cut to 2 bytes
    syncs,          // a file opened for writing, synced
    rewrites,       // a file opened for writing, cut to nothing, written again, synced
    lists,          // a folder's first entries, listed
    stats,          // a file, its size read
    stats_folder,   // a folder, stat'ed
    renames,        // a file, moved to a new name
    removes_file,   // a file, removed
    removes_folder, // an empty folder, removed
    locks,          // a file, opened read-only and locked
    unlocks,        // a file, opened read-only and locked, unlocked
    links,          // a file, linked to a new name
};

struct form {
    const char* name;
    shape kind;
    // -1 with errno on failure; otherwise as its shape says (the size for a
    // stat, the byte count for a read). Whatever it opens, it closes.
    long (*call)(target&);
};

// An open's descriptor closed, the failure kept.
long closed(long fd) {
    if (fd < 0) return -1;
    ::close(static_cast<int>(fd));
    return 0;
}

long closed(FILE* f) {
    if (!f) return -1;
    std::fclose(f);
    return 0;
}

const char* at(const target& t) {
    return t.name.c_str();
}

const form forms[] = {
    // Read-only opens.
    {"open", opens, [](target& t) { return closed(::open(t.path.c_str(), O_RDONLY)); }},
    {"open64", opens, [](target& t) { return closed(::open64(t.path.c_str(), O_RDONLY)); }},
    {"openat", opens, [](target& t) { return closed(::openat(folder_fd, at(t), O_RDONLY)); }},
    {"openat64", opens,
     [](target& t) { return closed(::openat64(folder_fd, at(t), O_RDONLY | O_CLOEXEC)); }},
    {"__open_2", opens, [](target& t) { return closed(__open_2(t.path.c_str(), O_RDONLY)); }},
    {"__open64_2", opens, [](target& t) { return closed(__open64_2(t.path.c_str(), O_RDONLY)); }},
    {"__openat_2", opens, [](target& t) { return closed(__openat_2(folder_fd, at(t), O_RDONLY)); }},
    {"__openat64_2", opens,
     [](target& t) { return closed(__openat64_2(folder_fd, at(t), O_RDONLY)); }},
    {"open_folder", opens_folder,
     [](target& t) { return closed(::open(t.path.c_str(), O_RDONLY | O_DIRECTORY)); }},
    {"opendir", opens_folder,
     [](target& t) -> long {
         DIR* d = ::opendir(t.path.c_str());
         if (!d) return -1;
         ::closedir(d);
         return 0;
     }},
    {"fopen_r", opens, [](target& t) { return closed(std::fopen(t.path.c_str(), "rb")); }},
    {"fopen64_r", opens, [](target& t) { return closed(::fopen64(t.path.c_str(), "re")); }},
    {"syscall_open", opens,
     [](target& t) { return closed(::syscall(SYS_open, t.path.c_str(), O_RDONLY)); }},
    {"syscall_openat", opens,
     [](target& t) { return closed(::syscall(SYS_openat, folder_fd, at(t), O_RDONLY)); }},
    // Opens that create or write.
    {"open_create", creates,
     [](target& t) {
         return closed(::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
     }},
    {"open64_create", creates,
     [](target& t) { return closed(::open64(t.path.c_str(), O_RDWR | O_CREAT, 0644)); }},
    {"openat_create", creates,
     [](target& t) {
         return closed(::openat(folder_fd, at(t), O_WRONLY | O_CREAT | O_TRUNC, 0644));
     }},
    {"openat64_create", creates,
     [](target& t) { return closed(::openat64(folder_fd, at(t), O_WRONLY | O_CREAT, 0644)); }},
    // O_CREAT makes it a create whatever the access mode.
    {"open_read_create", creates,
     [](target& t) { return closed(::open(t.path.c_str(), O_RDONLY | O_CREAT, 0644)); }},
    {"creat", creates, [](target& t) { return closed(::creat(t.path.c_str(), 0644)); }},
    {"creat64", creates, [](target& t) { return closed(::creat64(t.path.c_str(), 0644)); }},
    {"fopen_w", creates, [](target& t) { return closed(std::fopen(t.path.c_str(), "wb")); }},
    {"fopen64_w", creates, [](target& t) { return closed(::fopen64(t.path.c_str(), "w")); }},
    {"fopen_a", creates, [](target& t) { return closed(std::fopen(t.path.c_str(), "ab")); }},
    {"syscall_open_create", creates,
     [](target& t) {
         return closed(::syscall(SYS_open, t.path.c_str(), O_WRONLY | O_CREAT, 0644));
     }},
    {"syscall_openat_create", creates,
     [](target& t) {
         return closed(::syscall(SYS_openat, folder_fd, at(t), O_WRONLY | O_CREAT, 0644));
     }},
    {"syscall_creat", creates,
     [](target& t) { return closed(::syscall(SYS_creat, t.path.c_str(), 0644)); }},
    {"open_write", writes, [](target& t) { return closed(::open(t.path.c_str(), O_WRONLY)); }},
    {"openat_read_write", writes,
     [](target& t) { return closed(::openat(folder_fd, at(t), O_RDWR)); }},
    {"fopen_r_plus", writes, [](target& t) { return closed(std::fopen(t.path.c_str(), "r+b")); }},
    // Reads.
    {"read", reads, [](target& t) -> long { return ::read(t.fd, t.bytes, 4); }},
    {"pread", reads, [](target& t) -> long { return ::pread(t.fd, t.bytes, 4, 0); }},
    {"pread64", reads, [](target& t) -> long { return ::pread64(t.fd, t.bytes, 4, 0); }},
    {"fread", reads,
     [](target& t) -> long {
         // A stream of its own over the same open file, so that a read the
         // shim let through moves the offset the probe looks at.
         FILE* f = ::fdopen(::dup(t.fd), "rb");
         if (!f) die("fdopen");
         const size_t n = std::fread(t.bytes, 1, 4, f);
         const int e = errno;
         const bool failed = std::ferror(f);
         std::fclose(f);
         errno = e;
         return n == 4 ? 4 : failed ? -1 : 0;
     }},
    {"syscall_read", reads, [](target& t) { return ::syscall(SYS_read, t.fd, t.bytes, 4L); }},
    {"syscall_pread64", reads,
     [](target& t) { return ::syscall(SYS_pread64, t.fd, t.bytes, 4L, 0L); }},
    // Writes.
    {"write", overwrites, [](target& t) -> long { return ::write(t.fd, news, 4); }},
    {"pwrite", overwrites, [](target& t) -> long { return ::pwrite(t.fd, news, 4, 0); }},
    {"pwrite64", overwrites, [](target& t) -> long { return ::pwrite64(t.fd, news, 4, 0); }},
    {"writev", overwrites,
     [](target& t) -> long {
         const iovec parts[] = {{const_cast<char*>(news), 2}, {const_cast<char*>(news + 2), 2}};
         return ::writev(t.fd, parts, 2);
     }},
    {"pwritev", overwrites,
     [](target& t) -> long {
         const iovec parts[] = {{const_cast<char*>(news), 2}, {const_cast<char*>(news + 2), 2}};
         return ::pwritev(t.fd, parts, 2, 0);
     }},
    {"pwritev64", overwrites,
     [](target& t) -> long {
         const iovec parts[] = {{const_cast<char*>(news), 2}, {const_cast<char*>(news + 2), 2}};
         return ::pwritev64(t.fd, parts, 2, 0);
     }},
    {"fwrite", overwrites,
     [](target& t) -> long {
         // The stream's flush at fclose makes the write(2), unseen.
         FILE* f = ::fdopen(::dup(t.fd), "wb");
         if (!f) die("fdopen");
         const size_t n = std::fwrite(news, 1, 4, f);
         const int e = errno;
         const bool failed = std::ferror(f);
         std::fclose(f);
         errno = e;
         return n == 4 ? 4 : failed ? -1 : 0;
     }},
    {"syscall_write", overwrites, [](target& t) { return ::syscall(SYS_write, t.fd, news, 4L); }},
    {"syscall_pwrite64", overwrites,
     [](target& t) { return ::syscall(SYS_pwrite64, t.fd, news, 4L, 0L); }},
    {"syscall_writev", overwrites,
     [](target& t) {
         const iovec parts[] = {{const_cast<char*>(news), 2}, {const_cast<char*>(news + 2), 2}};
         return ::syscall(SYS_writev, t.fd, parts, 2L);
     }},
    {"write_read_only", writes_refused, [](target& t) -> long { return ::write(t.fd, news, 4); }},
    // Truncations.
    {"ftruncate", truncates, [](target& t) -> long { return ::ftruncate(t.fd, 2); }},
    {"ftruncate64", truncates, [](target& t) -> long { return ::ftruncate64(t.fd, 2); }},
    {"truncate", truncates, [](target& t) -> long { return ::truncate(t.path.c_str(), 2); }},
    {"truncate64", truncates, [](target& t) -> long { return ::truncate64(t.path.c_str(), 2); }},
    {"syscall_ftruncate", truncates, [](target& t) { return ::syscall(SYS_ftruncate, t.fd, 2L); }},
    {"syscall_truncate", truncates,
     [](target& t) { return ::syscall(SYS_truncate, t.path.c_str(), 2L); }},
    // Syncs.
    {"fsync", syncs, [](target& t) -> long { return ::fsync(t.fd); }},
    {"fdatasync", syncs, [](target& t) -> long { return ::fdatasync(t.fd); }},
    {"syncfs", syncs, [](target& t) -> long { return ::syncfs(t.fd); }},
    {"syscall_fsync", syncs, [](target& t) { return ::syscall(SYS_fsync, t.fd); }},
    {"syscall_fdatasync", syncs, [](target& t) { return ::syscall(SYS_fdatasync, t.fd); }},
    {"syscall_syncfs", syncs, [](target& t) { return ::syscall(SYS_syncfs, t.fd); }},
    // A file rewritten in place: a stop between its calls leaves it cut.
    {"rewrite", rewrites,
     [](target& t) -> long {
         if (::ftruncate(t.fd, 0) != 0 || ::pwrite(t.fd, news, 4, 0) != 4) return -1;
         return ::fsync(t.fd) == 0 ? 4 : -1;
     }},
    // Listings.
    {"getdents64", lists,
     [](target& t) -> long {
         alignas(8) char block[4096];
         return ::getdents64(t.fd, block, sizeof block);
     }},
    {"syscall_getdents64", lists,
     [](target& t) {
         alignas(8) char block[4096];
         return ::syscall(SYS_getdents64, t.fd, block, sizeof block);
     }},
    {"readdir", lists,
     [](target& t) -> long {
         DIR* d = ::fdopendir(t.fd);
         if (!d) die("fdopendir");
         t.fd = -1; // the stream's now
         errno = 0;
         const dirent* e = ::readdir(d);
         const int saved = errno;
         ::closedir(d);
         errno = saved;
         return e ? 1 : -1;
     }},
    {"readdir64", lists,
     [](target& t) -> long {
         DIR* d = ::fdopendir(t.fd);
         if (!d) die("fdopendir");
         t.fd = -1;
         errno = 0;
         const dirent64* e = ::readdir64(d);
         const int saved = errno;
         ::closedir(d);
         errno = saved;
         return e ? 1 : -1;
     }},
    // Stats.
    {"stat", stats,
     [](target& t) -> long {
         struct stat st;
         return ::stat(t.path.c_str(), &st) == 0 ? st.st_size : -1;
     }},
    {"stat64", stats,
     [](target& t) -> long {
         struct stat64 st;
         return ::stat64(t.path.c_str(), &st) == 0 ? st.st_size : -1;
     }},
    {"lstat", stats,
     [](target& t) -> long {
         struct stat st;
         return ::lstat(t.path.c_str(), &st) == 0 ? st.st_size : -1;
     }},
    {"lstat64", stats,
     [](target& t) -> long {
         struct stat64 st;
         return ::lstat64(t.path.c_str(), &st) == 0 ? st.st_size : -1;
     }},
    {"fstatat", stats,
     [](target& t) -> long {
         struct stat st;
         return ::fstatat(folder_fd, at(t), &st, 0) == 0 ? st.st_size : -1;
     }},
    {"fstatat64", stats,
     [](target& t) -> long {
         struct stat64 st;
         return ::fstatat64(folder_fd, at(t), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_size : -1;
     }},
    {"statx", stats,
     [](target& t) -> long {
         struct statx st;
         return ::statx(folder_fd, at(t), 0, STATX_SIZE, &st) == 0 ? long(st.stx_size) : -1;
     }},
    {"syscall_stat", stats,
     [](target& t) -> long {
         struct stat st;
         return ::syscall(SYS_stat, t.path.c_str(), &st) == 0 ? st.st_size : -1;
     }},
    {"syscall_lstat", stats,
     [](target& t) -> long {
         struct stat st;
         return ::syscall(SYS_lstat, t.path.c_str(), &st) == 0 ? st.st_size : -1;
     }},
    {"syscall_newfstatat", stats,
     [](target& t) -> long {
         struct stat st;
         return ::syscall(SYS_newfstatat, folder_fd, at(t), &st, 0) == 0 ? st.st_size : -1;
     }},
    {"syscall_statx", stats,
     [](target& t) -> long {
         struct statx st;
         return ::syscall(SYS_statx, folder_fd, at(t), 0, STATX_SIZE, &st) == 0 ? long(st.stx_size)
                                                                                : -1;
     }},
    // A folder named with a '/' after it.
    {"stat_slash", stats_folder,
     [](target& t) -> long {
         struct stat st;
         return ::stat((t.path + "/").c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
     }},
    // The call on a descriptor that fstatat makes with an empty path.
    {"fstatat_empty", stats,
     [](target& t) -> long {
         const int fd = libc.open(t.path.c_str(), O_RDONLY | O_CLOEXEC);
         struct stat st;
         const int r = ::fstatat(fd, "", &st, AT_EMPTY_PATH);
         const int e = errno;
         ::close(fd);
         errno = e;
         return r == 0 ? st.st_size : -1;
     }},
    // Renames.
    {"rename", renames,
     [](target& t) -> long { return ::rename(t.path.c_str(), t.moved_path.c_str()); }},
    {"renameat", renames,
     [](target& t) -> long { return ::renameat(folder_fd, at(t), folder_fd, t.moved.c_str()); }},
    {"renameat2", renames,
     [](target& t) -> long {
         return ::renameat2(folder_fd, at(t), folder_fd, t.moved.c_str(), RENAME_NOREPLACE);
     }},
    {"syscall_rename", renames,
     [](target& t) { return ::syscall(SYS_rename, t.path.c_str(), t.moved_path.c_str()); }},
    {"syscall_renameat", renames,
     [](target& t) {
         return ::syscall(SYS_renameat, folder_fd, at(t), folder_fd, t.moved.c_str());
     }},
    {"syscall_renameat2", renames,
     [](target& t) {
         return ::syscall(SYS_renameat2, folder_fd, at(t), folder_fd, t.moved.c_str(),
                          long(RENAME_NOREPLACE));
     }},
    // Removals.
    {"unlink", removes_file, [](target& t) -> long { return ::unlink(t.path.c_str()); }},
    {"unlinkat", removes_file, [](target& t) -> long { return ::unlinkat(folder_fd, at(t), 0); }},
    {"unlinkat_folder", removes_folder,
     [](target& t) -> long { return ::unlinkat(folder_fd, at(t), AT_REMOVEDIR); }},
    {"rmdir", removes_folder, [](target& t) -> long { return ::rmdir(t.path.c_str()); }},
    {"remove", removes_file, [](target& t) -> long { return std::remove(t.path.c_str()); }},
    {"remove_folder", removes_folder,
     [](target& t) -> long { return std::remove(t.path.c_str()); }},
    {"syscall_unlink", removes_file,
     [](target& t) { return ::syscall(SYS_unlink, t.path.c_str()); }},
    {"syscall_unlinkat", removes_file,
     [](target& t) { return ::syscall(SYS_unlinkat, folder_fd, at(t), 0L); }},
    {"syscall_rmdir", removes_folder,
     [](target& t) { return ::syscall(SYS_rmdir, t.path.c_str()); }},
    // Locks, each operation.
    {"flock", locks, [](target& t) -> long { return ::flock(t.fd, LOCK_EX); }},
    {"flock_shared", locks, [](target& t) -> long { return ::flock(t.fd, LOCK_SH | LOCK_NB); }},
    {"flock_unlock", unlocks, [](target& t) -> long { return ::flock(t.fd, LOCK_UN); }},
    {"syscall_flock", locks,
     [](target& t) { return ::syscall(SYS_flock, t.fd, long(LOCK_EX | LOCK_NB)); }},
    // Links.
    {"link", links, [](target& t) -> long { return ::link(t.path.c_str(), t.moved_path.c_str()); }},
    {"linkat", links,
     [](target& t) -> long { return ::linkat(folder_fd, at(t), folder_fd, t.moved.c_str(), 0); }},
    {"linkat_follow", links,
     [](target& t) -> long {
         return ::linkat(folder_fd, at(t), folder_fd, t.moved.c_str(), AT_SYMLINK_FOLLOW);
     }},
#ifdef SYS_link
    {"syscall_link", links,
     [](target& t) { return ::syscall(SYS_link, t.path.c_str(), t.moved_path.c_str()); }},
#endif
    {"syscall_linkat", links,
     [](target& t) {
         return ::syscall(SYS_linkat, folder_fd, at(t), folder_fd, t.moved.c_str(), 0L);
     }},
};

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

void make_file(const std::string& path) {
    const int fd = libc.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || libc.write(fd, content, content_size) != content_size) die(path.c_str());
    ::close(fd);
}

void make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) die(path.c_str());
}

int open_past_shim(const std::string& path, int flags) {
    const int fd = libc.open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) die(path.c_str());
    return fd;
}

// What the file holds (its first 64 bytes).
std::string bytes_of(const std::string& path) {
    const int fd = open_past_shim(path, O_RDONLY);
    char b[64];
    const ssize_t n = libc.read(fd, b, sizeof b);
    ::close(fd);
    return std::string(b, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Whether another open of the file may take an exclusive lock on it, which
// a lock held on any other open of it refuses.
bool lock_free(const std::string& path) {
    const int fd = open_past_shim(path, O_RDONLY);
    const bool free = libc.flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Whether the file has a second name at `moved_path`.
bool linked(const target& t) {
    if (!exists(t.moved_path)) return false;
    const int fd = open_past_shim(t.path, O_RDONLY);
    struct stat st;
    const bool two = ::fstat(fd, &st) == 0 && st.st_nlink == 2;
    ::close(fd);
    return two;
}

void clear(const std::string& path) {
    if (libc.unlink(path.c_str()) != 0) libc.rmdir(path.c_str());
}

void prepare(shape kind, target& t) {
    switch (kind) {
    case opens:
    case writes:
    case stats:
    case renames:
    case removes_file:
        make_file(t.path);
        break;
    case opens_folder:
    case stats_folder:
    case removes_folder:
        make_folder(t.path);
        break;
    case reads:
    case writes_refused:
        make_file(t.path);
        t.fd = open_past_shim(t.path, O_RDONLY);
        break;
    case overwrites:
    case truncates:
    case syncs:
    case rewrites:
        make_file(t.path);
        t.fd = open_past_shim(t.path, O_WRONLY);
        break;
    case lists:
        make_folder(t.path);
        t.fd = open_past_shim(t.path, O_RDONLY | O_DIRECTORY);
        break;
    case locks:
        make_file(t.path);
        t.fd = open_past_shim(t.path, O_RDONLY);
        break;
    case unlocks:
        make_file(t.path);
        t.fd = open_past_shim(t.path, O_RDONLY);
        if (libc.flock(t.fd, LOCK_EX) != 0) die("flock");
        break;
    case links:
        make_file(t.path);
        break;
    case creates:
        break;
    }
}

// A call that succeeded did its work.
bool worked(shape kind, const target& t, long r) {
    switch (kind) {
    case creates:
        return exists(t.path);
    case reads:
        return r == 4 && std::memcmp(t.bytes, content, 4) == 0;
    case overwrites:
        return r == 4 && bytes_of(t.path) == std::string(news) + (content + 4);
    case writes_refused:
        return false;
    case truncates:
        return bytes_of(t.path) == std::string(content, 2);
    case rewrites:
        return bytes_of(t.path) == news;
    case lists:
        return r > 0;
    case stats:
        return r == content_size;
    case renames:
        return !exists(t.path) && exists(t.moved_path);
    case removes_file:
    case removes_folder:
        return !exists(t.path);
    case locks:
        return !lock_free(t.path);
    case unlocks:
        return lock_free(t.path);
    case links:
        return exists(t.path) && linked(t);
    default:
        return true;
    }
}

// A call that failed left everything as it was.
bool left_alone(shape kind, const target& t) {
    switch (kind) {
    case creates:
        return !exists(t.path);
    case reads:
    case lists:
        return t.fd < 0 || ::lseek(t.fd, 0, SEEK_CUR) == 0;
    case overwrites:
        return ::lseek(t.fd, 0, SEEK_CUR) == 0 && bytes_of(t.path) == content;
    case writes_refused:
    case truncates:
    case rewrites:
        return bytes_of(t.path) == content;
    case renames:
        return exists(t.path) && !exists(t.moved_path);
    case removes_file:
    case removes_folder:
        return exists(t.path);
    case locks:
        return lock_free(t.path);
    case unlocks:
        return !lock_free(t.path);
    case links:
        return exists(t.path) && !exists(t.moved_path);
    default:
        return true;
    }
}

std::string attempt(const form& f, const std::string& name) {
    target t;
    t.name = name;
    t.path = folder + "/" + name;
    t.moved = name + ".moved";
    t.moved_path = folder + "/" + t.moved;
    prepare(f.kind, t);
    const long r = f.call(t);
    const int e = errno;
    std::string word;
    if (r >= 0) {
        word = worked(f.kind, t, r) ? "ok" : "wrong";
    } else {
        const char* error = strerrorname_np(e);
        word = error ? error : "errno " + std::to_string(e);
        if (!left_alone(f.kind, t)) word += "!";
    }
    if (t.fd >= 0) ::close(t.fd);
    clear(t.path);
    clear(t.moved_path);
    return word;
}

// Stats from many threads at once: each rule's count must see every call.
std::string stat_threads() {
    const std::string path = folder + "/t";
    make_file(path);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 500; ++k) {
                struct stat st;
                if (::stat(path.c_str(), &st) != 0) failed.fetch_add(1);
            }
        });
    for (std::thread& th : threads)
        th.join();
    clear(path);
    return std::to_string(failed.load());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: fault_probe FORM FOLDER [NAME]\n");
        return 2;
    }
    load_libc();
    folder = argv[2];
    folder_fd = open_past_shim(folder, O_RDONLY | O_DIRECTORY);
    const std::string wanted = argv[1];
    if (wanted == "stat_threads") {
        std::printf("%s\n", stat_threads().c_str());
        return 0;
    }
    for (const form& f : forms) {
        if (wanted != f.name) continue;
        const std::string name = argc == 4 ? argv[3] : "t";
        std::string line;
        for (int i = 0; i < 4; ++i)
            line += attempt(f, name) + " ";
        line += "| " + attempt(f, "u");
        std::printf("%s\n", line.c_str());
        return 0;
    }
    std::fprintf(stderr, "fault_probe: no form %s\n", argv[1]);
    return 2;
}
