// A failing drive, preloaded (LD_PRELOAD) into a program that a test runs:
// one chosen call fails with a chosen errno at a chosen count, as a bad
// sector or a dropped disk fails it, and every other call is the real one.
// No ptrace and no timing: the same rules fail the same calls on every run.
//
// The rules come from the environment (fault_rules.h writes them):
//
//   ARVONEL_FAULTS      RULE[;RULE]...   at most 8 rules; empty ones skipped
//   RULE                CALL:PATTERN:ERRNO:WHEN
//   ARVONEL_FAULTS_LOG  a file; each failure made appends "CALL PATH ERRNO\n"
//
//   CALL     the kind of call, each caught whatever entry the program uses:
//     open    read-only opens (access mode O_RDONLY, no O_CREAT): open,
//             open64, openat, openat64, __open_2, __open64_2, __openat_2,
//             __openat64_2, fopen and fopen64 with "r" and no "+", opendir;
//             syscall(SYS_open / SYS_openat)
//     create  opens that create or write: the same functions with O_CREAT
//             or a write access mode, fopen's "w", "a" and "+", creat,
//             creat64; syscall(SYS_open / SYS_openat / SYS_creat)
//     read    read, pread, pread64, fread; syscall(SYS_read / SYS_pread64)
//     list    getdents64, readdir, readdir64; syscall(SYS_getdents64)
//     stat    stat, stat64, lstat, lstat64, fstatat, fstatat64, statx;
//             syscall(SYS_stat / SYS_lstat / SYS_newfstatat / SYS_statx)
//     rename  rename, renameat, renameat2; syscall(SYS_rename /
//             SYS_renameat / SYS_renameat2)
//     unlink  unlink, unlinkat (with AT_REMOVEDIR too), rmdir, remove;
//             syscall(SYS_unlink / SYS_unlinkat / SYS_rmdir)
//     lock    flock, whatever the operation (LOCK_SH, LOCK_EX, LOCK_UN,
//             with LOCK_NB or not); syscall(SYS_flock)
//     link    link, linkat; syscall(SYS_link / SYS_linkat)
//   PATTERN  a glob of '*' (any bytes) and '?' (one byte), matched against
//            the last component of the path: of the path argument (the
//            source of a rename or a link), or for read, list and lock of
//            the descriptor's path in /proc/self/fd. Trailing '/'s are
//            ignored; an empty path (AT_EMPTY_PATH, a call on the descriptor
//            itself) never matches.
//            It runs from CALL's ':' to ERRNO's, so it may hold ':' itself.
//   ERRNO    the error, a number from 1 to 4095 (5 EIO, 28 ENOSPC, ...);
//            or, for rename alone, "made" and that number: the call is
//            made for real and then, where it succeeded, reported failed
//            with that error, as a request resent over NFS reports a rename
//            that the first request made (ENOENT: "made2")
//   WHEN     N fails the N-th matching call only, N+ every one from the
//            N-th on, 0 every one.
//
// A failed call does nothing: the real function is not called, and the call
// returns -1 (NULL for fopen, opendir and readdir, 0 for fread, which also
// sets the stream's error indicator as a failed read(2) under it would) with
// errno set. Each call a rule matches counts for that rule, atomically,
// whether or not another rule fails it; of several rules that fire on one
// call, the first listed gives the error. A readdir or an fread counts as one
// call, however many read(2)s or getdents64s libc makes for it, or none.
// Counts are per process. A malformed rule stops the program at load, with
// the reason on standard error and exit status 125, so that a typo never
// passes for a fault that did not fire.
//
// Calls libc makes inside its own functions (fopen's open, readdir's
// getdents64, remove's unlink, fread's read) are not seen, so nothing is
// counted twice. Every call here is async-signal-safe once the library is
// loaded: the rules are read and every real function looked up in the
// constructor, matching allocates nothing and takes no lock, and the log is
// written with open, writev and close.
//
// Built like nfs_rules_shim (see CMakeLists.txt): no C++ runtime, no
// sanitizers; in a program built with AddressSanitizer its runtime must be
// preloaded first (fault_rules.h does so).
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "preload_next.h"

// The checked opens of _FORTIFY_SOURCE, declared only in a fortified build.
extern "C" int __open_2(const char* path, int flags);
extern "C" int __open64_2(const char* path, int flags);
extern "C" int __openat_2(int dir, const char* path, int flags);
extern "C" int __openat64_2(int dir, const char* path, int flags);

namespace {

enum kind : int {
    k_open,
    k_create,
    k_read,
    k_list,
    k_stat,
    k_rename,
    k_unlink,
    k_lock,
    k_link,
    kind_count
};
// The names of the kinds in the rules and in the log.
const char* const kind_names[kind_count] = {"open",   "create", "read", "list", "stat",
                                            "rename", "unlink", "lock", "link"};

constexpr int max_rules = 8;
constexpr int max_pattern = 255;
constexpr int max_errno = 4095;
constexpr int hold = max_errno + 1; // ERRNO "hold": the call waits, then runs
constexpr int made = 0x10000;       // ERRNO "madeN": made, then reported failed with N
constexpr long hold_polls = 60000;  // of 10 ms: ten minutes at most
constexpr int path_bytes = 4096;    // PATH_MAX, with its terminating zero
constexpr int refused_status = 125;

struct rule {
    int kind;
    int error;
    unsigned long when; // 0: every matching call
    bool onward;        // WHEN was N+
    char pattern[max_pattern + 1];
    unsigned long seen; // matching calls so far, counted atomically
};

rule rules[max_rules];
int rule_count;
bool ruled[kind_count]; // a rule names the kind: the others never look at a path
char log_path[path_bytes];
char go_path[path_bytes]; // a held call goes on once this exists

// The rules are read once. The constructor reads them before main, but a
// library initialised before this one may make a call first; that call
// reads them. A call that comes while they are being read (the reader's own
// signal handler) is made for real.
enum : int { unread, reading, read_done };
int rules_state;

// ---- The real functions ----------------------------------------------------

#define WRAPPED(X)                                                                                 \
    X(open)                                                                                        \
    X(open64)                                                                                      \
    X(openat)                                                                                      \
    X(openat64)                                                                                    \
    X(__open_2)                                                                                    \
    X(__open64_2)                                                                                  \
    X(__openat_2)                                                                                  \
    X(__openat64_2)                                                                                \
    X(creat)                                                                                       \
    X(creat64)                                                                                     \
    X(fopen)                                                                                       \
    X(fopen64)                                                                                     \
    X(opendir)                                                                                     \
    X(read)                                                                                        \
    X(pread)                                                                                       \
    X(pread64)                                                                                     \
    X(fread)                                                                                       \
    X(getdents64)                                                                                  \
    X(readdir)                                                                                     \
    X(readdir64)                                                                                   \
    X(stat)                                                                                        \
    X(stat64)                                                                                      \
    X(lstat)                                                                                       \
    X(lstat64)                                                                                     \
    X(fstatat)                                                                                     \
    X(fstatat64)                                                                                   \
    X(statx)                                                                                       \
    X(rename)                                                                                      \
    X(renameat)                                                                                    \
    X(renameat2)                                                                                   \
    X(unlink)                                                                                      \
    X(unlinkat)                                                                                    \
    X(rmdir)                                                                                       \
    X(remove)                                                                                      \
    X(flock)                                                                                       \
    X(link)                                                                                        \
    X(linkat)                                                                                      \
    X(syscall)

// The next definition of each wrapped function (libc's, or a sanitizer's
// or another shim's before it), looked up once. Threads that race on the
// first call store the same pointer; atomics keep that well-defined without
// the C++ runtime's guarded statics.
struct real_functions {
#define FIELD(name) decltype(&::name) name;
    WRAPPED(FIELD)
#undef FIELD
} real_cache;

#define REAL(name) next(&real_cache.name, #name)

int fail(int error) {
    errno = error;
    return -1;
}

// ---- Reading the rules -----------------------------------------------------

size_t length(const char* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

bool same(const char* s, const char* end, const char* word) {
    const size_t n = length(word);
    return static_cast<size_t>(end - s) == n && memcmp(s, word, n) == 0;
}

// getenv without the locale or the allocator, over the process's environment.
const char* environment(const char* name) {
    const size_t n = length(name);
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
}

void say(const char* s, size_t n) {
    while (n > 0) {
        const ssize_t w = write(2, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

[[noreturn]] void refuse(const char* rule_text, const char* end, const char* reason) {
    const char head[] = "fault_shim: ARVONEL_FAULTS: ";
    say(head, sizeof head - 1);
    say(reason, length(reason));
    say(": \"", 3);
    say(rule_text, static_cast<size_t>(end - rule_text));
    say("\"\n", 2);
    _exit(refused_status);
}

// A decimal number of at most nine digits in [s, end); false if there is
// anything else or nothing.
bool decimal(const char* s, const char* end, unsigned long* out) {
    if (s == end || end - s > 9) return false;
    unsigned long v = 0;
    for (; s < end; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + static_cast<unsigned long>(*s - '0');
    }
    *out = v;
    return true;
}

void read_rule(const char* s, const char* end) {
    if (rule_count == max_rules) refuse(s, end, "more than 8 rules");
    rule& r = rules[rule_count];
    const char* call_end = s;
    while (call_end < end && *call_end != ':')
        ++call_end;
    const char* when = end;
    while (when > call_end && when[-1] != ':')
        --when;
    const char* error = when > call_end ? when - 1 : when;
    while (error > call_end && error[-1] != ':')
        --error;
    // CALL ':' PATTERN ':' ERRNO ':' WHEN needs three separate colons.
    if (call_end == end || error <= call_end + 1) refuse(s, end, "not CALL:PATTERN:ERRNO:WHEN");
    r.kind = kind_count;
    for (int k = 0; k < kind_count; ++k)
        if (same(s, call_end, kind_names[k])) r.kind = k;
    if (r.kind == kind_count) refuse(s, end, "no such CALL");
    const char* pattern = call_end + 1;
    const char* pattern_end = error - 1;
    if (pattern == pattern_end) refuse(s, end, "empty PATTERN");
    if (pattern_end - pattern > max_pattern) refuse(s, end, "PATTERN longer than 255 bytes");
    memcpy(r.pattern, pattern, static_cast<size_t>(pattern_end - pattern));
    r.pattern[pattern_end - pattern] = 0;
    unsigned long e;
    const bool made_first = when - 1 - error > 4 && memcmp(error, "made", 4) == 0;
    if (same(error, when - 1, "hold"))
        e = hold;
    else if (made_first && r.kind != k_rename)
        refuse(s, end, "ERRNO made for a CALL other than rename");
    else if (!decimal(made_first ? error + 4 : error, when - 1, &e) || e < 1 || e > max_errno)
        refuse(s, end, "ERRNO not a number from 1 to 4095, nor hold, nor made and a number");
    if (made_first) e |= made;
    r.error = static_cast<int>(e);
    r.onward = when < end && end[-1] == '+';
    if (!decimal(when, r.onward ? end - 1 : end, &r.when) || (r.onward && r.when == 0))
        refuse(s, end, "WHEN not N, N+ or 0");
    r.seen = 0;
    ruled[r.kind] = true;
    ++rule_count;
}

void read_rules() {
    if (const char* text = environment("ARVONEL_FAULTS")) {
        const char* s = text;
        for (;;) {
            const char* end = s;
            while (*end && *end != ';')
                ++end;
            if (end > s) read_rule(s, end);
            if (!*end) break;
            s = end + 1;
        }
    }
    if (const char* log = environment("ARVONEL_FAULTS_LOG")) {
        const size_t n = length(log);
        if (n >= sizeof log_path) refuse(log, log + n, "ARVONEL_FAULTS_LOG too long");
        memcpy(log_path, log, n + 1);
    }
    if (const char* go = environment("ARVONEL_FAULTS_GO")) {
        const size_t n = length(go);
        if (n >= sizeof go_path) refuse(go, go + n, "ARVONEL_FAULTS_GO too long");
        memcpy(go_path, go, n + 1);
    }
}

bool rules_read() {
    if (__atomic_load_n(&rules_state, __ATOMIC_ACQUIRE) == read_done) return true;
    int expected = unread;
    if (!__atomic_compare_exchange_n(&rules_state, &expected, reading, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        return expected == read_done;
    read_rules();
    __atomic_store_n(&rules_state, read_done, __ATOMIC_RELEASE);
    return true;
}

__attribute__((constructor)) void load() {
    rules_read();
    // Looked up now, so that no call from a signal handler runs dlsym.
#define LOOK_UP(name) REAL(name);
    WRAPPED(LOOK_UP)
#undef LOOK_UP
}

// ---- Matching --------------------------------------------------------------

// Whether [s, end) matches the glob. On a mismatch after a '*', the '*'
// takes one more byte and the rest is tried again; only the last '*' needs
// retrying, since whatever an earlier one would take the later one can.
bool glob(const char* p, const char* s, const char* end) {
    const char* star = nullptr;
    const char* retry = nullptr;
    while (s < end) {
        if (*p == '*') {
            star = ++p;
            retry = s;
        } else if (*p && (*p == '?' || *p == *s)) {
            ++p;
            ++s;
        } else if (star) {
            p = star;
            s = ++retry;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == 0;
}

void append_decimal(char* out, size_t* n, unsigned long v) {
    char digits[24];
    size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (k)
        out[(*n)++] = digits[--k];
}

// One line "CALL PATH ERRNO" (or "CALL PATH hold") appended in one write,
// so that the lines of threads and processes that share the log never
// interleave.
void record(int kind, const char* path, int error) {
    if (!log_path[0]) return;
    const auto real_open = REAL(open);
    if (!real_open) return;
    const int fd = real_open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char tail[32] = {' '};
    size_t n = 1;
    if (error == hold) {
        memcpy(tail + n, "hold", 4);
        n += 4;
    } else {
        append_decimal(tail, &n, static_cast<unsigned long>(error));
    }
    tail[n++] = '\n';
    iovec parts[] = {{const_cast<char*>(kind_names[kind]), length(kind_names[kind])},
                     {const_cast<char*>(" "), 1},
                     {const_cast<char*>(path), length(path)},
                     {tail, n}};
    ssize_t written = writev(fd, parts, 4);
    (void)written;
    close(fd);
}

// The error the rules give this call, or 0 to make the real call.
int fault_for(int kind, const char* path) {
    if (!rules_read() || !ruled[kind] || !path || !*path) return 0;
    const char* end = path + length(path);
    while (end > path + 1 && end[-1] == '/')
        --end;
    const char* name = end;
    while (name > path && name[-1] != '/')
        --name;
    int error = 0;
    bool held = false;
    for (int i = 0; i < rule_count; ++i) {
        rule& r = rules[i];
        if (r.kind != kind || !glob(r.pattern, name, end)) continue;
        const unsigned long n = __atomic_add_fetch(&r.seen, 1, __ATOMIC_RELAXED);
        const bool fires = r.when == 0 || n == r.when || (r.onward && n > r.when);
        if (fires && r.error == hold)
            held = true;
        else if (fires && error == 0)
            error = r.error;
    }
    if (held && error == 0) {
        // Held as a slow drive would hold it, until the test lets it go.
        const int saved = errno;
        record(kind, path, hold);
        const timespec tick = {0, 10000000};
        for (long i = 0; i < hold_polls && go_path[0] && access(go_path, F_OK) != 0; ++i)
            nanosleep(&tick, nullptr);
        errno = saved;
    }
    if (error != 0) {
        const int saved = errno;
        record(kind, path, error & ~made);
        errno = saved;
    }
    return error;
}

// A call the rules fail (fault_for's error e): not made, and -1 with the
// error; or, with "made", made for real and then, where it succeeded,
// reported failed all the same.
template <class Call> long fail_or_make(int e, Call call) {
    if (!(e & made)) return fail(e);
    const long r = call();
    return r != 0 ? r : fail(e & ~made);
}

// The same for a call on a descriptor, matched on the path the kernel
// shows for it.
int fault_for_descriptor(int kind, int fd) {
    if (!rules_read() || !ruled[kind] || fd < 0) return 0;
    char link[32] = "/proc/self/fd/";
    size_t n = length(link);
    append_decimal(link, &n, static_cast<unsigned long>(fd));
    link[n] = 0;
    char path[path_bytes];
    const int saved = errno;
    const ssize_t got = readlink(link, path, sizeof path - 1);
    errno = saved;
    if (got <= 0) return 0;
    path[got] = 0;
    return fault_for(kind, path);
}

int open_kind(int flags) {
    return (flags & O_CREAT) || (flags & O_ACCMODE) != O_RDONLY ? k_create : k_open;
}

int fopen_kind(const char* mode) {
    return mode && mode[0] == 'r' && !strchr(mode, '+') ? k_open : k_create;
}

// open() takes a mode only when it may create a file, and reads it only
// then, as glibc does.
bool takes_mode(int flags) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

// The error the rules give a call made through syscall(), or 0.
int syscall_fault(long number, const long* a) {
    const auto path = [](long arg) { return reinterpret_cast<const char*>(arg); };
    switch (number) {
#ifdef SYS_open
    case SYS_open:
        return fault_for(open_kind(static_cast<int>(a[1])), path(a[0]));
#endif
    case SYS_openat:
        return fault_for(open_kind(static_cast<int>(a[2])), path(a[1]));
#ifdef SYS_creat
    case SYS_creat:
        return fault_for(k_create, path(a[0]));
#endif
    case SYS_read:
    case SYS_pread64:
        return fault_for_descriptor(k_read, static_cast<int>(a[0]));
    case SYS_getdents64:
        return fault_for_descriptor(k_list, static_cast<int>(a[0]));
#ifdef SYS_stat
    case SYS_stat:
    case SYS_lstat:
        return fault_for(k_stat, path(a[0]));
#endif
    case SYS_newfstatat:
    case SYS_statx:
        return fault_for(k_stat, path(a[1]));
#ifdef SYS_rename
    case SYS_rename:
        return fault_for(k_rename, path(a[0]));
#endif
    case SYS_renameat:
    case SYS_renameat2:
        return fault_for(k_rename, path(a[1]));
#ifdef SYS_unlink
    case SYS_unlink:
    case SYS_rmdir:
        return fault_for(k_unlink, path(a[0]));
#endif
    case SYS_unlinkat:
        return fault_for(k_unlink, path(a[1]));
    case SYS_flock:
        return fault_for_descriptor(k_lock, static_cast<int>(a[0]));
#ifdef SYS_link
    case SYS_link:
        return fault_for(k_link, path(a[0]));
#endif
    case SYS_linkat:
        return fault_for(k_link, path(a[1]));
    }
    return 0;
}

} // namespace

// ---- Opens -----------------------------------------------------------------

#define MODE_ARGUMENT(flags)                                                                       \
    mode_t mode = 0;                                                                               \
    if (takes_mode(flags)) {                                                                       \
        va_list ap;                                                                                \
        va_start(ap, flags);                                                                       \
        mode = va_arg(ap, mode_t);                                                                 \
        va_end(ap);                                                                                \
    }

extern "C" int open(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags)
    if (const int e = fault_for(open_kind(flags), path)) return fail(e);
    const auto real = REAL(open);
    return real ? real(path, flags, mode) : fail(ENOSYS);
}

extern "C" int open64(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags)
    if (const int e = fault_for(open_kind(flags), path)) return fail(e);
    const auto real = REAL(open64);
    return real ? real(path, flags, mode) : fail(ENOSYS);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags)
    if (const int e = fault_for(open_kind(flags), path)) return fail(e);
    const auto real = REAL(openat);
    return real ? real(dir, path, flags, mode) : fail(ENOSYS);
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags)
    if (const int e = fault_for(open_kind(flags), path)) return fail(e);
    const auto real = REAL(openat64);
    return real ? real(dir, path, flags, mode) : fail(ENOSYS);
}

extern "C" int __open_2(const char* path, int flags) {
    if (const int e = fault_for(open_kind(flags), path)) return fail(e);
    const auto real = REAL(__open_2);
    return real ? real(path, flags) : fail(ENOSYS);
}

extern "C" int __open64_2(const char* path, int flags) {
    if (const int e = fault_for(open_kind(flags), path)) return fail(e);
    const auto real = REAL(__open64_2);
    return real ? real(path, flags) : fail(ENOSYS);
}

extern "C" int __openat_2(int dir, const char* path, int flags) {
    if (const int e = fault_for(open_kind(flags), path)) return fail(e);
    const auto real = REAL(__openat_2);
    return real ? real(dir, path, flags) : fail(ENOSYS);
}

extern "C" int __openat64_2(int dir, const char* path, int flags) {
    if (const int e = fault_for(open_kind(flags), path)) return fail(e);
    const auto real = REAL(__openat64_2);
    return real ? real(dir, path, flags) : fail(ENOSYS);
}

extern "C" int creat(const char* path, mode_t mode) {
    if (const int e = fault_for(k_create, path)) return fail(e);
    const auto real = REAL(creat);
    return real ? real(path, mode) : fail(ENOSYS);
}

extern "C" int creat64(const char* path, mode_t mode) {
    if (const int e = fault_for(k_create, path)) return fail(e);
    const auto real = REAL(creat64);
    return real ? real(path, mode) : fail(ENOSYS);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
    if (const int e = fault_for(fopen_kind(mode), path)) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(fopen);
    if (!real) errno = ENOSYS;
    return real ? real(path, mode) : nullptr;
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
    if (const int e = fault_for(fopen_kind(mode), path)) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(fopen64);
    if (!real) errno = ENOSYS;
    return real ? real(path, mode) : nullptr;
}

extern "C" DIR* opendir(const char* path) {
    if (const int e = fault_for(k_open, path)) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(opendir);
    if (!real) errno = ENOSYS;
    return real ? real(path) : nullptr;
}

// ---- Reads -----------------------------------------------------------------

extern "C" ssize_t read(int fd, void* buffer, size_t bytes) {
    if (const int e = fault_for_descriptor(k_read, fd)) return fail(e);
    const auto real = REAL(read);
    return real ? real(fd, buffer, bytes) : fail(ENOSYS);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t bytes, off_t offset) {
    if (const int e = fault_for_descriptor(k_read, fd)) return fail(e);
    const auto real = REAL(pread);
    return real ? real(fd, buffer, bytes, offset) : fail(ENOSYS);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t bytes, off64_t offset) {
    if (const int e = fault_for_descriptor(k_read, fd)) return fail(e);
    const auto real = REAL(pread64);
    return real ? real(fd, buffer, bytes, offset) : fail(ENOSYS);
}

// A stream whose read(2) fails returns what it has, none here, and keeps
// its error indicator set until clearerr.
extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    if (const int e = fault_for_descriptor(k_read, fileno(stream))) {
        flockfile(stream);
        stream->_flags |= _IO_ERR_SEEN;
        funlockfile(stream);
        errno = e;
        return 0;
    }
    const auto real = REAL(fread);
    if (!real) errno = ENOSYS;
    return real ? real(buffer, size, count, stream) : 0;
}

// ---- Listings --------------------------------------------------------------

extern "C" ssize_t getdents64(int fd, void* buffer, size_t bytes) noexcept {
    if (const int e = fault_for_descriptor(k_list, fd)) return fail(e);
    const auto real = REAL(getdents64);
    return real ? real(fd, buffer, bytes) : fail(ENOSYS);
}

extern "C" dirent* readdir(DIR* dir) {
    if (const int e = fault_for_descriptor(k_list, dirfd(dir))) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(readdir);
    if (!real) errno = ENOSYS;
    return real ? real(dir) : nullptr;
}

extern "C" dirent64* readdir64(DIR* dir) {
    if (const int e = fault_for_descriptor(k_list, dirfd(dir))) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(readdir64);
    if (!real) errno = ENOSYS;
    return real ? real(dir) : nullptr;
}

// ---- Stats -----------------------------------------------------------------

extern "C" int stat(const char* path, struct stat* out) noexcept {
    if (const int e = fault_for(k_stat, path)) return fail(e);
    const auto real = REAL(stat);
    return real ? real(path, out) : fail(ENOSYS);
}

extern "C" int stat64(const char* path, struct stat64* out) noexcept {
    if (const int e = fault_for(k_stat, path)) return fail(e);
    const auto real = REAL(stat64);
    return real ? real(path, out) : fail(ENOSYS);
}

extern "C" int lstat(const char* path, struct stat* out) noexcept {
    if (const int e = fault_for(k_stat, path)) return fail(e);
    const auto real = REAL(lstat);
    return real ? real(path, out) : fail(ENOSYS);
}

extern "C" int lstat64(const char* path, struct stat64* out) noexcept {
    if (const int e = fault_for(k_stat, path)) return fail(e);
    const auto real = REAL(lstat64);
    return real ? real(path, out) : fail(ENOSYS);
}

extern "C" int fstatat(int dir, const char* path, struct stat* out, int flags) noexcept {
    if (const int e = fault_for(k_stat, path)) return fail(e);
    const auto real = REAL(fstatat);
    return real ? real(dir, path, out, flags) : fail(ENOSYS);
}

extern "C" int fstatat64(int dir, const char* path, struct stat64* out, int flags) noexcept {
    if (const int e = fault_for(k_stat, path)) return fail(e);
    const auto real = REAL(fstatat64);
    return real ? real(dir, path, out, flags) : fail(ENOSYS);
}

extern "C" int statx(int dir, const char* path, int flags, unsigned mask,
                     struct statx* out) noexcept {
    if (const int e = fault_for(k_stat, path)) return fail(e);
    const auto real = REAL(statx);
    return real ? real(dir, path, flags, mask, out) : fail(ENOSYS);
}

// ---- Renames and removals --------------------------------------------------

extern "C" int rename(const char* from, const char* to) noexcept {
    const auto real = REAL(rename);
    const auto call = [&] { return real ? real(from, to) : fail(ENOSYS); };
    if (const int e = fault_for(k_rename, from)) return static_cast<int>(fail_or_make(e, call));
    return call();
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
    const auto real = REAL(renameat);
    const auto call = [&] { return real ? real(from_dir, from, to_dir, to) : fail(ENOSYS); };
    if (const int e = fault_for(k_rename, from)) return static_cast<int>(fail_or_make(e, call));
    return call();
}

// glibc's renameat2 makes the system call inline rather than through
// syscall(), so it needs a wrapper of its own.
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
    const auto real = REAL(renameat2);
    const auto call = [&] { return real ? real(from_dir, from, to_dir, to, flags) : fail(ENOSYS); };
    if (const int e = fault_for(k_rename, from)) return static_cast<int>(fail_or_make(e, call));
    return call();
}

extern "C" int unlink(const char* path) noexcept {
    if (const int e = fault_for(k_unlink, path)) return fail(e);
    const auto real = REAL(unlink);
    return real ? real(path) : fail(ENOSYS);
}

extern "C" int unlinkat(int dir, const char* path, int flags) noexcept {
    if (const int e = fault_for(k_unlink, path)) return fail(e);
    const auto real = REAL(unlinkat);
    return real ? real(dir, path, flags) : fail(ENOSYS);
}

extern "C" int rmdir(const char* path) noexcept {
    if (const int e = fault_for(k_unlink, path)) return fail(e);
    const auto real = REAL(rmdir);
    return real ? real(path) : fail(ENOSYS);
}

extern "C" int remove(const char* path) noexcept {
    if (const int e = fault_for(k_unlink, path)) return fail(e);
    const auto real = REAL(remove);
    return real ? real(path) : fail(ENOSYS);
}

// ---- Locks and links -------------------------------------------------------

// A failed flock takes, changes and drops no lock, whatever its operation.
extern "C" int flock(int fd, int operation) noexcept {
    if (const int e = fault_for_descriptor(k_lock, fd)) return fail(e);
    const auto real = REAL(flock);
    return real ? real(fd, operation) : fail(ENOSYS);
}

extern "C" int link(const char* from, const char* to) noexcept {
    if (const int e = fault_for(k_link, from)) return fail(e);
    const auto real = REAL(link);
    return real ? real(from, to) : fail(ENOSYS);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to,
                      int flags) noexcept {
    if (const int e = fault_for(k_link, from)) return fail(e);
    const auto real = REAL(linkat);
    return real ? real(from_dir, from, to_dir, to, flags) : fail(ENOSYS);
}

// ---- syscall() -------------------------------------------------------------

// syscall(): its six arguments forwarded unchanged (syscall_arguments).
extern "C" long syscall(long number, ...) noexcept {
    va_list ap;
    va_start(ap, number);
    long a[6];
    syscall_arguments(ap, a);
    va_end(ap);
    const auto real = REAL(syscall);
    const auto call = [&] {
        return real ? real(number, a[0], a[1], a[2], a[3], a[4], a[5]) : fail(ENOSYS);
    };
    if (const int e = syscall_fault(number, a)) return fail_or_make(e, call);
    return call();
}
