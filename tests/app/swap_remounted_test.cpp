// A swap-mode run on the default path in a working folder on a FUSE file
// system (bindfs) that is mounted again between runs: each mount has a
// device number of its own, so the run record's home no longer matches the
// folder it was written in, and the file system keeps no birth time, so no
// marker's proof holds either.
//
// A first commit torn by a kill leaves saved numbers that no resume can
// need: after the remount the next fresh run in that folder still clears
// them, finishes with the reference digits and leaves nothing. A marker cut
// short over a committed run's saved numbers is proven the run's own by
// nothing there, remounted or not, nor another's: the resume stops, changes
// nothing, says why it cannot tell and what text to put back (never that
// the folder is another computation's), and with the text put back as it
// says, it finishes.
#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/volumes.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using swap_test::constant_case;

const constant_case& k_pi = swap_test::pi;
const constant_case& k_e = swap_test::e;
constexpr const char* k_checkpoint = swap_test::checkpoint_name;
constexpr const char* k_new_checkpoint = swap_test::new_checkpoint_name;
constexpr const char* k_record = swap_test::record_name;
constexpr const char* k_marker = swap_test::marker_name;
constexpr char k_written_elsewhere[] =
    "was written in another folder (this one may be a copy of it), or before its file system was "
    "mounted again";

// The state the run record gives its one run ("new", "committing", ...).
std::string recorded_state(const std::string& dir) {
    const std::string text = read_file(dir + "/" + k_record);
    const std::size_t at = text.find("\nrun\t");
    if (at == std::string::npos) return {};
    const std::size_t state = text.find('\t', at + 5);
    return state == std::string::npos ? std::string()
                                      : text.substr(state + 1, text.find('\n', state) - state - 1);
}

// e on the default path is killed inside its first commit, the file system
// is mounted again, and Pi is started fresh in the same folder: nothing of
// e's can be resumed, so Pi clears it and finishes.
TEST(SwapRemounted, ATornFirstCommitIsClearedByTheNextRun) {
    const struct {
        const char* what;
        const char* how;
        const char* state; // what the record says of e
        bool new_file;     // the checkpoint's "(new)" file is left
    } cases[] = {
        {"killed before its checkpoint file is made", "new_file", "new", false},
        {"killed before its checkpoint file takes its name", "torn", "committing", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bindfs_folder b("remount_torn");
        if (!b.why.empty()) GTEST_SKIP() << b.why;
        SKIP_WITHOUT_DIRECT_IO(b.dir);
        const process_result x = swap_test::run_stopped(swap_test::answers(k_e), b.dir, 1, c.how);
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        ASSERT_FALSE(file_exists(b.file(k_checkpoint)));
        ASSERT_EQ(file_exists(b.file(k_new_checkpoint)), c.new_file);
        ASSERT_TRUE(swap_test::holds_saved_numbers(b.dir));
        ASSERT_EQ(recorded_state(b.dir), c.state);

        const dev_t before = b.device();
        ASSERT_TRUE(b.remount()) << b.why;
        ASSERT_NE(b.device(), before);

        const process_result r = app_test::run_program(swap_test::answers(k_pi), b.dir, 300);
        EXPECT_NE(r.output.find(k_written_elsewhere), std::string::npos) << r.output;
        // Neither "Resume it from its working folder" nor "delete its files
        // in this path": nothing there can be resumed.
        EXPECT_EQ(r.output.find("holds the saved numbers of a stopped computation"),
                  std::string::npos)
            << r.output;
        swap_test::expect_finished(r, b.dir, k_pi, swap_test::reference_prefix(k_pi.reference));
    }
}

// e on the default path is killed after its second commit; its marker is
// then cut short in place, as an earlier version's stop while it wrote the
// marker left it. Nothing proves the file e's own here, nor another's:
// bindfs keeps no birth time (the record holds no proof of the marker), and
// after a remount the record's home is not this folder either. The resume
// stops without changing a byte, names the marker, says that this file
// system keeps no birth time and gives the command that puts the text back,
// never that the folder is another computation's. Run as it is given, the
// command makes the marker name e again, and the resume finishes.
TEST(SwapRemounted, AMarkerCutShortIsProvenByNothing) {
    for (const bool remounted : {true, false}) {
        SCOPED_TRACE(remounted ? "after a remount" : "on the same mount");
        bindfs_folder b("remount_cut");
        if (!b.why.empty()) GTEST_SKIP() << b.why;
        SKIP_WITHOUT_DIRECT_IO(b.dir);
        const process_result x = swap_test::run_stopped(swap_test::answers(k_e), b.dir, 2, "kill");
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        ASSERT_TRUE(file_exists(b.file(k_checkpoint)));
        const std::string marker = b.file(k_marker);
        const std::string whole = read_file(marker);
        ASSERT_GT(whole.size(), 32u);

        if (remounted) ASSERT_TRUE(b.remount()) << b.why;
        ASSERT_EQ(::truncate(marker.c_str(), 0), 0);
        const file_tree before = snapshot({b.dir});
        const process_result refused = swap_test::resume(b.dir);
        swap_test::expect_unproven_stop(refused, {{marker, whole}},
                                        "this file system keeps no birth time of its files");
        EXPECT_EQ(first_difference(before, snapshot({b.dir})), "");

        EXPECT_EQ(swap_test::put_markers_back_as_told(refused.output), 1);
        EXPECT_EQ(read_file(marker), whole);
        const process_result resumed = swap_test::resume(b.dir);
        swap_test::expect_finished(resumed, b.dir, k_e, swap_test::reference_prefix(k_e.reference));
    }
}

} // namespace
