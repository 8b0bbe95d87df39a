// Digit files where users keep them, through the real program:
// - an overlay (a container's root, a live system) whose lower layer holds
//   the earlier output: renaming its folders fails with EXDEV, which a set
//   never needs (its members are replaced inside the set's folder), and
//   the run ends with the new set in place and the user's entries where
//   they were;
// - NFS's rules (an exclusive lock needs a descriptor open for writing, so
//   a folder can never be locked; renameat2 refuses every flag), applied by
//   a preloaded shim: a killed run's temporaries still go with the next
//   run, and a live writer's stay;
// - a set's folder that is a mount of its own, unmounted while the run
//   writes into it: the run says so, and never that the set is in place.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/nfs_rules.h"
#include "common/volumes.h"
#include "digits/digit_reader.h"
#include "swap_run.h"

namespace {

using app_test::digit_temporaries;
using app_test::pi_in_memory;
using app_test::read_file;

constexpr char k_file[] = "Pi - Dec - Chudnovsky.txt";
constexpr char k_set[] = "Pi - Dec - Chudnovsky";
constexpr u64 k_set_digits = 1200000;

// The set in dir read back against the reference digits, `per_file` digits
// a file, and the user's entries beside its members.
void expect_set(const std::string& dir, u64 per_file, const file_tree& users) {
    const std::string set = dir + "/" + k_set;
    const std::string first = set + "/" + k_set + " - 0.qzd";
    NumeralKit::QZDReader reader(std::wstring(first.begin(), first.end()), false, 1 << 16);
    ASSERT_TRUE(reader.check_range(0, k_set_digits));
    std::string digits(1000000, '\0');
    reader.read(0, reinterpret_cast<u8*>(digits.data()), digits.size());
    EXPECT_TRUE("3." + digits == swap_test::reference_prefix("pi"));
    file_tree others;
    for (const auto& [name, bytes] : tree_below(set)) {
        if (name.rfind(std::string(k_set) + " - ", 0) != 0) {
            others[name] = bytes;
            continue;
        }
        EXPECT_NE(bytes.find("Blocksize:\t" + std::to_string(per_file) + "\r\n"), std::string::npos)
            << name;
    }
    EXPECT_TRUE(others == users) << first_difference(users, others);
}

// The earlier set and text file in the overlay's lower layer, with the
// user's file and link in the set's folder (nothing there that could not be
// linked or moved: the run takes the same way with or without such
// entries); the new run in the merged folder replaces both and leaves the
// entries.
TEST(DigitFileSystems, AnOverlaysLowerFolderIsReplacedInPlace) {
    overlay_folder o("digits_overlay");
    if (!o.why.empty()) GTEST_SKIP() << o.why;
    ASSERT_EQ(
        app_test::run_program(app_test::pi_set(k_set_digits, 1000000), o.lower, 300).exit_status,
        0);
    ASSERT_EQ(app_test::run_program(pi_in_memory(1000), o.lower, 300).exit_status, 0);
    const std::string lower_set = o.lower + "/" + k_set;
    app_test::write_file(lower_set + "/notes.txt", "the user's notes");
    ASSERT_EQ(::symlink("notes.txt", (lower_set + "/link").c_str()), 0);
    const file_tree users = {{"notes.txt", "the user's notes"}, {"link", "-> notes.txt"}};
    if (!o.mount()) GTEST_SKIP() << o.why;
    // The property the run meets: the set's folder cannot be renamed here.
    ASSERT_NE(::rename((o.merged + "/" + k_set).c_str(), (o.merged + "/moved").c_str()), 0);
    ASSERT_EQ(errno, EXDEV);

    const process_result set_run =
        app_test::run_program(app_test::pi_set(k_set_digits, 1100000), o.merged, 300);
    EXPECT_EQ(set_run.exit_status, 0) << set_run.output;
    expect_set(o.merged, 1100000, users);
    const process_result file_run = app_test::run_program(pi_in_memory(1000000), o.merged, 300);
    EXPECT_EQ(file_run.exit_status, 0) << file_run.output;
    EXPECT_TRUE(read_file(o.merged + "/" + k_file) == swap_test::reference_prefix("pi"));
    EXPECT_EQ(digit_temporaries(o.merged), std::vector<std::string>{});
}

// Under NFS's rules: a run killed as its digits are about to take their
// name (a text file; a set, whose folder cannot be locked, only its lock
// file) leaves its temporaries, and the next run removes them and ends with
// the whole result; a run held while another one writes the same set keeps
// its temporaries.
TEST(DigitFileSystems, UnderNfsRulesAKilledRunsTemporariesGoAndALiveOnesStay) {
    const under_nfs_rules nfs;
    const struct {
        const char* what;
        std::string input;
        bool set;
    } cases[] = {
        {"a text file", pi_in_memory(1000000), false},
        {"a set", app_test::pi_set(k_set_digits, 1000000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("nfs_w");
        const process_result killed =
            app_test::run_stop_probe(c.input, w.path, {"1", "digit_placing"});
        EXPECT_EQ(killed.exit_status, 128 + SIGKILL) << killed.output;
        // The file and its lock file; or, in the set's folder, the run's
        // folder with its members, its lock file and the set's lock.
        std::vector<std::string> left = c.set ? names_in(w.file(k_set)) : digit_temporaries(w.path);
        EXPECT_EQ(left.size(), c.set ? 3u : 2u);
        const process_result next = app_test::run_program(c.input, w.path, 300);
        EXPECT_EQ(next.exit_status, 0) << next.output;
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
        if (c.set)
            expect_set(w.path, 1000000, {});
        else
            EXPECT_TRUE(read_file(w.file(k_file)) == swap_test::reference_prefix("pi"));
    }
    temp_folder w("nfs_live"), control("nfs_control");
    std::vector<std::string> held, while_b;
    process_result b;
    const process_result a = run_process_answer(
        build_path("tests/app/app_stop_probe"), {"0", "kill", "hold", "opened", control.file("go")},
        app_test::pi_set(k_set_digits, 1100000), w.path, 300, "\nHolding ", [&](int) {
            held = digit_temporaries(w.path);
            b = app_test::run_program(app_test::pi_set(k_set_digits, 1000000), w.path, 300);
            while_b = digit_temporaries(w.path);
            app_test::write_file(control.file("go"), "");
            return std::string();
        });
    EXPECT_EQ(held.size(), 2u); // A's folder, nothing in it yet, and its lock file
    EXPECT_EQ(b.exit_status, 0) << b.output;
    EXPECT_EQ(while_b, held) << "B's sweep took A's temporaries";
    EXPECT_EQ(a.exit_status, 0) << a.output;
    expect_set(w.path, 1100000, {});
    EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
}

// The set's folder is a tmpfs of its own, unmounted (lazily, as a drive
// pulled out or a bind undone would leave it) while the run, held with its
// set's lock, is about to commit: the run ends with status 1 and says that
// the folder is gone; the empty folder beneath holds nothing of it.
TEST(DigitFileSystems, ASetWhoseMountGoesIsNeverCalledInPlace) {
    if (!mounts_unavailable().empty()) GTEST_SKIP() << mounts_unavailable();
    temp_folder w("mount_gone"), control("mount_gone_control");
    const std::string set = w.file(k_set);
    ASSERT_EQ(::mkdir(set.c_str(), 0755), 0);
    std::string why;
    if (!mount_tmpfs(set, u64(64) << 20, why)) GTEST_SKIP() << why;
    const process_result r = run_process_answer(
        build_path("tests/app/app_stop_probe"),
        {"0", "kill", "hold", "placing", control.file("go")},
        app_test::pi_set(k_set_digits, 1000000), w.path, 300, "\nHolding ", [&](int) {
            EXPECT_EQ(::umount2(set.c_str(), MNT_DETACH), 0) << std::strerror(errno);
            app_test::write_file(control.file("go"), "");
            return std::string();
        });
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("The folder of the digits was moved, removed or unmounted.\nerrno 2: "
                            "No such file or directory\n" +
                            std::string(k_set)),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Result File:"), std::string::npos) << r.output;
    EXPECT_EQ(names_in(set), std::vector<std::string>{});
}

} // namespace
