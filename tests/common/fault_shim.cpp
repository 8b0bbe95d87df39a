// A failing drive, preloaded (LD_PRELOAD) into a program that a test runs:
// one chosen call fails with a chosen errno at a chosen count, as a bad
// sector or a dropped disk fails it, or the program is stopped at it or
// right after it, and every other call is the real one. No ptrace and no
// timing: the same rules fail or stop the same calls on every run.
//
// The rules come from the environment (fault_rules.h writes them):
//
//   ARVONEL_FAULTS      RULE[;RULE]...   at most 16 rules; empty ones skipped
//   RULE                CALL:PATTERN:ERRNO:WHEN
//   ARVONEL_FAULTS_LOG  a file; each failure or action appends
//                       "CALL PATH ERRNO" or "CALL PATH ACTION" and '\n'
//   ARVONEL_FAULTS_GO   a file; a held call goes on once it exists
//
//   CALL     the kind of call, each caught whatever entry the program uses:
//     open     read-only opens (access mode O_RDONLY, no O_CREAT): open,
//              open64, openat, openat64, __open_2, __open64_2, __openat_2,
//              __openat64_2, fopen and fopen64 with "r" and no "+", opendir;
//              syscall(SYS_open / SYS_openat)
//     create   opens that create or write: the same functions with O_CREAT
//              or a write access mode, fopen's "w", "a" and "+", creat,
//              creat64; syscall(SYS_open / SYS_openat / SYS_creat)
//     read     read, pread, pread64, fread; syscall(SYS_read / SYS_pread64)
//     write    write, pwrite, pwrite64, writev, pwritev, pwritev64, fwrite;
//              syscall(SYS_write / SYS_pwrite64 / SYS_writev)
//     truncate ftruncate, ftruncate64, truncate, truncate64;
//              syscall(SYS_ftruncate / SYS_truncate)
//     sync     fsync, fdatasync, syncfs; syscall(SYS_fsync / SYS_fdatasync
//              / SYS_syncfs)
//     list     getdents64, readdir, readdir64; syscall(SYS_getdents64)
//     stat     stat, stat64, lstat, lstat64, fstatat, fstatat64, statx;
//              syscall(SYS_stat / SYS_lstat / SYS_newfstatat / SYS_statx)
//     rename   rename, renameat, renameat2; syscall(SYS_rename /
//              SYS_renameat / SYS_renameat2)
//     unlink   unlink, unlinkat (with AT_REMOVEDIR too), rmdir, remove;
//              syscall(SYS_unlink / SYS_unlinkat / SYS_rmdir)
//     lock     flock, whatever the operation (LOCK_SH, LOCK_EX, LOCK_UN,
//              with LOCK_NB or not); syscall(SYS_flock)
//     link     link, linkat; syscall(SYS_link / SYS_linkat)
//   PATTERN  a glob of '*' (any bytes) and '?' (one byte), matched against
//            the last component of the path: of the path argument (the
//            source of a rename or a link, truncate's file), or for read,
//            write, ftruncate, sync, list and lock of the descriptor's path
//            in /proc/self/fd (fread's and fwrite's: the stream's
//            descriptor's). Trailing '/'s are ignored; an empty path
//            (AT_EMPTY_PATH, a call on the descriptor itself) never matches.
//            It runs from CALL's ':' to ERRNO's, so it may hold ':' itself.
//   ERRNO    the error, a number from 1 to 4095 (5 EIO, 28 ENOSPC, ...), or
//            an action:
//     hold      the call waits (up to ten minutes) until the file
//               ARVONEL_FAULTS_GO names exists, then is made
//     kill      the process is killed with SIGKILL at the call, which is
//               not made
//     after     the call is made, then waits as "hold" does; its own
//               result and errno are returned once it goes on
//     killafter the call is made, then the process is killed with SIGKILL
//     trace     the call is made; only the log line shows it
//     madeN     (rename alone) the call is made and then, where it
//               succeeded, reported failed with the error N, as a request
//               resent over NFS reports a rename that the first request
//               made ("made2": ENOENT); logged "CALL PATH N" once reported
//            Each is logged "CALL PATH ACTION": before the wait or the
//            kill at the call, after the call for after and killafter, and
//            before the call for trace.
//   WHEN     N fires at the N-th matching call only, N+ at every one from
//            the N-th on, 0 at every one.
//
// A failed call does nothing: the real function is not called, and the call
// returns -1 (NULL for fopen, opendir and readdir, 0 for fread and fwrite,
// which also set the stream's error indicator as a failed read(2) or
// write(2) under them would) with errno set. Each call a rule matches counts
// for that rule, atomically, whether or not another rule fires on it. Of
// several rules that fire on one call: trace logs it first; kill wins over
// all else; an error (the first listed gives it) wins over hold, after and
// killafter, since the call is not made; killafter wins over after. A
// readdir, an fread or an fwrite counts as one call, however many read(2)s,
// write(2)s or getdents64s libc makes for it, or none. Counts are per
// process. A malformed rule stops the program at load, with the reason on
// standard error and exit status 125, so that a typo never passes for a
// fault that did not fire.
//
// Calls libc makes inside its own functions (fopen's open, readdir's
// getdents64, remove's unlink, fread's read, the write(2)s of fwrite,
// fprintf, fputs or a stream's flush) are not seen, so nothing is counted
// twice. A kind that no rule names costs a test and a branch per call: no
// path is read, so that a program writing its console a byte at a time
// through fwrite pays nothing; a kind that one names costs a readlink per
// call on a descriptor.
//
// Every call here is async-signal-safe once the library is loaded: the rules
// are read and every real function looked up in the constructor, matching
// allocates nothing and takes no lock, the log is written with open, writev
// (libc's, past this shim) and close, a wait is nanosleep and access, a kill
// is kill(getpid(), SIGKILL).
//
// Built like nfs_rules_shim (see CMakeLists.txt): no C++ runtime, no
// sanitizers; in a program built with AddressSanitizer its runtime must be
// preloaded first (fault_rules.h does so).
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>

#include <type_traits>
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
    k_write,
    k_truncate,
    k_sync,
    k_list,
    k_stat,
    k_rename,
    k_unlink,
    k_lock,
    k_link,
    kind_count
};
// The names of the kinds in the rules and in the log.
const char* const kind_names[kind_count] = {"open",     "create", "read", "write",
                                            "truncate", "sync",   "list", "stat",
                                            "rename",   "unlink", "lock", "link"};

constexpr int max_rules = 16;
constexpr int max_pattern = 255;
constexpr int max_errno = 4095;
// What ERRNO may name instead of an error, numbered on from the errors.
enum action : int {
    hold = max_errno + 1, // the call waits, then is made
    kill_at,              // the process dies at the call, which is not made
    after,                // the call is made, then waits
    kill_after,           // the call is made, then the process dies
    trace,                // the call is made and logged
    action_end
};
constexpr int first_action = hold;
constexpr int made_flag = 0x10000; // with an error: "madeN", made, then reported failed
const char* const action_names[action_end - first_action] = {"hold", "kill", "after", "killafter",
                                                             "trace"};
constexpr long hold_polls = 60000; // of 10 ms: ten minutes at most
constexpr int path_bytes = 4096;   // PATH_MAX, with its terminating zero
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
    X(write)                                                                                       \
    X(pwrite)                                                                                      \
    X(pwrite64)                                                                                    \
    X(writev)                                                                                      \
    X(pwritev)                                                                                     \
    X(pwritev64)                                                                                   \
    X(fwrite)                                                                                      \
    X(ftruncate)                                                                                   \
    X(ftruncate64)                                                                                 \
    X(truncate)                                                                                    \
    X(truncate64)                                                                                  \
    X(fsync)                                                                                       \
    X(fdatasync)                                                                                   \
    X(syncfs)                                                                                      \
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
    if (rule_count == max_rules) refuse(s, end, "more than 16 rules");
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
    unsigned long e = 0;
    for (int a = first_action; a < action_end; ++a)
        if (same(error, when - 1, action_names[a - first_action]))
            e = static_cast<unsigned long>(a);
    const bool made_rule = when - 1 - error > 4 && memcmp(error, "made", 4) == 0;
    if (made_rule && r.kind != k_rename) refuse(s, end, "ERRNO made for a CALL other than rename");
    if (e == 0 && (!decimal(made_rule ? error + 4 : error, when - 1, &e) || e < 1 || e > max_errno))
        refuse(s, end, "ERRNO not a number from 1 to 4095, nor an action, nor made and a number");
    if (made_rule) e |= made_flag;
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

// One line "CALL PATH ERRNO" (or "CALL PATH ACTION") appended in one write,
// so that the lines of threads and processes that share the log never
// interleave. The write is libc's own: the log is no call of the program's.
void record(int kind, const char* path, int error) {
    if (!log_path[0]) return;
    const auto real_open = REAL(open);
    const auto real_writev = REAL(writev);
    if (!real_open || !real_writev) return;
    const int fd = real_open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char tail[32] = {' '};
    size_t n = 1;
    if (error > max_errno) {
        const char* name = action_names[error - first_action];
        memcpy(tail + n, name, length(name));
        n += length(name);
    } else {
        append_decimal(tail, &n, static_cast<unsigned long>(error));
    }
    tail[n++] = '\n';
    iovec parts[] = {{const_cast<char*>(kind_names[kind]), length(kind_names[kind])},
                     {const_cast<char*>(" "), 1},
                     {const_cast<char*>(path), length(path)},
                     {tail, n}};
    ssize_t written = real_writev(fd, parts, 4);
    (void)written;
    close(fd);
}

// Held as a slow drive would hold it, until the test lets it go.
void wait_for_go() {
    const timespec tick = {0, 10000000};
    for (long i = 0; i < hold_polls && go_path[0] && access(go_path, F_OK) != 0; ++i)
        nanosleep(&tick, nullptr);
}

// SIGKILL, which nothing catches, blocks or delays: the process ends with
// no handler, atexit or flush run, as a kill from outside would end it.
[[noreturn]] void die() {
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

// What the rules make of one call: checked before it is made, finished
// after it (made()) for the actions that come once it is.
struct verdict {
    int call_kind = 0;
    const char* path = nullptr;
    int then = 0;              // after, kill_after, or 0: nothing to do after the call
    int report = 0;            // a "made" rule's error, reported once the call succeeded
    char own_path[path_bytes]; // a descriptor's path, read from /proc

    // The error that fails the call, or 0 to make the real call. The
    // process dies here at "kill"; the call waits here at "hold".
    int on_path(int kind, const char* path);
    // The same for a call on a descriptor, matched on the path the kernel
    // shows for it, or on a stream's descriptor.
    int on_descriptor(int kind, int fd);
    int on_stream(int kind, FILE* stream);

    // The real call's result, once the action after it is done: the result
    // and errno are the call's own.
    template <class T> T made(T result) {
        if (then) finish();
        if constexpr (std::is_integral_v<T>) {
            if (report && result == 0) {
                record(call_kind, path, report);
                errno = report;
                return -1;
            }
        }
        return result;
    }
    void finish();
};

int verdict::on_path(int kind, const char* p) {
    if (!rules_read() || !ruled[kind] || !p || !*p) return 0;
    const char* end = p + length(p);
    while (end > p + 1 && end[-1] == '/')
        --end;
    const char* name = end;
    while (name > p && name[-1] != '/')
        --name;
    int error = 0;
    unsigned actions = 0; // bit a - first_action for each action a that fires
    for (int i = 0; i < rule_count; ++i) {
        rule& r = rules[i];
        if (r.kind != kind || !glob(r.pattern, name, end)) continue;
        const unsigned long n = __atomic_add_fetch(&r.seen, 1, __ATOMIC_RELAXED);
        if (!(r.when == 0 || n == r.when || (r.onward && n > r.when))) continue;
        if (r.error & made_flag) {
            if (report == 0) report = r.error & ~made_flag;
        } else if (r.error > max_errno)
            actions |= 1u << (r.error - first_action);
        else if (error == 0)
            error = r.error;
    }
    if (!actions && !error && !report) return 0;
    const auto fired = [&](int action) { return (actions >> (action - first_action)) & 1; };
    const int saved = errno;
    if (fired(trace)) record(kind, p, trace);
    if (fired(kill_at)) {
        record(kind, p, kill_at);
        die();
    }
    if (error != 0) {
        record(kind, p, error);
    } else {
        if (fired(hold)) {
            record(kind, p, hold);
            wait_for_go();
        }
        then = fired(kill_after) ? kill_after : fired(after) ? after : 0;
        call_kind = kind;
        path = p;
    }
    errno = saved;
    return error;
}

int verdict::on_descriptor(int kind, int fd) {
    if (!rules_read() || !ruled[kind] || fd < 0) return 0;
    char link[32] = "/proc/self/fd/";
    size_t n = length(link);
    append_decimal(link, &n, static_cast<unsigned long>(fd));
    link[n] = 0;
    const int saved = errno;
    const ssize_t got = readlink(link, own_path, sizeof own_path - 1);
    errno = saved;
    if (got <= 0) return 0;
    own_path[got] = 0;
    return on_path(kind, own_path);
}

// fileno sets errno on a stream with no descriptor (fmemopen's), and is
// only asked when a rule names the kind.
int verdict::on_stream(int kind, FILE* stream) {
    if (!rules_read() || !ruled[kind]) return 0;
    const int saved = errno;
    const int fd = fileno(stream);
    errno = saved;
    return on_descriptor(kind, fd);
}

void verdict::finish() {
    const int saved = errno;
    record(call_kind, path, then);
    if (then == kill_after) die();
    wait_for_go();
    errno = saved;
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
int syscall_fault(verdict& v, long number, const long* a) {
    const auto path = [](long arg) { return reinterpret_cast<const char*>(arg); };
    const auto fd = [](long arg) { return static_cast<int>(arg); };
    switch (number) {
#ifdef SYS_open
    case SYS_open:
        return v.on_path(open_kind(static_cast<int>(a[1])), path(a[0]));
#endif
    case SYS_openat:
        return v.on_path(open_kind(static_cast<int>(a[2])), path(a[1]));
#ifdef SYS_creat
    case SYS_creat:
        return v.on_path(k_create, path(a[0]));
#endif
    case SYS_read:
    case SYS_pread64:
        return v.on_descriptor(k_read, fd(a[0]));
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
        return v.on_descriptor(k_write, fd(a[0]));
    case SYS_ftruncate:
        return v.on_descriptor(k_truncate, fd(a[0]));
    case SYS_truncate:
        return v.on_path(k_truncate, path(a[0]));
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_syncfs:
        return v.on_descriptor(k_sync, fd(a[0]));
    case SYS_getdents64:
        return v.on_descriptor(k_list, fd(a[0]));
#ifdef SYS_stat
    case SYS_stat:
    case SYS_lstat:
        return v.on_path(k_stat, path(a[0]));
#endif
    case SYS_newfstatat:
    case SYS_statx:
        return v.on_path(k_stat, path(a[1]));
#ifdef SYS_rename
    case SYS_rename:
        return v.on_path(k_rename, path(a[0]));
#endif
    case SYS_renameat:
    case SYS_renameat2:
        return v.on_path(k_rename, path(a[1]));
#ifdef SYS_unlink
    case SYS_unlink:
    case SYS_rmdir:
        return v.on_path(k_unlink, path(a[0]));
#endif
    case SYS_unlinkat:
        return v.on_path(k_unlink, path(a[1]));
    case SYS_flock:
        return v.on_descriptor(k_lock, fd(a[0]));
#ifdef SYS_link
    case SYS_link:
        return v.on_path(k_link, path(a[0]));
#endif
    case SYS_linkat:
        return v.on_path(k_link, path(a[1]));
    }
    return 0;
}

// A stream whose read(2) or write(2) fails returns what it has done, none
// here, and keeps its error indicator set until clearerr.
size_t stream_failed(FILE* stream, int error) {
    flockfile(stream);
    stream->_flags |= _IO_ERR_SEEN;
    funlockfile(stream);
    errno = error;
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
    verdict v;
    if (const int e = v.on_path(open_kind(flags), path)) return fail(e);
    const auto real = REAL(open);
    return v.made(real ? real(path, flags, mode) : fail(ENOSYS));
}

extern "C" int open64(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags)
    verdict v;
    if (const int e = v.on_path(open_kind(flags), path)) return fail(e);
    const auto real = REAL(open64);
    return v.made(real ? real(path, flags, mode) : fail(ENOSYS));
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags)
    verdict v;
    if (const int e = v.on_path(open_kind(flags), path)) return fail(e);
    const auto real = REAL(openat);
    return v.made(real ? real(dir, path, flags, mode) : fail(ENOSYS));
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags)
    verdict v;
    if (const int e = v.on_path(open_kind(flags), path)) return fail(e);
    const auto real = REAL(openat64);
    return v.made(real ? real(dir, path, flags, mode) : fail(ENOSYS));
}

extern "C" int __open_2(const char* path, int flags) {
    verdict v;
    if (const int e = v.on_path(open_kind(flags), path)) return fail(e);
    const auto real = REAL(__open_2);
    return v.made(real ? real(path, flags) : fail(ENOSYS));
}

extern "C" int __open64_2(const char* path, int flags) {
    verdict v;
    if (const int e = v.on_path(open_kind(flags), path)) return fail(e);
    const auto real = REAL(__open64_2);
    return v.made(real ? real(path, flags) : fail(ENOSYS));
}

extern "C" int __openat_2(int dir, const char* path, int flags) {
    verdict v;
    if (const int e = v.on_path(open_kind(flags), path)) return fail(e);
    const auto real = REAL(__openat_2);
    return v.made(real ? real(dir, path, flags) : fail(ENOSYS));
}

extern "C" int __openat64_2(int dir, const char* path, int flags) {
    verdict v;
    if (const int e = v.on_path(open_kind(flags), path)) return fail(e);
    const auto real = REAL(__openat64_2);
    return v.made(real ? real(dir, path, flags) : fail(ENOSYS));
}

extern "C" int creat(const char* path, mode_t mode) {
    verdict v;
    if (const int e = v.on_path(k_create, path)) return fail(e);
    const auto real = REAL(creat);
    return v.made(real ? real(path, mode) : fail(ENOSYS));
}

extern "C" int creat64(const char* path, mode_t mode) {
    verdict v;
    if (const int e = v.on_path(k_create, path)) return fail(e);
    const auto real = REAL(creat64);
    return v.made(real ? real(path, mode) : fail(ENOSYS));
}

extern "C" FILE* fopen(const char* path, const char* mode) {
    verdict v;
    if (const int e = v.on_path(fopen_kind(mode), path)) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(fopen);
    if (!real) errno = ENOSYS;
    return v.made(real ? real(path, mode) : nullptr);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
    verdict v;
    if (const int e = v.on_path(fopen_kind(mode), path)) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(fopen64);
    if (!real) errno = ENOSYS;
    return v.made(real ? real(path, mode) : nullptr);
}

extern "C" DIR* opendir(const char* path) {
    verdict v;
    if (const int e = v.on_path(k_open, path)) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(opendir);
    if (!real) errno = ENOSYS;
    return v.made(real ? real(path) : nullptr);
}

// ---- Reads -----------------------------------------------------------------

extern "C" ssize_t read(int fd, void* buffer, size_t bytes) {
    verdict v;
    if (const int e = v.on_descriptor(k_read, fd)) return fail(e);
    const auto real = REAL(read);
    return v.made(real ? real(fd, buffer, bytes) : fail(ENOSYS));
}

extern "C" ssize_t pread(int fd, void* buffer, size_t bytes, off_t offset) {
    verdict v;
    if (const int e = v.on_descriptor(k_read, fd)) return fail(e);
    const auto real = REAL(pread);
    return v.made(real ? real(fd, buffer, bytes, offset) : fail(ENOSYS));
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t bytes, off64_t offset) {
    verdict v;
    if (const int e = v.on_descriptor(k_read, fd)) return fail(e);
    const auto real = REAL(pread64);
    return v.made(real ? real(fd, buffer, bytes, offset) : fail(ENOSYS));
}

extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    verdict v;
    if (const int e = v.on_stream(k_read, stream)) return stream_failed(stream, e);
    const auto real = REAL(fread);
    if (!real) errno = ENOSYS;
    return v.made(real ? real(buffer, size, count, stream) : size_t{0});
}

// ---- Writes, truncations and syncs -----------------------------------------

extern "C" ssize_t write(int fd, const void* buffer, size_t bytes) {
    verdict v;
    if (const int e = v.on_descriptor(k_write, fd)) return fail(e);
    const auto real = REAL(write);
    return v.made(real ? real(fd, buffer, bytes) : fail(ENOSYS));
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t bytes, off_t offset) {
    verdict v;
    if (const int e = v.on_descriptor(k_write, fd)) return fail(e);
    const auto real = REAL(pwrite);
    return v.made(real ? real(fd, buffer, bytes, offset) : fail(ENOSYS));
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t bytes, off64_t offset) {
    verdict v;
    if (const int e = v.on_descriptor(k_write, fd)) return fail(e);
    const auto real = REAL(pwrite64);
    return v.made(real ? real(fd, buffer, bytes, offset) : fail(ENOSYS));
}

extern "C" ssize_t writev(int fd, const iovec* parts, int count) {
    verdict v;
    if (const int e = v.on_descriptor(k_write, fd)) return fail(e);
    const auto real = REAL(writev);
    return v.made(real ? real(fd, parts, count) : fail(ENOSYS));
}

extern "C" ssize_t pwritev(int fd, const iovec* parts, int count, off_t offset) {
    verdict v;
    if (const int e = v.on_descriptor(k_write, fd)) return fail(e);
    const auto real = REAL(pwritev);
    return v.made(real ? real(fd, parts, count, offset) : fail(ENOSYS));
}

extern "C" ssize_t pwritev64(int fd, const iovec* parts, int count, off64_t offset) {
    verdict v;
    if (const int e = v.on_descriptor(k_write, fd)) return fail(e);
    const auto real = REAL(pwritev64);
    return v.made(real ? real(fd, parts, count, offset) : fail(ENOSYS));
}

// One call however many write(2)s it makes, now or at a later flush; the
// flushes themselves (fflush, fclose, a full buffer in another call) are
// libc's own calls and unseen.
extern "C" size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
    verdict v;
    if (const int e = v.on_stream(k_write, stream)) return stream_failed(stream, e);
    const auto real = REAL(fwrite);
    if (!real) errno = ENOSYS;
    return v.made(real ? real(buffer, size, count, stream) : size_t{0});
}

extern "C" int ftruncate(int fd, off_t length) noexcept {
    verdict v;
    if (const int e = v.on_descriptor(k_truncate, fd)) return fail(e);
    const auto real = REAL(ftruncate);
    return v.made(real ? real(fd, length) : fail(ENOSYS));
}

extern "C" int ftruncate64(int fd, off64_t length) noexcept {
    verdict v;
    if (const int e = v.on_descriptor(k_truncate, fd)) return fail(e);
    const auto real = REAL(ftruncate64);
    return v.made(real ? real(fd, length) : fail(ENOSYS));
}

extern "C" int truncate(const char* path, off_t length) noexcept {
    verdict v;
    if (const int e = v.on_path(k_truncate, path)) return fail(e);
    const auto real = REAL(truncate);
    return v.made(real ? real(path, length) : fail(ENOSYS));
}

extern "C" int truncate64(const char* path, off64_t length) noexcept {
    verdict v;
    if (const int e = v.on_path(k_truncate, path)) return fail(e);
    const auto real = REAL(truncate64);
    return v.made(real ? real(path, length) : fail(ENOSYS));
}

extern "C" int fsync(int fd) {
    verdict v;
    if (const int e = v.on_descriptor(k_sync, fd)) return fail(e);
    const auto real = REAL(fsync);
    return v.made(real ? real(fd) : fail(ENOSYS));
}

extern "C" int fdatasync(int fd) {
    verdict v;
    if (const int e = v.on_descriptor(k_sync, fd)) return fail(e);
    const auto real = REAL(fdatasync);
    return v.made(real ? real(fd) : fail(ENOSYS));
}

extern "C" int syncfs(int fd) noexcept {
    verdict v;
    if (const int e = v.on_descriptor(k_sync, fd)) return fail(e);
    const auto real = REAL(syncfs);
    return v.made(real ? real(fd) : fail(ENOSYS));
}

// ---- Listings --------------------------------------------------------------

extern "C" ssize_t getdents64(int fd, void* buffer, size_t bytes) noexcept {
    verdict v;
    if (const int e = v.on_descriptor(k_list, fd)) return fail(e);
    const auto real = REAL(getdents64);
    return v.made(real ? real(fd, buffer, bytes) : fail(ENOSYS));
}

extern "C" dirent* readdir(DIR* dir) {
    verdict v;
    if (const int e = v.on_descriptor(k_list, dirfd(dir))) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(readdir);
    if (!real) errno = ENOSYS;
    return v.made(real ? real(dir) : nullptr);
}

extern "C" dirent64* readdir64(DIR* dir) {
    verdict v;
    if (const int e = v.on_descriptor(k_list, dirfd(dir))) {
        errno = e;
        return nullptr;
    }
    const auto real = REAL(readdir64);
    if (!real) errno = ENOSYS;
    return v.made(real ? real(dir) : nullptr);
}

// ---- Stats -----------------------------------------------------------------

extern "C" int stat(const char* path, struct stat* out) noexcept {
    verdict v;
    if (const int e = v.on_path(k_stat, path)) return fail(e);
    const auto real = REAL(stat);
    return v.made(real ? real(path, out) : fail(ENOSYS));
}

extern "C" int stat64(const char* path, struct stat64* out) noexcept {
    verdict v;
    if (const int e = v.on_path(k_stat, path)) return fail(e);
    const auto real = REAL(stat64);
    return v.made(real ? real(path, out) : fail(ENOSYS));
}

extern "C" int lstat(const char* path, struct stat* out) noexcept {
    verdict v;
    if (const int e = v.on_path(k_stat, path)) return fail(e);
    const auto real = REAL(lstat);
    return v.made(real ? real(path, out) : fail(ENOSYS));
}

extern "C" int lstat64(const char* path, struct stat64* out) noexcept {
    verdict v;
    if (const int e = v.on_path(k_stat, path)) return fail(e);
    const auto real = REAL(lstat64);
    return v.made(real ? real(path, out) : fail(ENOSYS));
}

extern "C" int fstatat(int dir, const char* path, struct stat* out, int flags) noexcept {
    verdict v;
    if (const int e = v.on_path(k_stat, path)) return fail(e);
    const auto real = REAL(fstatat);
    return v.made(real ? real(dir, path, out, flags) : fail(ENOSYS));
}

extern "C" int fstatat64(int dir, const char* path, struct stat64* out, int flags) noexcept {
    verdict v;
    if (const int e = v.on_path(k_stat, path)) return fail(e);
    const auto real = REAL(fstatat64);
    return v.made(real ? real(dir, path, out, flags) : fail(ENOSYS));
}

extern "C" int statx(int dir, const char* path, int flags, unsigned mask,
                     struct statx* out) noexcept {
    verdict v;
    if (const int e = v.on_path(k_stat, path)) return fail(e);
    const auto real = REAL(statx);
    return v.made(real ? real(dir, path, flags, mask, out) : fail(ENOSYS));
}

// ---- Renames and removals --------------------------------------------------

extern "C" int rename(const char* from, const char* to) noexcept {
    verdict v;
    if (const int e = v.on_path(k_rename, from)) return fail(e);
    const auto real = REAL(rename);
    return v.made(real ? real(from, to) : fail(ENOSYS));
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
    verdict v;
    if (const int e = v.on_path(k_rename, from)) return fail(e);
    const auto real = REAL(renameat);
    return v.made(real ? real(from_dir, from, to_dir, to) : fail(ENOSYS));
}

// glibc's renameat2 makes the system call inline rather than through
// syscall(), so it needs a wrapper of its own.
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
    verdict v;
    if (const int e = v.on_path(k_rename, from)) return fail(e);
    const auto real = REAL(renameat2);
    return v.made(real ? real(from_dir, from, to_dir, to, flags) : fail(ENOSYS));
}

extern "C" int unlink(const char* path) noexcept {
    verdict v;
    if (const int e = v.on_path(k_unlink, path)) return fail(e);
    const auto real = REAL(unlink);
    return v.made(real ? real(path) : fail(ENOSYS));
}

extern "C" int unlinkat(int dir, const char* path, int flags) noexcept {
    verdict v;
    if (const int e = v.on_path(k_unlink, path)) return fail(e);
    const auto real = REAL(unlinkat);
    return v.made(real ? real(dir, path, flags) : fail(ENOSYS));
}

extern "C" int rmdir(const char* path) noexcept {
    verdict v;
    if (const int e = v.on_path(k_unlink, path)) return fail(e);
    const auto real = REAL(rmdir);
    return v.made(real ? real(path) : fail(ENOSYS));
}

extern "C" int remove(const char* path) noexcept {
    verdict v;
    if (const int e = v.on_path(k_unlink, path)) return fail(e);
    const auto real = REAL(remove);
    return v.made(real ? real(path) : fail(ENOSYS));
}

// ---- Locks and links -------------------------------------------------------

// A failed flock takes, changes and drops no lock, whatever its operation.
extern "C" int flock(int fd, int operation) noexcept {
    verdict v;
    if (const int e = v.on_descriptor(k_lock, fd)) return fail(e);
    const auto real = REAL(flock);
    return v.made(real ? real(fd, operation) : fail(ENOSYS));
}

extern "C" int link(const char* from, const char* to) noexcept {
    verdict v;
    if (const int e = v.on_path(k_link, from)) return fail(e);
    const auto real = REAL(link);
    return v.made(real ? real(from, to) : fail(ENOSYS));
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to,
                      int flags) noexcept {
    verdict v;
    if (const int e = v.on_path(k_link, from)) return fail(e);
    const auto real = REAL(linkat);
    return v.made(real ? real(from_dir, from, to_dir, to, flags) : fail(ENOSYS));
}

// ---- syscall() -------------------------------------------------------------

// syscall(): its six arguments forwarded unchanged (syscall_arguments).
extern "C" long syscall(long number, ...) noexcept {
    va_list ap;
    va_start(ap, number);
    long a[6];
    syscall_arguments(ap, a);
    va_end(ap);
    verdict v;
    if (const int e = syscall_fault(v, number, a)) return fail(e);
    const auto real = REAL(syscall);
    return v.made(real ? real(number, a[0], a[1], a[2], a[3], a[4], a[5]) : fail(ENOSYS));
}
