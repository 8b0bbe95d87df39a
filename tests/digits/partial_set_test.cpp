// A set of digit files replaces an earlier set: written in a folder of the
// run's own, then exchanged with the set's folder in one step, or, where
// that cannot be (an entry of the user's that takes no second link, a file
// system that refuses the exchange), moved in member by member; the user's
// entries in the set's folder stay there at every moment. A failure before
// the set has its name leaves the earlier set byte for byte; digits that
// can take no name are kept under a name of their own. Every file is synced
// before it takes its name, the folders that name it after. The exit
// clean-up removes the run's folder, or finishes its move once committed.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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
// k = 0); with refuse_exchange, every rename with a flag fails with that
// error (EINVAL: a file system without them, EXDEV: an overlay's lower
// folder).
struct hook_state {
    digits::file_moment at = digits::file_moment::opened;
    long k = -1;
    int fault = 0;
    int refuse_exchange = 0;
    long seen = 0;
} g_hook;
// Called as each member is about to take its name (member by member), and
// the moment the new set has its name.
std::function<void()> g_at_moving, g_at_placed;

int hook(digits::file_moment moment, const std::wstring&) {
    if (moment == digits::file_moment::moving && g_at_moving) g_at_moving();
    if (moment == digits::file_moment::placed && g_at_placed) g_at_placed();
    if (g_hook.refuse_exchange && moment == digits::file_moment::exchanging)
        return g_hook.refuse_exchange;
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
        g_at_moving = nullptr;
        g_at_placed = nullptr;
    }

    // An earlier set of 100 digits a file (three files) in `set`, with the
    // user's entries in its folder: a file, a link, a FIFO and a socket, and
    // with_subfolder a subfolder.
    void earlier_set(const std::string& set, bool with_subfolder) {
        finished_set(parent_of(set), 100, 1)->publish();
        write_file(set + "/notes.txt", "the user's notes");
        ASSERT_EQ(::symlink("notes.txt", (set + "/link").c_str()), 0);
        ASSERT_EQ(::mkfifo((set + "/fifo").c_str(), 0600), 0);
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string at = set + "/socket";
        ASSERT_LT(at.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, at.c_str(), at.size() + 1);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(sock);
        if (with_subfolder) {
            ASSERT_EQ(::mkdir((set + "/sub").c_str(), 0755), 0);
            write_file(set + "/sub/kept.txt", "kept");
        }
        before = tree_below(set);
        users.clear();
        for (const auto& [name, bytes] : before)
            if (name.rfind("Pi - ", 0) != 0) users[name] = bytes;
        notes = inode_of(set + "/notes.txt");
    }

    static std::string parent_of(const std::string& path) {
        return path.substr(0, path.rfind('/'));
    }

    temp_folder dir{"partial_set"};
    std::map<std::string, std::string> before, users;
    ino_t notes = 0;
};

// The new set (120 digits a file: two files where the earlier had three)
// takes the set's name: the earlier members are gone, the user's entries
// are the same entries, present at every moment; no entry of the run is
// left. Whole by an exchange (the set's folder is then the run's) where all
// the user's entries take a second link; member by member inside the set's
// folder where one does not (a subfolder) or the file system refuses the
// exchange; with no set yet, the run's folder takes the name.
TEST_F(PartialSet, TheNewSetTakesTheNameAndTheUsersEntriesStay) {
    std::map<std::string, std::string> alone;
    {
        temp_folder ref("partial_set_alone");
        finished_set(ref.path, 120, 2)->publish();
        alone = tree_below(ref.file("Pi"));
    }
    ASSERT_EQ(alone.size(), 3u); // members 0, 1, 2 of 120, 120 and 10 digits
    const struct {
        const char* what;
        bool earlier, subfolder;
        int refused;      // the error of every rename with a flag
        hook_state fault; // another fault
        bool whole;       // exchanged: the set's folder is the run's
    } cases[] = {
        {"files, links, a FIFO and a socket", true, false, 0, {}, true},
        {"a subfolder too", true, true, 0, {}, false},
        {"no exchange (EINVAL)", true, false, EINVAL, {}, false},
        {"an overlay's lower folder (EXDEV)", true, true, EXDEV, {}, false},
        {"EIO at the exchange", true, false, 0, {digits::file_moment::placing, 1, EIO}, false},
        {"no set yet", false, false, 0, {}, true},
        {"no set yet, no flags", false, false, EINVAL, {}, true},
    };
    const std::string set = dir.file("Pi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(set);
        if (c.earlier) earlier_set(set, c.subfolder);
        const ino_t folder = inode_of(set);
        g_hook = c.fault;
        g_hook.refuse_exchange = c.refused;
        auto w = finished_set(dir.path, 120, 2);
        // Finished: complete under the run's own name, the earlier set as it was.
        if (c.earlier) {
            EXPECT_EQ(tree_below(set), before);
        }
        auto want = alone;
        want.insert(users.begin(), users.end());
        if (!c.earlier) want = alone;
        int moves = 0;
        g_at_moving = [&] {
            ++moves;
            const auto now = tree_below(set);
            for (const auto& [name, bytes] : users)
                EXPECT_TRUE(now.count(name) && now.at(name) == bytes) << name << " is not there";
        };
        std::map<std::string, std::string> at_placed;
        g_at_placed = [&] { at_placed = tree_below(set); };
        w->publish();
        g_at_moving = nullptr;
        g_at_placed = nullptr;
        EXPECT_EQ(at_placed, want);
        EXPECT_EQ(tree_below(set), want);
        EXPECT_EQ(moves, c.whole ? 0 : 3);
        if (c.earlier) {
            EXPECT_EQ(inode_of(set + "/notes.txt"), notes);
            EXPECT_EQ(inode_of(set) != folder, c.whole);
        }
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
        users.clear();
    }
}

// A set behind a link to a folder is written where the link leads, member
// by member inside that folder; the link stays a link.
TEST_F(PartialSet, ASetBehindALinkIsWrittenWhereItLeads) {
    temp_folder elsewhere("partial_set_target");
    const std::string target = elsewhere.file("Pi");
    earlier_set(target, true);
    ASSERT_EQ(::symlink(target.c_str(), dir.file("Pi").c_str()), 0);
    finished_set(dir.path, 120, 2)->publish();
    const auto now = tree_below(target);
    for (const auto& [name, bytes] : users)
        EXPECT_TRUE(now.count(name) && now.at(name) == bytes) << name;
    EXPECT_EQ(now.size(), users.size() + 3);
    EXPECT_NE(read_file(target + "/Pi - 1.qzd").find("Blocksize:\t120\r\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("Pi").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
    EXPECT_EQ(names_in(elsewhere.path), std::vector<std::string>{"Pi"});
}

// A step that fails before the new set has the name leaves the earlier set
// byte for byte, and nothing of the run; digits that can take no name at
// all (the commit refused, or a file at the set's name) are kept, complete,
// in "Pi (verified <tag>)" beside it, which the exception names.
TEST_F(PartialSet, AFailureLeavesTheEarlierSetAndKeepsVerifiedDigits) {
    const std::string set = dir.file("Pi");
    earlier_set(set, true);
    std::map<std::string, std::string> alone;
    {
        temp_folder ref("partial_set_alone");
        finished_set(ref.path, 120, 2)->publish();
        alone = tree_below(ref.file("Pi"));
    }
    const struct {
        const char* what;
        hook_state fault;
        bool at_finish;
        const char* text;
        bool kept;
    } cases[] = {
        {"the first member's sync",
         {digits::file_moment::complete, 1, EIO},
         true,
         "Error writing to file.",
         false},
        {"the last member's sync",
         {digits::file_moment::complete, 3, EIO},
         true,
         "Error writing to file.",
         false},
        {"the commit",
         {digits::file_moment::committing, 1, EIO},
         false,
         "Unable to rename file.",
         true},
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
        EXPECT_EQ(tree_below(set), before);
        EXPECT_EQ(inode_of(set + "/notes.txt"), notes);
        std::vector<std::string> names = names_in(dir.path);
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(names[0], "Pi");
        if (!c.kept) continue;
        EXPECT_EQ(names[1].rfind("Pi (verified ", 0), 0u) << names[1];
        EXPECT_EQ(tree_below(dir.file(names[1])), alone);
        const std::string text(e.wide_message.begin(), e.wide_message.end());
        EXPECT_NE(text.find(dir.file(names[1])), std::string::npos) << text;
        remove_tree(dir.file(names[1]));
    }
    // A file at the set's name is never replaced: the digits are kept.
    remove_tree(set);
    write_file(set, "a file");
    g_hook = {};
    const qm_exception e = caught([&] { finished_set(dir.path, 120, 2)->publish(); });
    EXPECT_EQ(e.code, ENOTDIR);
    EXPECT_EQ(read_file(set), "a file");
    std::vector<std::string> names = names_in(dir.path);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(tree_below(dir.file(names[1])), alone);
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

    // Member by member: the commit reaches the disk before the first move,
    // the set's folder after the last.
    g_syncs.clear();
    g_hook.refuse_exchange = EINVAL;
    finished_set(dir.path, 120, 2)->publish();
    ASSERT_EQ(g_syncs.size(), 7u);
    EXPECT_EQ(g_syncs[4], std::make_pair(dir.path, true));
    EXPECT_EQ(g_syncs[5], std::make_pair(dir.file("Pi"), true));
    EXPECT_EQ(g_syncs[6], std::make_pair(dir.path, true));
    g_hook = {};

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

// Ctrl+C, SIGTERM or a fatal stop before the commit: the exit clean-up
// removes the run's folder with its members and the second links of the
// user's files, and its lock file, and leaves the earlier set; an entry it
// does not know keeps the folder. Once committed, it finishes the move
// instead.
TEST_F(PartialSet, TheExitCleanUpRemovesTheRunsFolderOrFinishesItsMove) {
    const std::string set = dir.file("Pi");
    earlier_set(set, false);
    auto w = finished_set(dir.path, 120, 2);
    std::string run;
    for (const std::string& name : names_in(dir.path))
        if (name.find(".partial") != std::string::npos) run = dir.file(name);
    ASSERT_FALSE(run.empty());
    ASSERT_EQ(names_in(dir.path).size(), 3u); // the set, the run's folder, its lock file
    ASSERT_EQ(::link((set + "/notes.txt").c_str(), (run + "/notes.txt").c_str()), 0);
    support::cleanup_run_now();
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
    EXPECT_EQ(tree_below(set), before);
    w->discard();

    w = finished_set(dir.path, 120, 2);
    for (const std::string& name : names_in(dir.path))
        if (name.find(".partial") != std::string::npos) run = dir.file(name);
    write_file(run + "/unknown.txt", "not the run's");
    support::cleanup_run_now();
    EXPECT_EQ(tree_below(run),
              (std::map<std::string, std::string>{{"unknown.txt", "not the run's"}}));
    EXPECT_EQ(tree_below(set), before);
    w->discard();
    remove_tree(run);

    // Stopped as the second member is about to take its name: the clean-up
    // moves it and the others.
    std::map<std::string, std::string> alone;
    {
        temp_folder ref("partial_set_alone");
        finished_set(ref.path, 120, 2)->publish();
        alone = tree_below(ref.file("Pi"));
    }
    alone.insert(users.begin(), users.end());
    std::map<std::string, std::string> at_stop;
    bool stopped = false;
    int moves = 0;
    g_at_moving = [&] {
        if (stopped || ++moves < 2) return;
        stopped = true;
        support::cleanup_run_now();
        at_stop = tree_below(set);
    };
    g_hook.refuse_exchange = EINVAL;
    finished_set(dir.path, 120, 2)->publish();
    EXPECT_EQ(at_stop, alone);
    EXPECT_EQ(tree_below(set), alone);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Pi"});
}

} // namespace
