// Swap mode through the real program, at 10^6 digits with the least memory
// (the Euler-Mascheroni constant with a cap of 80 MB, which still puts its
// numbers on disk: with the least memory its many small transfers take a
// minute or more on a plain disk, so those runs are in the heavy set):
// constants computed on disk equal the reference and the RAM run; runs
// stopped by kill -9 at a commit (every commit of Sqrt and e, a spread of Pi
// and of the refined Euler-Mascheroni algorithm, one at its checkpoint 1)
// and started again finish with the same digit files; an exception mid-run,
// then a restart, resumes; Pi on RAID 0 of two folders and on RAID 3 of
// three, with one folder's files lost before the resume (its marker too: the
// group takes it back as its failed drive); losses beyond the parity stop
// the resume with the paths named. Every finished run leaves no checkpoint,
// saved number, scratch file or path marker.
#include <algorithm>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/volumes.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using swap_test::constant_case;

const constant_case k_sqrt{"Sqrt2", 0, "2", 0, "Sqrt(2) - Dec - Newton.txt", "sqrt_2"};
const constant_case k_e{"E1", 2, nullptr, 0, "e - Dec - exp(1).txt", "e"};
const constant_case k_pi{"Pi1", 3, nullptr, 0, "Pi - Dec - Chudnovsky.txt", "pi"};
const constant_case k_euler_refined{
    "EulerA",           9,     nullptr, 0, "Euler's Constant - Dec - Brent-McMillan (Refined).txt",
    "euler_mascheroni", "80MB"};

class SwapMode : public ::testing::TestWithParam<constant_case> {};

// Each constant of the CI set: the swap-mode digits equal the reference as
// far as it goes and the RAM run's digits to the last one.
TEST_P(SwapMode, EqualsReferenceAndRam) {
    const constant_case& c = GetParam();
    temp_folder swap("swap_run"), ram("ram_run");
    const process_result r = app_test::run_program(swap_test::answers(c), swap.path, 300);
    const std::string digits = read_file(swap.path + "/" + c.file);
    EXPECT_EQ(digits.substr(0, swap_test::reference_prefix(c.reference).size()),
              swap_test::reference_prefix(c.reference));
    const process_result m = app_test::run_program(swap_test::answers(c, true), ram.path, 300);
    ASSERT_EQ(m.exit_status, 0) << m.output;
    swap_test::expect_finished(r, swap.path, c, read_file(ram.path + "/" + c.file));
}

INSTANTIATE_TEST_SUITE_P(
    App, SwapMode,
    ::testing::Values(
        k_sqrt, k_e, constant_case{"E2", 2, nullptr, 1, "e - Dec - exp(-1).txt", "e"}, k_pi,
        constant_case{"Pi2", 3, nullptr, 1, "Pi - Dec - Ramanujan.txt", "pi"},
        constant_case{"ArcCoth7", 4, "7", 0, "ArcCoth(7) - Dec - Taylor.txt", "arccoth_7"},
        k_euler_refined,
        constant_case{"EulerB", 9, nullptr, 1, "Euler's Constant - Dec - Brent-McMillan.txt",
                      "euler_mascheroni", "80MB"}),
    [](const ::testing::TestParamInfo<constant_case>& info) { return info.param.label; });

// The first "Start Time: " of a run's output.
std::string start_time(const std::string& output) {
    const std::size_t at = output.find("Start Time: ");
    if (at == std::string::npos) return "(none)";
    return output.substr(at, output.find('\n', at) - at);
}

// A run stopped at commit k by kill -9 and started again: the same digit
// files as the whole run, and nothing left behind. `pick` chooses the
// commits from the whole run's list.
void stop_and_resume(const constant_case& c, const char* how,
                     std::vector<long> (*pick)(const std::vector<std::string>& commits)) {
    temp_folder whole("swap_whole");
    process_result r;
    const std::vector<std::string> commits =
        swap_test::list_commits(swap_test::answers(c), whole.path, &r);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    ASSERT_FALSE(commits.empty()) << r.output;
    const std::string digits = read_file(whole.path + "/" + c.file);
    ASSERT_EQ(digits.size(), swap_test::digits + 2);
    for (const long k : pick(commits)) {
        SCOPED_TRACE(std::string(c.label) + " " + how + " at commit " + std::to_string(k) + " of " +
                     std::to_string(commits.size()) + ": " + commits[k - 1]);
        temp_folder dir("swap_stop");
        const process_result s = swap_test::run_stopped(swap_test::answers(c), dir.path, k, how);
        ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
        ASSERT_TRUE(file_exists(dir.file("Arvonel Checkpoint File.txt")));
        const process_result t = swap_test::resume(dir.path);
        EXPECT_NE(t.output.find("An unfinished computation has been found."), std::string::npos);
        // A total time that only this process saw is not given.
        EXPECT_NE(t.output.find("Total Time (with output + verify):  N/A"), std::string::npos);
        swap_test::expect_finished(t, dir.path, c, digits);
    }
}

std::vector<long> every_commit(const std::vector<std::string>& commits) {
    std::vector<long> ks;
    for (long k = 1; k <= static_cast<long>(commits.size()); ++k)
        ks.push_back(k);
    return ks;
}

// The first, the middle and the last commit.
std::vector<long> spread(const std::vector<std::string>& commits) {
    const long n = static_cast<long>(commits.size());
    std::vector<long> ks{1};
    if (n > 2) ks.push_back((n + 1) / 2);
    if (n > 1) ks.push_back(n);
    return ks;
}

// The spread and the commit of the driver's checkpoint 1.
std::vector<long> spread_and_checkpoint_1(const std::vector<std::string>& commits) {
    std::vector<long> ks = spread(commits);
    for (long k = 1; k <= static_cast<long>(commits.size()); ++k)
        if (commits[k - 1] == "qzf_EulerGamma_BM_S() Step: 1") ks.push_back(k);
    return ks;
}

TEST(SwapResume, SqrtAtEveryCommit) {
    stop_and_resume(k_sqrt, "kill", every_commit);
}

TEST(SwapResume, EAtEveryCommit) {
    stop_and_resume(k_e, "kill", every_commit);
}

TEST(SwapResume, PiAtASpreadOfCommits) {
    stop_and_resume(k_pi, "kill", spread);
}

// The spread without the first commit, which has no commit before it.
std::vector<long> spread_after_first(const std::vector<std::string>& commits) {
    std::vector<long> ks;
    for (const long k : spread(commits))
        if (const long after = std::max(k, 2L);
            after <= static_cast<long>(commits.size()) && (ks.empty() || ks.back() != after))
            ks.push_back(after);
    return ks;
}

// Stopped between writing a commit's file and putting it in place: the run
// resumes from the commit before.
TEST(SwapResume, PiWithATornCommit) {
    stop_and_resume(k_pi, "torn", spread_after_first);
}

// Torn at the first commit there is nothing to resume: the next start shows
// the menu, and a run started again in the folder finishes and clears what
// the stopped one left.
TEST(SwapResume, PiTornAtItsFirstCommitStartsAfresh) {
    temp_folder dir("swap_stop");
    const process_result s = swap_test::run_stopped(swap_test::answers(k_pi), dir.path, 1, "torn");
    ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
    EXPECT_FALSE(file_exists(dir.file("Arvonel Checkpoint File.txt")));
    const process_result t = app_test::run_program(swap_test::answers(k_pi), dir.path, 300);
    EXPECT_EQ(t.output.find("An unfinished computation has been found."), std::string::npos);
    swap_test::expect_finished(t, dir.path, k_pi, swap_test::reference_prefix("pi"));
}

TEST(SwapResume, RefinedEulerAtASpreadAndItsCheckpoint1) {
    stop_and_resume(k_euler_refined, "kill", spread_and_checkpoint_1);
}

// Pi on RAID 0 of two folders, ended at a commit by an exception (reported
// by the top-level handler) or by a fatal stop: the checkpoint and the
// folders' markers stay, and the restart finishes the run with the stopped
// run's state.
TEST(SwapResume, ErrorThenRestartOnRaid0) {
    for (const char* how : {"throw", "fatal"}) {
        SCOPED_TRACE(how);
        temp_folder dir("swap_stop"), a("swap_a"), b("swap_b");
        const process_result s = swap_test::run_stopped(
            swap_test::answers(k_pi, false, swap_test::raid_answers(false, {a.path, b.path})),
            dir.path, 3, how);
        EXPECT_EQ(s.exit_status, 1) << s.output;
        EXPECT_NE(s.output.find("Stopped by the test at a commit."), std::string::npos) << s.output;
        ASSERT_TRUE(file_exists(dir.file("Arvonel Checkpoint File.txt")));
        EXPECT_TRUE(file_exists(a.file("qzr_SwapPathID.txt")));
        EXPECT_TRUE(file_exists(b.file("qzr_SwapPathID.txt")));
        // A second later, the resumed run still has the first run's start.
        sleep(1);
        const process_result t = swap_test::resume(dir.path);
        EXPECT_EQ(start_time(t.output), start_time(s.output));
        swap_test::expect_finished(t, dir.path, k_pi, swap_test::reference_prefix("pi"),
                                   {a.path, b.path});
    }
}

// Removes the files of a folder (all, or all but its marker); how many.
u64 empty_folder(const std::string& folder, bool keep_marker) {
    u64 removed = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == ".." || (keep_marker && n == "qzr_SwapPathID.txt")) continue;
            removed += unlink((folder + "/" + n).c_str()) == 0;
        }
        closedir(d);
    }
    return removed;
}

// Pi on RAID 3 of three folders, killed at a commit; then the files of one
// folder are lost: all but its marker (as a replaced drive would be set up),
// or all of them (a new or wiped drive). Either way the group takes it back
// as its failed drive and says so, before anything is written; the resume
// rebuilds its share from parity and finishes with the same digits.
TEST(SwapResume, Raid3WithAFolderLost) {
    process_result r;
    temp_folder whole("swap_whole"), wa("swap_wa"), wb("swap_wb"), wc("swap_wc");
    const std::vector<std::string> commits = swap_test::list_commits(
        swap_test::answers(k_pi, false, swap_test::raid_answers(true, {wa.path, wb.path, wc.path})),
        whole.path, &r);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    swap_test::expect_finished(r, whole.path, k_pi, swap_test::reference_prefix("pi"),
                               {wa.path, wb.path, wc.path});
    const long k = static_cast<long>(commits.size() + 1) / 2;
    for (const bool marker_too : {false, true}) {
        SCOPED_TRACE(marker_too ? "its marker lost too" : "its marker kept");
        temp_folder dir("swap_stop"), a("swap_a"), b("swap_b"), c("swap_c");
        const std::string in = swap_test::answers(
            k_pi, false, swap_test::raid_answers(true, {a.path, b.path, c.path}));
        const process_result s = swap_test::run_stopped(in, dir.path, k, "kill");
        ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
        EXPECT_GT(empty_folder(b.path, !marker_too), 1u);
        const process_result t = swap_test::resume(dir.path);
        const std::string notice = "The swap path \"" + b.path +
                                   "\" has lost its files. It is taken as the failed drive of its "
                                   "RAID 3 group, and its data comes from parity.";
        EXPECT_NE(t.output.find(notice), std::string::npos) << t.output;
        swap_test::expect_finished(t, dir.path, k_pi, swap_test::reference_prefix("pi"),
                                   {a.path, b.path, c.path});
    }
}

// Losses the configuration cannot survive: two folders of a RAID 3 group,
// or one of a RAID 0 group, emptied after a kill. The resume stops naming
// them (exit 1, the checkpoint kept) and never asks to re-attempt, however
// many answers it is given.
TEST(SwapResume, LostFoldersBeyondTheParityStop) {
    const struct {
        const char* what;
        bool raid3;
        int folders;
        std::vector<int> lost;
    } cases[] = {
        {"two of a RAID 3 group", true, 3, {0, 2}},
        {"one of a RAID 0 group", false, 2, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder dir("swap_stop");
        std::vector<std::unique_ptr<temp_folder>> folders;
        std::vector<std::string> paths;
        for (int i = 0; i < c.folders; ++i) {
            folders.push_back(std::make_unique<temp_folder>("swap_lost"));
            paths.push_back(folders.back()->path);
        }
        const process_result s = swap_test::run_stopped(
            swap_test::answers(k_pi, false, swap_test::raid_answers(c.raid3, paths)), dir.path, 2,
            "kill");
        ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
        std::string named;
        for (const int i : c.lost) {
            empty_folder(paths[i], false);
            named += "  " + paths[i] + "\n";
        }
        const process_result t = app_test::run_program(std::string(20, '\n'), dir.path, 300);
        EXPECT_EQ(t.exit_status, 1) << t.output;
        EXPECT_NE(t.output.find("Swap paths have lost their files:\n\n" + named +
                                "\nA RAID 0 group cannot lose a path, and a RAID 3 group at "
                                "most one.\n"),
                  std::string::npos)
            << t.output;
        EXPECT_EQ(t.output.find("Re-attempting"), std::string::npos) << t.output;
        EXPECT_TRUE(file_exists(dir.file("Arvonel Checkpoint File.txt")));
    }
}

// A swap folder that cannot hold the run's disk need is refused before the
// run starts, with the figures, and the screen comes back.
TEST(SwapSpace, FolderTooSmallIsRefusedBeforeTheRun) {
    const std::string& why = mounts_unavailable();
    if (!why.empty()) GTEST_SKIP() << "no tmpfs volume: " << why;
    temp_folder dir("swap_small"), small("swap_tmpfs");
    std::string failed;
    if (!mount_tmpfs(small.path, u64(8) << 20, failed)) GTEST_SKIP() << failed;
    const process_result r = app_test::run_program(
        swap_test::answers(k_pi, false, swap_test::raid_answers(false, {small.path})) + "\n",
        dir.path);
    EXPECT_NE(r.output.find("Not enough free space for the swap files in \"" + small.path + "\": "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(" needed, "), std::string::npos);
    EXPECT_EQ(r.output.find("Begin Computation"), std::string::npos);
    EXPECT_GE(app_test::count_of(r.output, "Custom Compute a Constant"), 2u);
    EXPECT_TRUE(swap_test::leftovers({dir.path, small.path}).empty());
}

} // namespace
