// A stopped swap-mode computation is lost to no other run. Through the real
// program, as users work: two programs in one working folder, a working
// folder copied or a checkpoint moved, a drive that is away when the next
// run starts, a RAID 3 member whose saved number became a link or whose
// flagged drive is mounted again, and removals that fail at a run's end. What a later run may
// clear, its working folder's run record proves; what it cannot clear now, it names, and the record
// goes on naming it until a later run clears it.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/volumes.h"
#include "support/swap_folder.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using swap_test::constant_case;

const constant_case& k_pi = swap_test::pi;
const constant_case& k_e = swap_test::e;
using swap_test::holds_saved_numbers;
constexpr const char* k_checkpoint = swap_test::checkpoint_name;
constexpr const char* k_record = swap_test::record_name;
constexpr const char* k_marker = swap_test::marker_name;
constexpr char k_not_cleared[] = "could not be cleared now";
constexpr char k_resumable[] = "may still be resumed";

// The answers of a run of c on RAID 0 of the folders.
std::string on_raid0(const constant_case& c, const std::vector<std::string>& folders) {
    return swap_test::answers(c, false, swap_test::raid_answers(false, folders));
}

// The same answers, stopped at the Custom Compute screen: the swap
// configuration is viewed, and the program waits for ENTER.
std::string up_to_the_start(const std::string& answers) {
    return answers.substr(0, answers.size() - 2) + "9\n";
}
constexpr char k_waiting[] = "Press ENTER to continue";

// The program run with `input`, waiting at the Custom Compute screen
// (up_to_the_start) while `meanwhile` runs; then the answer is given.
process_result wait_in_menu(const std::string& input, const std::string& dir,
                            const std::function<void()>& meanwhile, const std::string& answer) {
    return run_process_answer(build_path("app/arvonel"), {}, input, dir, 300, k_waiting, [&](int) {
        meanwhile();
        return answer;
    });
}

// Every file of the folders whose name begins with "qzr_" or "Arvonel".
file_tree run_files(const std::vector<std::string>& folders) {
    file_tree t;
    for (const auto& [path, bytes] : snapshot(folders)) {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name.rfind("qzr_", 0) == 0 || name.rfind("Arvonel", 0) == 0) t[path] = bytes;
    }
    return t;
}

// A run that finished right, whatever it left for a stopped run's sake.
void expect_right_digits(const process_result& r, const std::string& dir, const constant_case& c) {
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(read_file(dir + "/" + c.file) == swap_test::reference_prefix(c.reference))
        << c.label << ": digits differ";
}

// Program A waits at its Custom Compute screen (Pi on GA, all answers
// given) while program B, in the same working folder, runs e on GB and is
// killed after a commit. A's user then starts: A stops without changing
// anything of B's, whose checkpoint is in the folder now, and leaves nothing
// of its own; B resumes to the reference digits.
TEST(SwapLaterRuns, ARunStartedFromTheMenuLeavesAStoppedCheckpoint) {
    temp_folder w("two_w"), ga("two_ga"), gb("two_gb");
    process_result b;
    file_tree b_files;
    const process_result a = wait_in_menu(
        up_to_the_start(on_raid0(k_pi, {ga.path})), w.path,
        [&] {
            b = swap_test::run_stopped(on_raid0(k_e, {gb.path}), w.path, 2, "kill");
            b_files = run_files({w.path, gb.path});
        },
        "\n0\n");
    ASSERT_EQ(b.exit_status, 128 + SIGKILL) << b.output;
    ASSERT_TRUE(file_exists(w.file(k_checkpoint)));
    EXPECT_EQ(a.exit_status, 1) << a.output;
    EXPECT_NE(a.output.find("A stopped computation's checkpoint is in this working folder"),
              std::string::npos)
        << a.output;
    EXPECT_EQ(a.output.find("Begin Computation"), std::string::npos) << a.output;
    EXPECT_EQ(first_difference(b_files, run_files({w.path, gb.path})), "");
    EXPECT_TRUE(swap_test::leftovers({ga.path}).empty()) << "A's marker stays in GA";

    const process_result resumed = swap_test::resume(w.path);
    swap_test::expect_finished(resumed, w.path, k_e, swap_test::reference_prefix("e"), {gb.path});
}

// X (e on RAID 0 of G1, working folder W1) is killed after a commit. Its
// run record then proves nothing to a fresh run that is not X's resume:
//   - W1 copied to W2 (a backup), the copy's checkpoint deleted: the copy's
//     record was written in W1; a run in W2 clears nothing it names;
//   - X's checkpoint moved to W2: W1's record says X had a checkpoint, which
//     is not there; a run in W1 clears nothing of X's and names G1. Also
//     when X was killed the moment its first checkpoint took its name,
//     before its record could say so (the record said it was putting one
//     in place).
// The run (Pi on G2) finishes, G1 stays as X left it, and X resumes to the
// reference digits from wherever its checkpoint is.
TEST(SwapLaterRuns, ARecordThatProvesNothingClearsNothing) {
    enum class how { folder_copied, checkpoint_moved };
    const struct {
        const char* what;
        how h;
        long k;
        const char* moment;
    } cases[] = {
        {"the working folder copied", how::folder_copied, 2, "kill"},
        {"the checkpoint moved", how::checkpoint_moved, 2, "kill"},
        {"the first checkpoint moved, its run killed as it took its name", how::checkpoint_moved, 1,
         "in_place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const how h = c.h;
        temp_folder w1("proof_w1"), w2("proof_w2"), g1("proof_g1"), g2("proof_g2");
        const process_result x =
            swap_test::run_stopped(on_raid0(k_e, {g1.path}), w1.path, c.k, c.moment);
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        ASSERT_TRUE(holds_saved_numbers(g1.path));
        if (h == how::folder_copied) {
            for (const auto& [path, bytes] : snapshot({w1.path}))
                app_test::write_file(w2.path + path.substr(w1.path.size()), bytes);
            ASSERT_EQ(::unlink(w2.file(k_checkpoint).c_str()), 0);
        } else {
            ASSERT_EQ(std::rename(w1.file(k_checkpoint).c_str(), w2.file(k_checkpoint).c_str()), 0);
        }
        const file_tree x_files = run_files({g1.path});
        const std::string& fresh = h == how::folder_copied ? w2.path : w1.path;
        const std::string& resume_in = h == how::folder_copied ? w1.path : w2.path;

        const process_result r = app_test::run_program(on_raid0(k_pi, {g2.path}), fresh, 300);
        expect_right_digits(r, fresh, k_pi);
        EXPECT_EQ(first_difference(x_files, run_files({g1.path})), "") << r.output;
        if (h == how::folder_copied) {
            EXPECT_NE(r.output.find("was written in another folder"), std::string::npos)
                << r.output;
            EXPECT_TRUE(swap_test::leftovers({w2.path, g2.path}).empty());
        } else {
            // Named, with the way to resume it or give it up; the record
            // goes on naming it.
            EXPECT_NE(r.output.find(k_resumable), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("  " + g1.path + "\n"), std::string::npos) << r.output;
            EXPECT_TRUE(swap_test::record_names(w1.path, g1.path));
        }

        const process_result resumed = swap_test::resume(resume_in);
        swap_test::expect_finished(resumed, resume_in, k_e, swap_test::reference_prefix("e"),
                                   {g1.path});
        if (h == how::checkpoint_moved) {
            // X is done: the next run in W1 forgets it and leaves nothing.
            const process_result next =
                app_test::run_program(on_raid0(k_pi, {g2.path}), w1.path, 300);
            EXPECT_EQ(next.output.find(k_resumable), std::string::npos) << next.output;
            swap_test::expect_finished(next, w1.path, k_pi, swap_test::reference_prefix("pi"),
                                       {g1.path, g2.path});
        }
    }
}

// A "drive" at G1: a folder of a volume of its own, bound at G1, that can
// be unmounted (leaving G1 an empty folder of the volume below, as a mount
// point is) and mounted again.
struct drive_at {
    std::string point, volume, files;
    bool bound = false, mounted = false;
    std::string why; // empty once mounted
    explicit drive_at(const std::string& mount_point, const std::string& volume_dir)
        : point(mount_point), volume(volume_dir), files(volume_dir + "/drive") {
        why = mounts_unavailable();
        if (why.empty() && !mount_tmpfs(volume, u64(256) << 20, why)) return;
        if (!why.empty()) return;
        mounted = true;
        if (!direct_io_works(volume)) {
            why = "the volume refuses direct I/O";
            return;
        }
        if (::mkdir(files.c_str(), 0755) != 0) why = "cannot make the drive's folder";
        if (why.empty()) bind();
    }
    void bind() {
        if (::mount(files.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0)
            bound = true;
        else
            why = "bind mount failed";
    }
    void unbind() {
        if (bound && ::umount(point.c_str()) == 0) bound = false;
    }
    ~drive_at() {
        unbind();
        if (mounted) ::umount2(volume.c_str(), MNT_DETACH);
    }
};

// X (e on RAID 0 of G1) is killed in its final removals: its record, a
// saved number and its marker are left. G1 is away when the next run in W
// starts (Pi on G2): missing (renamed), its drive not mounted (G1 an empty
// mount point on another file system), or held by another program in its
// menu (configured on G1 in W). That run finishes, names G1, and leaves it
// as it was; the record goes on naming it. With G1 back, the next run
// clears it, and a run on G1 finishes.
TEST(SwapLaterRuns, AFolderAwayAtTheNextRunStaysNamedUntilCleared) {
    enum class away { missing, not_mounted, held };
    const struct {
        const char* what;
        away how;
    } cases[] = {
        {"missing", away::missing},
        {"its drive not mounted", away::not_mounted},
        {"held by a program in its menu", away::held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("away_w"), parent("away"), g2("away_g2"), volume("away_volume");
        const std::string g1 = parent.file("g1"), aside = parent.file("g1.aside");
        ASSERT_EQ(::mkdir(g1.c_str(), 0755), 0);
        std::unique_ptr<drive_at> drive;
        if (c.how == away::not_mounted) {
            drive = std::make_unique<drive_at>(g1, volume.path);
            if (!drive->why.empty()) {
                std::printf("[ SKIPPED  ] %s: %s\n", c.what, drive->why.c_str());
                continue;
            }
        }
        const process_result x =
            swap_test::run_stopped(on_raid0(k_e, {g1}), w.path, 1, "file_removed");
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        ASSERT_FALSE(file_exists(w.file(k_checkpoint)));
        ASSERT_TRUE(holds_saved_numbers(g1));
        const file_tree x_files = run_files({g1});

        process_result r, menu;
        const auto run_on_g2 = [&] {
            r = app_test::run_program(on_raid0(k_pi, {g2.path}), w.path, 300);
        };
        switch (c.how) {
        case away::missing:
            ASSERT_EQ(std::rename(g1.c_str(), aside.c_str()), 0);
            run_on_g2();
            ASSERT_EQ(std::rename(aside.c_str(), g1.c_str()), 0);
            break;
        case away::not_mounted:
            drive->unbind();
            ASSERT_FALSE(drive->bound);
            ASSERT_TRUE(names_in(g1).empty()) << "an empty mount point";
            run_on_g2();
            drive->bind();
            ASSERT_TRUE(drive->bound) << drive->why;
            break;
        case away::held:
            // The menu program takes G1 over (nothing can resume X) and
            // holds it; it ends without a run.
            menu = wait_in_menu(up_to_the_start(on_raid0(k_e, {g1})), w.path, run_on_g2, "\n");
            EXPECT_EQ(menu.exit_status, 1) << menu.output;
            EXPECT_EQ(menu.output.find("Begin Computation"), std::string::npos) << menu.output;
            break;
        }
        expect_right_digits(r, w.path, k_pi);
        EXPECT_NE(r.output.find(k_not_cleared), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("  " + g1 + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(first_difference(x_files, run_files({g1})), "");
        EXPECT_TRUE(swap_test::record_names(w.path, g1));

        const process_result next = app_test::run_program(on_raid0(k_pi, {g2.path}), w.path, 300);
        EXPECT_EQ(next.output.find(k_not_cleared), std::string::npos) << next.output;
        swap_test::expect_finished(next, w.path, k_pi, swap_test::reference_prefix("pi"),
                                   {g1, g2.path});
        const process_result on_g1 = app_test::run_program(on_raid0(k_e, {g1}), w.path, 300);
        swap_test::expect_finished(on_g1, w.path, k_e, swap_test::reference_prefix("e"), {g1});
    }
}

// X (e on RAID 3 of three folders) is killed after a commit, and the drive
// of member 1 is not mounted when X resumes: its empty mount point is taken
// as the group's failed drive, and the run finishes from parity. X's files
// on that drive are named at its end, and the record goes on naming the
// folder: a run while the drive is still away names it (also a run that
// uses the empty mount point itself), and the first run once it is back
// clears them and leaves nothing.
TEST(SwapLaterRuns, AMemberWhoseDriveWasNotMountedAtTheResumeIsClearedOnceBack) {
    temp_folder w("unmounted_w"), parent("unmounted"), g0("unmounted_g0"), g2("unmounted_g2"),
        volume("unmounted_volume"), other("unmounted_other");
    const std::string g1 = parent.file("g1");
    ASSERT_EQ(::mkdir(g1.c_str(), 0755), 0);
    drive_at drive(g1, volume.path);
    if (!drive.why.empty()) GTEST_SKIP() << drive.why;
    const std::string input =
        swap_test::answers(k_e, false, swap_test::raid_answers(true, {g0.path, g1, g2.path}));
    const process_result x = swap_test::run_stopped(input, w.path, 2, "kill");
    ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
    ASSERT_TRUE(holds_saved_numbers(g1));

    drive.unbind();
    ASSERT_TRUE(names_in(g1).empty()) << "an empty mount point";
    const process_result resumed = swap_test::resume(w.path);
    expect_right_digits(resumed, w.path, k_e);
    EXPECT_NE(resumed.output.find("\"" + g1 + "\" has lost its files"), std::string::npos)
        << resumed.output;
    EXPECT_NE(resumed.output.find("Files of this computation may still be on the drive that was "
                                  "mounted at:\n\n  " +
                                  g1 + "\n"),
              std::string::npos)
        << resumed.output;
    EXPECT_TRUE(names_in(g1).empty()) << "the run's own files on the mount point";
    EXPECT_TRUE(swap_test::record_names(w.path, g1));

    // A run while the drive is away, on its empty mount point itself.
    const process_result away = app_test::run_program(on_raid0(k_pi, {g1}), w.path, 300);
    expect_right_digits(away, w.path, k_pi);
    EXPECT_NE(away.output.find(k_not_cleared), std::string::npos) << away.output;
    EXPECT_NE(away.output.find("  " + g1 + "\n"), std::string::npos) << away.output;
    EXPECT_TRUE(swap_test::record_names(w.path, g1));

    drive.bind();
    ASSERT_TRUE(drive.bound) << drive.why;
    ASSERT_TRUE(holds_saved_numbers(g1)) << "the drive's files are back";
    const process_result back = app_test::run_program(on_raid0(k_pi, {other.path}), w.path, 300);
    EXPECT_EQ(back.output.find(k_not_cleared), std::string::npos) << back.output;
    swap_test::expect_finished(back, w.path, k_pi, swap_test::reference_prefix("pi"),
                               {g1, other.path, g0.path, g2.path});
}

// X (e on RAID 3 of three folders) is killed after a commit; member 1's
// drive is wiped, and X's resume takes it back from parity and is killed
// at its next commit, which flags that drive failed (it holds X's marker
// and no saved number). The drive is then mounted again at the same
// folder (a mount of its own: another mount id), with its files. X's
// resume goes on without it and finishes: that folder is the run's own,
// held by its marker, not another drive that may still hold the run's
// files. The run names no such drive, and leaves nothing, no run record
// that would go on naming the folder either.
TEST(SwapLaterRuns, AFlaggedMembersDriveMountedAgainIsNotTakenForAnother) {
    temp_folder w("remounted_w"), parent("remounted"), g0("remounted_g0"), g2("remounted_g2"),
        volume("remounted_volume");
    const std::string g1 = parent.file("g1");
    ASSERT_EQ(::mkdir(g1.c_str(), 0755), 0);
    drive_at drive(g1, volume.path);
    if (!drive.why.empty()) GTEST_SKIP() << drive.why;
    const std::string input =
        swap_test::answers(k_e, false, swap_test::raid_answers(true, {g0.path, g1, g2.path}));
    const process_result x = swap_test::run_stopped(input, w.path, 14, "kill");
    ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
    for (const std::string& n : names_in(g1))
        remove_tree(g1 + "/" + n);
    const process_result taken = swap_test::run_stopped("\n", w.path, 1, "kill");
    ASSERT_EQ(taken.exit_status, 128 + SIGKILL) << taken.output;
    ASSERT_NE(taken.output.find("has lost its files"), std::string::npos) << taken.output;
    ASSERT_TRUE(file_exists(g1 + "/" + k_marker));
    ASSERT_FALSE(holds_saved_numbers(g1));

    // The drive's folder bound at G1 once more, over the first bind: the
    // same files on a new mount (the old one's id stays taken meanwhile).
    const u64 before = support::mount_id_at(g1.c_str());
    ASSERT_EQ(::mount(drive.files.c_str(), g1.c_str(), nullptr, MS_BIND, nullptr), 0);
    const u64 after = support::mount_id_at(g1.c_str());
    const process_result resumed = swap_test::resume(w.path);
    ::umount(g1.c_str());
    ASSERT_NE(before, after);
    ASSERT_NE(after, support::no_mount_id);
    EXPECT_EQ(resumed.output.find("may still be on the drive"), std::string::npos)
        << resumed.output;
    swap_test::expect_finished(resumed, w.path, k_e, swap_test::reference_prefix("e"),
                               {g0.path, g1, g2.path});
}

// Pi on RAID 3 of three folders is killed after a commit; one saved number
// of member 1 is moved elsewhere and a symbolic link to it put in its
// place. The resume flags member 1 failed and ends from parity with the
// right digits; at its end the link goes, its target stays, and a run on
// those folders then finishes and leaves nothing.
TEST(SwapLaterRuns, AFlaggedDrivesNamesGoAtTheEnd) {
    temp_folder w("link_w"), elsewhere("link_target");
    std::vector<std::unique_ptr<temp_folder>> g;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        g.push_back(std::make_unique<temp_folder>("link_g"));
        paths.push_back(g.back()->path);
    }
    const std::string input = swap_test::answers(k_pi, false, swap_test::raid_answers(true, paths));
    const process_result x = swap_test::run_stopped(input, w.path, 3, "kill");
    ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
    std::string number;
    for (const std::string& n : names_in(paths[1]))
        if (n.rfind("qzr_checkpoint", 0) == 0) number = n;
    ASSERT_FALSE(number.empty());
    const std::string link = paths[1] + "/" + number, target = elsewhere.file(number);
    ASSERT_EQ(std::rename(link.c_str(), target.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string target_bytes = read_file(target);

    const process_result resumed = swap_test::resume(w.path);
    swap_test::expect_finished(resumed, w.path, k_pi, swap_test::reference_prefix("pi"), paths);
    EXPECT_NE(resumed.output.find("flagged as failed"), std::string::npos) << resumed.output;
    struct stat st;
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link stays";
    EXPECT_TRUE(read_file(target) == target_bytes) << "the link's target changed";

    const process_result again = app_test::run_program(input, w.path, 300);
    swap_test::expect_finished(again, w.path, k_pi, swap_test::reference_prefix("pi"), paths);
}

// A run whose removals fail at its end (a drive gone read-only) finishes
// with the right digits and says which files stayed, with the reason, and
// in which folders; each folder whose saved numbers stay keeps its
// marker, naming the run that the record names. The next run clears both
// and leaves nothing. On RAID 0 of one folder and on the working folder.
TEST(SwapLaterRuns, NumbersThatWouldNotGoKeepTheirMarker) {
    for (const bool raid : {true, false}) {
        SCOPED_TRACE(raid ? "RAID 0 of one folder" : "the working folder");
        temp_folder w("keep_w"), g("keep_g");
        const std::string holder = raid ? g.path : w.path;
        const std::string input = raid ? on_raid0(k_e, {g.path}) : swap_test::answers(k_e);
        const process_result r =
            swap_test::run_stopped(input, w.path, 0, "kill", {"keep", "ending"});
        expect_right_digits(r, w.path, k_e);
        ASSERT_TRUE(holds_saved_numbers(holder)) << r.output;
        char real[PATH_MAX];
        const std::string shown = realpath(holder.c_str(), real) ? real : holder;
        EXPECT_NE(r.output.find("Unable to delete file.\n" + shown + "/qzr_checkpoint"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(".qsf\nerrno 5: Input/output error"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("(qzr_checkpoint files) are left in:\n\n  " + shown + "\n"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(file_exists(w.file(k_checkpoint)));
        const std::string record = read_file(w.file(k_record));
        const std::size_t at = record.find("run\t");
        ASSERT_NE(at, std::string::npos) << record;
        const std::string id = record.substr(at + 4, 32);
        EXPECT_TRUE(swap_test::record_names(w.path, raid ? g.path : "")) << record;
        const std::string marker = read_file(holder + "/" + k_marker);
        EXPECT_TRUE(marker.size() > 32 && marker.substr(marker.size() - 32) == id) << marker;

        // Another constant next, so that no file of the next run's own
        // takes the leftover's name and hides whether it was cleared.
        const std::string pi_input = raid ? on_raid0(k_pi, {g.path}) : swap_test::answers(k_pi);
        const process_result next = app_test::run_program(pi_input, w.path, 300);
        swap_test::expect_finished(next, w.path, k_pi, swap_test::reference_prefix("pi"), {g.path});
    }
}

// e on the default path (the working folder is its swap folder) is stopped
// where it leaves saved numbers but no checkpoint in place: Ctrl+C inside
// its first commit, or a kill in its final removals. Each of the next two
// runs (Pi on the default path) finishes with the reference digits and
// leaves nothing: no saved number, marker or record.
TEST(SwapLaterRuns, AStoppedRunOnTheDefaultPathIsClearedByTheNext) {
    const struct {
        const char* what;
        const char* how;
        int status;
    } cases[] = {
        {"Ctrl+C inside its first commit", "sync:int", 128 + SIGINT},
        {"killed in its final removals", "file_removed", 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("default_w");
        const process_result x = swap_test::run_stopped(swap_test::answers(k_e), w.path, 1, c.how);
        ASSERT_EQ(x.exit_status, c.status) << x.output;
        ASSERT_FALSE(file_exists(w.file(k_checkpoint)));
        ASSERT_TRUE(holds_saved_numbers(w.path));
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const process_result r = app_test::run_program(swap_test::answers(k_pi), w.path, 300);
            swap_test::expect_finished(r, w.path, k_pi, swap_test::reference_prefix("pi"));
        }
    }
}

// A finished run whose removals failed (a drive gone read-only) is stopped
// by Ctrl+C or SIGTERM as it names in its record what stayed: the folder
// keeps its saved number, its marker and the record that names it, and the
// next run there clears them and finishes. On RAID 0 of one folder and on
// the working folder.
TEST(SwapLaterRuns, ASignalAsTheEndNamesWhatStayedStrandsNothing) {
    const struct {
        const char* what;
        bool raid;
        const char* how;
        int status;
    } cases[] = {
        {"RAID 0 of one folder, Ctrl+C", true, "leaving:int", 128 + SIGINT},
        {"the working folder, SIGTERM", false, "leaving:term", 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("leaving_w"), g("leaving_g");
        const std::string holder = c.raid ? g.path : w.path;
        const process_result x =
            swap_test::run_stopped(c.raid ? on_raid0(k_e, {g.path}) : swap_test::answers(k_e),
                                   w.path, 1, c.how, {"keep", "ending"});
        ASSERT_EQ(x.exit_status, c.status) << x.output;
        EXPECT_TRUE(holds_saved_numbers(holder));
        EXPECT_TRUE(file_exists(holder + "/" + k_marker));
        EXPECT_TRUE(swap_test::record_names(w.path, c.raid ? g.path : ""));

        const process_result next = app_test::run_program(
            c.raid ? on_raid0(k_pi, {g.path}) : swap_test::answers(k_pi), w.path, 300);
        swap_test::expect_finished(next, w.path, k_pi, swap_test::reference_prefix("pi"), {g.path});
    }
}

// X (e on RAID 0 of G1) is killed after a commit, and its user gives it up:
// deletes its checkpoint and the folder G1 with it, or deletes the
// checkpoint while G1's drive is gone (not mounted: G1 is an empty mount
// point; the resume tried first stops, and its note names the run record
// among what to delete). A deleted folder is no longer named: the next run
// finishes and leaves no record. A folder on a drive that is gone is named,
// with the way to end the notice; doing what it says ends it, and the run
// after that leaves no record.
TEST(SwapLaterRuns, AComputationGivenUpIsNamedNoMore) {
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "its folder deleted" : "its drive gone");
        temp_folder w("given_up_w"), parent("given_up"), g2("given_up_g2"), volume("given_up_v");
        const std::string g1 = parent.file("g1");
        ASSERT_EQ(::mkdir(g1.c_str(), 0755), 0);
        std::unique_ptr<drive_at> drive;
        if (!deleted) {
            drive = std::make_unique<drive_at>(g1, volume.path);
            if (!drive->why.empty()) {
                std::printf("[ SKIPPED  ] its drive gone: %s\n", drive->why.c_str());
                continue;
            }
        }
        const process_result x = swap_test::run_stopped(on_raid0(k_e, {g1}), w.path, 2, "kill");
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        ASSERT_TRUE(holds_saved_numbers(g1));
        if (deleted) {
            ASSERT_EQ(::unlink(w.file(k_checkpoint).c_str()), 0);
            for (const std::string& n : names_in(g1))
                ASSERT_EQ(::unlink((g1 + "/" + n).c_str()), 0) << n;
            ASSERT_EQ(::rmdir(g1.c_str()), 0);
        } else {
            // The resume cannot find X's files with the drive gone: its stop
            // note says how to give X up, the run record included.
            drive->unbind();
            ASSERT_FALSE(drive->bound);
            const process_result failed = swap_test::resume(w.path);
            EXPECT_EQ(failed.exit_status, 1) << failed.output;
            EXPECT_NE(failed.output.find("0 files in " + g1), std::string::npos) << failed.output;
            EXPECT_NE(failed.output.find("delete \"Arvonel Swap Run.txt\" in this folder too"),
                      std::string::npos)
                << failed.output;
            ASSERT_EQ(::unlink(w.file(k_checkpoint).c_str()), 0);
        }

        const std::string input = on_raid0(k_pi, {g2.path});
        const process_result r = app_test::run_program(input, w.path, 300);
        expect_right_digits(r, w.path, k_pi);
        if (deleted) {
            EXPECT_EQ(r.output.find(k_resumable), std::string::npos) << r.output;
            EXPECT_TRUE(swap_test::leftovers({w.path, g2.path}).empty());
            continue;
        }
        EXPECT_NE(r.output.find(k_resumable), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("  " + g1 + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("delete \"Arvonel Swap Run.txt\" in this working folder"),
                  std::string::npos)
            << r.output;
        ASSERT_EQ(::unlink(w.file(k_record).c_str()), 0);
        const process_result next = app_test::run_program(input, w.path, 300);
        EXPECT_EQ(next.output.find(k_resumable), std::string::npos) << next.output;
        swap_test::expect_finished(next, w.path, k_pi, swap_test::reference_prefix("pi"),
                                   {g2.path});
    }
}

} // namespace
