// A commit puts its checkpoint in place by renaming its "(new)" file over
// the old one, and the rename is on disk only once the working folder is
// synced. Before that, a power cut may bring the old checkpoint back, and
// the old checkpoint names saved numbers that the new one does not: those
// must still be there, or the computation is lost. Likewise the run record:
// a run it calls "committed" has its checkpoint in place, and the next run
// never clears that run's files; a record saying so over a checkpoint that
// never took its name would keep them from everyone. So after each rename
// of the "(new)" checkpoint the working folder is synced before any saved
// number is removed and before the run record is replaced or removed.
//
// The order is read from the calls the real program makes in one whole
// swap-mode run (traced by the fault shim): a power cut can fall between
// any two of them. Only a sync of the working folder itself counts; one of
// a file or of a swap folder does not put a rename in the working folder
// on disk.
#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using swap_test::layout;

// e by its series: its commits replace the saved numbers of the ones before.
const swap_test::constant_case& k_e = swap_test::e;
constexpr const char* k_new_checkpoint = swap_test::new_checkpoint_name;
constexpr char k_new_record[] = "Arvonel Swap Run (new).txt";

std::string real_path(const std::string& path) {
    char b[PATH_MAX];
    return realpath(path.c_str(), b) ? std::string(b) : path;
}

std::string base_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

bool starts_with(const std::string& s, const char* head) {
    return s.rfind(head, 0) == 0;
}

// What a run's trace shows of its commits: how many there were, how many
// were followed (before the next) by a saved number's removal and by a
// change of the run record, and each commit whose rename was followed by
// such a step before any sync of the working folder `work`, with the calls
// from its rename to that step.
struct commit_order {
    int commits = 0;
    int removing = 0;
    int recording = 0;
    std::vector<std::string> unsynced;
};

commit_order order_of(const std::vector<traced_call>& calls, const std::string& work) {
    commit_order o;
    std::size_t renamed_at = 0;
    bool owed = false; // the last rename not yet put on disk by a sync
    bool removed = false, recorded = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const traced_call& call = calls[i];
        const bool number_goes = call.kind == "unlink" && starts_with(call.path, "qzr_checkpoint");
        const bool record_changes =
            (call.kind == "rename" && call.path == k_new_record) ||
            (call.kind == "unlink" && starts_with(call.path, "Arvonel Swap Run"));
        if (call.kind == "rename" && call.path == k_new_checkpoint) {
            ++o.commits;
            renamed_at = i;
            owed = true;
            removed = recorded = false;
        } else if (call.kind == "sync" && call.path == work) {
            owed = false;
        } else if (o.commits > 0 && (number_goes || record_changes)) {
            o.removing += number_goes && !removed;
            o.recording += record_changes && !recorded;
            removed |= number_goes;
            recorded |= record_changes;
            if (owed) {
                std::string window = "commit " + std::to_string(o.commits) + ":";
                for (std::size_t k = renamed_at; k <= i; ++k)
                    window += "\n  " + calls[k].kind + " " + calls[k].path;
                o.unsynced.push_back(window);
                owed = false;
            }
        }
    }
    return o;
}

TEST(SwapCommitOrder, TheWorkingFolderIsSyncedAfterTheCheckpointsRenameBeforeAnythingGoes) {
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
        // A folder's sync is logged with the folder's own path, as the
        // system resolves its descriptor.
        const std::string work = real_path(f.work.path);
        std::vector<traced_call> calls;
        {
            const std::string rules =
                std::string("rename:") + k_new_checkpoint + ":trace:0;" + "rename:" + k_new_record +
                ":trace:0;" + "unlink:Arvonel Swap Run*:trace:0;" +
                "unlink:qzr_checkpoint*:trace:0;" + "sync:" + base_name(work) + ":trace:0";
            const under_faults faults(rules);
            const process_result r = app_test::run_program(f.input(k_e), f.work.path, 300);
            ASSERT_EQ(r.exit_status, 0) << r.output;
            const std::string digits = app_test::read_file(f.work.file(k_e.file));
            const std::string want = swap_test::reference_prefix(k_e.reference);
            EXPECT_EQ(digits.compare(0, want.size(), want), 0) << "digits differ";
            calls = traced(faults);
        }
        const commit_order o = order_of(calls, work);
        std::string unsynced;
        for (const std::string& w : o.unsynced)
            unsynced += "\n" + w;
        EXPECT_TRUE(o.unsynced.empty())
            << o.unsynced.size() << " of " << o.commits
            << " commits went on before the working folder was synced after the checkpoint's "
               "rename:"
            << unsynced;
        // The trace proves the order only where it holds what the order is
        // about: commits that replace numbers, and a run record written
        // after a commit.
        EXPECT_GE(o.commits, 2);
        EXPECT_GE(o.removing, 2);
        EXPECT_GE(o.recording, 1);
    }
}

} // namespace
