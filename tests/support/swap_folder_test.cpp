// Swap-folder writability test and the clean-up of leftover swap files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "common/run_process.h"
#include "common/volumes.h"
#include "support/swap_folder.h"

namespace {

std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") out.insert(n);
    }
    closedir(d);
    return out;
}

struct SwapFolderTest : ::testing::Test {
    std::string dir;
    void SetUp() override { dir = make_temp_dir("swap_folder"); }
    void TearDown() override { remove_tree(dir); }
    void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
};

TEST_F(SwapFolderTest, CleanUpNameRules) {
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"qzr_00007f3a1c2b4d5e.sf", true}, // a generated swap-file name
        {"qzr_benchtest.sf", true},
        {"qzr_checkpoint.sf", true}, // 17 characters: too short to be a checkpoint
        {"qzr_Ta.sf", true},
        {"qzr_.sf", true},       // the shortest name that matches
        {"qzf_Pstart.sf", true}, // the block sum's in-memory tail
        {"qzf_Tstart.sf", true},
        {"qzf_Xstart.sf", false},
        {"qzf_Pstart.sf.bak", false},
        {"qzr_checkpoint1.sf", false},
        {"qzr_checkpoint12_0_key.sf", false},
        {"qzr_checkpoint1_0_key.qsf", false},
        {"qzr_data.qsf", false},
        {"data.sf", false},
        {"QZR_temp.sf", false},
        {"Qzr_temp.sf", false},
        {"qzr_temp.SF", false},
        {"qzr_temp.sf.bak", false},
        {"xqzr_temp.sf", false},
        {"qzr_SwapPathID.txt", false},
        {"qzr_checkpointX.sfx", false},
    };
    for (const Case& c : cases)
        touch(c.name);
    // Only files go: a sub-folder that carries a scratch name stays.
    mkdir((dir + "/qzr_folder.sf").c_str(), 0775);
    const std::shared_ptr<support::held_folder> held = support::held_folder::open(wide(dir));
    ASSERT_TRUE(held);
    qm_R03_clear_scratch_path(*held);
    const std::set<std::string> left = listing(dir);
    for (const Case& c : cases)
        EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
    EXPECT_EQ(left.count("qzr_folder.sf"), 1u);
}

// The clean-up goes to the folder held at the claim, wherever it is by then;
// whatever its path leads to meanwhile keeps every file: another folder made
// at the path of one moved away, the folder a link was turned to, the new
// working directory of the default path.
TEST_F(SwapFolderTest, CleanUpGoesToTheHeldFolderNotToItsPath) {
    using held_ptr = std::shared_ptr<support::held_folder>;
    struct where {
        std::string held_now, path_now;
    };
    const struct {
        const char* what;
        // Holds folder a as a run's claim does.
        held_ptr (*hold)(const std::string& a);
        // Turns the path it was held by to another folder b; tells where
        // the held folder and the path are now.
        where (*turn)(const std::string& a, const std::string& b);
    } cases[] = {
        {"moved away, another folder made at its path",
         [](const std::string& a) { return support::held_folder::open(wide(a + "/")); },
         [](const std::string& a, const std::string& b) {
             EXPECT_EQ(rename(a.c_str(), b.c_str()), 0);
             EXPECT_EQ(mkdir(a.c_str(), 0775), 0);
             return where{b, a};
         }},
        {"held through a link, the link turned to another folder",
         [](const std::string& a) {
             EXPECT_EQ(symlink(a.c_str(), (a + ".link").c_str()), 0);
             return support::held_folder::open(wide(a + ".link"));
         },
         [](const std::string& a, const std::string& b) {
             EXPECT_EQ(mkdir(b.c_str(), 0775), 0);
             EXPECT_EQ(unlink((a + ".link").c_str()), 0);
             EXPECT_EQ(symlink(b.c_str(), (a + ".link").c_str()), 0);
             return where{a, b};
         }},
        {"the default path, the working directory changed",
         [](const std::string& a) {
             EXPECT_EQ(chdir(a.c_str()), 0);
             return support::held_folder::open(L"");
         },
         [](const std::string& a, const std::string& b) {
             EXPECT_EQ(mkdir(b.c_str(), 0775), 0);
             EXPECT_EQ(chdir(b.c_str()), 0);
             return where{a, b};
         }},
    };
    const std::vector<std::string> scratch = {"qzr_00007f3a1c2b4d5e.sf", "qzf_Qstart.sf"};
    const std::vector<std::string> kept = {"qzr_checkpoint1_0_key.qsf", "qzr_SwapPathID.txt"};
    const auto put = [](const std::string& folder, const std::vector<std::string>& names) {
        for (const std::string& n : names)
            std::ofstream(folder + "/" + n) << "x";
    };
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = dir + "/a" + std::to_string(i), b = dir + "/b" + std::to_string(i);
        ++i;
        ASSERT_EQ(mkdir(a.c_str(), 0775), 0);
        put(a, scratch);
        put(a, kept);
        const held_ptr held = c.hold(a);
        ASSERT_TRUE(held);
        const where now = c.turn(a, b);
        put(now.path_now, scratch);
        put(now.path_now, kept);
        EXPECT_FALSE(held->at_its_path());
        qm_R03_clear_scratch_path(*held);
        ASSERT_EQ(chdir(old), 0);
        const std::set<std::string> all(kept.begin(), kept.end());
        EXPECT_EQ(listing(now.held_now), all) << "the held folder loses its scratch files";
        std::set<std::string> untouched = all;
        untouched.insert(scratch.begin(), scratch.end());
        EXPECT_EQ(listing(now.path_now), untouched) << "what the path leads to now keeps them";
    }
    // A folder that is not there cannot be held: there is nothing to clean.
    errno = 0;
    EXPECT_EQ(support::held_folder::open(wide(dir + "/missing")), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SwapFolderTest, WritabilityTestLeavesNothingBehind) {
    qm_heap h;
    qm_heap_create(nullptr, &h, 1 << 12);
    for (qm_heap* heap : {&h, static_cast<qm_heap*>(nullptr)}) {
        EXPECT_EQ(qm_path_check_writable(heap, wide(dir).c_str()), 0);
        EXPECT_EQ(qm_path_check_writable(heap, wide(dir + "/").c_str()), 0);
        EXPECT_EQ(qm_path_check_writable(heap, wide(dir + "/missing").c_str()), 1);
        EXPECT_TRUE(listing(dir).empty());
    }
    EXPECT_EQ(h.live_count, 0u);
    qm_heap_destroy(&h);

    // The working directory for a null or empty folder.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(qm_path_check_writable(nullptr, nullptr), 0);
    EXPECT_EQ(qm_path_check_writable(nullptr, L""), 0);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_TRUE(listing(dir).empty());

    // A folder without write permission (root may write anyway).
    if (geteuid() != 0) {
        mkdir((dir + "/ro").c_str(), 0555);
        EXPECT_EQ(qm_path_check_writable(nullptr, wide(dir + "/ro").c_str()), 1);
        chmod((dir + "/ro").c_str(), 0755);
    }
}

// What a folder holds before a check, and what of it must stay.
struct probe_case {
    const char* what;
    std::vector<std::string> files = {}; // names holding "mine"
    const char* link = nullptr;          // a link of this name to target/file
    const char* folder = nullptr;        // a folder of this name
    std::vector<std::string> empty = {}; // empty files that are no probe
    std::vector<std::string> stale = {}; // empty probes stopped checks left: they go
    const char* empty_link = nullptr;    // a link of this name to the empty target/empty
};

std::string contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs each case in a folder of its own below `base` (targets of links in
// `target`): the check says the folder can be written, the stopped checks'
// probes are gone, and everything else is as it was.
void expect_probes_keep_what_is_there(const std::string& base, const std::string& target,
                                      const std::vector<probe_case>& cases, bool links) {
    std::ofstream(target + "/file") << "mine";
    std::ofstream(target + "/empty");
    int i = 0;
    for (const probe_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!links && (c.link || c.empty_link)) continue;
        const std::string dir = base + "/case" + std::to_string(i++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        for (const std::string& n : c.files)
            std::ofstream(dir + "/" + n) << "mine";
        for (const std::vector<std::string>* names : {&c.empty, &c.stale})
            for (const std::string& n : *names)
                std::ofstream(dir + "/" + n);
        if (c.link) {
            ASSERT_EQ(symlink((target + "/file").c_str(), (dir + "/" + c.link).c_str()), 0);
        }
        if (c.empty_link) {
            ASSERT_EQ(symlink((target + "/empty").c_str(), (dir + "/" + c.empty_link).c_str()), 0);
        }
        if (c.folder) {
            ASSERT_EQ(mkdir((dir + "/" + c.folder).c_str(), 0755), 0);
        }
        std::set<std::string> kept = listing(dir);
        ASSERT_EQ(kept.size(), c.files.size() + c.empty.size() + c.stale.size() + !!c.link +
                                   !!c.empty_link + !!c.folder)
            << "names that the file system takes for one";
        for (const std::string& n : c.stale)
            kept.erase(n);
        EXPECT_EQ(qm_path_check_writable(nullptr, wide(dir).c_str()), 0);
        EXPECT_EQ(listing(dir), kept);
        for (const std::string& n : c.files)
            EXPECT_EQ(contents(dir + "/" + n), "mine") << n;
        for (const std::string& n : c.empty)
            EXPECT_EQ(contents(dir + "/" + n), "") << n;
        struct stat st;
        for (const char* l : {c.link, c.empty_link})
            if (l) {
                EXPECT_TRUE(lstat((dir + "/" + l).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << l;
            }
        if (c.folder) {
            EXPECT_TRUE(lstat((dir + "/" + c.folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
        EXPECT_EQ(contents(target + "/file"), "mine");
        EXPECT_EQ(listing(target), (std::set<std::string>{"empty", "file"}));
    }
}

// The probe makes a file of its own: whatever already has its name (a
// user's file, a link, a folder, a probe of the same process id) stays as
// it was, and the answer is still that the folder can be written. A named
// probe that a stopped check left (killed between making and removing it,
// or its removal failed) goes at the next check: an empty regular file of
// exactly that shape, "pathcheck.", 1 to 10 decimal digits, "-", 16
// lower-case hexadecimal digits, ".qsf"; nothing of a near shape, nothing
// with content, no link and no folder.
std::vector<probe_case> probe_cases() {
    const std::string pid = std::to_string(getpid());
    const char* const shape = "pathcheck.123-0123456789abcdef.qsf";
    return {
        {"a user's file", {"pathcheck.qsf"}},
        {"a link", {}, "pathcheck.qsf"},
        {"a folder", {}, nullptr, "pathcheck.qsf"},
        {"a file and a probe of this process id", {"pathcheck.qsf", "pathcheck." + pid + ".qsf"}},
        {"the probe's shape with content", {shape}},
        {"a folder of the probe's shape", {}, nullptr, shape},
        {.what = "a link of the probe's shape to an empty file", .empty_link = shape},
        {.what = "empty files of near shapes",
         .empty = {"pathcheck.qsf", "pathcheck." + pid + ".qsf", "pathcheck." + pid + ".1.qsf",
                   "pathcheck.123-0123456789abcde.qsf",          // 15 hexadecimal digits
                   "pathcheck.124-0123456789abcdef0.qsf",        // 17
                   "pathcheck.125-0123456789ABCDEF.qsf",         // upper-case
                   "pathcheck.126-0123456789abcdeg.qsf",         // not hexadecimal
                   "pathcheck.-0123456789abcdef.qsf",            // no process id
                   "pathcheck.12345678901-0123456789abcdef.qsf", // 11 digits
                   "pathcheck.1a-0123456789abcdef.qsf", "pathcheck.127_0123456789abcdef.qsf",
                   "pathcheck.128-0123456789abcdef.qsf.bak", "pathcheck.129-0123456789abcdef.QSF",
                   "pathcheck.130-0123456789abcdef", "xpathcheck.131-0123456789abcdef.qsf",
                   "Pathcheck.132-0123456789abcdef.qsf", "pathcheck.133-0123456789abcdef.sf"}},
        {.what = "probes stopped checks left, beside a user's file",
         .files = {"pathcheck.qsf"},
         .stale = {"pathcheck.1-fedcba9876543210.qsf", "pathcheck.4294967295-ffffffffffffffff.qsf",
                   "pathcheck." + pid + "-00000000000000ff.qsf"}},
    };
}

TEST_F(SwapFolderTest, WritabilityTestKeepsWhatIsThere) {
    const std::string target = make_temp_dir("swap_folder_target");
    expect_probes_keep_what_is_there(dir, target, probe_cases(), true);
    remove_tree(target);
}

// exFAT (FUSE) has no unnamed files: the named probe tells there, and what a
// stopped one left goes at the next check. exFAT has no links either.
TEST_F(SwapFolderTest, WritabilityTestWithoutUnnamedFiles) {
    if (!mounts_unavailable().empty()) GTEST_SKIP() << mounts_unavailable();
    exfat_folder x("probe_exfat");
    if (!x.why.empty()) GTEST_SKIP() << x.why;
    const int fd = open(x.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        GTEST_SKIP() << "this exFAT volume takes unnamed files: the named probe is not reached";
    }
    ASSERT_EQ(mkdir((x.dir + "/cases").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((x.dir + "/target").c_str(), 0755), 0);
    expect_probes_keep_what_is_there(x.dir + "/cases", x.dir + "/target", probe_cases(), false);
}

// A tmpfs of `inodes` inodes (its root takes one) on a folder, for the scope.
struct small_tmpfs {
    std::string dir, why;
    bool mounted = false;
    small_tmpfs(const std::string& folder, int inodes) : dir(folder) {
        why = mounts_unavailable();
        if (!why.empty()) return;
        const std::string opts = "size=1m,nr_inodes=" + std::to_string(inodes);
        mounted = mount("arvonel-test", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
        if (!mounted) why = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
    }
    ~small_tmpfs() {
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
    }
};

// The answer is the error the probe met, the one a run's own files would
// meet: EROFS in a read-only folder (for root too), ENOSPC on a volume
// without a free inode, ENOENT in a held folder that was removed, also on
// tmpfs, which still makes unnamed files there. A stopped check's probe
// that takes a full volume's last inode goes first, and the folder can be
// written.
TEST_F(SwapFolderTest, WritabilityTestAnswersWithTheProbesError) {
    if (!mounts_unavailable().empty()) GTEST_SKIP() << mounts_unavailable();
    {
        SCOPED_TRACE("read-only");
        const std::string ro = dir + "/ro";
        ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
        read_only_folder bind(ro);
        ASSERT_TRUE(bind.why.empty()) << bind.why;
        EXPECT_EQ(support::folder_write_error(nullptr, wide(ro).c_str()), EROFS);
        EXPECT_EQ(qm_path_check_writable(nullptr, wide(ro).c_str()), 1);
    }
    const struct {
        const char* what;
        bool probe_last; // the last inode taken by a stopped check's probe
        int error;
    } full[] = {
        {"every inode taken by the user's files", false, ENOSPC},
        {"the last inode taken by a stopped check's probe", true, 0},
    };
    for (const auto& c : full) {
        SCOPED_TRACE(c.what);
        const std::string vol = dir + "/full";
        ASSERT_EQ(mkdir(vol.c_str(), 0755), 0);
        {
            const small_tmpfs t(vol, 6);
            ASSERT_TRUE(t.mounted) << t.why;
            std::set<std::string> mine;
            for (int i = 0;; ++i) {
                const std::string n = "user" + std::to_string(i);
                const int fd = open((vol + "/" + n).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd < 0) break;
                close(fd);
                mine.insert(n);
            }
            ASSERT_GE(mine.size(), 2u);
            const std::string probe = "pathcheck.77-0123456789abcdef.qsf";
            if (c.probe_last) {
                ASSERT_EQ(rename((vol + "/" + *mine.rbegin()).c_str(), (vol + "/" + probe).c_str()),
                          0);
                mine.erase(*mine.rbegin());
            }
            EXPECT_EQ(support::folder_write_error(nullptr, wide(vol).c_str()), c.error);
            EXPECT_EQ(listing(vol), mine);
        }
        ASSERT_EQ(rmdir(vol.c_str()), 0);
    }
    const struct {
        const char* what;
        bool tmpfs;
    } removed[] = {{"removed while held", false}, {"removed while held, on tmpfs", true}};
    for (const auto& c : removed) {
        SCOPED_TRACE(c.what);
        const std::string vol = dir + "/vol";
        ASSERT_EQ(mkdir(vol.c_str(), 0755), 0);
        {
            std::unique_ptr<small_tmpfs> t;
            if (c.tmpfs) {
                t = std::make_unique<small_tmpfs>(vol, 64);
                ASSERT_TRUE(t->mounted) << t->why;
            }
            const std::string gone = vol + "/gone";
            ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
            const auto held = support::held_folder::open(wide(gone));
            ASSERT_TRUE(held);
            ASSERT_EQ(support::held_folder_write_error(*held), 0);
            ASSERT_EQ(rmdir(gone.c_str()), 0);
            EXPECT_EQ(support::held_folder_write_error(*held), ENOENT);
        }
        ASSERT_EQ(rmdir(vol.c_str()), 0);
    }
}

} // namespace

namespace {

// A computation's identity is 128 random bits in 32 lowercase hexadecimal
// digits: two draws differ, and only such a text is one.
TEST(RunIdentity, DrawnAnewAndRecognised) {
    std::set<std::string> drawn;
    for (int i = 0; i < 64; ++i) {
        const std::string id = support::new_run_identity();
        EXPECT_TRUE(support::is_run_identity(id)) << id;
        drawn.insert(id);
    }
    EXPECT_EQ(drawn.size(), 64u);
    for (const char* text :
         {"", "0123456789abcdef0123456789abcde", "0123456789ABCDEF0123456789abcdef",
          "0123456789abcdef0123456789abcdef0", "0123456789abcdef 123456789abcdef"})
        EXPECT_FALSE(support::is_run_identity(text)) << text;
}

// What a folder holds of saved numbers is read through its descriptor by
// the program's one name rule, without allocating (the exit handlers judge
// markers by it): a saved number's name that is a sub-folder is no number.
TEST_F(SwapFolderTest, SavedNumbersAreFoundByTheirNames) {
    const struct {
        const char* name;
        bool number;
    } names[] = {
        {"qzr_checkpoint3_0_P.qsf", true},      {"qzr_checkpoint12_41_SeriesQ2.qsf", true},
        {"qzr_checkpoint3_0_.qsf", false},      {"qzr_checkpoint3__P.qsf", false},
        {"qzr_checkpointx_0_P.qsf", false},     {"qzr_checkpoint3_0_P-1.qsf", false},
        {"qzr_checkpoint3_0_P.qsf.bak", false}, {"qzr_checkpoint3_0_P.sf", false},
        {"Qzr_checkpoint3_0_P.qsf", false},     {"qzr_SwapPathID.txt", false},
    };
    const std::shared_ptr<support::held_folder> held = support::held_folder::open(wide(dir));
    ASSERT_TRUE(held);
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        const std::string name = n.name;
        EXPECT_EQ(support::is_saved_number_name(wide(name)), n.number);
        EXPECT_EQ(support::is_saved_number_name(name.c_str(), name.size()), n.number);
        touch(name);
        EXPECT_EQ(support::saved_numbers_in(*held),
                  n.number ? support::saved_numbers::some : support::saved_numbers::none);
        std::remove((dir + "/" + name).c_str());
    }
    ASSERT_EQ(mkdir((dir + "/qzr_checkpoint3_0_P.qsf").c_str(), 0755), 0);
    EXPECT_EQ(support::saved_numbers_in(*held), support::saved_numbers::none)
        << "a sub-folder is no saved number";
    // Many entries: the listing goes on past its first block.
    for (int i = 0; i < 300; ++i)
        touch("padding-entry-with-a-long-name-" + std::to_string(i));
    touch("qzr_checkpoint9_9_Z.qsf");
    EXPECT_EQ(support::saved_numbers_in(*held), support::saved_numbers::some);
}

} // namespace

// A held folder knows its mount: the same id by statx and by the fdinfo
// fallback, the same by its path; another mount (/proc) has another id.
// A path that leads nowhere has none.
TEST_F(SwapFolderTest, MountIdsTellMountsApart) {
    const auto held = support::held_folder::open(std::wstring(dir.begin(), dir.end()));
    ASSERT_TRUE(held);
    ASSERT_NE(held->mount(), support::no_mount_id);
    EXPECT_EQ(support::mount_id_of(held->fd()), held->mount());
    EXPECT_EQ(support::mount_id_in_fdinfo(held->fd()), held->mount());
    EXPECT_EQ(support::mount_id_at(dir.c_str()), held->mount());
    EXPECT_NE(support::mount_id_at("/proc"), support::no_mount_id);
    EXPECT_NE(support::mount_id_at("/proc"), held->mount());
    EXPECT_EQ(support::mount_id_at((dir + "/missing").c_str()), support::no_mount_id);
    EXPECT_EQ(errno, ENOENT);
}
