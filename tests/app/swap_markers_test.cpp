// A swap folder's marker ("qzr_SwapPathID.txt") tells whose the folder is,
// so a stop must never leave it saying nobody's where a resume needs it.
//
// A marker that a stop (or a power cut) left cut short as the program wrote
// it, as earlier versions could leave it (they emptied it, then wrote it
// again), is this computation's where the working folder's run record names
// the computation with that folder and the folder holds every saved number
// its checkpoint names: the resume writes it whole again and finishes with
// the reference digits. A cut marker over numbers the checkpoint does not
// all find, or in a folder the record does not name, still tells nobody's:
// the resume stops before it changes anything.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using app_test::write_file;
using swap_test::constant_case;

const constant_case& k_e = swap_test::e;
constexpr const char* k_marker = swap_test::marker_name;
constexpr const char* k_record = swap_test::record_name;
// The last commit of e to 10^6 digits: what is left to compute after it is
// short, so each resume below costs little.
constexpr long k_last_commit = 16;

enum class layout { working_folder, raid0_of_one, raid3_of_three };

// A computation of e killed at its last commit, in a working folder and the
// swap folders of its layout. What the kill left is kept, and put back in
// the same folders before each case (the run record holds only in the
// folder it was written in).
struct stopped_run {
    layout where;
    temp_folder work{"markers_work"};
    std::vector<std::unique_ptr<temp_folder>> swap;
    file_tree left;

    explicit stopped_run(layout l) : where(l) {
        const int n = l == layout::raid0_of_one ? 1 : l == layout::raid3_of_three ? 3 : 0;
        for (int i = 0; i < n; ++i)
            swap.push_back(std::make_unique<temp_folder>("markers_swap"));
    }
    std::vector<std::string> swap_paths() const {
        std::vector<std::string> p;
        for (const auto& f : swap)
            p.push_back(f->path);
        return p;
    }
    // The folders that hold its swap files.
    std::vector<std::string> holders() const {
        return swap.empty() ? std::vector<std::string>{work.path} : swap_paths();
    }
    std::vector<std::string> folders() const {
        std::vector<std::string> all = swap_paths();
        all.push_back(work.path);
        return all;
    }
    std::string input() const {
        if (where == layout::working_folder) return swap_test::answers(k_e);
        return swap_test::answers(
            k_e, false, swap_test::raid_answers(where == layout::raid3_of_three, swap_paths()));
    }
    // Runs it to its last commit, kills it there and keeps what it left.
    void stop() {
        const process_result r = swap_test::run_stopped(input(), work.path, k_last_commit, "kill");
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

TEST(SwapMarkers, AMarkerCutShortAsItWasWrittenIsTheComputationsOwn) {
    enum class also { nothing, a_number_renamed, no_record };
    const struct {
        const char* what;
        layout where;
        int keep; // bytes of the marker's text kept: 0 empties it
        also change;
        bool resumes;
    } cases[] = {
        {"the working folder's, emptied", layout::working_folder, 0, also::nothing, true},
        {"the working folder's, cut in its identity", layout::working_folder, 15, also::nothing,
         true},
        {"a RAID 0 folder's, emptied", layout::raid0_of_one, 0, also::nothing, true},
        {"a RAID 0 folder's, cut after its place", layout::raid0_of_one, 5, also::nothing, true},
        // Nothing proves these the computation's own: a saved number there
        // that the checkpoint does not name, in place of the one it does;
        // no run record.
        {"emptied, over another saved number", layout::working_folder, 0, also::a_number_renamed,
         false},
        {"emptied, with no run record", layout::raid0_of_one, 0, also::no_record, false},
    };
    stopped_run working(layout::working_folder), raid0(layout::raid0_of_one);
    ASSERT_NO_FATAL_FAILURE(working.stop());
    ASSERT_NO_FATAL_FAILURE(raid0.stop());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const stopped_run& run = c.where == layout::working_folder ? working : raid0;
        run.put_back();
        const std::string folder = run.holders()[0];
        const std::string whole = read_file(folder + "/" + k_marker);
        ASSERT_GT(whole.size(), 32u);
        write_file(folder + "/" + k_marker, whole.substr(0, static_cast<size_t>(c.keep)));
        if (c.change == also::a_number_renamed) {
            for (const std::string& n : names_in(folder))
                if (n.rfind("qzr_checkpoint", 0) == 0)
                    ASSERT_EQ(std::rename((folder + "/" + n).c_str(),
                                          (folder + "/qzr_checkpoint999_0_T.qsf").c_str()),
                              0);
        }
        if (c.change == also::no_record) ASSERT_EQ(std::remove(run.work.file(k_record).c_str()), 0);
        const file_tree before = snapshot(run.folders());
        const process_result r = swap_test::resume(run.work.path);
        if (!c.resumes) {
            EXPECT_EQ(r.exit_status, 1) << r.output;
            EXPECT_NE(r.output.find("holds another computation's files"), std::string::npos)
                << r.output;
            EXPECT_EQ(first_difference(before, snapshot(run.folders())), "");
            continue;
        }
        EXPECT_EQ(r.output.find("has lost its files"), std::string::npos) << r.output;
        swap_test::expect_finished(r, run.work.path, k_e,
                                   swap_test::reference_prefix(k_e.reference), run.swap_paths());
    }
}

} // namespace
