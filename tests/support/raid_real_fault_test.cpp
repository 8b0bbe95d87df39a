// Swap storage under real faults, end to end: the probe configures a RAID-file
// device through its menu (answers piped to its standard input), writes a
// known pattern, meets a fault made on disk (a member cut short or
// overwritten, a folder removed or made read-only, a full volume, a volume
// without fallocate, a planted link, a name taken by a folder), and reads
// every byte back. Each case checks the exit status and what was said: the
// data comes back whole, or the program says what failed; never wrong bytes
// without a word.
//
// Volumes are made in a private mount namespace of this test process (the
// probe inherits it, and every mount vanishes with the process): tmpfs with
// size= for a full disk, an ext2 loop image for a volume without fallocate, a
// read-only bind mount for a folder that refuses changes even to root. Where
// mounts cannot be made (no CAP_SYS_ADMIN, no loop device, no mkfs.ext2) those
// cases skip with the reason; the fault-hook twin of the fallocate case runs
// everywhere.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_process.h"
#include "raid_test_util.h"

namespace {

// What a case needs made before the probe runs.
enum class volume {
    plain,         // folders d0, d1, d2 on the temporary disk
    nofalloc_hook, // nf: a plain folder whose member files are told EOPNOTSUPP
    nofalloc_ext2, // nf: an ext2 loop image (no fallocate)
    full_tmpfs,    // vol: a tmpfs of 512 KiB (the probe fills it)
    small_tmpfs,   // vol: an empty tmpfs of 1 MiB
    ext2,          // vol: an ext2 image of 8 MiB
    planted_links, // d0/pathcheck.qsf and d1/qzr_SwapPathID.txt link to victims
    taken_name,    // d1/qzr_checkpoint_7.qsf is a folder
    long_answer,   // long: 1,100 characters whose first 1,024 name the folder keep
};

struct real_fault_case {
    const char* what;
    volume vol;
    const char* steps; // probe steps; {d0} {d1} {d2} {nf} {vol} {long} are filled in
    const char* input; // menu answers, filled in the same way
    int exit_status;
    std::vector<const char*> shown;
    std::vector<const char*> absent;
};

void PrintTo(const real_fault_case& c, std::ostream* os) {
    *os << c.what;
}

// Menu answers: quick RAID 0 / RAID 3 over the listed paths.
#define RAID0_2 "2\n2\n{d0}\n{d1}\n"
#define RAID3_3 "3\n3\n{d0}\n{d1}\n{d2}\n"

const real_fault_case cases[] = {
    // A volume without fallocate used to make every member accept short
    // reads: a cut member elsewhere read back as zeros.
    {"cut member beside a volume without fallocate (RAID 0, hook)",
     volume::nofalloc_hook,
     "no_fallocate {nf} config create qzr_a.sf 10 write 0 all truncate {d0}/qzr_a.sf 300000 read",
     "2\n2\n{nf}\n{d0}\n3\n\n",
     1,
     {"fallocate() is not supported on this volume.", "Read Fault",
      "A Raid-File operation has failed.", "Path: {d0}/qzr_a.sf"},
     {"bytes match"}},
    {"cut member beside a volume without fallocate (RAID 0, ext2)",
     volume::nofalloc_ext2,
     "config create qzr_a.sf 10 write 0 all truncate {d0}/qzr_a.sf 300000 read",
     "2\n2\n{nf}\n{d0}\n3\n\n",
     1,
     {"fallocate() is not supported on this volume.", "Read Fault",
      "A Raid-File operation has failed.", "Path: {d0}/qzr_a.sf"},
     {"bytes match"}},
    {"cut member beside a volume without fallocate (RAID 3, hook)",
     volume::nofalloc_hook,
     "no_fallocate {nf} config create qzr_a.sf 10 write 0 all truncate {d0}/qzr_a.sf 0 read",
     "3\n3\n{nf}\n{d0}\n{d1}\n1\n\n",
     0,
     {"An I/O Read Fault has been detected. Recovering from parity.", "File: {d0}/qzr_a.sf",
      "bytes match"},
     {"parity mismatch"}},
    {"cut member beside a volume without fallocate (RAID 3, ext2)",
     volume::nofalloc_ext2,
     "config create qzr_a.sf 10 write 0 all truncate {d0}/qzr_a.sf 0 read",
     "3\n3\n{nf}\n{d0}\n{d1}\n1\n\n",
     0,
     {"An I/O Read Fault has been detected. Recovering from parity.", "bytes match"},
     {"parity mismatch"}},
    // A write of a few bytes reads its row first; a damaged byte there used
    // to be blessed by the new parity.
    {"partial-row write over a damaged byte (RAID 3)",
     volume::plain,
     "config create qzr_a.sf 3 write 0 all flip {d0}/qzr_a.sf 1000 write 5000 300 read",
     RAID3_3 "1\n\n",
     1,
     {"A parity mismatch has been detected.", "{d0}/qzr_a.sf\n{d1}/qzr_a.sf\n{d2}/qzr_a.sf\n"},
     {"bytes match"}},
    {"rows never written (RAID 3)",
     volume::plain,
     "config create qzr_a.sf 6 write 0 1000 read",
     RAID3_3 "1\n\n",
     0,
     {"bytes match"},
     {"parity mismatch"}},
    // A failed rename used to leave a member closed, and reads of it
    // returned stale buffer bytes.
    {"rename onto a name a folder holds (RAID 0)",
     volume::taken_name,
     "config create qzr_a.sf 10 write 0 all rename qzr_checkpoint_7.qsf 1 read",
     RAID0_2,
     0,
     {"Uncaught std exception: File renaming exceptions are unrecoverable because the swap "
      "file\ncannot be reliably returned to a consistent state.\nUnable to rename file. (errno "
      "21: Is a directory)\n{d1}/qzr_a.sf\n",
      "bytes match"},
     {"std::exception"}},
    // The member whose rename is refused stays readable under its old name.
    {"rename refused as in a read-only folder (RAID 0)",
     volume::plain,
     "config create qzr_a.sf 10 write 0 all refuse_rename {d1} rename qzr_b.sf 0 read",
     RAID0_2 "3\n\n",
     0,
     {"Unable to rename file. (errno 30: Read-only file system)", "{d1}/qzr_a.sf", "bytes match"},
     {"Read Fault"}},
    // RAID 3 keeps going on one missing drive.
    {"create with one RAID 3 member folder removed",
     volume::plain,
     "config rmtree {d1} create qzr_a.sf 10 write 0 all read",
     RAID3_3,
     0,
     {"Unable to create file.", "This drive has been flagged as failed. Continuing from parity.",
      "File: {d1}/qzr_a.sf", "bytes match"},
     {}},
    {"checkpoint reopened with one RAID 3 member removed",
     volume::plain,
     "config create qzr_a.sf 10 write 0 all rename qzr_checkpoint_7.qsf 1 close "
     "unlink {d0}/qzr_checkpoint_7.qsf open qzr_checkpoint_7.qsf 10 read",
     RAID3_3,
     0,
     {"Unable to open file.", "This drive has been flagged as failed. Continuing from parity.",
      "bytes match"},
     {}},
    {"create with two RAID 3 member folders removed stops",
     volume::plain,
     "config rmtree {d0} rmtree {d2} create qzr_a.sf 10",
     RAID3_3,
     2,
     {"File Does Not Exist", "file not made"},
     {}},
    // Reset with a live file: the file is cut loose from the dropped groups.
    {"reset with a live file, then a new configuration",
     volume::plain,
     "config create qzr_a.sf 4 write 0 all reset config create qzr_b.sf 4 write 0 all read "
     "drop 0",
     "2\n1\n{d0}\n2\n1\n{d1}\n",
     0,
     {"bytes match", "scenario done"},
     {"configuration refused"}},
    {"reset with a live file, then a read of it",
     volume::plain,
     "config create qzr_a.sf 4 write 0 all reset read",
     "2\n1\n{d0}\n\n",
     1,
     {"This raid file descriptor is not ready to use."},
     {"bytes match"}},
    // Swap-folder files are never made through a link.
    {"links planted at the probe and the marker",
     volume::planted_links,
     "config create qzr_a.sf 2 write 0 all read",
     "2\n2\n{d0}\n{d1}\n{d2}\n",
     0,
     {"Not a regular file.\n\n  {d1}/qzr_SwapPathID.txt\n", "path 0 0: {d0}\n", "path 1 0: {d2}\n",
      "bytes match"},
     {"Unable to create marker file"}},
    // Full volumes.
    {"marker on a full volume",
     volume::full_tmpfs,
     "fill {vol}/ballast config create qzr_a.sf 2 write 0 all read",
     "2\n1\n{vol}\n{d0}\n",
     0,
     {"Unable to write marker file: No space left on device.", "path 0 0: {d0}\n", "bytes match"},
     {"path 0 0: {vol}"}},
    {"swap file larger than its volume",
     volume::small_tmpfs,
     "config create qzr_a.sf 8",
     "2\n1\n{vol}\n",
     2,
     {"\n\nfallocate() has failed.\n",
      "Disk is Full\nerrno 28: No space left on device\n{vol}/qzr_a.sf", "file not made"},
     {"Expect performance degradation"}},
    {"full disk mid-write, retried after space is freed",
     volume::ext2,
     "config create qzr_a.sf 6 fill {vol}/ballast free_on_menu {vol}/ballast write 0 all read",
     "2\n1\n{vol}\n0\n",
     0,
     {"Write Fault", "A Raid-File operation has failed.", "(freed {vol}/ballast)", "bytes match"},
     {}},
    // Console answers.
    {"over-long path answer",
     volume::long_answer,
     "config create qzr_a.sf 2 write 0 all read",
     "2\n1\n{long}\n{d0}\n",
     0,
     {"This path is too long. A path can have at most 1024 characters.", "path 0 0: {d0}\n",
      "bytes match"},
     {}},
    {"answers ending in CR LF",
     volume::plain,
     "config create qzr_a.sf 2 write 0 all read",
     "4\r\n0\r\n5\r\n0\r\n{d0}\r\n5\r\n0\r\n{d1}\r\n0\r\n",
     0,
     {"path 0 0: {d0}\n", "path 0 1: {d1}\n", "bytes match"},
     {}},
};

// ---------------------------------------------------------------------------
// Volumes.

bool mount_ext2(const std::string& dir, const std::string& image, u64 bytes, std::string& why) {
    std::ofstream{image};
    if (::truncate(image.c_str(), static_cast<off_t>(bytes)) != 0) {
        why = "no image file";
        return false;
    }
    if (std::system(("mkfs.ext2 -q -F " + image + " >/dev/null 2>&1").c_str()) != 0) {
        why = "mkfs.ext2 is not available";
        return false;
    }
    // The loop device is released when the mount goes (autoclear).
    if (std::system(("mount -o loop " + image + " " + dir + " >/dev/null 2>&1").c_str()) != 0) {
        why = "no loop device for an ext2 image";
        return false;
    }
    return true;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The folders of one case under a fresh temporary root; mounts are undone
// and everything removed at the end.
class RaidRealFault : public ::testing::TestWithParam<real_fault_case> {
  protected:
    void SetUp() override {
        root = make_temp_dir("raid-real");
        for (const char* d : {"d0", "d1", "d2"}) {
            vars[std::string("{") + d + "}"] = root + "/" + d;
            ::mkdir((root + "/" + d).c_str(), 0777);
        }
        SKIP_WITHOUT_DIRECT_IO(vars["{d0}"]);
    }
    void TearDown() override {
        // Every mount under the root, the probe's own included, undone in the
        // reverse order of their making.
        std::vector<std::string> points;
        std::ifstream mounts("/proc/self/mounts");
        for (std::string dev, point, rest; mounts >> dev >> point && std::getline(mounts, rest);)
            if (point.rfind(root + "/", 0) == 0) points.push_back(point);
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        remove_tree(root);
    }

    // A folder named `name` under the root, with a volume mounted on it.
    // Returns false (and the reason) when the volume cannot be made.
    bool make_volume(const std::string& key, const std::string& name, volume v, std::string& why) {
        const std::string dir = root + "/" + name;
        ::mkdir(dir.c_str(), 0777);
        vars[key] = dir;
        if (v == volume::nofalloc_hook) return true;
        why = mounts_unavailable();
        if (!why.empty()) return false;
        bool ok = false;
        switch (v) {
        case volume::nofalloc_ext2:
            ok = mount_ext2(dir, root + "/nf.img", 16 << 20, why);
            break;
        case volume::ext2:
            ok = mount_ext2(dir, root + "/vol.img", 8 << 20, why);
            break;
        case volume::full_tmpfs:
            ok = mount_tmpfs(dir, 512 << 10, why);
            break;
        case volume::small_tmpfs:
            ok = mount_tmpfs(dir, 1 << 20, why);
            break;
        default:
            break;
        }
        if (ok && !direct_io_works(dir)) {
            why = "the volume refuses O_DIRECT";
            return false;
        }
        return ok;
    }

    std::string fill_in(std::string s) const {
        for (const auto& [key, value] : vars)
            for (size_t p; (p = s.find(key)) != std::string::npos;)
                s.replace(p, key.size(), value);
        return s;
    }

    std::string root;
    std::map<std::string, std::string> vars;
};

TEST_P(RaidRealFault, BytesComeBackWholeOrTheFaultIsReported) {
    const real_fault_case& c = GetParam();
    std::string why;
    switch (c.vol) {
    case volume::nofalloc_hook:
    case volume::nofalloc_ext2:
        if (!make_volume("{nf}", "nf", c.vol, why)) GTEST_SKIP() << why;
        break;
    case volume::full_tmpfs:
    case volume::small_tmpfs:
    case volume::ext2:
        if (!make_volume("{vol}", "vol", c.vol, why)) GTEST_SKIP() << why;
        break;
    case volume::planted_links:
        std::ofstream(root + "/victim0") << "precious 0";
        std::ofstream(root + "/victim1") << "precious 1";
        ASSERT_EQ(::symlink((root + "/victim0").c_str(), (vars["{d0}"] + "/pathcheck.qsf").c_str()),
                  0);
        ASSERT_EQ(
            ::symlink((root + "/victim1").c_str(), (vars["{d1}"] + "/qzr_SwapPathID.txt").c_str()),
            0);
        break;
    case volume::taken_name:
        ASSERT_EQ(::mkdir((vars["{d1}"] + "/qzr_checkpoint_7.qsf").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((vars["{d1}"] + "/qzr_checkpoint_7.qsf/inside").c_str(), 0777), 0);
        break;
    case volume::long_answer: {
        // The first 1,024 characters name an existing folder ("keep" and a
        // run of slashes); the whole answer names one that does not exist.
        ::mkdir((root + "/keep").c_str(), 0777);
        std::string s = root + "/keep";
        s.append(1024 - s.size(), '/');
        vars["{long}"] = s + "missing/and/more/" + std::string(60, 'x');
        break;
    }
    case volume::plain:
        break;
    }

    std::vector<std::string> args{"raid"};
    std::istringstream words(fill_in(c.steps));
    for (std::string w; words >> w;)
        args.push_back(w);
    const process_result r =
        run_process(build_path("tests/support/support_probe"), args, fill_in(c.input), root, 120);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.output;
    EXPECT_EQ(r.output.find("bytes differ"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("step failed"), std::string::npos) << r.output;
    for (const char* t : c.shown)
        EXPECT_NE(r.output.find(fill_in(t)), std::string::npos) << "missing: " << t << "\n"
                                                                << r.output;
    for (const char* t : c.absent)
        EXPECT_EQ(r.output.find(fill_in(t)), std::string::npos) << "present: " << t << "\n"
                                                                << r.output;
    if (c.vol == volume::planted_links) {
        EXPECT_EQ(slurp(root + "/victim0"), "precious 0") << "written through the probe link";
        EXPECT_EQ(slurp(root + "/victim1"), "precious 1") << "written through the marker link";
    }
}

std::string case_name(const ::testing::TestParamInfo<real_fault_case>& info) {
    std::string n;
    for (const char* p = info.param.what; *p; p++)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Faults, RaidRealFault, ::testing::ValuesIn(cases), case_name);

} // namespace
