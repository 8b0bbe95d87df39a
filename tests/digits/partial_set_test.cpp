// A set of digit files replaces an earlier set whole: written in a folder of
// the run's own, exchanged with the set's folder in one step, the files of
// the set's folder that are no members kept; a failure at any step before
// the exchange (or of its fallback) leaves the earlier set byte for byte and
// nothing of the run. Every file is synced before it takes its name, the
// folders that name it after. The exit clean-up removes the run's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/test_kit.h"
#include "digits/digit_writer.h"
#include "digits/internal/file_hook.h"
#include "digits_harness.h"
#include "support/exit_cleanup.h"
#include "support/file.h"

namespace {

using digits_test::caught;
using digits_test::read_file;
using digits_test::widen;
using digits_test::write_file;

constexpr u64 n = 250;

ino_t inode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A writer of the set "Pi" in dir, `per_file` digits a file, given the
// digits of `seed` between guard words; left finished, not published.
std::unique_ptr<NumeralKit::QZDWriter> finished_set(const std::string& dir, u64 per_file,
                                                    u64 seed) {
    std::mt19937_64 rng(seed);
    test_kit::guarded<u8> digits(n);
    for (u64 i = 0; i < n; ++i)
        digits.data()[i] = static_cast<u8>(rng() % 10);
    auto w = std::make_unique<NumeralKit::QZDWriter>(widen(dir), L"Pi", "3.", per_file, 0, 10, 4096,
                                                     nullptr, nullptr);
    w->write(digits.data(), n);
    w->finish();
    EXPECT_GUARDS(digits);
    return w;
}

// The test hook: the `fault` error at the k-th time of `at` (every time for
// k = 0); with refuse_exchange, every rename with a flag fails with EINVAL,
// as on a file system without them.
struct hook_state {
    digits::file_moment at = digits::file_moment::opened;
    long k = -1;
    int fault = 0;
    bool refuse_exchange = false;
    long seen = 0;
} g_hook;
// What the set's folder holds the moment the new set has its name.
std::function<void()> g_at_placed;

int hook(digits::file_moment moment, const std::wstring&) {
    if (moment == digits::file_moment::placed && g_at_placed) g_at_placed();
    if (g_hook.refuse_exchange && moment == digits::file_moment::exchanging) return EINVAL;
    if (moment != g_hook.at || g_hook.k < 0) return 0;
    ++g_hook.seen;
    return g_hook.k == 0 || g_hook.seen == g_hook.k ? g_hook.fault : 0;
}

class PartialSet : public ::testing::Test {
  protected:
    void SetUp() override {
        g_hook = {};
        digits::set_file_hook(hook);
    }
    void TearDown() override {
        digits::set_file_hook(nullptr);
        g_at_placed = nullptr;
    }

    // An earlier set of 100 digits a file (three files) in dir, with a file
    // and a subfolder of the user's in its folder.
    void earlier_set() {
        finished_set(dir.path, 100, 1)->publish();
        write_file(dir.file("Pi/notes.txt"), "the user's notes");
        ASSERT_EQ(::mkdir(dir.file("Pi/sub").c_str(), 0755), 0);
        write_file(dir.file("Pi/sub/kept.txt"), "kept");
        before = tree_below(dir.file("Pi"));
        notes = inode_of(dir.file("Pi/notes.txt"));
    }

    temp_folder dir{"partial_set"};
    std::map<std::string, std::string> before;
    ino_t notes = 0;
};

// The new set (120 digits a file: two files where the earlier had three)
// takes the set's name whole; the earlier members are gone, the user's file
// is the same file (linked across, never absent) and the subfolder moved
// across; no folder of the run is left. With the exchange refused
// (EINVAL, as on a file system without it) the renames give the same.
TEST_F(PartialSet, TheNewSetReplacesTheEarlierWholeAndOtherFilesStay) {
    std::map<std::string, std::string> alone;
    {
        temp_folder ref("partial_set_alone");
        finished_set(ref.path, 120, 2)->publish();
        alone = tree_below(ref.file("Pi"));
    }
    ASSERT_EQ(alone.size(), 3u); // members 0, 1, 2 of 120, 120 and 10 digits
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "exchange refused" : "exchange");
        remove_tree(dir.path);
        ::mkdir(dir.path.c_str(), 0755);
        earlier_set();
        g_hook.refuse_exchange = refused;
        auto w = finished_set(dir.path, 120, 2);
        // Finished: complete under the run's own name, the earlier set as it was.
        EXPECT_EQ(tree_below(dir.file("Pi")), before);
        EXPECT_EQ(names_in(dir.path).size(), 2u);
        auto want = alone;
        want["notes.txt"] = "the user's notes";
        // The moment it has the name, the new set is whole and the user's
        // file is there; the subfolder follows.
        std::map<std::string, std::string> at_placed;
        g_at_placed = [&] { at_placed = tree_below(dir.file("Pi")); };
        w->publish();
        g_at_placed = nullptr;
        EXPECT_EQ(at_placed, want);
        want["sub/"] = "";
        want["sub/kept.txt"] = "kept";
        EXPECT_EQ(tree_below(dir.file("Pi")), want);
        EXPECT_EQ(inode_of(dir.file("Pi/notes.txt")), notes);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
    }
    // No set there yet: the run's folder takes the name.
    remove_tree(dir.file("Pi"));
    for (bool refused : {false, true}) {
        g_hook = {};
        g_hook.refuse_exchange = refused;
        finished_set(dir.path, 120, 2)->publish();
        EXPECT_EQ(tree_below(dir.file("Pi")), alone);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
        remove_tree(dir.file("Pi"));
    }
}

// A step that fails before the new set has the name leaves the earlier set
// byte for byte, and nothing of the run.
TEST_F(PartialSet, AFailureBeforeTheExchangeLeavesTheEarlierSet) {
    earlier_set();
    const struct {
        const char* what;
        hook_state fault;
        bool at_finish;
        const char* text;
    } cases[] = {
        {"the first member's sync",
         {digits::file_moment::complete, 1, EIO},
         true,
         "Error writing to file."},
        {"the last member's sync",
         {digits::file_moment::complete, 3, EIO},
         true,
         "Error writing to file."},
        {"the put in place",
         {digits::file_moment::placing, 1, EIO},
         false,
         "Unable to rename file."},
        {"the exchange",
         {digits::file_moment::exchanging, 1, EIO},
         false,
         "Unable to rename file."},
        {"the new set's rename, the earlier one set aside",
         {digits::file_moment::set_aside, 1, EIO, true},
         false,
         "Unable to rename file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_hook = c.fault;
        bool finished = false;
        const qm_exception e = caught([&] {
            auto w = finished_set(dir.path, 120, 2);
            finished = true;
            w->publish();
        });
        EXPECT_EQ(finished, !c.at_finish);
        EXPECT_EQ(e.code, EIO);
        EXPECT_STREQ(e.static_message, c.text);
        EXPECT_EQ(e.message, "errno 5: Input/output error");
        EXPECT_EQ(tree_below(dir.file("Pi")), before);
        EXPECT_EQ(inode_of(dir.file("Pi/notes.txt")), notes);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
    }
    // A file at the set's name is never replaced by a folder.
    remove_tree(dir.file("Pi"));
    write_file(dir.file("Pi"), "a file");
    g_hook = {};
    const qm_exception e = caught([&] { finished_set(dir.path, 120, 2)->publish(); });
    EXPECT_EQ(e.code, ENOTDIR);
    EXPECT_EQ(read_file(dir.file("Pi")), "a file");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
}

std::vector<std::pair<std::string, bool>> g_syncs;

void record_sync(const char* path, bool folder) {
    g_syncs.emplace_back(path, folder);
}

// Each file is synced before it takes its final name (a member: in the
// run's folder, whose names are synced too); after the rename or exchange
// the set's folder and the folder that names it are.
TEST_F(PartialSet, FilesAreSyncedBeforeTheirNamesAndFoldersAfter) {
    support::set_sync_hook(record_sync);
    g_syncs.clear();
    finished_set(dir.path, 100, 1)->publish();
    ASSERT_EQ(g_syncs.size(), 6u);
    const std::string run = g_syncs[3].first;
    EXPECT_TRUE(g_syncs[3].second);
    EXPECT_NE(run.find(".partial"), std::string::npos) << run;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g_syncs[i], std::make_pair(run + "/Pi - " + std::to_string(i) + ".qzd", false));
    EXPECT_EQ(g_syncs[4], std::make_pair(dir.file("Pi"), true));
    EXPECT_EQ(g_syncs[5], std::make_pair(dir.path, true));

    g_syncs.clear();
    {
        NumeralKit::TextWriter w(widen(dir.file("Pi.txt")), "3.", true, 10);
        u8 digits[] = {1, 4, 1};
        w.write(digits, 3);
        w.publish();
    }
    ASSERT_EQ(g_syncs.size(), 2u);
    EXPECT_EQ(g_syncs[0].first.rfind(dir.file("Pi.txt."), 0), 0u) << g_syncs[0].first;
    EXPECT_FALSE(g_syncs[0].second);
    EXPECT_EQ(g_syncs[1], std::make_pair(dir.path, true));
    support::set_sync_hook(nullptr);
}

// Ctrl+C, SIGTERM or a fatal stop before the exchange: the exit clean-up
// removes the run's folder with its members and the second links of the
// user's files, and leaves the earlier set; an entry it does not know keeps
// the folder.
TEST_F(PartialSet, TheExitCleanUpRemovesTheRunsFolder) {
    earlier_set();
    auto w = finished_set(dir.path, 120, 2);
    std::string run;
    for (const std::string& name : names_in(dir.path))
        if (name != "Pi") run = dir.file(name);
    ASSERT_FALSE(run.empty());
    ASSERT_EQ(::link(dir.file("Pi/notes.txt").c_str(), (run + "/notes.txt").c_str()), 0);
    support::cleanup_run_now();
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
    EXPECT_EQ(tree_below(dir.file("Pi")), before);
    w->discard();

    w = finished_set(dir.path, 120, 2);
    for (const std::string& name : names_in(dir.path))
        if (name != "Pi") run = dir.file(name);
    write_file(run + "/unknown.txt", "not the run's");
    support::cleanup_run_now();
    EXPECT_EQ(tree_below(run),
              (std::map<std::string, std::string>{{"unknown.txt", "not the run's"}}));
    EXPECT_EQ(tree_below(dir.file("Pi")), before);
    w->discard();
}

} // namespace
