// A failing drive for the programs a test starts: the shim fault_shim
// (fault_shim.cpp) preloaded into them fails the calls its rules name, with
// the rules' errno, at the rules' count, and logs each failure it makes.
//
//     {
//         const under_faults faults("read:Pi - Dec - Chudnovsky - 1.qzd:5:2");
//         const process_result r = app_test::run_program(input, dir);
//         ASSERT_EQ(faults.injected().size(), 1u) << "the fault never fired";
//         ...
//     }
//
// Rules, separated by ';' (at most 8): CALL:PATTERN:ERRNO:WHEN
//   CALL     open    read-only opens (open, openat, fopen "r", opendir, ...)
//            create  opens with O_CREAT or for writing (fopen "w", "a", "+",
//                    creat, ...)
//            read    read, pread, fread on a descriptor or stream
//            list    getdents64 (the function or syscall()), readdir
//            stat    stat, lstat, fstatat, statx (not fstat)
//            rename  rename, renameat, renameat2, matched on the source
//            unlink  unlink, unlinkat (files and folders), rmdir, remove
//            lock    flock (the function or syscall()), every operation:
//                    LOCK_SH, LOCK_EX, LOCK_UN, with or without LOCK_NB
//            link    link, linkat, matched on the source
//   PATTERN  a glob of '*' and '?' against the last component of the path
//            (for read, list and lock, of the descriptor's path): "manifest",
//            "*.ready", "Pi - Dec - Chudnovsky" (a folder listed)
//   ERRNO    the error number: 5 EIO, 28 ENOSPC, 2 ENOENT, ...; or "hold":
//            the call waits (logged "CALL PATH hold" as it begins to) until
//            the file ARVONEL_FAULTS_GO names exists (go(): at most ten
//            minutes), then is made for real, as a slow drive would hold it;
//            or, for rename alone, "made" and a number ("made2"): the
//            rename is made for real and, where it succeeded, reported
//            failed with that errno, as a request resent over NFS reports
//            a rename that the first request made
//   WHEN     N: the N-th matching call only; N+: every one from the N-th on;
//            0: every one. Each rule counts the calls it matches, per process.
// A failed call (but a "made" one) does nothing and returns -1 (NULL, or 0 for fread) with the
// errno. A malformed rule makes the program exit with status 125 at once,
// the reason on its standard error. fault_shim.cpp lists every function
// caught.
//
// Each failure made is one line "CALL PATH ERRNO" of the log (injected()):
// PATH is the path argument as the program passed it (a rename's or a link's
// source), or for read, list and lock the descriptor's path. A test asserts
// that its fault fired: one that never did proves nothing.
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
    // The log's lines so far, in the order the failures were made.
    std::vector<std::string> injected() const;
    // Waits (a minute at most) until a call the rules hold is held: false
    // when none came.
    bool held_soon() const;
    // Lets every held call go on.
    void go() const;
};
