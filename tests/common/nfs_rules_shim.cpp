// NFS's rules for locks and renames, preloaded (LD_PRELOAD) into a program
// that a test runs on a local disk: no NFS server is needed to see how the
// program copes with an output folder on NFS.
//
//   flock      NFS turns an flock into a byte-range lock on the server, and
//              a write lock there needs the file open for writing: LOCK_EX
//              (with or without LOCK_NB) on a descriptor opened O_RDONLY
//              fails with EBADF. A folder is only ever opened read-only, so
//              it can never be locked exclusively. Shared locks, unlocks,
//              and exclusive locks on a descriptor open for writing go to
//              the real flock, which still refuses a lock held elsewhere.
//   renameat2  NFS has no rename flags: any flag (RENAME_NOREPLACE,
//              RENAME_EXCHANGE, ...) fails with EINVAL, and nothing moves.
//              A program reaches it either through glibc's renameat2() or
//              through syscall(SYS_renameat2, ...); both are wrapped.
//
// Every other call is the real one, found with dlsym(RTLD_NEXT): the next
// library after this one in the search order, libc in practice.
//
// Only C calls are made here, and the library is built without the C++
// runtime and without sanitizers (see CMakeLists.txt), so it loads into any
// program: the probes, the program itself, a shell. Into a program built
// with AddressSanitizer its runtime must be preloaded before this library
// (nfs_rules.h does so).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "preload_next.h"

namespace {

using flock_fn = int (*)(int, int);
using renameat2_fn = int (*)(int, const char*, int, const char*, unsigned);
using syscall_fn = long (*)(long, ...);

flock_fn real_flock_cache;
renameat2_fn real_renameat2_cache;
syscall_fn real_syscall_cache;

int fail(int error) {
    errno = error;
    return -1;
}

} // namespace

extern "C" int flock(int fd, int operation) noexcept {
    if (operation & LOCK_EX) {
        // A descriptor that F_GETFL refuses is not one the real flock
        // takes either: it reports the error itself.
        const int mode = fcntl(fd, F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) return fail(EBADF);
    }
    const flock_fn real = next(&real_flock_cache, "flock");
    if (!real) return fail(ENOSYS);
    return real(fd, operation);
}

// glibc's wrapper makes the system call inline rather than through
// syscall(), so it needs a wrapper of its own.
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
    if (flags != 0) return fail(EINVAL);
    const renameat2_fn real = next(&real_renameat2_cache, "renameat2");
    if (!real) return fail(ENOSYS);
    return real(from_dir, from, to_dir, to, flags);
}

// syscall(): its six arguments forwarded unchanged (syscall_arguments).
extern "C" long syscall(long number, ...) noexcept {
    va_list ap;
    va_start(ap, number);
    long a[6];
    syscall_arguments(ap, a);
    va_end(ap);
    // The kernel reads the flags of renameat2 as an unsigned int: only the
    // low 32 bits of the argument count.
    if (number == SYS_renameat2 && static_cast<unsigned>(a[4]) != 0) return fail(EINVAL);
    const syscall_fn real = next(&real_syscall_cache, "syscall");
    if (!real) return fail(ENOSYS);
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
