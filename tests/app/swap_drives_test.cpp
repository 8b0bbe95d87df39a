// Swap mode on the drives users keep their work on: a working folder on
// exFAT (the program's own lock on its working folder is the folder lock a
// new marker is named under there), and drives attached again under another
// device number (a USB drive plugged in again, a disk after a restart: an
// ext4 image on a second loop device), which the run record and the swap
// folders it names must still be known as by what they are.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "common/volumes.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using swap_test::constant_case;

const constant_case& k_pi = swap_test::pi;
const constant_case& k_e = swap_test::e;
constexpr const char* k_checkpoint = swap_test::checkpoint_name;
constexpr const char* k_new_checkpoint = swap_test::new_checkpoint_name;
constexpr const char* k_record = swap_test::record_name;
constexpr char k_resumable[] = "A stopped computation that may still be resumed";
constexpr char k_not_cleared[] = "could not be cleared now";
constexpr char k_stopped_numbers[] = "holds the saved numbers of a stopped computation";

std::string made_folder(const std::string& path) {
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    return path;
}

// e at 10^6 digits in swap mode in a working folder on exFAT, which has
// neither links nor a rename that replaces nothing: the marker of a folder
// takes its name under the folder's lock, and the working folder's lock is
// the program's own from the run's start. On the default path and with the
// working folder as the one member of a RAID 0 group, a fresh run finishes
// with the reference digits and leaves nothing.
TEST(SwapDrives, ARunInAWorkingFolderOnExfatFinishes) {
    for (const bool raid : {false, true}) {
        SCOPED_TRACE(raid ? "the working folder as a RAID 0 member" : "the default path");
        exfat_folder x("drives_exfat", u64(160) << 20);
        if (!x.why.empty()) GTEST_SKIP() << x.why;
        const std::string work = made_folder(x.dir + "/work");
        SKIP_WITHOUT_DIRECT_IO(work);
        const std::string input =
            raid ? swap_test::answers(k_e, false, swap_test::raid_answers(false, {work}))
                 : swap_test::answers(k_e);
        const process_result r = app_test::run_program(input, work, 300);
        EXPECT_EQ(r.output.find("Unable to create marker file"), std::string::npos) << r.output;
        swap_test::expect_finished(r, work, k_e, swap_test::reference_prefix(k_e.reference),
                                   {work});
    }
}

// The working folder's drive comes back under another device number after a
// run cleared part of what a torn first commit left: its first commit was
// killed before the checkpoint took its name, and the next run was killed
// right after its first sync, while it cleared that commit. The run record
// is still the working folder's own: the next run clears what is left, the
// run after it says nothing of a stopped computation, and no record stays.
TEST(SwapDrives, AStoppedClearingIsFinishedOnTheDriveAttachedAgain) {
    loop_folder w("drives_stale");
    if (!w.why.empty()) GTEST_SKIP() << w.why;
    const std::string work = made_folder(w.dir + "/work");
    SKIP_WITHOUT_DIRECT_IO(work);
    const process_result torn = swap_test::run_stopped(swap_test::answers(k_e), work, 1, "torn");
    ASSERT_EQ(torn.exit_status, 128 + SIGKILL) << torn.output;
    ASSERT_TRUE(file_exists(work + "/" + k_new_checkpoint));
    {
        const under_faults faults("sync:*:killafter:1");
        const process_result clearing = app_test::run_program(swap_test::answers(k_pi), work, 300);
        ASSERT_EQ(clearing.exit_status, 128 + SIGKILL) << clearing.output;
        ASSERT_EQ(faults.injected().size(), 1u);
    }
    ASSERT_TRUE(file_exists(work + "/" + k_record));
    ASSERT_FALSE(file_exists(work + "/" + k_checkpoint));

    const dev_t before = w.device_number();
    ASSERT_TRUE(w.attach_again()) << w.why;
    ASSERT_NE(w.device_number(), before);

    for (const constant_case* c : {&k_pi, &k_e}) {
        SCOPED_TRACE(c->label);
        const process_result r = app_test::run_program(swap_test::answers(*c), work, 300);
        for (const char* untrue : {k_resumable, k_not_cleared, k_stopped_numbers})
            EXPECT_EQ(r.output.find(untrue), std::string::npos) << untrue << "\n" << r.output;
        swap_test::expect_finished(r, work, *c, swap_test::reference_prefix(c->reference), {work});
    }
    EXPECT_FALSE(file_exists(work + "/" + k_record));
}

// A RAID 3 member is a drive D of its own, mounted at the member's path. The
// computation is stopped and D is taken away; the resume takes the empty
// mount point as the group's failed drive, finishes from parity and says
// that its files may still be on D. Then the working folder's drive comes
// back under another device number and so does D: the same
// answers start a fresh run that finishes, and D holds no file of either
// run, nor the folder beneath it.
TEST(SwapDrives, ADriveThatWasAwayIsClearedWhenTheWorkingDriveComesBackRenumbered) {
    loop_folder w("drives_work"), d("drives_member");
    if (!w.why.empty()) GTEST_SKIP() << w.why;
    if (!d.why.empty()) GTEST_SKIP() << d.why;
    temp_folder g0("drives_g0"), g2("drives_g2");
    const std::string work = made_folder(w.dir + "/work");
    SKIP_WITHOUT_DIRECT_IO(work);
    const std::vector<std::string> members = {g0.path, d.dir, g2.path};
    const std::string input =
        swap_test::answers(k_e, false, swap_test::raid_answers(true, members));
    const process_result x = swap_test::run_stopped(input, work, 2, "kill");
    ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
    ASSERT_TRUE(swap_test::holds_saved_numbers(d.dir));

    ASSERT_TRUE(d.take_away()) << d.why;
    const process_result resumed = swap_test::resume(work);
    EXPECT_NE(resumed.output.find("may still be on the drive that was mounted at"),
              std::string::npos)
        << resumed.output;
    ASSERT_EQ(resumed.exit_status, 0) << resumed.output;
    ASSERT_TRUE(file_exists(work + "/" + k_record));

    ASSERT_TRUE(w.attach_again()) << w.why;
    ASSERT_TRUE(d.attach_again()) << d.why;
    ASSERT_FALSE(swap_test::leftovers({d.dir}).empty());
    const process_result r = app_test::run_program(input, work, 300);
    for (const char* untrue : {k_resumable, k_stopped_numbers})
        EXPECT_EQ(r.output.find(untrue), std::string::npos) << untrue << "\n" << r.output;
    swap_test::expect_finished(r, work, k_e, swap_test::reference_prefix(k_e.reference), members);
    EXPECT_EQ(swap_test::leftovers({d.dir}), std::vector<std::string>{});
    ASSERT_TRUE(d.take_away()) << d.why;
    EXPECT_EQ(swap_test::leftovers({d.dir}), std::vector<std::string>{}) << "beneath the drive";
}

} // namespace
