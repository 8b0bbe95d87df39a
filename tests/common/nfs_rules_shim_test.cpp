// The shim of NFS's rules, through a probe that makes one call per run: each
// case runs without the shim (the local disk's answer, which shows the case
// is sound) and under it. The rules refuse an exclusive lock on a descriptor
// not open for writing and a rename with flags; everything else must reach
// the real call unchanged: a lock held elsewhere still refuses, a plain
// rename moves the file, and syscall() forwards all six arguments (a read
// into a guarded buffer, a mapping whose offset is the argument passed on
// the stack).
#include <gtest/gtest.h>

#include <string>

#include "common/nfs_rules.h"
#include "common/run_process.h"

namespace {

struct shim_case {
    const char* call; // the probe's case
    const char* local;
    const char* nfs;
};

const shim_case cases[] = {
    {"flock_ex_read", "0", "EBADF"},
    {"flock_ex_nb_read", "0", "EBADF"},
    {"flock_ex_folder", "0", "EBADF"},
    {"flock_ex_nb_folder", "0", "EBADF"},
    {"flock_ex_write", "0", "0"},
    {"flock_ex_read_write", "0", "0"},
    {"flock_sh_read", "0", "0"},
    {"flock_sh_folder", "0", "0"},
    {"flock_un_read", "0", "0"},
    {"flock_ex_held", "EAGAIN", "EAGAIN"},
    {"flock_sh_held", "EAGAIN", "EAGAIN"},
    // A refused rename leaves both names as they were.
    {"renameat2_noreplace", "0 a=- b=A", "EINVAL a=A b=-"},
    {"renameat2_exchange", "0 a=B b=A", "EINVAL a=A b=B"},
    {"renameat2_no_flag", "0 a=- b=A", "0 a=- b=A"},
    {"syscall_renameat2_noreplace", "0 a=- b=A", "EINVAL a=A b=-"},
    {"syscall_renameat2_exchange", "0 a=B b=A", "EINVAL a=A b=B"},
    {"syscall_renameat2_no_flag", "0 a=- b=A", "0 a=- b=A"},
    // The kernel reads only the low 32 bits of the flags.
    {"syscall_renameat2_high_bits", "0 a=- b=A", "0 a=- b=A"},
    {"syscall_renameat", "0 a=- b=A", "0 a=- b=A"},
    {"syscall_getpid", "own pid", "own pid"},
    {"syscall_error", "EBADF", "EBADF"},
    {"syscall_pread", "100 bytes match", "100 bytes match"},
    {"syscall_mmap", "bytes match", "bytes match"},
};

// The probe's one line for the call, made in a fresh folder.
std::string probe(const char* call) {
    const temp_folder dir("nfs-rules");
    const process_result r =
        run_process(build_path("tests/common/nfs_rules_probe"), {call, dir.path}, "");
    EXPECT_EQ(r.exit_status, 0) << call << "\n" << r.output;
    std::string line = r.output;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

TEST(NfsRulesShim, RefusesWhatNfsRefusesAndPassesTheRest) {
    for (const shim_case& c : cases)
        EXPECT_EQ(probe(c.call), c.local) << c.call << " without the shim";
    const under_nfs_rules nfs;
    for (const shim_case& c : cases)
        EXPECT_EQ(probe(c.call), c.nfs) << c.call << " under the shim";
}

} // namespace
