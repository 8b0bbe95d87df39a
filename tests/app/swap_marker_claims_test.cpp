// Whose a swap folder is, told by its marker ("qzr_SwapPathID.txt"),
// through the real program, as two programs or two computations meet
// there.
//
// A folder that a program holds (configured in its Custom Compute screen,
// waiting to start) is refused to every other program, also to one that
// opened the folder's old marker just before the first program put its own
// in its place; the first program's computation then runs, is stopped and
// resumed to its digits.
//
// A marker file is written by the computation that made it alone: a run
// that takes over a dead run's marker, or adopts one over the saved numbers
// of a stopped run nothing can resume, puts a new file of its own in its
// place. So the proof of the old file that another run's record keeps
// never passes for the new computation's marker once that one's text is
// cut short (as an earlier version's stop left markers): no later run
// clears the new computation's files as the old run's, nor names them as
// files of the old run to delete, and the new computation's resume proves
// its cut marker its own and finishes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using swap_test::constant_case;

// Sqrt(2) by Newton's iterations alone: one commit, the cheapest swap-mode
// run.
const constant_case k_sqrt{"Sqrt2", 0, "2", 0, "Sqrt(2) - Dec - Newton.txt", "sqrt_2"};
constexpr const char* k_marker = swap_test::marker_name;
constexpr const char* k_checkpoint = swap_test::checkpoint_name;
constexpr char k_in_use[] = "Unable to create marker file. Are you already using this path?";
constexpr char k_waiting[] = "Press ENTER to continue";

// The answers of a run of Sqrt(2) on RAID 0 of the folders.
std::string on_raid0(const std::vector<std::string>& folders) {
    return swap_test::answers(k_sqrt, false, swap_test::raid_answers(false, folders));
}

// The same answers, stopped at the Custom Compute screen: the swap
// configuration is viewed, and the program waits for ENTER ("\n0\n" then
// starts the run).
std::string up_to_the_start(const std::string& answers) {
    return answers.substr(0, answers.size() - 2) + "9\n";
}

// The inode at the path (0: none).
ino_t inode_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A finished run of Sqrt(2) in dir: its digits the reference's as far as
// the reference goes, all 10^6 of them, and nothing of the run left.
void expect_finished(const process_result& r, const std::string& dir,
                     const std::vector<std::string>& swap_folders) {
    const std::string got = read_file(dir + "/" + k_sqrt.file);
    const std::string want = swap_test::reference_prefix(k_sqrt.reference);
    EXPECT_EQ(got.compare(0, want.size(), want), 0) << "digits differ\n" << r.output;
    EXPECT_EQ(got.size(), want.find('.') + 1 + swap_test::digits);
    swap_test::expect_finished(r, dir, k_sqrt, got, swap_folders);
}

// Program A waits at its Custom Compute screen with folder F configured
// (its marker made and held) while program B, in another working folder,
// configures F too: B is refused and computes nothing, and A's marker is
// the same file after B as before. Either F was empty, and B comes after A;
// or F held a dead run's marker, B opened it first and its lock was held
// back (a slow call) while A put a new marker of its own in that one's
// place: once B has the old file's lock, it must look again and find A's.
// A then starts, is killed after its commit, and its resume finishes: a B
// that had taken F would have removed A's marker at its end, and left A's
// saved numbers under no marker, another computation's to the resume.
TEST(SwapMarkerClaims, AFolderHeldInTheMenuIsRefusedToAnotherProgram) {
    const struct {
        const char* what;
        bool dead_marker; // F holds a dead run's marker, which B opens before A claims F
    } cases[] = {
        {"an empty folder, B after A", false},
        {"a dead run's marker, replaced by A while B waits for its lock", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder wa("claims_wa"), wb("claims_wb"), f("claims_f");
        const std::string marker = f.file(k_marker);
        process_result b;
        std::unique_ptr<under_faults> faults;
        std::thread slow_b;
        std::optional<scoped_env> a_unheld;
        if (c.dead_marker) {
            app_test::write_file(marker, "00\t0\t" + std::string(32, 'a'));
            // B's first lock of the marker waits until go().
            faults = std::make_unique<under_faults>(std::string("lock:") + k_marker + ":hold:1");
            slow_b = std::thread([&] { b = app_test::run_program(on_raid0({f.path}), wb.path); });
            const bool held = faults->held_soon();
            if (!held) {
                faults->go();
                slow_b.join();
            }
            ASSERT_TRUE(held) << "B never took the marker's lock\n" << b.output;
            EXPECT_EQ(faults->injected().at(0), "lock " + marker + " hold");
            // A's calls are not held.
            a_unheld.emplace("ARVONEL_FAULTS", "stat:no such file:trace:0");
        }
        ino_t a_marker = 0, after_b = 0;
        const process_result a = run_process_answer(
            build_path("tests/app/app_stop_probe"), {"1", "kill"},
            up_to_the_start(on_raid0({f.path})), wa.path, 300, k_waiting, [&](int) {
                a_marker = inode_of(marker);
                if (c.dead_marker) {
                    faults->go();
                    slow_b.join();
                } else {
                    b = app_test::run_program(on_raid0({f.path}), wb.path);
                }
                after_b = inode_of(marker);
                return std::string("\n0\n");
            });
        if (slow_b.joinable()) {
            // A never came to its menu.
            faults->go();
            slow_b.join();
        }
        a_unheld.reset();
        faults.reset();
        EXPECT_NE(b.output.find(k_in_use), std::string::npos) << b.output;
        EXPECT_EQ(b.output.find("Begin Computation"), std::string::npos) << b.output;
        EXPECT_NE(a_marker, 0u);
        EXPECT_EQ(after_b, a_marker) << "B put its marker in place of A's";
        ASSERT_EQ(a.exit_status, 137) << a.output;
        ASSERT_TRUE(file_exists(wa.file(k_checkpoint)));
        expect_finished(swap_test::resume(wa.path), wa.path, {f.path});
    }
}

// X is killed before its first saved number: its record (working folder
// WX) names X with folder F and the proof of X's marker there, which
// stays, over no saved number. P, in working folder WP, takes F over (the
// marker's holder is dead) and is killed after its commit; P's marker is
// then cut short. A run in WX, where X's record proves X's marker file and
// says nothing can resume X, clears what X left: not P's files, which
// stay as they were, and P's resume proves its cut marker its own and
// finishes.
TEST(SwapMarkerClaims, ADeadRunsMarkerTakenOverNeverPassesForThatRunsFile) {
    temp_folder wx("dead_wx"), wp("dead_wp"), f("dead_f"), g("dead_g");
    const std::string marker = f.file(k_marker);
    const process_result x = swap_test::run_stopped(on_raid0({f.path}), wx.path, 1, "boundary");
    ASSERT_EQ(x.exit_status, 137) << x.output;
    ASSERT_TRUE(file_exists(marker));
    ASSERT_FALSE(swap_test::holds_saved_numbers(f.path));
    ASSERT_TRUE(swap_test::record_names(wx.path, f.path));

    const process_result p = swap_test::run_stopped(on_raid0({f.path}), wp.path, 1, "kill");
    ASSERT_EQ(p.exit_status, 137) << p.output;
    ASSERT_TRUE(swap_test::holds_saved_numbers(f.path));
    ASSERT_EQ(::truncate(marker.c_str(), 0), 0);

    const file_tree before = snapshot({f.path});
    const process_result r = app_test::run_program(on_raid0({g.path}), wx.path, 300);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(first_difference(before, snapshot({f.path})), "") << r.output;

    expect_finished(swap_test::resume(wp.path), wp.path, {f.path});
}

// X runs on F from working folder W2 and is killed after its commit; its
// checkpoint is moved to W1, where X resumes and is killed in its end,
// once its checkpoint is gone: W1's record says X ended, W2's that X may
// still be resumed, both with the proof of X's marker in F. Y, in W1,
// adopts F (X's saved numbers, which W1's record proves beyond any resume),
// is killed after its commit, and its marker is cut short.
//   - A run in W2 finds in F no file of X's: it names no folder of X's to
//     resume or give up (which would have its user delete Y's files), and
//     leaves F as it is.
//   - Y's resume in W1 proves its cut marker its own, by the record Y
//     wrote once its marker was in place, and finishes.
TEST(SwapMarkerClaims, AnAdoptedMarkerIsTheAdoptersOwnFile) {
    temp_folder w1("adopted_w1"), w2("adopted_w2"), f("adopted_f"), g("adopted_g");
    const std::string marker = f.file(k_marker);
    const process_result x = swap_test::run_stopped(on_raid0({f.path}), w2.path, 1, "kill");
    ASSERT_EQ(x.exit_status, 137) << x.output;
    ASSERT_EQ(std::rename(w2.file(k_checkpoint).c_str(), w1.file(k_checkpoint).c_str()), 0);
    const process_result ended = swap_test::run_stopped("\n", w1.path, 1, "file_removed");
    ASSERT_EQ(ended.exit_status, 137) << ended.output;
    ASSERT_FALSE(file_exists(w1.file(k_checkpoint)));
    ASSERT_TRUE(swap_test::holds_saved_numbers(f.path));
    ASSERT_TRUE(swap_test::record_names(w2.path, f.path));

    const process_result y = swap_test::run_stopped(on_raid0({f.path}), w1.path, 1, "kill");
    ASSERT_EQ(y.exit_status, 137) << y.output;
    ASSERT_TRUE(swap_test::holds_saved_numbers(f.path));
    ASSERT_EQ(::truncate(marker.c_str(), 0), 0);

    const file_tree before = snapshot({f.path});
    const process_result r = app_test::run_program(on_raid0({g.path}), w2.path, 300);
    EXPECT_EQ(r.output.find("may still be resumed"), std::string::npos) << r.output;
    EXPECT_EQ(first_difference(before, snapshot({f.path})), "");
    expect_finished(r, w2.path, {g.path});

    expect_finished(swap_test::resume(w1.path), w1.path, {f.path});
}

} // namespace
