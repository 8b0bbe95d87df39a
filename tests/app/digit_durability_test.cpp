// What a later run judges a folder by reaches the disk before anything
// relies on it, through the real program: the fault shim
// (common/fault_rules.h) traces a run's removals, renames and syncs in the
// order the run makes them. A power cut may undo any change not yet synced,
// in any order, so each case checks that a sync of the folder that holds an
// entry comes between the change to that entry and the step that relies on
// it:
// - verified digits that cannot take their name (a text file's, a set's),
//   kept under a name of their own or where they are: their lock file's
//   removal and their rename are synced before the run says where they are,
//   or a power cut could bring back the temporary beside its lock file,
//   free, for the next sweep to remove;
// - a set that a run killed right after its commit leaves: the sweep that
//   finishes it syncs the commit before a member leaves the committed
//   folder;
// - a superseded committed folder whose manifest goes is synced before the
//   newest's manifest goes, and a committed folder that stays with the
//   user's files is synced before the set's lock goes: a manifest that came
//   back would claim the set;
// - a temporary removed as unfinished work (a stopped run's, by a sweep; a
//   writer's own, discarded after a failed sync), a file or a set's run
//   folder, is gone on disk before its lock file goes, or every later sweep
//   would take it for digits kept where they are.
// Each run is also checked for what it leaves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <filesystem>

#include "app_run.h"
#include "common/fault_rules.h"
#include "common/reference_digits.h"
#include "set_layouts.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::read_file;
using app_test::write_file;

using namespace set_layouts;

constexpr char k_file[] = "Pi - Dec - Chudnovsky.txt";
const std::string k_tag = "4242-0123456789abcdef";

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string last_component(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A traced call: the n-th of its kind whose path ends with `tail`; of the
// kind "console", a write to the program's console (a pipe here).
struct call {
    std::string kind;
    std::string tail;
    unsigned n = 1;
};
const call k_console = {"console", ""};
// The rule that traces the writes to the console.
constexpr char k_console_rule[] = "write:pipe:*:trace:0";

bool is(const traced_call& t, const call& c) {
    if (c.kind == "console") return t.kind == "write" && t.path.rfind("pipe:", 0) == 0;
    return t.kind == c.kind && ends_with(t.path, c.tail);
}

// The index of that call among the traced ones, from `from` on
// (calls.size(): none).
size_t find(const std::vector<traced_call>& calls, const call& c, size_t from = 0) {
    unsigned seen = 0;
    for (size_t i = from; i < calls.size(); ++i)
        if (is(calls[i], c) && ++seen == c.n) return i;
    return calls.size();
}

std::string listed(const std::vector<traced_call>& calls) {
    std::string text;
    for (const traced_call& c : calls)
        text += c.kind + " " + c.path + "\n";
    return text;
}

// After the call `changed`, a sync of the folder whose path ends with
// `folder` comes before the call `relies` (with none: before the run
// ends).
void expect_synced_between(const std::vector<traced_call>& calls, const call& changed,
                           const std::string& folder, const call* relies) {
    SCOPED_TRACE(listed(calls));
    const size_t from = find(calls, changed);
    ASSERT_LT(from, calls.size()) << changed.kind << " " << changed.tail << " never came";
    const size_t until = relies ? find(calls, *relies, from + 1) : calls.size();
    if (relies) {
        ASSERT_LT(until, calls.size())
            << relies->kind << " " << relies->tail << " never came after " << changed.kind << " "
            << changed.tail;
    }
    EXPECT_LT(find(calls, {"sync", "/" + folder}, from + 1), until)
        << "no sync of " << folder << " after " << changed.kind << " " << changed.tail;
}

// The unbroken runs, made before any fault is in the air.
void make_references() {
    for (const int l : {three, two})
        reference(l);
}

// Verified digits whose rename to their name fails (by the probe's hook,
// with no rename call) are kept: a text file's beside its name, a set's
// inside the set's folder, under a name of their own, or (their kept rename
// failing too) where they are. Their lock file goes, then their rename is
// made, then the folder that holds them is synced before the run writes a
// word more on the console: the next it writes says where they are. Where
// that sync fails (EIO), the run says so too: a power cut may yet undo the
// keeping.
TEST(DigitDurability, KeptDigitsAreOnDiskBeforeTheRunSaysWhereTheyAre) {
    make_references();
    const struct {
        const char* what;
        bool set;
        bool kept_name; // under "(verified <tag>)", else where they are
        bool sync_fails = false;
    } cases[] = {
        {"a text file under its kept name", false, true},
        {"a text file where it is", false, false},
        {"a set under its kept name", true, true},
        {"a set where it is", true, false},
        {"a set under its kept name, the sync of its folder failing", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("durable_kept");
        const std::string folder = c.set ? w.file(k_set) : w.path;
        const std::string name = c.set ? k_set : k_file;
        std::vector<std::string> args = {"0", "kill", "fail", "placing", "0"};
        if (!c.kept_name) args.insert(args.end(), {"fail", "keeping", "0"});
        const under_faults faults("unlink:" + name + ".*.lock:trace:0;rename:" + name +
                                  ".*.partial:trace:0;sync:" + last_component(folder) +
                                  ":trace:0;" + k_console_rule +
                                  (c.sync_fails ? ";sync:" + last_component(folder) + ":5:0" : ""));
        const process_result r = app_test::run_stop_probe(
            c.set ? answers(three) : app_test::pi_in_memory(1000), w.path, args);
        const std::vector<traced_call> calls = traced(faults);
        EXPECT_EQ(r.exit_status, 1) << r.output;

        // The tag of the kept digits, from their name.
        std::string tag;
        for (const std::string& n : names_in(folder)) {
            const std::string verified = std::string(k_set) + " (verified ";
            const std::string temporary = name + ".";
            if (c.kept_name && n.rfind(verified, 0) == 0)
                tag = n.substr(verified.size(), n.find(')') - verified.size());
            if (!c.kept_name && n.rfind(temporary, 0) == 0 && ends_with(n, ".partial"))
                tag = n.substr(temporary.size(), n.size() - temporary.size() - 8);
        }
        ASSERT_FALSE(tag.empty()) << "no kept digits in " << folder << "\n" << r.output;
        const call unlocked = {"unlink", name + "." + tag + ".lock"};
        const call renamed = {"rename", name + "." + tag + ".partial"};
        // Where they are renamed, the lock file goes first, and the sync
        // comes after both.
        if (c.kept_name) {
            EXPECT_LT(find(calls, unlocked), find(calls, renamed)) << listed(calls);
            expect_synced_between(calls, renamed, last_component(folder), &k_console);
        } else {
            EXPECT_EQ(find(calls, renamed), calls.size()) << listed(calls);
            expect_synced_between(calls, unlocked, last_component(folder), &k_console);
        }
        EXPECT_NE(r.output.find("Unable to rename file."), std::string::npos) << r.output;
        const size_t unsynced = r.output.find("\nThe folder that holds it could not be synced");
        if (c.sync_fails) {
            EXPECT_NE(r.output.find("\nThe folder that holds it could not be synced (errno 5: "
                                    "Input/output error): should the power fail before the "
                                    "system writes it, the next run that writes into this folder "
                                    "may take it for unfinished work and remove it: move its "
                                    "files into the set's folder by hand before then."),
                      std::string::npos)
                << r.output;
        } else {
            EXPECT_EQ(unsynced, std::string::npos) << r.output;
        }
    }
}

// A run that a kill stopped right after its commit (the rename of its
// run's folder ready made, the set's folder not yet synced) leaves its set
// to the next run that writes there: a run of another output, whose sweep
// syncs the set's folder before it moves the first member out of the
// committed folder, and puts the set in place.
TEST(DigitDurability, ASweepSyncsAKilledRunsCommitBeforeItMovesAMember) {
    make_references();
    temp_folder w("durable_commit");
    ASSERT_EQ(run(two, w.path).exit_status, 0);
    {
        const faulted_run killed =
            run_under(std::string("rename:") + k_set + ".*.partial:killafter:1", three, w.path);
        ASSERT_EQ(killed.injected.size(), 1u) << killed.result.output;
        ASSERT_EQ(killed.result.exit_status, 128 + SIGKILL) << killed.result.output;
    }
    ASSERT_EQ(committed_in(w.path).size(), 1u);
    const under_faults faults(std::string("sync:") + k_set + ":trace:0;rename:" + k_set +
                              " - *.qzd:trace:0");
    const process_result r = run(text, w.path);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const std::vector<traced_call> calls = traced(faults);
    const size_t first_move = find(calls, {"rename", member(0)});
    ASSERT_LT(first_move, calls.size()) << "no member moved\n" << listed(calls);
    EXPECT_LT(find(calls, {"sync", std::string("/") + k_set}), first_move)
        << "a member left the committed folder before the commit was synced\n"
        << listed(calls);
    expect_set(w.path, three, "after the sweep");
    EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
}

// A run of two killed as its first member was about to move, over the set
// of three, leaves its committed folder (the newest), with its manifest.
// Beside it, in turn:
// - an older committed folder (a copy of it, its manifest's sequence 0):
//   the run of another output that finishes the set removes that folder as
//   superseded, and syncs it once its manifest has gone, before the
//   newest's manifest goes;
// - a note of the user's inside the newest's folder, which stays with the
//   note: that folder is synced once its manifest has gone, before the
//   set's lock goes.
// Either way the set is the newest's, byte for byte, and the user's note
// stays.
TEST(DigitDurability, ACommittedFolderWithoutItsManifestIsOnDiskBeforeAnythingReliesOnIt) {
    make_references();
    const std::string older = std::string(k_set) + "." + k_tag + ".ready";
    const struct {
        const char* what;
        bool superseded; // else the user's note in the newest's folder
    } cases[] = {
        {"a superseded committed folder", true},
        {"a committed folder that keeps the user's note", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("durable_manifest");
        ASSERT_EQ(run(three, w.path).exit_status, 0);
        ASSERT_EQ(probe(two, w.path, {"1", "digit_moving"}).exit_status, 128 + SIGKILL);
        const std::vector<std::string> killed = committed_in(w.path);
        ASSERT_EQ(killed.size(), 1u);
        const std::string set = w.file(k_set) + "/";
        const std::string note = set + killed[0] + "/notes.txt";
        if (c.superseded) {
            std::filesystem::copy(set + killed[0], set + older,
                                  std::filesystem::copy_options::recursive);
            write_file(set + older + "/manifest", "sequence 0\nmembers 2\n");
        } else {
            write_file(note, "the user's note\n");
        }
        const under_faults faults(
            "unlink:manifest:trace:0;sync:*.ready:trace:0;unlink:" + k_set_lock + ":trace:0");
        const process_result r = run(text, w.path);
        EXPECT_EQ(r.exit_status, 0) << r.output;
        const std::vector<traced_call> calls = traced(faults);
        if (c.superseded) {
            // Its manifest goes first (step 4), then the newest's.
            const call relies = {"unlink", "manifest", 1};
            expect_synced_between(calls, {"unlink", "manifest"}, older, &relies);
            EXPECT_FALSE(app_test::file_exists(set + older));
        } else {
            const call relies = {"unlink", k_set_lock};
            expect_synced_between(calls, {"unlink", "manifest"}, killed[0], &relies);
            EXPECT_EQ(read_file(note), "the user's note\n");
        }
        expect_set(w.path, two, "after the run of another output");
    }
}

// A temporary removed as unfinished work, then its lock file: a stopped
// run's (beside its empty lock file, free), which the sweep of a run of
// another output removes, or a writer's own, discarded once the sync of its
// complete file (a text file, or a set's first member) failed. Either way,
// a text file or a set's run folder holding a member, the folder is synced
// between the temporary's removal and its lock file's.
TEST(DigitDurability, ARemovedTemporaryIsGoneOnDiskBeforeItsLockFileGoes) {
    make_references();
    const struct {
        const char* what;
        bool set;
        bool swept; // else discarded by its writer
    } cases[] = {
        {"a stopped run's text file, swept", false, true},
        {"a stopped run's set's run folder, swept", true, true},
        {"a text file whose sync failed, discarded", false, false},
        {"a set whose first member's sync failed, discarded", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("durable_removed");
        const std::string folder = c.set ? w.file(k_set) : w.path;
        const std::string name = c.set ? k_set : k_file;
        if (c.swept) {
            const std::string temporary = folder + "/" + name + "." + k_tag + ".partial";
            if (c.set) {
                ASSERT_TRUE(std::filesystem::create_directories(temporary));
                write_file(temporary + "/" + member(0), "a member cut short");
            } else {
                write_file(temporary, "3.14");
            }
            write_file(folder + "/" + name + "." + k_tag + ".lock", "");
        }
        const under_faults faults("unlink:" + name + ".*.partial:trace:0;unlink:" + name +
                                  ".*.lock:trace:0;sync:" + last_component(folder) + ":trace:0");
        const std::string answers_of = c.set ? answers(three) : app_test::pi_in_memory(1000);
        const process_result r =
            c.swept ? app_test::run_program(app_test::pi_in_memory(1000), w.path, 120)
                    : app_test::run_stop_probe(answers_of, w.path,
                                               {"0", "kill", "fail", "written", "1"});
        EXPECT_EQ(r.exit_status, c.swept ? 0 : 1) << r.output;
        const call relies = {"unlink", ".lock"};
        expect_synced_between(traced(faults), {"unlink", ".partial"}, last_component(folder),
                              &relies);
        EXPECT_EQ(app_test::digit_temporaries(w.path), std::vector<std::string>{});
    }
}

} // namespace
