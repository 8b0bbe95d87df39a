// A swap-mode resume never touches another computation's files, through the
// real program: two computations, A (Pi) and B (e), each in a working folder
// of its own with swap folders of the same layout, are killed half-way
// through their series; then a swap folder of A is exchanged with B's (as
// drives mounted the other way round after a reboot), or replaced by B's
// without its marker. A's restart stops before any work, naming the folder,
// and changes no file outside A's working folder; its note does not count
// the foreign folder's files as A's. With the folders put back, both
// computations resume to the reference digits.
//
// And the writability probe: a user's "pathcheck.qsf" in the output folder,
// a swap folder and the working folder is still there, unchanged, after a
// run.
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
using swap_test::constant_case;

const constant_case k_pi{"Pi", 3, nullptr, 0, "Pi - Dec - Chudnovsky.txt", "pi"};
const constant_case k_e{"E", 2, nullptr, 0, "e - Dec - exp(1).txt", "e"};
// Half-way through the series of both: saved numbers of the running sum and
// of a block are on disk.
constexpr long k_commit = 8;
constexpr char k_marker[] = "qzr_SwapPathID.txt";

// A computation killed at k_commit: its working folder and swap folders.
struct computation {
    const constant_case& c;
    temp_folder work;
    std::vector<std::unique_ptr<temp_folder>> swap;

    computation(const constant_case& c_, const char* tag, int folders) : c(c_), work(tag) {
        for (int i = 0; i < folders; ++i)
            swap.push_back(std::make_unique<temp_folder>(std::string(tag) + "_swap"));
    }
    std::vector<std::string> swap_paths() const {
        std::vector<std::string> p;
        for (const auto& f : swap)
            p.push_back(f->path);
        return p;
    }
    process_result kill_at_commit(bool raid3) const {
        return swap_test::run_stopped(
            swap_test::answers(c, false, swap_test::raid_answers(raid3, swap_paths())), work.path,
            k_commit, "kill");
    }
};

// Exchanges two folders' places.
void exchange(const std::string& a, const std::string& b) {
    const std::string aside = a + ".aside";
    ASSERT_EQ(std::rename(a.c_str(), aside.c_str()), 0);
    ASSERT_EQ(std::rename(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(std::rename(aside.c_str(), b.c_str()), 0);
}

TEST(ForeignSwapFolders, ARestartLeavesAnotherComputationsFolderAlone) {
    const struct {
        const char* what;
        bool raid3;
        int folders;   // of each computation
        int exchanged; // the place whose folders are exchanged
        bool unmarked; // B's folder, in A's place, without its marker
    } cases[] = {
        {"one folder each", false, 1, 0, false},
        {"RAID 0 of two, one member exchanged", false, 2, 1, false},
        {"RAID 3 of three, one member exchanged", true, 3, 1, false},
        {"RAID 3 of three, a member replaced by a folder without a marker", true, 3, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        computation a(k_pi, "comp_a", c.folders), b(k_e, "comp_b", c.folders);
        for (const computation* x : {&a, &b}) {
            const process_result s = x->kill_at_commit(c.raid3);
            ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
            ASSERT_TRUE(file_exists(x->work.file("Arvonel Checkpoint File.txt")));
        }
        const std::string here = a.swap[c.exchanged]->path; // B's files, after the exchange
        const std::string there = b.swap[c.exchanged]->path;
        exchange(here, there);
        const std::string aside = b.work.file("marker.aside");
        if (c.unmarked) {
            ASSERT_EQ(std::rename((here + "/" + k_marker).c_str(), aside.c_str()), 0);
        }

        std::vector<std::string> outside = a.swap_paths();
        for (const std::string& p : b.swap_paths())
            outside.push_back(p);
        outside.push_back(b.work.path);
        const file_tree before = snapshot(outside);
        const process_result t = app_test::run_program(std::string(5, '\n'), a.work.path, 120);
        EXPECT_EQ(t.exit_status, 1) << t.output;
        EXPECT_EQ(first_difference(before, snapshot(outside)), "");
        EXPECT_NE(
            t.output.find("A swap path holds another computation's files:\n\n  " + here + "\n"),
            std::string::npos)
            << t.output;
        // A RAID 3 group can go on without the one folder: an empty one.
        EXPECT_EQ(t.output.find("An empty folder at \"" + here + "\" would do as well") !=
                      std::string::npos,
                  c.raid3)
            << t.output;
        EXPECT_NE(t.output.find("(not those in " + here + ": they are another computation's)"),
                  std::string::npos)
            << t.output;
        EXPECT_EQ(t.output.find("files in " + here), std::string::npos) << t.output;
        EXPECT_EQ(t.output.find("Begin Computation"), std::string::npos) << t.output;

        if (c.unmarked) {
            ASSERT_EQ(std::rename(aside.c_str(), (here + "/" + k_marker).c_str()), 0);
        }
        exchange(here, there);
        for (const computation* x : {&a, &b}) {
            SCOPED_TRACE(x->c.label);
            const process_result r = swap_test::resume(x->work.path);
            swap_test::expect_finished(r, x->work.path, x->c,
                                       swap_test::reference_prefix(x->c.reference),
                                       x->swap_paths());
        }
    }
}

// The probe of a folder's writability makes a file of its own: a user's file
// of its name stays as it was, in every folder the program probes.
TEST(ForeignSwapFolders, TheWritabilityProbeKeepsAUsersFile) {
    temp_folder work("probe_work"), out("probe_out"), swap("probe_swap");
    const std::string mine = "the user's own file\n";
    for (const temp_folder* f : {&work, &out, &swap})
        app_test::write_file(f->file("pathcheck.qsf"), mine);
    const constant_case sqrt2{"Sqrt2", 0, "2", 0, "Sqrt(2) - Dec - Newton.txt", "sqrt_2"};
    const std::string in = "6\n" + out.path + "\n" + swap_test::raid_answers(false, {swap.path});
    const process_result r = app_test::run_program(swap_test::answers(sqrt2, false, in), work.path);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const std::string reference = swap_test::reference_prefix(sqrt2.reference);
    EXPECT_TRUE(read_file(out.file(sqrt2.file)).compare(0, reference.size(), reference) == 0);
    for (const temp_folder* f : {&work, &out, &swap})
        EXPECT_EQ(read_file(f->file("pathcheck.qsf")), mine) << f->path;
    EXPECT_TRUE(swap_test::leftovers({work.path, swap.path}).empty());
}

} // namespace
