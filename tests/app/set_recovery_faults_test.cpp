// The recovery of a set never acts on a read that failed, through the real
// program with one call failed by the fault shim (common/fault_rules.h) as a
// failing drive would fail it, each run checked against an unbroken run's
// members byte for byte:
// - single faults at the reads the recovery relies on (a manifest's open and
//   read, a committed folder's open, a listing of the set's folder, a
//   member's look) and at a member's move (EIO, and ENOENT while the member
//   is still there), in the writer's own recovery and in the sweep of
//   another output's run after a killed move: a run that exits 0 has its
//   own set whole in place, one that stops says where and why and never
//   "Result File", a sweep that stops says so and changes nothing, and the
//   next run that can read finishes the last committed set;
// - two committed sets left, the newer one's manifest or folder unreadable,
//   one spurious ENOENT at a manifest's or a folder's open, or the older
//   one's removal failing: the older set is never put in place over the
//   newer;
// - a stop in the exit clean-up's recovery: the set's lock stays held until
//   the set is whole; a sweep stopped in its move finishes it as it ends;
// - the user's files: members of another spelling and a file at the set's
//   lock name keep their content and stay through a run, a killed run and a
//   next run; so do a lock file of a run's shape holding text and files in
//   folders of a committed one's.
#include <signal.h>
#include <string.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "set_layouts.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::digit_temporaries;
using app_test::read_file;

using namespace set_layouts;

const std::string k_result = "Result File:";
const std::string k_left = "A set that a stopped run committed is left as it is, unfinished: ";

// The unbroken runs, made before any fault is in the air.
void make_references() {
    for (const int l : {three, two, three_other})
        reference(l);
}

// Two committed sets in dir beside the set of two: A's, killed as its first
// member was about to move, and B's newer one, whose every move failed in
// the run and as it ended. The names of their committed folders (empty
// where the runs did not leave them so).
struct two_committed {
    std::string a, b;
};
two_committed make_two_committed(const std::string& dir) {
    two_committed made;
    EXPECT_EQ(run(two, dir).exit_status, 0);
    EXPECT_EQ(probe(three, dir, {"1", "digit_moving"}).exit_status, 128 + SIGKILL);
    const std::vector<std::string> a = committed_in(dir);
    EXPECT_EQ(a.size(), 1u);
    // B's sweep cannot finish A's set either: member 0 will not move.
    const faulted_run b = run_under("rename:" + member(0) + ":5:0", three_other, dir);
    EXPECT_EQ(b.result.exit_status, 1) << b.result.output;
    EXPECT_EQ(b.result.output.find(k_result), std::string::npos) << b.result.output;
    const std::vector<std::string> both = committed_in(dir);
    EXPECT_EQ(both.size(), 2u) << "not two committed sets";
    if (a.size() != 1 || both.size() != 2) return made;
    made.a = a[0];
    made.b = both[0] == made.a ? both[1] : both[0];
    return made;
}

// Those two committed sets, made once on first use (with the references,
// before any fault is in the air), copied into dir for each test or row:
// the names of their committed folders.
two_committed copy_two_committed(const std::string& dir) {
    struct made_once {
        temp_folder dir{"two_committed"};
        two_committed names = make_two_committed(dir.path);
    };
    static const made_once made;
    std::filesystem::copy(made.dir.file(k_set), dir + "/" + k_set,
                          std::filesystem::copy_options::recursive);
    return made.names;
}

// One call failed, in one of three places:
// - own: the writer's own recovery (the earlier set of three, then a run of
//   two under the fault, which fails the first such call only, so that its
//   exit clean-up can finish);
// - sweep: the sweep of a run of another output after a run of two was
//   killed as its second member was about to move (the fault in that third
//   run, at every such call: the run sweeps again before its report);
// - beside: a writer of three (1.1 * 10^6 a file) beside the committed set
//   of a run of two killed before its first move, every committed folder's
//   open failing: it cannot know a sequence above that set's, so it does
//   not commit.
// The faulted run's exit status, what it says, the set as it ends (`kept`:
// the writer kept its digits) and once a next run without the fault has
// ended.
TEST(SetRecoveryFaults, AReadThatFailsStopsTheRecoveryAndTheNextRunFinishesIt) {
    make_references();
    enum context { own, sweep, beside };
    const std::string m1 = member(1), listing = std::string("list:") + k_set;
    const std::string read_failed = "Unable to read file.\nerrno 5: ";
    const struct {
        context where;
        const char* what;
        std::string rule;
        std::string says;
        int ends = two, after = two; // the set as the run ends (sweep: unchanged), and next
        bool kept = false;
    } cases[] = {
        {own, "EIO at a manifest's open", "open:manifest:5:1", read_failed},
        {own, "EIO at a manifest's read", "read:manifest:5:1", read_failed},
        {own, "EIO at a committed folder's open", "open:*.ready:5:1", read_failed},
        {own, "EIO at every listing of the set's folder", listing + ":5:0", read_failed, three,
         three, true},
        {own, "EIO at a member's look", "stat:" + m1 + ":5:1", read_failed},
        {own, "EIO at a member's move", "rename:" + m1 + ":5:1",
         "Unable to rename file.\nerrno 5: "},
        {own, "ENOENT at a member's move, the member still there", "rename:" + m1 + ":2:1",
         "Unable to rename file.\nerrno 2: "},
        {sweep, "EIO at a manifest's open", "open:manifest:5:0", k_left},
        {sweep, "EIO at a manifest's read", "read:manifest:5:0", k_left},
        {sweep, "EIO at a committed folder's open", "open:*.ready:5:0", k_left},
        {sweep, "EIO at every listing of the set's folder", listing + ":5:0", ""},
        {sweep, "EIO at a member's look", "stat:" + m1 + ":5:0", k_left},
        {sweep, "EIO at a member's move", "rename:" + m1 + ":5:0", k_left},
        {sweep, "ENOENT at a member's move, the member still there", "rename:" + m1 + ":2:0",
         k_left},
        {beside, "EIO at every committed folder's open", "open:*.ready:5:0", read_failed, three,
         two, true},
    };
    const char* const places[] = {
        "the writer's own recovery: ", "another output's sweep after a killed move: ",
        "a writer beside a killed run's committed set: "};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(places[c.where]) + c.what);
        temp_folder w("recovery_faults");
        ASSERT_EQ(run(three, w.path).exit_status, 0);
        if (c.where != own) {
            ASSERT_EQ(
                probe(two, w.path, {c.where == sweep ? "2" : "1", "digit_moving"}).exit_status,
                128 + SIGKILL);
        }
        const file_tree before = set_state(w.path);
        const faulted_run f = run_under(c.rule,
                                        c.where == own     ? two
                                        : c.where == sweep ? text
                                                           : three_other,
                                        w.path);
        const process_result& r = f.result;
        EXPECT_FALSE(f.injected.empty()) << "the fault never fired\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // The stop names the call that failed, as the program calls it.
        const std::map<std::string, std::string> calls = {{"open", "open"},
                                                          {"read", "read"},
                                                          {"list", "listing"},
                                                          {"stat", "look"},
                                                          {"rename", "rename"}};
        if (!c.says.empty()) {
            const std::string call = calls.at(c.rule.substr(0, c.rule.find(':')));
            EXPECT_NE(r.output.find("(at its " + call), std::string::npos) << r.output;
        }
        if (c.where == sweep) {
            // Its own output written; the set left as it was, byte for byte:
            // nothing moved, nothing removed.
            EXPECT_EQ(r.exit_status, 0) << r.output;
            EXPECT_TRUE(set_state(w.path) == before) << first_difference(before, set_state(w.path));
        } else {
            EXPECT_EQ(r.exit_status, 1) << r.output;
            EXPECT_EQ(r.output.find(k_result), std::string::npos) << r.output;
            // A stopped recovery is finished as the program ends; a writer
            // that could not read does not commit and keeps its digits.
            if (c.kept) {
                EXPECT_NE(r.output.find("(verified "), std::string::npos) << r.output;
            } else {
                EXPECT_NE(r.output.find("As the program ended, the set was put in place, whole:\n"),
                          std::string::npos)
                    << r.output;
            }
            expect_set(w.path, c.ends, "as the writer ends");
            if (c.where == own) {
                EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
            }
        }
        EXPECT_EQ(run(text, w.path).exit_status, 0);
        expect_set(w.path, c.after, "after a next run");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

// A listing of the set's folder that fails as the earlier members beyond
// the new set are to go (found by failing each listing of a run in turn,
// until one comes after every member has its name): the writer stops,
// saying so, never "Result File", and its exit clean-up removes them.
TEST(SetRecoveryFaults, AListingThatFailsAsTheEarlierMembersGoStopsTheWriter) {
    make_references();
    temp_folder earlier("recovery_listing_earlier");
    ASSERT_EQ(run(three, earlier.path).exit_status, 0);
    bool found = false;
    for (int n = 1; n <= 16 && !found; ++n) {
        SCOPED_TRACE("listing " + std::to_string(n));
        temp_folder w("recovery_listing"), logs("recovery_listing_log");
        std::filesystem::copy(earlier.file(k_set), w.file(k_set),
                              std::filesystem::copy_options::recursive);
        // The faults and the moments in one log, in the order they came.
        const std::string log = logs.file("log");
        const under_faults faults(std::string("list:") + k_set + ":5:" + std::to_string(n));
        const scoped_env one_log("ARVONEL_FAULTS_LOG", log.c_str());
        const process_result r = probe(two, w.path, {"0", "kill", "syncs", log});
        const std::string lines = "\n" + read_file(log);
        const std::size_t placed = lines.find("\nplaced\n");
        const std::size_t fault = lines.find("\nlist ");
        ASSERT_NE(fault, std::string::npos) << "no listing " << n << " before the run ended";
        if (placed == std::string::npos || fault < placed) continue;
        found = true;
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_NE(r.output.find("Unable to read file.\nerrno 5: "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(k_result), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("As the program ended, the set was put in place, whole:\n"),
                  std::string::npos)
            << r.output;
        expect_set(w.path, two, "as the writer ends");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
    EXPECT_TRUE(found) << "no listing came after the moves";
}

// Two committed sets left: A's (killed as its first member was about to
// move) and B's newer one (its every move failed, in the run and as it
// ended). A run of another output that cannot read B's committed folder
// leaves both as they are; one that fails one read (the first or the second
// manifest, or folder, it comes to) at most puts B's in place on a later
// look. Never is A's set put in place over B's, and the next run leaves
// B's whole.
TEST(SetRecoveryFaults, AnOlderSetIsNeverPutInPlaceOverANewerOneItCannotRead) {
    make_references();
    const struct {
        const char* what;
        std::string rule; // "B" stands for B's committed folder
        bool unchanged;   // nothing may change in that run
    } cases[] = {
        {"B's folder unreadable at every open", "open:B:5:0", true},
        {"the first manifest read fails", "read:manifest:5:1", false},
        {"the second manifest read fails", "read:manifest:5:2", false},
        {"the first committed folder's open fails", "open:*.ready:5:1", false},
        {"the second committed folder's open fails", "open:*.ready:5:2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("recovery_two");
        const std::string b_ready = copy_two_committed(w.path).b;
        expect_set(w.path, two, "after B");
        ASSERT_FALSE(b_ready.empty());
        std::string rule = c.rule;
        if (rule.rfind("open:B:", 0) == 0) rule = "open:" + b_ready + rule.substr(6);
        const file_tree before = set_state(w.path);
        const faulted_run f = run_under(rule, text, w.path);
        EXPECT_FALSE(f.injected.empty()) << f.result.output;
        EXPECT_EQ(f.result.exit_status, 0) << f.result.output;
        EXPECT_NE(f.result.output.find(k_left), std::string::npos) << f.result.output;
        // Unchanged, or (after a later look that read) B's set whole.
        if (c.unchanged || members_of(w.file(k_set)) != reference(three_other)) {
            EXPECT_TRUE(set_state(w.path) == before) << first_difference(before, set_state(w.path));
        }
        EXPECT_EQ(run(text, w.path).exit_status, 0);
        expect_set(w.path, three_other, "after a next run");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

// Two committed sets, as a run of another output finds them: A's, killed as
// its first member was about to move, and B's newer one, whose every move
// failed in the run and as it ended (made once, copied for each row). The
// run that finds them puts B's set in place, then removes A's folder as
// superseded, entry by entry: a kill at any call of that removal (the
// call held, then SIGKILL) or right after it, one EIO there, or an EIO at
// every such call in
// the run of a writer of the set (its sweep and its own recovery both meet
// it: the writer still puts its own set in place and exits 0). Whatever is
// left, the next writer of the set, without a fault, exits 0 with its own
// set byte for byte and leaves no committed folder, temporary or lock file.
TEST(SetRecoveryFaults, AStopOrAFailureWhileASupersededSetGoesNeverBlocksTheSet) {
    make_references();
    temp_folder made("superseded_made");
    const std::string a_ready = copy_two_committed(made.path).a;
    ASSERT_FALSE(a_ready.empty());
    const std::string a_lock = a_ready.substr(0, a_ready.size() - 6) + ".lock";
    ASSERT_TRUE(app_test::file_exists(made.file(k_set) + "/" + a_lock));

    const std::string members = std::string("unlink:") + k_set + " - *.qzd";
    enum how { kill, kill_after, eio_once, eio_always };
    const struct {
        const char* what;
        std::string call; // CALL:PATTERN of the fault shim
        int n;            // the n-th such call (held, or failed once)
    } calls[] = {
        {"its first member", members, 1},
        {"its last member", members, 3},
        {"its manifest", "unlink:manifest", 1},
        {"its run's lock file", "unlink:" + a_lock, 1},
        {"the folder itself", "unlink:" + a_ready, 1},
    };
    const char* const hows[] = {
        "a kill in another output's run at ", "a kill in another output's run right after ",
        "EIO in another output's run at ", "EIO in a writer's run at every "};
    for (const how h : {kill, kill_after, eio_once, eio_always}) {
        for (const auto& c : calls) {
            if (h == eio_always && c.n > 1) continue;
            SCOPED_TRACE(std::string(hows[h]) + c.what);
            temp_folder w("superseded");
            std::filesystem::copy(made.file(k_set), w.file(k_set),
                                  std::filesystem::copy_options::recursive);
            if (h == kill) {
                const under_faults faults(c.call + ":hold:" + std::to_string(c.n));
                bool held = false;
                const process_result r =
                    run_stopped_when_held(text, w.path, faults, SIGKILL, &held);
                ASSERT_TRUE(held) << r.output;
                EXPECT_EQ(r.exit_status, 128 + SIGKILL) << r.output;
            } else if (h == kill_after) {
                const faulted_run f =
                    run_under(c.call + ":killafter:" + std::to_string(c.n), text, w.path);
                EXPECT_EQ(f.injected.size(), 1u) << f.result.output;
                EXPECT_EQ(f.result.exit_status, 128 + SIGKILL) << f.result.output;
            } else if (h == eio_once) {
                const faulted_run f = run_under(c.call + ":5:" + std::to_string(c.n), text, w.path);
                EXPECT_EQ(f.injected.size(), 1u) << f.result.output;
                EXPECT_EQ(f.result.exit_status, 0) << f.result.output;
                expect_set(w.path, three_other, "after the run of another output");
            } else {
                const faulted_run f = run_under(c.call + ":5:0", three, w.path);
                EXPECT_FALSE(f.injected.empty()) << f.result.output;
                EXPECT_EQ(f.result.exit_status, 0) << f.result.output;
                EXPECT_NE(f.result.output.find(k_result), std::string::npos) << f.result.output;
                expect_set(w.path, three, "as the writer ends");
            }
            expect_next_run_finishes(w.path, two);
        }
    }
}

// A writer whose move fails keeps the set's lock until its exit clean-up has
// put the set in place: held (by the fault shim) in the middle of that
// clean-up's move, the set's lock file is still there and still locked, so
// no other program can take the set's folder; let go, the set ends whole.
TEST(SetRecoveryFaults, TheExitCleanUpHoldsTheSetsLockUntilTheSetIsWhole) {
    make_references();
    temp_folder w("recovery_exit");
    ASSERT_EQ(run(two, w.path).exit_status, 0);
    const std::string set = w.file(k_set);
    const std::string lock = set + "/" + k_set_lock;
    // The run's first move fails; the clean-up's move of that member holds.
    const under_faults faults("rename:" + member(0) + ":5:1;rename:" + member(0) + ":hold:2");
    auto writer = std::async(std::launch::async, [&] { return run(three, w.path); });
    ASSERT_TRUE(faults.held_soon()) << "the clean-up's move never came";
    EXPECT_TRUE(app_test::file_exists(lock)) << "the lock file went before the set is whole";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the set's lock is free";
        ::close(fd);
    }
    faults.go();
    const process_result r = writer.get();
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("As the program ended, the set was put in place, whole:\n" + set),
              std::string::npos)
        << r.output;
    expect_set(w.path, three, "once the writer ended");
    EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
}

// A run of another output whose sweep is finishing a killed run's move, held
// (by the fault shim) at a member's move, then stopped by Ctrl+C, SIGTERM or
// SIGHUP: it holds the set's lock, so its exit clean-up finishes the move
// before the lock goes, and says so, as a writer's does.
TEST(SetRecoveryFaults, ASweepStoppedInItsMoveFinishesItAsTheProgramEnds) {
    make_references();
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        temp_folder w("recovery_stopped_sweep");
        ASSERT_EQ(run(three, w.path).exit_status, 0);
        ASSERT_EQ(probe(two, w.path, {"2", "digit_moving"}).exit_status, 128 + SIGKILL);
        const under_faults faults("rename:" + member(1) + ":hold:1");
        bool held = false;
        const process_result r = run_stopped_when_held(text, w.path, faults, sig, &held);
        ASSERT_TRUE(held) << r.output;
        EXPECT_EQ(r.exit_status, 128 + sig) << r.output;
        EXPECT_NE(r.output.find("As the program ended, the set was put in place, whole:\n"),
                  std::string::npos)
            << r.output;
        expect_set(w.path, two, "as the program ended");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

// Files of the user's whose names are like the program's stay, with their
// content, through a run, a killed run and a next run: members of another
// spelling ("05", "007") are none of the set's, and a file at the set's
// lock name is no lock of the program's: a writer that needs that lock
// stops, keeps its digits and says why.
TEST(SetRecoveryFaults, OnlyTheProgramsExactNamesAreItsOwn) {
    make_references();
    const file_tree users = {{std::string(k_set) + " - 05.qzd", "the user's 05"},
                             {std::string(k_set) + " - 007.qzd", "the user's 007"}};
    temp_folder w("recovery_names");
    ASSERT_EQ(run(three, w.path).exit_status, 0);
    const std::string set = w.file(k_set);
    for (const auto& [name, bytes] : users)
        app_test::write_file(set + "/" + name, bytes);
    const auto expect_users = [&](const std::string& when) {
        for (const auto& [name, bytes] : users)
            EXPECT_EQ(read_file(set + "/" + name), bytes) << when << ": " << name;
    };
    EXPECT_EQ(run(two, w.path).exit_status, 0);
    expect_users("after a run of fewer members");
    EXPECT_EQ(probe(three, w.path, {"2", "digit_moving"}).exit_status, 128 + SIGKILL);
    expect_users("after a killed run");
    EXPECT_EQ(probe(two, w.path, {"1", "digit_removing"}).exit_status, 128 + SIGKILL);
    EXPECT_EQ(run(text, w.path).exit_status, 0);
    expect_users("after a next run");
    expect_set(w.path, two, "after a next run");

    // A file of the user's at the set's lock name.
    const std::string lock = set + "/" + k_set_lock;
    app_test::write_file(lock, "the user's notes on locks");
    const process_result r = run(three, w.path);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    // The program's own reason, no error of the system's.
    EXPECT_NE(r.output.find("Error Code: 0\nUnable to lock file.\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(lock + "\nThat file is not the program's lock"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find(k_result), std::string::npos) << r.output;
    EXPECT_EQ(probe(three, w.path, {"3", "digit_written"}).exit_status, 128 + SIGKILL);
    EXPECT_EQ(run(text, w.path).exit_status, 0);
    EXPECT_EQ(read_file(lock), "the user's notes on locks");
    expect_users("beside a file at the lock's name");
    expect_set(w.path, two, "beside a file at the lock's name");
    EXPECT_EQ(temporaries(w.path), std::vector<std::string>{std::string(k_set) + "/" + k_set_lock});
}

// Two committed sets, A's older and B's newer (copy_two_committed, for each
// row), and a run whose recovery meets one fault. It never
// puts A's set in place over a newer one, in that run or a later one:
// - one ENOENT at a manifest's open, or at a committed folder's open (the
//   first or the second such call, so that one row meets B's), in a run of
//   another output: neither is taken for missing on one look;
// - EIO at every removal of A's member 0, in a run of another output or in
//   the run of a writer of two, which exits 0 with its set: A's folder keeps
//   its manifest, so the newest committed folder stays beside it until A's
//   is gone.
// After the run and after a next run of another output, the set is the
// newest's, byte for byte, and nothing is left.
TEST(SetRecoveryFaults, OneFaultNeverPutsAnOlderSetInPlace) {
    make_references();
    const std::string removal = "unlink:" + member(0) + ":5:0";
    const struct {
        const char* what;
        std::string rule;
        int l;    // the faulted run
        int want; // the set after it
    } cases[] = {
        {"ENOENT at the first manifest's open", "open:manifest:2:1", text, three_other},
        {"ENOENT at the second manifest's open", "open:manifest:2:2", text, three_other},
        {"ENOENT at the first committed folder's open", "open:*.ready:2:1", text, three_other},
        {"ENOENT at the second committed folder's open", "open:*.ready:2:2", text, three_other},
        {"EIO at every removal of A's member 0", removal, text, three_other},
        {"EIO at every removal of A's member 0 in a writer's run", removal, two, two},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("older");
        ASSERT_FALSE(copy_two_committed(w.path).b.empty());
        const faulted_run f = run_under(c.rule, c.l, w.path);
        EXPECT_FALSE(f.injected.empty()) << "the fault never fired\n" << f.result.output;
        EXPECT_EQ(f.result.exit_status, 0) << f.result.output;
        if (c.l != text) {
            EXPECT_NE(f.result.output.find(k_result), std::string::npos) << f.result.output;
        }
        expect_set(w.path, c.want, "after the run");
        EXPECT_EQ(run(text, w.path).exit_status, 0);
        expect_set(w.path, c.want, "after a next run");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

// Files of the user's in the shape of a committed run's: "<set>.<tag>.lock"
// holding text, and "<set>.<tag>.ready" of that tag holding a readme (no
// manifest: no result), and a note put into a killed writer's committed
// folder. A run of another output finishes that set, then a writer of the
// set writes its own: each exits 0 without a word of them. The program's own
// entries go (members, manifest, the run's lock file); the user's stay, byte
// for byte, and the folders that hold them.
TEST(SetRecoveryFaults, ACommittedFolderLosesOnlyTheProgramsOwnEntries) {
    make_references();
    temp_folder w("recovery_users");
    ASSERT_EQ(run(three, w.path).exit_status, 0);
    ASSERT_EQ(probe(two, w.path, {"1", "digit_moving"}).exit_status, 128 + SIGKILL);
    const std::vector<std::string> killed = committed_in(w.path);
    ASSERT_EQ(killed.size(), 1u);
    const std::string set = std::string(k_set) + "/";
    const std::string users_ready = set + k_set + ".4242-0123456789abcdef.ready/";
    const file_tree users = {
        {set + k_set + ".4242-0123456789abcdef.lock", "the user's notes on locks\n"},
        {users_ready + "readme.txt", "the user's readme\n"},
        {set + killed[0] + "/notes.txt", "the user's note in a committed folder\n"},
    };
    ASSERT_EQ(::mkdir(w.file(users_ready).c_str(), 0755), 0);
    for (const auto& [path, bytes] : users)
        app_test::write_file(w.file(path), bytes);
    // What stays of the program's shapes: the user's files and their folders.
    std::vector<std::string> stay = {set + k_set + ".4242-0123456789abcdef.lock", users_ready,
                                     users_ready + "readme.txt", set + killed[0] + "/",
                                     set + killed[0] + "/notes.txt"};
    std::sort(stay.begin(), stay.end());
    for (const int l : {text, three_other}) {
        SCOPED_TRACE(k_layout_names[l]);
        const process_result r = run(l, w.path);
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(r.output.find("Unable"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(k_left), std::string::npos) << r.output;
        expect_set(w.path, l == text ? two : three_other, "after the run");
        for (const auto& [path, bytes] : users)
            EXPECT_EQ(read_file(w.file(path)), bytes) << path;
        EXPECT_EQ(temporaries(w.path), stay);
    }
}

} // namespace
