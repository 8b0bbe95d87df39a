// A failing drive for the programs a test starts: the shim fault_shim
// (fault_shim.cpp) preloaded into them fails the calls its rules name, with
// the rules' errno, at the rules' count, or stops the program at such a call
// or right after it, and logs each failure or stop it makes.
//
//     {
//         const under_faults faults("read:Pi - Dec - Chudnovsky - 1.qzd:5:2");
//         const process_result r = app_test::run_program(input, dir);
//         ASSERT_EQ(faults.injected().size(), 1u) << "the fault never fired";
//         ...
//     }
//
// Rules, separated by ';' (at most 16): CALL:PATTERN:ERRNO:WHEN
//   CALL     open     read-only opens (open, openat, fopen "r", opendir, ...)
//            create   opens with O_CREAT or for writing (fopen "w", "a",
//                     "+", creat, ...)
//            read     read, pread, fread on a descriptor or stream
//            write    write, pwrite, writev, pwritev, fwrite on a descriptor
//                     or stream
//            truncate ftruncate on a descriptor, truncate on a path
//            sync     fsync, fdatasync, syncfs
//            list     getdents64 (the function or syscall()), readdir
//            stat     stat, lstat, fstatat, statx (not fstat)
//            rename   rename, renameat, renameat2, matched on the source
//            unlink   unlink, unlinkat (files and folders), rmdir, remove
//            lock     flock (the function or syscall()), every operation:
//                     LOCK_SH, LOCK_EX, LOCK_UN, with or without LOCK_NB
//            link     link, linkat, matched on the source
//   PATTERN  a glob of '*' and '?' against the last component of the path
//            (for the calls on a descriptor or a stream, of its path):
//            "manifest", "*.ready", "Pi - Dec - Chudnovsky" (a folder listed)
//   ERRNO    the error number: 5 EIO, 28 ENOSPC, 2 ENOENT, ...; or an action:
//            hold       the call waits until go() (ten minutes at most),
//                       then is made, as a slow drive would hold it
//            kill       the program is killed (SIGKILL) at the call, which is
//                       not made
//            after      the call is made, then waits until go(); the
//                       program gets the call's own result and errno
//            killafter  the call is made, then the program is killed
//            trace      the call is made and logged, nothing else: traced()
//                       lists a run's calls to build a rule for each
//            madeN      (rename alone) the call is made and, where it
//                       succeeded, reported failed with the errno N, as a
//                       request resent over NFS reports a rename that the
//                       first request made ("made2": ENOENT)
//   WHEN     N: the N-th matching call only; N+: every one from the N-th on;
//            0: every one. Each rule counts the calls it matches, per process.
// A failed call does nothing and returns -1 (NULL, or 0 for fread and
// fwrite) with the errno. A malformed rule makes the program exit with
// status 125 at once, the reason on its standard error. fault_shim.cpp lists
// every function caught, and what wins when several rules fire on one call.
//
// Each failure or action is one line of the log (injected()): "CALL PATH
// ERRNO", or "CALL PATH ACTION" (written as a hold or an after begins to
// wait, before a kill, after the call and before the kill for killafter).
// PATH is the path argument as the program passed it (a rename's or a link's
// source), or for the calls on a descriptor or a stream the descriptor's
// path. A test asserts that its fault fired: one that never did proves
// nothing.
//
// A kill right after a call is where a file cut to nothing and not yet
// written again lies empty: a test traces a run's calls on a name, then, for
// each traced call, runs again with KIND:PATTERN:killafter:N (or kill, for
// the moment before it) and checks what the next run makes of it.
//
// The shim is built with arvonel_testing, so every test that links it finds
// it built.
#pragma once
#include <string>
#include <vector>

#include "common/run_process.h"

// Path of the shim in this build tree (ARVONEL_BUILD_DIR overrides the tree,
// as for build_path).
std::string fault_shim();

// The value of LD_PRELOAD that puts the shim into a program: the shim, and
// whatever LD_PRELOAD this process had, the AddressSanitizer runtime first
// in a build with it (preload_list, preload.h).
std::string fault_preload();

// For its scope, every program this test starts (run_process and the rest)
// runs under `rules`, logging to a file of the scope's own; this process
// itself does not. A program the test starts in the scope for another
// purpose gets the rules too, so start such tools outside it. Inside
// under_nfs_rules, the programs get both shims.
struct under_faults {
    temp_folder log_folder;
    std::string log;
    scoped_env preload;
    scoped_env faults;
    scoped_env log_entry;
    scoped_env go_entry;
    explicit under_faults(const std::string& rules);
    // The log's lines so far, in the order they were written.
    std::vector<std::string> injected() const;
    // Waits (a minute at most) until a call the rules hold is held, before
    // it (hold) or after it (after): false when none came.
    bool held_soon() const;
    // Lets every held call go on.
    void go() const;
};

// A call that a trace rule logged: its CALL, its PATH, and n, its count
// among the traced calls of its kind, so that KIND:PATTERN:ACTION:n stops
// the same call of a run that makes the same calls. The count is per kind
// over the whole log, as a rule's is over what its pattern matches: trace
// one pattern at a time (tracing()).
struct traced_call {
    std::string kind;
    std::string path;
    unsigned n = 0;
    bool operator==(const traced_call&) const = default;
};

// Every CALL of the rules, in the shim's order.
const std::vector<std::string>& fault_kinds();

// The rules that trace every kind of call on `pattern`.
std::string tracing(const std::string& pattern);

// The log's trace lines, in order.
std::vector<traced_call> traced(const under_faults& faults);
