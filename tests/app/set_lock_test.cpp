// The set's lock through the real program, with the fault shim
// (common/fault_rules.h) holding or failing one call as a slow or failing
// drive would, each set checked against an unbroken run's members byte for
// byte:
// - the lock's file is made under a tagged name of its own and linked to
//   "<set>.placement.lock": a run of another output that sweeps the folder
//   while a writer sits between the two never takes that file for a stopped
//   run's, and the writer puts its set in place;
// - a stop (Ctrl+C) in that moment waits until the lock is held and
//   recorded, so the exit clean-up leaves nothing of the run;
// - a lock file that cannot be read (its open, its read, its lock failing
//   with EIO) is no lock and no user's file: the writer stops with errno 5,
//   keeps its digits, leaves the file, and a next run without the fault
//   puts its set in place; nor is a look at the set's folder that fails
//   taken for a folder moved away;
// - a lock taken on a file that its holder removed meanwhile is no lock:
//   the taker waits for the one made since;
// - a lock file is the program's by its content, also read-only (a umask
//   that clears the owner's write bit), and not by its length: a file of
//   the user's exactly as long as the lock's line is never taken for it.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "common/nfs_rules.h"
#include "set_layouts.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::digit_temporaries;

using namespace set_layouts;

const std::string k_result = "Result File:";
const std::string& k_lock = k_set_lock;
// The link of the set's lock file, made whole under "<set>.<tag>.lock", to
// its name.
const std::string k_naming = std::string("link:") + k_set + ".*.lock";

void make_references() {
    for (const int l : {three, two, three_other})
        reference(l);
}

// A writer held between making its set's lock file and naming it, or right
// after it named it (its file under both names), while a run of another
// output sweeps the folder from start to end.
TEST(SetLock, ARunOfAnotherOutputNeverTakesALockThatIsBeingMade) {
    make_references();
    for (const char* when : {":hold:1", ":after:1"}) {
        SCOPED_TRACE(when);
        temp_folder w("lock_making");
        ASSERT_EQ(run(two, w.path).exit_status, 0);
        const under_faults faults(k_naming + when);
        auto writer = std::async(std::launch::async, [&] { return run(three, w.path); });
        ASSERT_TRUE(faults.held_soon()) << "the lock was never named";
        const process_result other = run(text, w.path);
        EXPECT_EQ(other.exit_status, 0) << other.output;
        faults.go();
        const process_result r = writer.get();
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_NE(r.output.find(k_result), std::string::npos) << r.output;
        expect_set(w.path, three, "once both have ended");
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
    }
}

// Where the file system has neither links nor RENAME_NOREPLACE (exFAT over
// FUSE; here the NFS rules' refusal of renameat2's flag with every link
// failing EPERM), the set's lock is made at its name itself, never by a
// look then a rename, which could replace another program's lock made in
// between. Two writers, B held at one of its steps while A runs:
// - B held as it is about to make the lock at its name, having found none;
//   A makes its own and holds it: B, let go, waits for A, and A's lock
//   file stays, byte for byte, the same file;
// - B held with its lock made at its name, empty and locked, not yet
//   written; A finds it: A waits for B rather than take the empty file for
//   none of the program's.
// Both put their sets in place, the last one's whole, and nothing is left.
TEST(SetLock, WithoutLinksTheLockIsMadeAtItsNameAndNeverReplaced) {
    make_references();
    const std::string no_links = std::string("link:") + k_set + ".*.lock:1:0";
    const struct {
        const char* what;
        std::string b_held; // the rule that holds B
        bool a_held;        // A holds its own lock (placing) while B is let go
        int last;           // the set of the writer that commits last
    } cases[] = {
        {"B held before it makes the lock, A holding its own", "create:" + k_lock + ":hold:1", true,
         three},
        {"B held with its lock made empty and locked", "stat:" + k_lock + ":hold:1", false,
         three_other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("lock_no_links"), control("lock_no_links_control");
        ASSERT_EQ(run(two, w.path).exit_status, 0);
        const std::string lock = w.file(k_set) + "/" + k_lock;
        const under_nfs_rules nfs;
        const under_faults b_faults(no_links + ";" + c.b_held);
        auto b = std::async(std::launch::async, [&] { return run(three, w.path); });
        ASSERT_TRUE(b_faults.held_soon()) << "B never came to its step";
        const under_faults a_faults(no_links);
        process_result a;
        if (c.a_held) {
            a = run_process_then(build_path("tests/app/app_stop_probe"),
                                 {"0", "kill", "hold", "placing", control.file("go")},
                                 answers(three_other), w.path, 300, "\nHolding ", [&](int) {
                                     const std::string bytes = app_test::read_file(lock);
                                     struct stat before, after;
                                     EXPECT_EQ(::stat(lock.c_str(), &before), 0);
                                     b_faults.go();
                                     std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                     EXPECT_EQ(::stat(lock.c_str(), &after), 0);
                                     EXPECT_EQ(after.st_ino, before.st_ino) << "A's lock replaced";
                                     EXPECT_EQ(app_test::read_file(lock), bytes);
                                     app_test::write_file(control.file("go"), "");
                                 });
        } else {
            a = app_test::run_program_then(answers(three_other), w.path, 300,
                                           "Waiting for another program that writes ", [&](int) {
                                               EXPECT_EQ(app_test::read_file(lock), "")
                                                   << "not B's lock being made";
                                               b_faults.go();
                                           });
        }
        b_faults.go(); // whatever A did, B is let go
        const process_result br = b.get();
        EXPECT_EQ(a.exit_status, 0) << a.output;
        EXPECT_EQ(br.exit_status, 0) << br.output;
        EXPECT_NE((c.a_held ? br : a).output.find("Waiting for another program that writes "),
                  std::string::npos)
            << (c.a_held ? br : a).output;
        EXPECT_FALSE(a_faults.injected().empty()) << "A's link never failed";
        expect_set(w.path, c.last, "once both have ended");
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
    }
}

// Without links, a writer killed right after it made the lock at its name,
// or right after it locked it, leaves that file empty: free at every look of
// the next writer, which takes it over, puts its set in place and leaves
// nothing.
TEST(SetLock, WithoutLinksALockWhoseMakingWasCutShortIsTakenOver) {
    make_references();
    const std::string no_links = std::string("link:") + k_set + ".*.lock:1:0";
    for (const char* killed : {"create", "lock"}) {
        SCOPED_TRACE(killed);
        temp_folder w("lock_cut_short");
        ASSERT_EQ(run(two, w.path).exit_status, 0);
        const under_nfs_rules nfs;
        {
            const under_faults faults(no_links + ";" + killed + ":" + k_lock + ":killafter:1");
            const process_result r = run(three, w.path);
            ASSERT_EQ(r.exit_status, 128 + SIGKILL) << r.output;
        }
        ASSERT_EQ(app_test::read_file(w.file(k_set) + "/" + k_lock), "") << "no lock cut short";
        const under_faults faults(no_links);
        const process_result r = run(three_other, w.path);
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(r.output.find("Waiting for another program"), std::string::npos) << r.output;
        expect_set(w.path, three_other, "after the next run");
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
    }
}

// Ctrl+C as the writer names its set's lock file, or right after: the stop
// waits for the lock to be held and recorded, then the exit clean-up removes
// every file of the run, the lock's too; the earlier set stays.
TEST(SetLock, AStopWhileTheLockIsMadeLeavesNothing) {
    make_references();
    for (const char* when : {":hold:1", ":after:1"}) {
        SCOPED_TRACE(when);
        temp_folder w("lock_stopped");
        ASSERT_EQ(run(two, w.path).exit_status, 0);
        const under_faults faults(k_naming + when);
        bool held = false;
        const process_result r = run_stopped_when_held(three, w.path, faults, SIGINT, &held, true);
        ASSERT_TRUE(held) << r.output;
        EXPECT_EQ(r.exit_status, 128 + SIGINT) << r.output;
        expect_set(w.path, two, "after the stop");
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
    }
}

// A killed run's set's lock file that the drive will not read: its open,
// its read or its lock fails with EIO at every attempt. The writer stops
// with errno 5, never calling the file the user's, keeps its digits and
// leaves the file; a next run without the fault puts its set in place.
TEST(SetLock, ALockFileThatCannotBeReadStopsWithItsError) {
    make_references();
    const struct {
        const char* what;
        std::string rule;
        const char* call;
    } cases[] = {
        {"its open", "open:" + k_lock + ":5:0", "open"},
        {"its read", "read:" + k_lock + ":5:0", "read"},
        {"its lock", "lock:" + k_lock + ":5:0", "lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("lock_unreadable");
        ASSERT_EQ(run(two, w.path).exit_status, 0);
        // Killed as it commits: its lock file stays.
        ASSERT_EQ(probe(three, w.path, {"1", "digit_committing"}).exit_status, 128 + SIGKILL);
        const std::string lock = w.file(k_set) + "/" + k_lock;
        ASSERT_TRUE(app_test::file_exists(lock));
        const std::string bytes = app_test::read_file(lock);
        process_result r;
        {
            const under_faults faults(c.rule);
            r = run(three_other, w.path);
            EXPECT_FALSE(faults.injected().empty()) << r.output;
        }
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_NE(r.output.find("Unable to lock file.\nerrno 5: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(lock + "\n(at its " + c.call + ")"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("not the program's lock"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(k_result), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("(verified "), std::string::npos) << r.output;
        EXPECT_EQ(app_test::read_file(lock), bytes);
        expect_set(w.path, two, "as the writer ends");

        expect_next_run_finishes(w.path, three);
    }
}

// One EIO at each look at the set's folder in turn, one of them the look
// that tells, once the set's lock is held, whether the folder is still the
// one the run began in: a run that stops names errno 5, never a folder
// moved, and a next run without the fault puts its set in place.
TEST(SetLock, ALookAtTheSetsFolderThatFailsIsNoMove) {
    make_references();
    bool after_lock = false;
    for (int n = 1; n <= 8 && !after_lock; ++n) {
        SCOPED_TRACE("look " + std::to_string(n));
        temp_folder w("look_fails");
        ASSERT_EQ(run(two, w.path).exit_status, 0);
        process_result r;
        {
            const under_faults faults(std::string("stat:") + k_set + ":5:" + std::to_string(n));
            r = run(three, w.path);
            if (faults.injected().empty()) break;
        }
        EXPECT_EQ(r.output.find("moved, removed or unmounted"), std::string::npos) << r.output;
        if (r.exit_status != 0) {
            EXPECT_EQ(r.exit_status, 1) << r.output;
            EXPECT_NE(r.output.find("errno 5: "), std::string::npos) << r.output;
            expect_set(w.path, two, "as the writer ends");
        }
        after_lock =
            after_lock || r.output.find("Unable to read file.\nerrno 5: ") != std::string::npos;
        expect_next_run_finishes(w.path, three);
    }
    EXPECT_TRUE(after_lock) << "no look after the set's lock was taken failed";
}

// The set's lock is held only while its name still leads to the file locked.
// H holds it, held at its manifest, as W1 comes to it; W1 is held at the
// lock's flock until H has put its set in place and removed the lock file,
// and W2 has made a fresh one and holds it, held at its manifest. Let go,
// W1's lock of the removed file is no lock: W1 waits for W2's, so W2 puts
// its set in place and exits 0 before W1 commits (a probe killed at its
// first move), and a next run finishes W1's set. Were W1 to take the lock of
// the removed file for its own, the two would commit one sequence, which no
// later writer gets past.
TEST(SetLock, ALockOnAFileItsHolderRemovedIsNoLock) {
    make_references();
    temp_folder w("lock_removed");
    const under_faults h_faults("create:manifest:hold:1");
    auto h = std::async(std::launch::async, [&] { return run(two, w.path); });
    ASSERT_TRUE(h_faults.held_soon()) << "H never came to its manifest";
    // W1's first flock of the set's lock is its sweep's, which finds it held;
    // every one from the second on is logged, the second held.
    const under_faults w1_faults("lock:" + k_lock + ":hold:2+");
    auto w1 = std::async(std::launch::async, [&] {
        return probe(three, w.path, {"1", "digit_moving"});
    });
    ASSERT_TRUE(w1_faults.held_soon()) << "W1 never came to the set's lock";
    h_faults.go();
    const process_result hr = h.get();
    EXPECT_EQ(hr.exit_status, 0) << hr.output;
    const under_faults w2_faults("create:manifest:hold:1");
    auto w2 = std::async(std::launch::async, [&] { return run(three_other, w.path); });
    ASSERT_TRUE(w2_faults.held_soon()) << "W2 never came to its manifest";
    w1_faults.go();
    // W1 ends, or comes to its flock that waits for W2's lock (its fourth).
    for (int i = 0; i < 6000 && w1_faults.injected().size() < 3; ++i)
        if (w1.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
    w2_faults.go();
    const process_result w2r = w2.get();
    EXPECT_EQ(w2r.exit_status, 0) << w2r.output;
    EXPECT_NE(w2r.output.find(k_result), std::string::npos) << w2r.output;
    const process_result w1r = w1.get();
    EXPECT_EQ(w1r.exit_status, 128 + SIGKILL) << w1r.output;
    EXPECT_NE(w1r.output.find("Waiting for another program that writes "), std::string::npos)
        << w1r.output;
    EXPECT_EQ(run(text, w.path).exit_status, 0);
    expect_set(w.path, three, "after a next run");
    EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
}

// Runs the programs the scope starts under a umask.
struct scoped_umask {
    mode_t old;
    explicit scoped_umask(mode_t mask) : old(::umask(mask)) {}
    ~scoped_umask() { ::umask(old); }
};

// A writer under a umask that clears the owner's write bit, killed as it
// commits, leaves its run's folder read-only, and the set's lock file and
// its run's lock file with the program's content. A next run, under that
// umask or the usual one, judges them by their content, also where the
// lock files show no write bit either (as a file system that keeps no mode
// may show them): it finishes with its set byte for byte and leaves nothing.
TEST(SetLock, ALockFileIsJudgedByItsContentNotItsMode) {
    make_references();
    const struct {
        mode_t next; // the next run's umask
        bool read_only_locks;
    } cases[] = {{0222, false}, {022, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("the next run under umask 0") + (c.next == 022 ? "22" : "222") +
                     (c.read_only_locks ? ", the lock files read-only" : ""));
        temp_folder w("lock_umask");
        {
            const scoped_umask read_only(0222);
            ASSERT_EQ(probe(three, w.path, {"1", "digit_committing"}).exit_status, 128 + SIGKILL);
        }
        const std::string set = w.file(k_set);
        std::string run_folder;
        for (const std::string& name : names_in(set))
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0)
                run_folder = set + "/" + name;
        struct stat st;
        ASSERT_EQ(::stat(run_folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u);
        const std::string run_lock = run_folder.substr(0, run_folder.size() - 8) + ".lock";
        EXPECT_EQ(app_test::read_file(run_lock), "");
        EXPECT_EQ(app_test::read_file(set + "/" + k_lock),
                  "A lock of the program that writes this set.\n");
        if (c.read_only_locks) {
            for (const std::string& lock : {run_lock, set + "/" + k_lock})
                ASSERT_EQ(::chmod(lock.c_str(), 0444), 0);
        }
        const scoped_umask mask(c.next);
        expect_next_run_finishes(w.path, three_other);
    }
}

// A file of the user's at the set's lock name, exactly as long as the
// program's line but not that line, is no lock of the program's:
// - a writer of the set that needs the lock stops with the program's own
//   reason (error code 0), names the file and keeps its digits;
// - a run of another output, whose sweep finds a set that a killed run
//   committed, leaves the set's folder as it is and says so in one line.
// The file stays, byte for byte, the same file.
TEST(SetLock, AUsersFileOfTheLocksLengthIsNoLock) {
    make_references();
    const std::string line = "A lock of the program that writes this set.\n";
    std::string users = "the user's notes on locks";
    users.resize(line.size() - 1, '.');
    users += '\n';
    ASSERT_EQ(users.size(), line.size());
    for (const bool writer : {true, false}) {
        SCOPED_TRACE(writer ? "a writer of the set" : "a run of another output beside a commit");
        temp_folder w("lock_users_length");
        ASSERT_EQ(run(three, w.path).exit_status, 0);
        if (!writer) {
            ASSERT_EQ(probe(two, w.path, {"2", "digit_moving"}).exit_status, 128 + SIGKILL);
        }
        const std::string lock = w.file(k_set) + "/" + k_lock;
        app_test::write_file(lock, users);
        struct stat before, after;
        ASSERT_EQ(::stat(lock.c_str(), &before), 0);
        const file_tree state = set_state(w.path);
        const process_result r = run(writer ? three_other : text, w.path);
        if (writer) {
            EXPECT_EQ(r.exit_status, 1) << r.output;
            EXPECT_NE(r.output.find("Error Code: 0\nUnable to lock file.\n"), std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find(lock + "\nThat file is not the program's lock: it stays as it "
                                           "is."),
                      std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find("(verified "), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find(k_result), std::string::npos) << r.output;
            expect_set(w.path, three, "as the writer ends");
        } else {
            EXPECT_EQ(r.exit_status, 0) << r.output;
            EXPECT_EQ(app_test::count_of(
                          r.output,
                          "A set that a stopped run committed is left as it is, unfinished: its "
                          "folder's lock file is not the program's: " +
                              lock +
                              ". Give that file another name, and the next run that writes into "
                              "this folder finishes the set.\n"),
                      1u)
                << r.output;
            EXPECT_TRUE(set_state(w.path) == state) << first_difference(state, set_state(w.path));
        }
        EXPECT_EQ(app_test::read_file(lock), users);
        ASSERT_EQ(::stat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the user's file was replaced";
    }
}

} // namespace
