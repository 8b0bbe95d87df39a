// The end of a finished swap-mode run whose removals fail (EIO, as a failing
// drive gives), through the real program: each failure is said with the
// file's full path and the system's reason, a finished computation is never
// resumed nor called damaged afterwards, and the next start or the next
// swap-mode run in the folder clears what was left, or says truthfully what
// is left and what to do; a stopped computation's checkpoint, which its
// record does not call ending, is resumed as ever. (Saved numbers that
// would not go: SwapLaterRuns.NumbersThatWouldNotGoKeepTheirMarker.)
#include <stdlib.h>

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "support/exception.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::count_of;
using app_test::file_exists;
using app_test::read_file;

const swap_test::constant_case& k_pi = swap_test::pi;
const swap_test::constant_case& k_e = swap_test::e;
constexpr const char* k_checkpoint = swap_test::checkpoint_name;
constexpr const char* k_record = swap_test::record_name;
constexpr const char* k_marker = swap_test::marker_name;

std::string real_path(const std::string& path) {
    char b[PATH_MAX];
    return realpath(path.c_str(), b) ? std::string(b) : path;
}

// The answers of a run of c on the working folder (no folders) or on RAID 0
// of the folders.
std::string on(const swap_test::constant_case& c, const std::vector<std::string>& folders) {
    return swap_test::answers(
        c, false, folders.empty() ? std::string() : swap_test::raid_answers(false, folders));
}

// The run, every removal of `path` failing with EIO.
process_result run_denied(const std::string& input, const std::string& dir,
                          const std::string& path) {
    return swap_test::run_stopped(input, dir, 0, "kill", {"deny_remove", path, "5"});
}

// What a run says of a removal that failed: the head line, the file's full
// path and the reason.
std::string said(const char* head, const std::string& path) {
    return std::string(head) + "\n\n  " + path + "\n  " + support::errno_reason(5);
}

// The output never takes a finished computation for one to resume.
void expect_never_resumed(const process_result& r) {
    for (const char* never : {"cannot be resumed", "Resuming", "put back undamaged copies"})
        EXPECT_EQ(r.output.find(never), std::string::npos) << never << " in\n" << r.output;
}

// X (e, on the working folder or on RAID 0 of one folder G) finishes, but
// the removal of one of its own files fails at its end: its checkpoint,
// its run record or a swap folder's marker. X ends with status 0 and the
// reference digits, and says the failure with the file's full path and
// the reason; the file stays. A checkpoint that stays keeps the record,
// which names X as ending, and the marker; X's saved numbers are gone
// all the same. Then Pi on the same layout: the checkpoint, if it stayed,
// is removed at the start (never resumed), and the run finishes and
// leaves nothing of either run.
TEST(SwapEndRemovals, AFailedRemovalIsSaidAndTheNextRunClearsIt) {
    enum class file { checkpoint, record, marker };
    const struct {
        const char* what;
        bool raid;
        file fails;
        const char* head;
    } cases[] = {
        {"the checkpoint, RAID 0", true, file::checkpoint, "Unable to remove the checkpoint file."},
        {"the run record, the working folder", false, file::record,
         "Unable to remove the run record."},
        {"a marker, RAID 0", true, file::marker, "Unable to remove the marker of a swap path."},
        {"the working folder's marker", false, file::marker,
         "Unable to remove the marker of a swap path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("end_w"), g("end_g");
        const std::string W = real_path(w.path), G = real_path(g.path);
        const std::vector<std::string> folders =
            c.raid ? std::vector<std::string>{G} : std::vector<std::string>{};
        const std::string holder = c.raid ? G : W;
        const std::string path = c.fails == file::checkpoint ? W + "/" + k_checkpoint
                                 : c.fails == file::record   ? W + "/" + k_record
                                                             : holder + "/" + k_marker;
        const process_result x = run_denied(on(k_e, folders), w.path, path);
        EXPECT_EQ(x.exit_status, 0) << x.output;
        EXPECT_TRUE(read_file(w.file(k_e.file)) == swap_test::reference_prefix("e"));
        EXPECT_NE(x.output.find(said(c.head, path)), std::string::npos) << x.output;
        EXPECT_TRUE(file_exists(path));
        EXPECT_FALSE(swap_test::holds_saved_numbers(holder));
        if (c.fails == file::checkpoint) {
            const std::string record = read_file(w.file(k_record));
            EXPECT_NE(record.find("\tending\n"), std::string::npos) << record;
            EXPECT_TRUE(swap_test::record_names(w.path, G)) << record;
            EXPECT_TRUE(file_exists(holder + "/" + k_marker));
        }

        const process_result next = app_test::run_program(on(k_pi, folders), w.path, 300);
        expect_never_resumed(next);
        EXPECT_EQ(next.output.find("It has been removed now") != std::string::npos,
                  c.fails == file::checkpoint)
            << next.output;
        // Why it was still there: the removal that failed, with its reason.
        EXPECT_EQ(next.output.find("(its removal had failed at that computation's end: " +
                                   support::errno_reason(5) + ")") != std::string::npos,
                  c.fails == file::checkpoint)
            << next.output;
        EXPECT_EQ(next.output.find("was stopped"), std::string::npos) << next.output;
        swap_test::expect_finished(next, w.path, k_pi, swap_test::reference_prefix("pi"), folders);
    }
}

// X (e on the working folder) finishes, but its checkpoint would not go,
// and at the next start it still will not (the same fault). That start
// says so (the path, the reason, that the file holds nothing to resume,
// to delete it), never resumes it nor calls it damaged, and shows the top
// menu; a swap-mode run started there is refused with the same words, and
// nothing changes. A start once the drive lets the file go removes it, and
// the swap-mode run it then starts finishes and leaves nothing.
TEST(SwapEndRemovals, AFinishedCheckpointThatStillWillNotGoIsNamedWithTheWayOut) {
    temp_folder w("stuck_w");
    const std::string W = real_path(w.path), path = W + "/" + k_checkpoint;
    const process_result x = run_denied(on(k_e, {}), w.path, path);
    ASSERT_EQ(x.exit_status, 0) << x.output;
    ASSERT_TRUE(file_exists(path));
    const file_tree before = snapshot({w.path});

    const process_result again = run_denied(on(k_pi, {}), w.path, path);
    EXPECT_EQ(again.exit_status, 1) << again.output;
    const std::string stuck =
        said("Unable to remove the checkpoint of a computation that has finished.", path);
    EXPECT_NE(again.output.find(stuck), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("the file holds nothing to resume. Delete it"), std::string::npos)
        << again.output;
    EXPECT_NE(again.output.find("Enter your choice"), std::string::npos) << again.output;
    // Said at the start, and again by the run refused from the menu.
    EXPECT_EQ(count_of(again.output, "Unable to remove the checkpoint of a computation that has "
                                     "finished."),
              2u)
        << again.output;
    EXPECT_EQ(again.output.find("Begin Computation"), std::string::npos) << again.output;
    expect_never_resumed(again);
    EXPECT_EQ(first_difference(before, snapshot({w.path})), "") << "the refusal changed a file";

    const process_result next = app_test::run_program(on(k_pi, {}), w.path, 300);
    expect_never_resumed(next);
    EXPECT_NE(next.output.find("It has been removed now:\n\n  " + path), std::string::npos)
        << next.output;
    swap_test::expect_finished(next, w.path, k_pi, swap_test::reference_prefix("pi"));
}

// The identity that the checkpoint at `path` names; empty when it names
// none.
std::string checkpoint_identity(const std::string& path) {
    const std::string text = app_test::from_utf16(read_file(path));
    const std::string key = "\r\nidentity          :\t";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    return text.substr(from, text.find("\r\n", from) - from);
}

// X (e on the working folder) is stopped in the middle of its computation
// by kill -9, so its checkpoint names the identity the record holds, but
// the record has not begun X's end: it says "committed" after a whole
// commit, or still "committing" when the first checkpoint got its name
// before the run was told. The identity alone proves nothing: the next
// start resumes X (never removes the checkpoint nor calls X finished),
// and X finishes with the reference digits and leaves nothing.
TEST(SwapEndRemovals, AStoppedRunIsResumedThoughTheRecordNamesItsCheckpoint) {
    const struct {
        const char* what;
        long k;
        const char* how;
        const char* state; // what the record says of X once it is stopped
    } cases[] = {
        {"killed after its second commit", 2, "kill", "committed"},
        {"killed with its first checkpoint in place, the record not told", 1, "in_place",
         "committing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("stopped_w");
        const process_result x = swap_test::run_stopped(on(k_e, {}), w.path, c.k, c.how);
        ASSERT_EQ(x.exit_status, 128 + 9) << x.output;
        const std::string id = checkpoint_identity(w.file(k_checkpoint));
        ASSERT_FALSE(id.empty()) << "no identity in the checkpoint";
        const std::string record = read_file(w.file(k_record));
        ASSERT_NE(record.find("run\t" + id + "\t" + c.state + "\n"), std::string::npos) << record;

        const process_result next = swap_test::resume(w.path);
        EXPECT_NE(next.output.find("An unfinished computation has been found.\nResuming..."),
                  std::string::npos)
            << next.output;
        for (const char* never : {"It has been removed now", "a computation that has finished"})
            EXPECT_EQ(next.output.find(never), std::string::npos) << never << " in\n"
                                                                  << next.output;
        swap_test::expect_finished(next, w.path, k_e, swap_test::reference_prefix("e"));
    }
}

} // namespace
