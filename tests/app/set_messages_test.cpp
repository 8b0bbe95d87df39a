// What the program says of a set's recovery, through the real program with
// one call failed (or made, then reported failed) by the fault shim
// (common/fault_rules.h), each set checked against an unbroken run's members
// byte for byte:
// - a stop names the call and the errno that happened, not another one;
// - a reason of the program's own (two committed folders of one sequence, a
//   manifest it did not write) is no system error: no errno, no promise
//   that a later run finishes it, but what the user can do, which then
//   works;
// - a removal that fails on every run, and a sweep that cannot take the
//   set's lock, are said in one line on each run, naming the folder and
//   what the user can do; a writer and its exit clean-up agree on what is
//   in place;
// - a commit reported failed although the rename was made leaves the set
//   to be put in place, never a committed folder without its manifest.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "set_layouts.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::count_of;
using app_test::digit_temporaries;

using namespace set_layouts;

const std::string k_result = "Result File:";
const std::string k_placed = "As the program ended, the set was put in place, whole:\n";
const std::string k_left = "A set that a stopped run committed is left as it is, unfinished: ";
const std::string k_later = "a later run finishes it";
const std::string& k_lock = k_set_lock;

// The committed folder of the set in dir (the first, by name).
std::string ready_in(const std::string& dir) {
    const std::vector<std::string> ready = committed_in(dir);
    return ready.empty() ? std::string() : ready.front();
}

// The two starting points, made once before any fault is in the air and
// copied for each case: the set of three; and that set after a run of two
// was killed as its second member was about to move (a committed folder
// with its manifest, one member moved, the set's lock file left).
enum start { earlier, killed_move };
void start_from(start s, const std::string& dir) {
    static temp_folder made[2] = {temp_folder("messages_earlier"), temp_folder("messages_killed")};
    static bool done = false;
    if (!done) {
        done = true;
        for (const int l : {three, two, three_other})
            reference(l);
        for (const temp_folder& f : made)
            EXPECT_EQ(run(three, f.path).exit_status, 0);
        EXPECT_EQ(probe(two, made[killed_move].path, {"2", "digit_moving"}).exit_status,
                  128 + SIGKILL);
        EXPECT_FALSE(ready_in(made[killed_move].path).empty());
    }
    std::filesystem::copy(made[s].file(k_set), dir + "/" + k_set,
                          std::filesystem::copy_options::recursive);
}

// One fault in a writer of two over the set of three: the stop names the
// call and errno that happened (and never the ones it used to show), and
// the exit clean-up finishes the set, or the digits are kept.
TEST(SetMessages, AStopNamesTheCallAndTheErrnoThatHappened) {
    const std::string m1 = member(1);
    const struct {
        const char* what;
        std::string rule;
        std::vector<std::string> says;
        std::vector<std::string> never;
        int ends = two;
        bool kept = false;
    } cases[] = {
        {"ENOENT at a manifest's open, a look then finding it",
         "open:manifest:2:1",
         {"Unable to read file.\nerrno 2: ",
          "/manifest\n(at its open, although a look then finds it)\n"},
         {"errno 11"}},
        {"ENOENT at a member's look, a second look then finding it",
         "stat:" + m1 + ":2:1",
         {"Unable to read file.\nerrno 2: ",
          "/" + m1 + "\n(at its look, although a second look then finds it)\n"},
         {"Unable to rename file.", "errno 17"}},
        {"ENOENT at a manifest's read",
         "read:manifest:2:1",
         {"Unable to read file.\nerrno 2: ", "/manifest\n(at its read)\n"},
         {"errno 5"}},
        {"EIO at the link of the set's lock, which therefore is not made",
         std::string("link:") + k_set + ".*.lock:5:1",
         {"Unable to lock file.\nerrno 5: ",
          k_lock + "\n(at its link)\nThe program could not make that file.\n"},
         {"The file stays as it is"},
         three,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("messages_stop");
        start_from(earlier, w.path);
        const faulted_run f = run_under(c.rule, two, w.path);
        const std::string& out = f.result.output;
        EXPECT_FALSE(f.injected.empty()) << "the fault never fired\n" << out;
        EXPECT_EQ(f.result.exit_status, 1) << out;
        for (const std::string& text : c.says)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        for (const std::string& text : c.never)
            EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
        EXPECT_EQ(out.find(k_result), std::string::npos) << out;
        if (c.kept) {
            EXPECT_NE(out.find("(verified "), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(k_placed), std::string::npos) << out;
        }
        expect_set(w.path, c.ends, "as the writer ends");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

// Two committed folders of one sequence (a copy of a killed run's under
// another tag), or a committed folder whose manifest the program did not
// write: no run can tell which set is the newest. A writer's sweep says so
// in one line with what the user can do, and its commit stops with the
// program's own reason (error code 0, no errno), keeping its digits;
// neither promises that a later run finishes it. Done as said (the folder
// named moved out of the set's folder, the set written again), the next
// writer puts its set in place.
TEST(SetMessages, AReasonOfTheProgramsOwnIsNoErrnoAndSaysWhatTheUserCanDo) {
    const struct {
        const char* what;
        bool tie; // else a manifest of another's
        std::string reason;
    } cases[] = {
        {"two committed folders of one sequence", true,
         "Its manifest gives the sequence of another committed folder of the set too, so neither "
         "can be told the newer. No run puts either in place: move one of the two out of the "
         "set's folder, then write the set again."},
        {"a manifest the program did not write", false,
         "Its manifest is none the program wrote, so no run can tell which set it holds. No run "
         "puts it in place: move it out of the set's folder, then write the set again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("messages_own");
        start_from(killed_move, w.path);
        const std::string set = w.file(k_set);
        const std::string ready = ready_in(w.path);
        if (c.tie) {
            std::filesystem::copy(set + "/" + ready,
                                  set + "/" + k_set + ".999-0123456789abcdef.ready");
        } else {
            app_test::write_file(set + "/" + ready + "/manifest", "sequence one\nmembers 2\n");
        }
        const process_result r = run(three_other, w.path);
        EXPECT_EQ(r.exit_status, 1) << r.output;
        const std::size_t line = r.output.find(k_left + set + "/");
        ASSERT_NE(line, std::string::npos) << r.output;
        const std::size_t end = r.output.find(".ready: ", line);
        ASSERT_NE(end, std::string::npos) << r.output;
        const std::string named =
            r.output.substr(line + k_left.size(), end + 6 - line - k_left.size());
        EXPECT_EQ(r.output.find(named + ": " + c.reason + "\n"), line + k_left.size()) << r.output;
        EXPECT_NE(r.output.find("Error Code: 0\nUnable to put the set in place.\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(
            r.output.find(named + "\n" + c.reason.substr(0, c.reason.find(". No run") + 1) + "\n"),
            std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("(verified "), std::string::npos) << r.output;
        for (const char* never : {"errno 17", "errno 74", "a later run finishes it"})
            EXPECT_EQ(r.output.find(never), std::string::npos) << never << "\n" << r.output;
        // The user does as it says.
        std::filesystem::rename(named, w.file("moved out"));
        const process_result again = run(three_other, w.path);
        EXPECT_EQ(again.exit_status, 0) << again.output;
        expect_set(w.path, three_other, "once the user did as said");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

// A removal that fails on every call (EPERM, as of an immutable file), run
// after run. An earlier member beyond the new set: the writer says the new
// set is in place and its exit clean-up agrees, and a run of another output
// says so again in one line naming the member and the committed folder
// that stays, promising no later run. A superseded committed folder whose
// manifest will not go: the writer, which puts its set in place and exits
// 0, and a run of another output each say so in one line naming the
// folder. Once the removals can be made, a run clears what is left.
TEST(SetMessages, ARemovalThatFailsOnEveryRunIsSaidOnEachRun) {
    const struct {
        const char* what;
        start from;
        std::string rule;
        int writer, exit_status;
        std::vector<std::string> writer_says; // "<S>" stands for the set's folder
        std::string each_run;                 // what each run says, once
    } cases[] = {
        {"an earlier member beyond the set",
         earlier,
         "unlink:" + member(2) + ":1:0",
         two,
         1,
         {"Unable to delete file.\nerrno 1: ",
          "The program tries again as it ends, and so does each run that writes into this "
          "folder.",
          "\nAs the program ended, the set was in place, but an earlier member beyond it would "
          "not go (<S>/" +
              member(2) + " at its removal: errno 1: "},
         "\nA set that a stopped run committed is in place, but an earlier member beyond it "
         "would not go: <S>/" +
             member(2) +
             " (at its removal: errno 1: Operation not permitted). It is no part of "
             "the set, but a reader would take it for one: remove it by hand should "
             "it stay. Until it goes, the committed folder <S>/"},
        {"a superseded committed folder's manifest",
         killed_move,
         "unlink:manifest:1:0",
         three_other,
         0,
         {k_result},
         "\nA committed folder that the set no longer needs would not go: <S>/<ready> (at its "
         "removal: errno 1: Operation not permitted). The set is whole in place. Each run that "
         "writes into this folder tries again; should the folder stay, remove it by hand.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("messages_removal");
        start_from(c.from, w.path);
        const std::string set = w.file(k_set);
        const std::string ready = ready_in(w.path);
        const auto with_paths = [&](std::string text) {
            for (std::size_t at; (at = text.find("<S>")) != std::string::npos;)
                text.replace(at, 3, set);
            if (const std::size_t at = text.find("<ready>"); at != std::string::npos)
                text.replace(at, 7, ready);
            return text;
        };
        const faulted_run f = run_under(c.rule, c.writer, w.path);
        const std::string& out = f.result.output;
        EXPECT_FALSE(f.injected.empty()) << out;
        EXPECT_EQ(f.result.exit_status, c.exit_status) << out;
        for (const std::string& text : c.writer_says)
            EXPECT_NE(out.find(with_paths(text)), std::string::npos) << with_paths(text) << "\n"
                                                                     << out;
        for (const char* never :
             {"could not be put in place", "finishes what is still to do", "a later run"})
            EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
        if (c.exit_status == 0) {
            EXPECT_EQ(count_of(out, with_paths(c.each_run)), 1u) << out;
        }
        // The new set is whole in place; the member that would not go stays.
        const auto expect_in_place = [&](const std::string& when) {
            file_tree now = members_of(set);
            if (c.from == earlier) {
                EXPECT_EQ(now.erase(member(2)), 1u) << when;
            }
            EXPECT_TRUE(now == reference(c.writer))
                << when << ": " << first_difference(reference(c.writer), now);
        };
        expect_in_place("as the writer ends");

        const faulted_run other = run_under(c.rule, text, w.path);
        EXPECT_EQ(other.result.exit_status, 0) << other.result.output;
        EXPECT_EQ(count_of(other.result.output, with_paths(c.each_run)), 1u) << other.result.output;
        EXPECT_EQ(other.result.output.find(k_later), std::string::npos) << other.result.output;
        expect_in_place("after a run of another output");

        expect_next_run_finishes(w.path, c.writer);
    }
}

// A run of another output after a killed move, whose sweep cannot open,
// read or lock the set's lock file (EIO at every such call), or finds a
// file of the user's there: it writes its own output, leaves the set's
// folder as it is, and says so in one line, naming the lock file, the call
// and the errno (none for the user's file) and what the user can do. A
// next run that can read finishes the set.
TEST(SetMessages, ASweepThatCannotTakeTheSetsLockSaysSo) {
    for (const char* call : {"open", "read", "lock"}) {
        SCOPED_TRACE(call);
        temp_folder w("messages_sweep_lock");
        start_from(killed_move, w.path);
        const file_tree before = set_state(w.path);
        const faulted_run f = run_under(std::string(call) + ":" + k_lock + ":5:0", text, w.path);
        const std::string& out = f.result.output;
        EXPECT_FALSE(f.injected.empty()) << out;
        EXPECT_EQ(f.result.exit_status, 0) << out;
        EXPECT_EQ(count_of(out, "\nThe set's lock could not be taken, so what stopped runs left "
                                "in its folder stays as it is: " +
                                    w.file(k_set) + "/" + k_lock + " (at its " + call +
                                    ": errno 5: Input/output error). Once that file can be read "
                                    "and locked, the next run that writes into this folder "
                                    "finishes it.\n"),
                  1u)
            << out;
        EXPECT_TRUE(set_state(w.path) == before) << first_difference(before, set_state(w.path));
    }
    temp_folder w("messages_sweep_lock_next");
    start_from(killed_move, w.path);
    EXPECT_EQ(run_under("read:" + k_lock + ":5:0", text, w.path).result.exit_status, 0);
    EXPECT_EQ(run(text, w.path).exit_status, 0);
    expect_set(w.path, two, "after a run that can read");
    EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});

    // A file of the user's at the lock's name beside a committed set: no
    // run can finish it until the user renames that file, and the sweep
    // says so.
    temp_folder u("messages_sweep_users_lock");
    start_from(killed_move, u.path);
    const std::string lock = u.file(k_set) + "/" + k_lock;
    app_test::write_file(lock, "the user's notes on locks");
    const file_tree before = set_state(u.path);
    const process_result r = run(text, u.path);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(count_of(r.output, k_left + "its folder's lock file is not the program's: " + lock +
                                     ". Give that file another name, and the next run that "
                                     "writes into this folder finishes the set.\n"),
              1u)
        << r.output;
    EXPECT_TRUE(set_state(u.path) == before) << first_difference(before, set_state(u.path));
    EXPECT_EQ(app_test::read_file(lock), "the user's notes on locks");
}

// A commit whose rename is made but reported failed (ENOENT, as a request
// resent over NFS reports it). Where a look finds the run's folder
// committed, the writer goes on and puts its set in place. Where the look
// cannot tell (EIO at the committed folder's look), the writer stops,
// saying where the set may wait, and leaves the committed folder's
// manifest: the next run puts that set in place rather than remove the
// folder as one that holds no result.
TEST(SetMessages, ACommitReportedFailedAlthoughMadeIsNeverUndone) {
    const std::string commit = std::string("rename:") + k_set + ".*.partial:made2:1";
    const struct {
        const char* what;
        std::string rule;
        int exit_status;
        const char* says;
    } cases[] = {
        {"a look finds it made", commit, 0, "Result File:"},
        {"no look can tell", commit + ";stat:" + k_set + ".*.ready:5:0", 1,
         "The run's folder is no longer at its name: if its commit was made all the same, its "
         "set waits in\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("messages_made");
        start_from(earlier, w.path);
        const faulted_run f = run_under(c.rule, two, w.path);
        EXPECT_FALSE(f.injected.empty()) << f.result.output;
        EXPECT_EQ(f.result.exit_status, c.exit_status) << f.result.output;
        EXPECT_NE(f.result.output.find(c.says), std::string::npos) << f.result.output;
        if (c.exit_status != 0) {
            EXPECT_EQ(run(text, w.path).exit_status, 0);
        }
        expect_set(w.path, two, "once the set is in place");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

} // namespace
