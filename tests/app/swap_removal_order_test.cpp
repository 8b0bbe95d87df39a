// What a later run makes of a working folder rests on the order in which
// the files of a swap-mode run went, and a removal is on the disk only once
// its folder is synced: until then a power cut may bring the file back
// while the steps after it stay done. So each removal that a later step
// relies on is synced first:
//   - a finished run's checkpoint, before its saved numbers go and before
//     its run record goes (a checkpoint back without the record that says
//     its computation finished would be resumed, and its numbers missing);
//   - in each swap folder, the saved numbers and scratch files, before the
//     folder's marker goes (numbers without a marker are nobody's, refused
//     by every run for good), and the marker, before the run record stops
//     naming the folder;
//   - the files of a stopped run that a fresh run clears (its record proves
//     no resume can need them), before the marker goes, and before the new
//     record, which no longer names that run, takes its name;
//   - the same at a stop (Ctrl+C) at a run's end, in the exit clean-up.
//
// The order is read from the calls the real program makes (traced by the
// fault shim): a power cut can fall between any two of them. Only a sync of
// the very folder counts; a folder's sync is logged under its resolved
// path. Each removal of a marker is told to its folder by the listing that
// comes before it: a marker goes only once its folder, listed, holds no
// saved number.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using swap_test::layout;

// Sqrt(2) by Newton's iterations: one commit, the cheapest swap-mode run.
const swap_test::constant_case k_sqrt{"Sqrt2", 0, "2", 0, "Sqrt(2) - Dec - Newton.txt", "sqrt_2"};
constexpr char k_new_record[] = "Arvonel Swap Run (new).txt";
// The removals of the run's files, the run record put in place, and the
// syncs and listings of the folders of swap_test::run_folders.
constexpr char k_rules[] = "unlink:qzr_*:trace:0;unlink:Arvonel*:trace:0;"
                           "rename:Arvonel Swap Run (new).txt:trace:0;"
                           "sync:arvonel-stop_*:trace:0;list:arvonel-stop_*:trace:0";

using calls_t = std::vector<traced_call>;
constexpr std::size_t none = std::string::npos;

std::string real_path(const std::string& path) {
    char b[PATH_MAX];
    return realpath(path.c_str(), b) ? std::string(b) : path;
}

bool starts_with(const std::string& s, const char* head) {
    return s.rfind(head, 0) == 0;
}

bool removes(const traced_call& c, const char* name) {
    return c.kind == "unlink" && c.path == name;
}
bool number_goes(const traced_call& c) {
    return c.kind == "unlink" && starts_with(c.path, "qzr_checkpoint");
}
// A saved number or a scratch file ("qzr_*.sf"; not the file a new marker
// is written under, "qzr_SwapPathID.<process id>-<hex>.sf").
bool file_goes(const traced_call& c) {
    const std::string& p = c.path;
    return number_goes(c) ||
           (c.kind == "unlink" && starts_with(p, "qzr_") && !starts_with(p, "qzr_SwapPathID") &&
            p.size() > 3 && p.compare(p.size() - 3, 3, ".sf") == 0);
}
bool marker_goes(const traced_call& c) {
    return removes(c, swap_test::marker_name);
}
bool record_changes(const traced_call& c) {
    return (c.kind == "rename" && c.path == k_new_record) || removes(c, swap_test::record_name);
}

// The first call in [from, to) that `is` holds for, or none.
template <class P> std::size_t first(const calls_t& calls, std::size_t from, std::size_t to, P is) {
    for (std::size_t i = from; i < to && i < calls.size(); ++i)
        if (is(calls[i])) return i;
    return none;
}
// The last call in [from, to) that `is` holds for, or none.
template <class P> std::size_t last(const calls_t& calls, std::size_t from, std::size_t to, P is) {
    for (std::size_t i = std::min(to, calls.size()); i > from; --i)
        if (is(calls[i - 1])) return i - 1;
    return none;
}

// The folder a removal at `at` was made in: the one listed last before it.
std::string folder_at(const calls_t& calls, std::size_t at) {
    const std::size_t listed =
        last(calls, 0, at, [](const traced_call& c) { return c.kind == "list"; });
    return listed == none ? std::string("(no folder listed)") : calls[listed].path;
}

std::string shown(const calls_t& calls, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i <= to && i < calls.size(); ++i)
        text += "\n  " + calls[i].kind + " " + calls[i].path;
    return text;
}

// Whether `folder` was synced between the calls `from` and `to`; if not,
// the calls in between.
::testing::AssertionResult synced_between(const calls_t& calls, std::size_t from, std::size_t to,
                                          const std::string& folder) {
    const std::size_t at = first(calls, from + 1, to, [&](const traced_call& c) {
        return c.kind == "sync" && c.path == folder;
    });
    if (at != none) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no sync of " << folder << " between:" << shown(calls, from, to);
}

// A whole run of `input` in dir under the trace rules: its calls, and its
// status and digits checked (Sqrt(2), as far as its reference goes), with
// nothing of the run's swap files left in dir or `folders`.
calls_t traced_run(const std::string& input, const std::string& dir,
                   const std::vector<std::string>& folders) {
    const under_faults faults(k_rules);
    const process_result r = app_test::run_program(input, dir, 300);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const std::string digits = app_test::read_file(dir + "/" + k_sqrt.file);
    const std::string want = swap_test::reference_prefix(k_sqrt.reference);
    EXPECT_EQ(digits.compare(0, want.size(), want), 0) << "digits differ";
    std::vector<std::string> all = folders;
    all.push_back(dir);
    const std::vector<std::string> left = swap_test::leftovers(all);
    EXPECT_TRUE(left.empty()) << left.size() << " files left, first "
                              << (left.empty() ? "" : left[0]);
    return traced(faults);
}

TEST(SwapRemovalOrder, AFinishedRunSyncsEachRemovalBeforeTheNextStepReliesOnIt) {
    const struct {
        const char* what;
        layout where;
    } cases[] = {
        {"the working folder", layout::working_folder},
        {"a RAID 0 folder elsewhere", layout::raid0_of_one},
        {"a RAID 3 of three folders", layout::raid3_of_three},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const swap_test::run_folders f(c.where);
        const std::string work = real_path(f.work.path);
        std::vector<std::string> holders;
        for (const std::string& h : f.holders())
            holders.push_back(real_path(h));
        const calls_t calls = traced_run(f.input(k_sqrt), f.work.path, f.swap_paths());
        const std::size_t end = calls.size();

        const std::size_t gone = last(calls, 0, end, [](const traced_call& k) {
            return removes(k, "Arvonel Checkpoint File.txt");
        });
        ASSERT_NE(gone, none) << "the checkpoint was never removed";
        const std::size_t number = first(calls, gone, end, number_goes);
        const std::size_t record = first(calls, gone, end, record_changes);
        ASSERT_NE(number, none) << "no saved number went after the checkpoint";
        ASSERT_NE(record, none) << "the run record stayed after the checkpoint went";
        EXPECT_TRUE(synced_between(calls, gone, number, work))
            << "The checkpoint went, then a saved number";
        EXPECT_TRUE(synced_between(calls, gone, record, work))
            << "The checkpoint went, then the run record changed";

        std::vector<std::string> released;
        for (std::size_t m = gone; (m = first(calls, m + 1, end, marker_goes)) != none;) {
            const std::string folder = folder_at(calls, m);
            released.push_back(folder);
            // From the last removal of a saved number or scratch file before
            // it (from the checkpoint's, were there none).
            std::size_t removed = last(calls, gone, m, file_goes);
            if (removed == none) removed = gone;
            const std::size_t next = first(calls, m + 1, end, record_changes);
            ASSERT_NE(next, none) << "the run record stayed after the marker of " << folder;
            EXPECT_TRUE(synced_between(calls, removed, m, folder))
                << "A saved number or scratch file went, then the marker";
            EXPECT_TRUE(synced_between(calls, m, next, folder))
                << "The marker went, then the run record changed";
        }
        std::sort(released.begin(), released.end());
        std::sort(holders.begin(), holders.end());
        EXPECT_EQ(released, holders) << "the folders whose marker went at the end";
    }
}

// A run killed inside its first commit (its numbers saved, its checkpoint
// not in place) leaves its numbers under its marker; the next fresh run in
// the same working folder clears them. Where it uses that folder too, it
// takes the folder over (the marker stays until the run's own replaces
// it); where it does not, it removes the stopped run's marker as well.
TEST(SwapRemovalOrder, AFreshRunSyncsAStoppedRunsFolderBeforeItsRecordLetsGo) {
    const struct {
        const char* what;
        bool stopped_on_default_path;
        bool fresh_on_default_path;
        bool marker_goes;
    } cases[] = {
        {"the working folder, taken over", true, true, false},
        {"a RAID 0 folder, taken over", false, false, false},
        {"a RAID 0 folder the next run leaves out", false, true, true},
        {"the working folder the next run leaves out", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const swap_test::run_folders f(layout::raid0_of_one);
        const auto input = [&](bool default_path) {
            return default_path ? swap_test::answers(k_sqrt) : f.input(k_sqrt);
        };
        const std::string& stopped_in = c.stopped_on_default_path ? f.work.path : f.swap[0]->path;
        const process_result x =
            swap_test::run_stopped(input(c.stopped_on_default_path), f.work.path, 1, "new_file");
        ASSERT_EQ(x.exit_status, 128 + 9) << x.output;
        ASSERT_FALSE(file_exists(f.work.file(swap_test::checkpoint_name)));
        ASSERT_TRUE(swap_test::holds_saved_numbers(stopped_in));

        const std::string folder = real_path(stopped_in);
        const calls_t calls =
            traced_run(input(c.fresh_on_default_path), f.work.path, f.swap_paths());
        const std::size_t end = calls.size();

        const std::size_t cleared = first(calls, 0, end, number_goes);
        ASSERT_NE(cleared, none) << "the stopped run's saved numbers never went";
        EXPECT_EQ(folder_at(calls, cleared), folder) << "where the first saved number went";
        const std::size_t record = first(calls, cleared, end, record_changes);
        ASSERT_NE(record, none) << "no run record was written after the numbers went";
        EXPECT_EQ(calls[record].kind, "rename") << "the run record was removed, not replaced";
        const std::size_t removed = last(calls, cleared, record, file_goes);
        EXPECT_TRUE(synced_between(calls, removed, record, folder))
            << "The stopped run's numbers went, then the new run record took its name";
        const std::size_t m = first(calls, removed, record, marker_goes);
        if (!c.marker_goes) {
            EXPECT_EQ(m, none) << "the marker of a folder taken over was removed:"
                               << shown(calls, cleared, record);
            continue;
        }
        ASSERT_NE(m, none) << "the stopped run's marker never went:"
                           << shown(calls, cleared, record);
        EXPECT_EQ(folder_at(calls, m), folder) << "where the marker went";
        EXPECT_TRUE(synced_between(calls, removed, m, folder))
            << "The stopped run's numbers went, then its marker";
        EXPECT_TRUE(synced_between(calls, m, record, folder))
            << "The stopped run's marker went, then the new run record took its name";
    }
}

// A run stopped by Ctrl+C at its end, once its saved numbers went: the exit
// clean-up lets the markers go, then the run record, in the same order as
// the run's own end, and syncs each folder the same way.
TEST(SwapRemovalOrder, AStopAtTheEndSyncsEachFolderAsTheRunsOwnEndDoes) {
    const struct {
        const char* what;
        layout where;
    } cases[] = {
        {"the working folder", layout::working_folder},
        {"a RAID 0 folder elsewhere", layout::raid0_of_one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const swap_test::run_folders f(c.where);
        std::vector<std::string> holders;
        for (const std::string& h : f.holders())
            holders.push_back(real_path(h));
        calls_t calls;
        {
            const under_faults faults(k_rules);
            const process_result r =
                swap_test::run_stopped(f.input(k_sqrt), f.work.path, 1, "numbers_removed:int");
            EXPECT_NE(r.exit_status, 0) << r.output;
            calls = traced(faults);
        }
        const std::size_t end = calls.size();
        const std::size_t number = last(calls, 0, end, number_goes);
        ASSERT_NE(number, none) << "no saved number went";
        const std::size_t record = first(calls, number, end, [](const traced_call& k) {
            return removes(k, swap_test::record_name);
        });
        ASSERT_NE(record, none) << "the run record stayed";
        std::vector<std::string> released;
        for (std::size_t m = number; (m = first(calls, m + 1, record, marker_goes)) != none;) {
            const std::string folder = folder_at(calls, m);
            released.push_back(folder);
            std::size_t removed = last(calls, 0, m, file_goes);
            EXPECT_TRUE(synced_between(calls, removed, m, folder))
                << "A saved number or scratch file went, then the marker";
            EXPECT_TRUE(synced_between(calls, m, record, folder))
                << "The marker went, then the run record";
        }
        std::sort(released.begin(), released.end());
        std::sort(holders.begin(), holders.end());
        EXPECT_EQ(released, holders) << "the folders whose marker went at the stop";
        EXPECT_TRUE(swap_test::leftovers(f.holders()).empty());
    }
}

// A run killed as its end began (its record says so, its checkpoint still
// there): the next run removes that checkpoint at its start, and the
// removal is on the disk before the finished run's saved numbers go.
TEST(SwapRemovalOrder, AFinishedRunsCheckpointLeftBehindIsSyncedAwayBeforeItsNumbersGo) {
    const swap_test::run_folders f(layout::raid0_of_one);
    const std::string work = real_path(f.work.path);
    const process_result x = swap_test::run_stopped(f.input(k_sqrt), f.work.path, 1, "ending");
    ASSERT_EQ(x.exit_status, 137) << x.output;
    ASSERT_TRUE(file_exists(f.work.file(swap_test::checkpoint_name)));
    const calls_t calls = traced_run(f.input(k_sqrt), f.work.path, f.swap_paths());
    const std::size_t gone = first(calls, 0, calls.size(), [](const traced_call& k) {
        return removes(k, "Arvonel Checkpoint File.txt");
    });
    ASSERT_NE(gone, none) << "the finished run's checkpoint was never removed";
    const std::size_t number = first(calls, gone, calls.size(), number_goes);
    ASSERT_NE(number, none) << "no saved number of the finished run went";
    EXPECT_TRUE(synced_between(calls, gone, number, work))
        << "The finished run's checkpoint went, then its saved number";
}

} // namespace
