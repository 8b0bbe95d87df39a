// NFS's rules for the programs a test starts: the shim nfs_rules_shim
// (nfs_rules_shim.cpp) preloaded into them makes an exclusive flock on a
// descriptor not open for writing (a folder's, always) fail with EBADF, and
// renameat2 with any flag fail with EINVAL, through glibc's renameat2() and
// through syscall(SYS_renameat2, ...) alike. Every other call is the real one.
//
//     {
//         const under_nfs_rules nfs;
//         const process_result r = run_process(build_path("app/arvonel"), {}, answers);
//         ...
//     }
//
// The shim is built with arvonel_testing, so every test that links it finds
// the shim built.
#pragma once
#include <string>

#include "common/run_process.h"

// Path of the shim in this build tree (ARVONEL_BUILD_DIR overrides the tree,
// as for build_path).
std::string nfs_rules_shim();

// The value of LD_PRELOAD that puts the shim into a program: the shim, and
// whatever LD_PRELOAD this process had, the AddressSanitizer runtime first
// in a build with it (preload_list, preload.h).
std::string nfs_rules_preload();

// The environment entry "LD_PRELOAD=...", for a child started with an
// environment of its own (execve, or "env" before the program).
std::string nfs_rules_preload_entry();

// For its scope, every program this test starts (run_process and the rest)
// runs under NFS's rules; this process itself does not. A program the test
// starts in the scope for another purpose (a shell, mount) gets the shim
// too, which changes nothing for one that neither locks nor renames; in a
// build with AddressSanitizer it gets that runtime too, so start such tools
// outside the scope.
struct under_nfs_rules {
    scoped_env preload;
    under_nfs_rules() : preload("LD_PRELOAD", nfs_rules_preload().c_str()) {}
};
