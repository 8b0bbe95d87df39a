// A swap folder's marker ("qzr_SwapPathID.txt") tells whose the folder is,
// so a stop must never leave it saying nobody's where a resume needs it.
//
// A marker cut short (as earlier versions could leave it: they emptied it,
// then wrote it again) is this computation's only where the working
// folder's run record proves the file the very one the computation made
// there: the resume writes it whole again and finishes with the reference
// digits. A file made anew at the marker's name (a copy: same name, same
// bytes) is proven another: the resume stops before it changes anything,
// as for another computation's folder. Where the working folder holds no
// record that could tell (none, one written elsewhere, one without the
// marker's proof), nothing proves it anyone's: the resume stops without
// changing anything, says so, and gives the text to put back; put back as
// it says, the resume finishes. Several such markers are one stop, each
// with its own text.
//
// And no call leaves a marker that way: a program killed at any call a run
// makes on the markers (and on the files a new marker is written under
// before it takes its name) before its first commit, or right after the
// last of them, leaves what the next run finishes from, with the reference
// digits and nothing left. The calls are those a run really makes (traced
// by the fault shim), for a resume taking its folder back (the working
// folder, and a RAID 3 member that lost its files, which the resume makes a
// new marker for), a fresh start, and a run that takes over the folder of a
// stopped run nothing can resume.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "common/nfs_rules.h"
#include "common/volumes.h"
#include "support/exception.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using app_test::write_file;
using swap_test::constant_case;

const constant_case& k_e = swap_test::e;
// Sqrt(2) by Newton's iterations alone: one commit, and a swap-mode run
// that costs less than any other, for the runs that need no second commit.
const constant_case k_sqrt{"Sqrt2", 0, "2", 0, "Sqrt(2) - Dec - Newton.txt", "sqrt_2"};
constexpr const char* k_marker = swap_test::marker_name;
// The marker and the file a new marker is written under before it takes its
// name ("qzr_SwapPathID.<process id>-<hex>.sf").
constexpr const char* k_markers = "qzr_SwapPathID*";
constexpr const char* k_record = swap_test::record_name;
// The last two commits of e to 10^6 digits: what is left to compute after
// them is short, so each resume below costs little. After the last, a
// resume makes no commit; after the one before, it makes one.
constexpr long k_last_commit = 16;
constexpr long k_commit_before_last = 15;

using swap_test::layout;

// A finished run of c in dir, and what swap_test::expect_finished checks:
// its digits the reference's as far as that goes (every digit of e; the
// first 10^5 of Sqrt(2)), and all 10^6 of them the same as those of the
// first run checked, which *unbroken keeps (for Sqrt(2), an unbroken run).
void expect_finished(const process_result& r, const std::string& dir, const constant_case& c,
                     std::string* unbroken, const std::vector<std::string>& swap_folders = {}) {
    const std::string got = read_file(dir + "/" + c.file);
    if (unbroken->empty()) {
        const std::string want = swap_test::reference_prefix(c.reference);
        EXPECT_EQ(got.compare(0, want.size(), want), 0) << c.label << ": digits differ";
        EXPECT_EQ(got.size(), want.find('.') + 1 + swap_test::digits) << c.label;
        *unbroken = got;
    }
    swap_test::expect_finished(r, dir, c, *unbroken, swap_folders);
}

// A computation of e killed at one of its last commits, in a working folder
// and the swap folders of its layout. What the kill left is kept, and put
// back in the same folders before each case (the run record holds only in
// the folder it was written in).
struct stopped_run : swap_test::run_folders {
    const constant_case& c;
    file_tree left;

    explicit stopped_run(layout l, const constant_case& c_ = k_e) : run_folders(l), c(c_) {}
    std::vector<std::string> folders() const {
        std::vector<std::string> all = swap_paths();
        all.push_back(work.path);
        return all;
    }
    std::string input() const { return run_folders::input(c); }
    // Runs it to its k-th commit, kills it there and keeps what it left.
    void stop(long k = k_last_commit) {
        const process_result r = swap_test::run_stopped(input(), work.path, k, "kill");
        ASSERT_EQ(r.exit_status, 137) << r.output;
        ASSERT_TRUE(file_exists(work.file(swap_test::checkpoint_name)));
        left = snapshot(folders());
    }
    // Its folders as the kill left them.
    void put_back() const {
        for (const std::string& f : folders())
            for (const std::string& n : names_in(f))
                remove_tree(f + "/" + n);
        for (const auto& [path, bytes] : left)
            write_file(path, bytes);
    }
};

// Why nothing proves a cut marker anyone's, where the file system keeps
// birth times (this test's tmpfs, ext4) but the run record tells nothing.
constexpr char k_no_record[] = "there is no run record (\"Arvonel Swap Run.txt\") in the working "
                               "folder to hold its proof";
constexpr char k_record_elsewhere[] =
    "the run record (\"Arvonel Swap Run.txt\" in the working folder) was written in another "
    "folder, or before its file system was mounted again, so it proves no marker";
constexpr char k_not_recorded[] =
    "the run record (\"Arvonel Swap Run.txt\" in the working folder) holds no proof of this "
    "marker";

// The full path by which the program names a marker of the folder: the
// working folder's through its real path (as the system gives its working
// folder), a swap folder's as configured.
std::string marker_path(const swap_test::run_folders& run, const std::string& folder) {
    if (folder != run.work.path) return folder + "/" + k_marker;
    char b[PATH_MAX];
    return std::string(::realpath(folder.c_str(), b) ? b : folder.c_str()) + "/" + k_marker;
}

TEST(SwapMarkers, AMarkerCutShortIsTheComputationsOwnOnlyWhereItsRecordProvesTheFile) {
    enum class also { nothing, a_copy, no_record, record_elsewhere, no_proof_line };
    enum class outcome { resumes, another, unproven };
    const struct {
        const char* what;
        layout where;
        int keep; // bytes of the marker's text kept: 0 empties it
        also change;
        outcome expect;
        const char* reason = nullptr; // why nothing proves it (unproven)
    } cases[] = {
        {"the working folder's, emptied", layout::working_folder, 0, also::nothing,
         outcome::resumes},
        {"the working folder's, cut in its identity", layout::working_folder, 15, also::nothing,
         outcome::resumes},
        {"a RAID 0 folder's, emptied", layout::raid0_of_one, 0, also::nothing, outcome::resumes},
        {"a RAID 0 folder's, cut after its place", layout::raid0_of_one, 5, also::nothing,
         outcome::resumes},
        {"a RAID 3 member's, emptied", layout::raid3_of_three, 0, also::nothing, outcome::resumes},
        // A file made anew at the marker's name (a copy: the same name, the
        // same bytes, cut the same way): the record proves it another.
        {"a copy at its name, emptied", layout::raid0_of_one, 0, also::a_copy, outcome::another},
        {"a copy in the working folder, cut", layout::working_folder, 5, also::a_copy,
         outcome::another},
        // Nothing proves these anyone's: no run record, a record written in
        // another folder, a record without the marker's proof (as an
        // earlier version wrote it).
        {"emptied, with no run record", layout::raid0_of_one, 0, also::no_record, outcome::unproven,
         k_no_record},
        {"emptied, the record written elsewhere", layout::working_folder, 0, also::record_elsewhere,
         outcome::unproven, k_record_elsewhere},
        {"cut after its place, the record without its proof", layout::raid0_of_one, 5,
         also::no_proof_line, outcome::unproven, k_not_recorded},
    };
    stopped_run working(layout::working_folder), raid0(layout::raid0_of_one),
        raid3(layout::raid3_of_three);
    std::string unbroken; // e's digits, the reference's
    ASSERT_NO_FATAL_FAILURE(working.stop());
    ASSERT_NO_FATAL_FAILURE(raid0.stop());
    ASSERT_NO_FATAL_FAILURE(raid3.stop());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const stopped_run& run = c.where == layout::working_folder ? working
                                 : c.where == layout::raid0_of_one ? raid0
                                                                   : raid3;
        // Its files as the kill left them, the markers the run's own (the
        // record proves the files put back).
        run.put_back();
        swap_test::reprove_markers(run.work.path);
        const std::string folder = run.holders()[0];
        const std::string marker = folder + "/" + k_marker;
        const std::string whole = read_file(marker);
        ASSERT_GT(whole.size(), 32u);
        if (c.change == also::a_copy) {
            ASSERT_EQ(std::remove(marker.c_str()), 0);
        }
        // Cut in place (or, for a copy, written anew so).
        write_file(marker, whole.substr(0, static_cast<size_t>(c.keep)));
        if (c.change == also::no_record) {
            ASSERT_EQ(std::remove(run.work.file(k_record).c_str()), 0);
        }
        if (c.change == also::record_elsewhere) {
            // Another folder's home, with no proof of this one.
            const std::string r = read_file(run.work.file(k_record));
            write_file(run.work.file(k_record), "home\t1\t2\n" + r.substr(r.find("\nrun\t") + 1));
        }
        if (c.change == also::no_proof_line) {
            const std::string r = read_file(run.work.file(k_record));
            std::string kept;
            for (std::size_t at = 0, end; (end = r.find('\n', at)) != std::string::npos;
                 at = end + 1)
                if (r.compare(at, 7, "marker\t") != 0) kept += r.substr(at, end + 1 - at);
            ASSERT_NE(kept, r);
            write_file(run.work.file(k_record), kept);
        }
        const file_tree before = snapshot(run.folders());
        const process_result r = swap_test::resume(run.work.path);
        if (c.expect == outcome::another) {
            EXPECT_EQ(r.exit_status, 1) << r.output;
            EXPECT_NE(r.output.find("holds another computation's files"), std::string::npos)
                << r.output;
            EXPECT_EQ(first_difference(before, snapshot(run.folders())), "");
            continue;
        }
        if (c.expect == outcome::unproven) {
            swap_test::expect_unproven_stop(r, {{marker_path(run, folder), whole}}, c.reason);
            EXPECT_EQ(first_difference(before, snapshot(run.folders())), "");
            // Put back as the stop says, it is the computation's again.
            EXPECT_EQ(swap_test::put_markers_back_as_told(r.output), 1);
            EXPECT_EQ(read_file(marker), whole);
            expect_finished(swap_test::resume(run.work.path), run.work.path, k_e, &unbroken,
                            run.swap_paths());
            continue;
        }
        EXPECT_EQ(r.output.find("has lost its files"), std::string::npos) << r.output;
        expect_finished(r, run.work.path, k_e, &unbroken, run.swap_paths());
    }
}

// Two members of a RAID 3 group whose markers are cut short, and no run
// record in the working folder to prove them (one copied back from a
// backup without it, say): one stop names both, each with its own text to
// put back, and changes nothing; put back as it says, the resume finishes.
// Before that, while the third member holds another computation's marker,
// that is the stop: its note counts the files under the cut marker as
// such, and never calls them another computation's.
TEST(SwapMarkers, SeveralMarkersThatNothingProvesAreOneStopEachWithItsText) {
    stopped_run run(layout::raid3_of_three);
    ASSERT_NO_FATAL_FAILURE(run.stop());
    const std::string g0 = run.swap[0]->path, g1 = run.swap[1]->path, g2 = run.swap[2]->path;
    const std::string m0 = g0 + "/" + k_marker, m1 = g1 + "/" + k_marker, m2 = g2 + "/" + k_marker;
    const std::string w0 = read_file(m0), w1 = read_file(m1), w2 = read_file(m2);
    ASSERT_GT(w2.size(), 32u);
    ASSERT_EQ(std::remove(run.work.file(k_record).c_str()), 0);
    ASSERT_EQ(::truncate(m0.c_str(), 5), 0);
    ASSERT_EQ(::truncate(m1.c_str(), 0), 0);
    {
        SCOPED_TRACE("beside another computation's marker");
        write_file(m2, w2.substr(0, w2.size() - 32) + std::string(32, 'b'));
        const file_tree before = snapshot(run.folders());
        const process_result r = swap_test::resume(run.work.path);
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_NE(r.output.find("A swap path holds another computation's files:\n\n  " + g2 + "\n"),
                  std::string::npos)
            << r.output;
        for (const std::string& cut : {g0, g1}) {
            EXPECT_NE(r.output.find(" in " + cut +
                                    " (its marker, qzr_SwapPathID.txt, is cut short: check that "
                                    "they are this computation's)"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(r.output.find("(not those in " + cut + ":"), std::string::npos) << r.output;
        }
        EXPECT_EQ(first_difference(before, snapshot(run.folders())), "");
        write_file(m2, w2);
    }
    const file_tree before = snapshot(run.folders());
    const process_result r = swap_test::resume(run.work.path);
    swap_test::expect_unproven_stop(r, {{m0, w0}, {m1, w1}}, k_no_record);
    EXPECT_EQ(r.output.find(m2), std::string::npos) << r.output;
    EXPECT_EQ(first_difference(before, snapshot(run.folders())), "");
    EXPECT_EQ(swap_test::put_markers_back_as_told(r.output), 2);
    std::string unbroken;
    expect_finished(swap_test::resume(run.work.path), run.work.path, k_e, &unbroken,
                    run.swap_paths());
}

// The proof is taken again on the file the resume writes: a marker made
// anew at the name after the resume judged the folder (here, while the
// resume is held at its open for writing: a copy put in place, cut the same
// way) is another computation's, written into by no one.
TEST(SwapMarkers, AMarkerReplacedAfterItWasJudgedIsNotWrittenInto) {
    const struct {
        const char* what;
        layout where;
    } cases[] = {
        {"the working folder", layout::working_folder},
        {"a RAID 0 folder", layout::raid0_of_one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stopped_run run(c.where);
        ASSERT_NO_FATAL_FAILURE(run.stop());
        const std::string marker = run.holders()[0] + "/" + k_marker;
        ASSERT_EQ(::truncate(marker.c_str(), 0), 0);
        process_result r;
        {
            const under_faults f(std::string("create:") + k_marker + ":hold:1");
            std::thread resume([&] { r = swap_test::resume(run.work.path); });
            const bool held = f.held_soon();
            if (held) {
                ASSERT_EQ(std::remove(marker.c_str()), 0);
                write_file(marker, "");
            }
            f.go();
            resume.join();
            ASSERT_TRUE(held) << "the resume never opened the marker for writing";
        }
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_NE(r.output.find("holds another computation's files"), std::string::npos)
            << r.output;
        EXPECT_EQ(read_file(marker), "") << "the copy was written into";
    }
}

// This computation's own marker cut short, in a folder that cannot be
// written now (its drive mounted read-only): the resume stops as an error
// of the system, naming the marker and the reason the system gave when the
// marker was opened for writing, never another computation's files nor
// advice to delete anything, and changes nothing; once the folder can be
// written, the resume finishes.
TEST(SwapMarkers, AnOwnCutMarkerThatCannotBeWrittenIsTheSystemsToMend) {
    if (!mounts_unavailable().empty()) GTEST_SKIP() << mounts_unavailable();
    stopped_run run(layout::raid0_of_one);
    ASSERT_NO_FATAL_FAILURE(run.stop());
    const std::string folder = run.swap[0]->path;
    const std::string marker = folder + "/" + k_marker;
    ASSERT_EQ(::truncate(marker.c_str(), 0), 0);
    const file_tree before = snapshot(run.folders());
    process_result r;
    {
        read_only_folder ro(folder);
        if (!ro.why.empty()) GTEST_SKIP() << ro.why;
        r = swap_test::resume(run.work.path);
    }
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("  " + marker + "\n  " + support::errno_reason(EROFS) +
                            " (at its open for writing)\n  This computation's marker of this "
                            "folder was cut short"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Make its drive writable again, then start the program again: the "
                            "resume goes on."),
              std::string::npos)
        << r.output;
    for (const char* never :
         {"another computation's", "delete", "Bad file descriptor", "Begin Computation"})
        EXPECT_EQ(r.output.find(never), std::string::npos) << never << " in\n" << r.output;
    EXPECT_EQ(first_difference(before, snapshot(run.folders())), "");

    std::string unbroken;
    expect_finished(swap_test::resume(run.work.path), run.work.path, k_e, &unbroken,
                    run.swap_paths());
}

// A folder that holds saved numbers without a marker belongs to no proven
// run: the claim in the menu refuses it and makes nothing there, not even
// for an instant, so that no stop can leave a marker beside those numbers.
TEST(SwapMarkers, AClaimMakesNothingInAFolderOfSavedNumbersWithoutAMarker) {
    temp_folder work("markers_unclaimed"), folder("markers_unclaimed_g");
    write_file(folder.file("qzr_checkpoint3_0_P.qsf"), std::string(4096, 'w'));
    const file_tree before = snapshot({folder.path});
    process_result r;
    std::vector<traced_call> made;
    {
        const under_faults f(tracing(k_markers));
        r = app_test::run_program(
            swap_test::answers(k_sqrt, false, swap_test::raid_answers(false, {folder.path})),
            work.path, 120);
        // Looks only: opens (the marker's for writing, which fails, shows as
        // a create of its name) and stats; a marker made and removed again
        // would show its removal, a new one its file of its own.
        for (const traced_call& c : traced(f))
            if (c.kind != "open" && c.kind != "stat" &&
                !(c.kind == "create" && c.path.find(k_marker) != std::string::npos))
                made.push_back(c);
    }
    EXPECT_TRUE(made.empty()) << made[0].kind << " " << made[0].path;
    EXPECT_NE(r.output.find("This path holds the saved numbers of a stopped computation"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Begin Computation"), std::string::npos) << r.output;
    EXPECT_EQ(first_difference(before, snapshot({folder.path})), "");
}

// On exFAT, which has neither links nor a rename that replaces nothing, a
// new marker takes its name under the folder's lock, looking there again
// first: a marker that another program made and holds meanwhile (here,
// once the claim's rename that replaces nothing and its link have both
// failed) is never replaced. The claim is refused, and that marker stays as it was.
TEST(SwapMarkers, OnExfatANewMarkerNeverReplacesOneMadeMeanwhile) {
    exfat_folder volume("markers_race");
    if (!volume.why.empty()) GTEST_SKIP() << volume.why;
    const std::string g = volume.dir + "/g";
    ASSERT_EQ(::mkdir(g.c_str(), 0755), 0);
    temp_folder work("markers_race_w");
    const std::string marker = g + "/" + k_marker;
    const std::string other = "00\t0\t" + std::string(32, 'b');
    process_result r;
    int held = -1;
    {
        const under_faults f(std::string("link:") + k_markers + ":after:1");
        std::thread claim([&] {
            r = app_test::run_program(
                swap_test::answers(k_sqrt, false, swap_test::raid_answers(false, {g})), work.path,
                120);
        });
        const bool waiting = f.held_soon();
        if (waiting) {
            write_file(marker, other);
            held = ::open(marker.c_str(), O_RDWR);
            EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        f.go();
        claim.join();
        ASSERT_TRUE(waiting) << "the claim never tried to link a new marker";
    }
    struct stat now {
    }, mine{};
    EXPECT_EQ(::stat(marker.c_str(), &now), 0);
    EXPECT_EQ(::fstat(held, &mine), 0);
    EXPECT_EQ(now.st_ino, mine.st_ino) << "the other program's marker was replaced";
    EXPECT_EQ(read_file(marker), other);
    EXPECT_NE(r.output.find("Unable to create marker file. Are you already using this path?"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Begin Computation"), std::string::npos) << r.output;
    ::close(held);
}

// The calls a run makes on the markers until its first commit writes its
// checkpoint (the "(new)" file's creation, traced too, ends them).
std::vector<traced_call> marker_calls(const std::function<void()>& run) {
    const under_faults f(tracing(k_markers) + ";create:Arvonel Checkpoint File (new).txt:trace:1");
    run();
    std::vector<traced_call> calls;
    for (const traced_call& c : traced(f)) {
        if (c.path.find("Checkpoint File (new)") != std::string::npos) break;
        calls.push_back(c);
    }
    return calls;
}

// A marker over saved numbers names its computation whole: one cut short
// would tell nobody's.
void expect_whole_markers(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string marker = folder + "/" + k_marker;
        if (!swap_test::holds_saved_numbers(folder) || !file_exists(marker)) continue;
        const std::string text = read_file(marker);
        EXPECT_TRUE(text.size() == 37 && text[2] == '\t' && text[4] == '\t')
            << "saved numbers under the marker \"" << text << "\" in " << folder;
    }
}

// Kills the run at each call, and right after the last one: no marker over
// saved numbers is left cut short, and `next` runs from what the kill left
// and must finish.
void kill_at_each(const std::vector<traced_call>& calls, const std::vector<std::string>& folders,
                  const std::function<void()>& set_up, const std::function<process_result()>& run,
                  const std::function<void(const process_result&)>& next) {
    ASSERT_FALSE(calls.empty()) << "no call on the markers";
    for (size_t i = 0; i <= calls.size(); ++i) {
        const traced_call& c = calls[std::min(i, calls.size() - 1)];
        const char* action = i < calls.size() ? "kill" : "killafter";
        const std::string rule =
            c.kind + ":" + k_markers + ":" + action + ":" + std::to_string(c.n);
        SCOPED_TRACE(rule + " (" + c.path + ")");
        set_up();
        {
            const under_faults f(rule);
            const process_result r = run();
            ASSERT_EQ(f.injected().size(), 1u) << "the kill never came";
            ASSERT_EQ(r.exit_status, 137) << r.output;
        }
        expect_whole_markers(folders);
        next(run());
    }
}

TEST(SwapMarkers, AKillAtAnyCallOnTheMarkersAsAResumeStartsLosesNothing) {
    stopped_run run(layout::working_folder);
    ASSERT_NO_FATAL_FAILURE(run.stop(k_commit_before_last));
    const auto resume = [&] { return swap_test::resume(run.work.path); };
    std::string unbroken;
    const auto finished = [&](const process_result& r) {
        expect_finished(r, run.work.path, k_e, &unbroken);
    };
    run.put_back();
    const std::vector<traced_call> calls = marker_calls([&] { finished(resume()); });
    kill_at_each(
        calls, run.holders(), [&] { run.put_back(); }, resume, finished);
}

// The member whose files are lost gets a new marker as the resume takes it
// back; a kill right after the file it is written under is made leaves no
// marker, and no saved number: the next resume takes the member back again.
TEST(SwapMarkers, AKillRightAfterALostMembersMarkerIsMadeLosesNothing) {
    stopped_run run(layout::raid3_of_three, k_sqrt);
    ASSERT_NO_FATAL_FAILURE(run.stop(1));
    const std::string lost = run.swap[1]->path;
    const auto wiped = [&] {
        run.put_back();
        for (const std::string& n : names_in(lost))
            remove_tree(lost + "/" + n);
    };
    const auto resume = [&] { return swap_test::resume(run.work.path); };
    std::string unbroken;
    const auto finished = [&](const process_result& r) {
        EXPECT_NE(r.output.find("has lost its files"), std::string::npos) << r.output;
        expect_finished(r, run.work.path, run.c, &unbroken, run.swap_paths());
    };
    wiped();
    const std::vector<traced_call> calls = marker_calls([&] { finished(resume()); });
    // Its creation is the last create of the markers before the commit.
    const auto made = std::find_if(calls.rbegin(), calls.rend(),
                                   [](const traced_call& c) { return c.kind == "create"; });
    ASSERT_NE(made, calls.rend());
    kill_at_each({*made}, run.holders(), wiped, resume, [&](const process_result& r) {
        EXPECT_FALSE(file_exists(lost + "/" + k_marker)) << "not the moment meant";
        finished(r);
    });
}

// A fresh run's claims: the working folder (the default path, claimed as
// the run starts), a folder claimed in the menu, one whose marker a dead
// run left over no saved number (a new file takes its place), a folder on
// exFAT, which has neither links nor a rename that replaces nothing (the
// new marker is named under the folder's own lock), and one on exFAT under
// NFS's rules, where not even the folder can be locked: the marker is made
// at its name, then written and synced there, so a kill (or a power cut)
// before its text is on the disk leaves it empty, but never beside a saved
// number, which only comes after: the next run takes that folder as one
// without a marker.
TEST(SwapMarkers, AKillAtAnyCallOnTheMarkerOfAFreshRunLosesNothing) {
    enum class folder { working, menu, dead_runs, exfat, exfat_nfs };
    const struct {
        const char* what;
        folder where;
    } cases[] = {
        {"the working folder", folder::working},
        {"a folder claimed in the menu", folder::menu},
        {"a folder with a dead run's marker", folder::dead_runs},
        {"a folder on exFAT", folder::exfat},
        {"a folder on exFAT under NFS's rules", folder::exfat_nfs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder work("markers_fresh"), local("markers_fresh_g");
        std::unique_ptr<exfat_folder> volume;
        std::string g = local.path;
        const bool on_exfat = c.where == folder::exfat || c.where == folder::exfat_nfs;
        if (on_exfat) {
            volume = std::make_unique<exfat_folder>("markers_exfat");
            if (!volume->why.empty()) {
                std::printf("[ SKIPPED  ] %s: %s\n", c.what, volume->why.c_str());
                continue;
            }
            g = volume->dir + "/g";
            ASSERT_EQ(::mkdir(g.c_str(), 0755), 0);
            if (!direct_io_works(g)) {
                std::printf("[ SKIPPED  ] %s: no direct I/O there\n", c.what);
                continue;
            }
        }
        const std::string input =
            c.where == folder::working
                ? swap_test::answers(k_sqrt)
                : swap_test::answers(k_sqrt, false, swap_test::raid_answers(false, {g}));
        const auto start = [&] { return app_test::run_program(input, work.path, 300); };
        std::string unbroken;
        const auto finished = [&](const process_result& r) {
            expect_finished(r, work.path, k_sqrt, &unbroken, {g});
        };
        const auto emptied = [&] {
            for (const std::string& f : {work.path, g})
                for (const std::string& n : names_in(f))
                    remove_tree(f + "/" + n);
            if (c.where == folder::dead_runs)
                write_file(g + "/" + k_marker, "00\t0\t" + std::string(32, 'a'));
        };
        // Made once the volume is: the tools that make it must not run
        // under the rules.
        std::unique_ptr<under_nfs_rules> nfs;
        if (c.where == folder::exfat_nfs) nfs = std::make_unique<under_nfs_rules>();
        emptied();
        std::vector<traced_call> calls = marker_calls([&] { finished(start()); });
        if (c.where == folder::exfat_nfs) {
            // The marker made at its own name, after the link that fails:
            // the kills from that create on.
            const auto link = std::find_if(calls.begin(), calls.end(),
                                           [](const traced_call& t) { return t.kind == "link"; });
            ASSERT_NE(link, calls.end()) << "the claim never tried to link a new marker";
            const auto made = std::find_if(link, calls.end(), [](const traced_call& t) {
                return t.kind == "create" && t.path.size() >= std::strlen(k_marker) &&
                       t.path.compare(t.path.size() - std::strlen(k_marker), std::string::npos,
                                      k_marker) == 0;
            });
            ASSERT_NE(made, calls.end()) << "the marker was never made at its name";
            calls.erase(calls.begin(), made);
        }
        if (c.where == folder::exfat) {
            // What differs there is how the new marker takes its name: a
            // rename that refuses, a link that fails, then a plain rename
            // under the folder's lock. The kills from its first try on.
            const auto first = std::find_if(calls.begin(), calls.end(), [](const traced_call& t) {
                return t.kind == "rename";
            });
            ASSERT_NE(first, calls.end());
            EXPECT_EQ(std::count_if(first, calls.end(),
                                    [](const traced_call& t) { return t.kind == "rename"; }),
                      2);
            calls.erase(calls.begin(), first);
        }
        kill_at_each(calls, {work.path, g}, emptied, start, finished);
    }
}

// A run killed inside its first commit (nothing can resume it) whose marker
// is then cut short: the next fresh run in its working folder clears its
// folder only where its run record proves the marker's file, whether the
// run takes that folder (the working folder, adopted) or not (a RAID 0
// folder it leaves out). A copy made at the marker's name, cut the same
// way, is proven nobody's: its folder is refused, or left as it is.
TEST(SwapMarkers, AStoppedRunsCutMarkerIsClearedOnlyByItsProof) {
    const struct {
        const char* what;
        layout stopped; // where the stopped run kept its numbers
        bool copy;
    } cases[] = {
        {"the working folder, taken by the next run", layout::working_folder, false},
        {"a RAID 0 folder the next run leaves out", layout::raid0_of_one, false},
        {"a copy in the working folder", layout::working_folder, true},
        {"a copy in a RAID 0 folder the next run leaves out", layout::raid0_of_one, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const swap_test::run_folders run(c.stopped);
        const process_result s =
            swap_test::run_stopped(run.input(k_sqrt), run.work.path, 1, "new_file");
        ASSERT_EQ(s.exit_status, 137) << s.output;
        const std::string folder = run.holders()[0];
        ASSERT_TRUE(swap_test::holds_saved_numbers(folder));
        const std::string marker = folder + "/" + k_marker;
        if (c.copy) {
            ASSERT_EQ(std::remove(marker.c_str()), 0);
            write_file(marker, "");
        } else {
            ASSERT_EQ(::truncate(marker.c_str(), 0), 0);
        }
        const file_tree before = snapshot({folder});
        // The next run on the default path.
        const process_result r =
            app_test::run_program(swap_test::answers(k_sqrt), run.work.path, 300);
        const bool left_out = c.stopped == layout::raid0_of_one;
        if (!c.copy) {
            std::string unbroken;
            expect_finished(r, run.work.path, k_sqrt, &unbroken, {folder});
            continue;
        }
        if (left_out) {
            // The run goes on, and leaves that folder as it is.
            EXPECT_EQ(r.exit_status, 0) << r.output;
        } else {
            EXPECT_EQ(r.exit_status, 1) << r.output;
            EXPECT_NE(r.output.find("This path holds the saved numbers of a stopped computation"),
                      std::string::npos)
                << r.output;
        }
        EXPECT_EQ(first_difference(before, snapshot({folder})), "");
    }
}

// A run killed inside its first commit, before its checkpoint took its name:
// nothing can resume it, so the next run takes its folder over, clears its
// saved numbers and makes the marker its own.
TEST(SwapMarkers, AKillAtAnyCallOnTheMarkerOfARunTakingOverAFolderLosesNothing) {
    temp_folder work("markers_over");
    const std::string input = swap_test::answers(k_sqrt);
    const process_result s = swap_test::run_stopped(input, work.path, 1, "new_file");
    ASSERT_EQ(s.exit_status, 137) << s.output;
    ASSERT_TRUE(swap_test::holds_saved_numbers(work.path));
    const file_tree left = snapshot({work.path});
    const auto put_back = [&] {
        for (const std::string& n : names_in(work.path))
            remove_tree(work.file(n));
        for (const auto& [path, bytes] : left)
            write_file(path, bytes);
    };
    const auto start = [&] { return app_test::run_program(input, work.path, 300); };
    std::string unbroken;
    const auto finished = [&](const process_result& r) {
        expect_finished(r, work.path, k_sqrt, &unbroken);
    };
    put_back();
    const std::vector<traced_call> calls = marker_calls([&] { finished(start()); });
    kill_at_each(calls, {work.path}, put_back, start, finished);
}

} // namespace
