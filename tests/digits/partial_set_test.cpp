// A set of digit files replaces the set in its folder: written in a folder
// of the run's own inside the set's folder, committed by one rename under
// the set's lock, then moved in member by member, the earlier members
// beyond it removed. The set's folder is the user's and stays the same
// folder (its inode, mode, group and extended attributes), and so do the
// user's entries in it, at every moment. A failure before the commit leaves
// the earlier set byte for byte; digits that can take no name are kept
// where the message says; a failure after it is finished by the exit
// clean-up. Every member and the manifest are synced before the commit,
// the set's folder after the commit, the moves and the removals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
#include "digits/internal/set_placement.h"
#include "digits/internal/temporaries.h"
#include "digits_harness.h"
#include "support/exit_cleanup.h"
#include "support/file.h"

namespace {

using digits_test::caught;
using digits_test::read_file;
using digits_test::same_tree;
using digits_test::sorted_names;
using digits_test::widen;
using digits_test::write_file;

constexpr u64 n = 250;
// A set's name as the program writes it (the sweep looks at no other).
const std::string k_set = "Pi - Dec - Chudnovsky";

std::string member(u64 i) {
    return k_set + " - " + std::to_string(i) + ".qzd";
}

std::string narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s)
        out.push_back(static_cast<char>(c));
    return out;
}

// A writer of the set in dir, `per_file` digits a file, given the digits of
// `seed` between guard words; left finished, not published.
std::unique_ptr<NumeralKit::QZDWriter> finished_set(const std::string& dir, u64 per_file,
                                                    u64 seed) {
    std::mt19937_64 rng(seed);
    test_kit::guarded<u8> digits(n);
    for (u64 i = 0; i < n; ++i)
        digits.data()[i] = static_cast<u8>(rng() % 10);
    auto w = std::make_unique<NumeralKit::QZDWriter>(widen(dir), widen(k_set), "3.", per_file, 0,
                                                     10, 4096, nullptr, nullptr);
    w->write(digits.data(), n);
    w->finish();
    EXPECT_GUARDS(digits);
    return w;
}

// The members of that set written alone, in a folder of their own: what a
// set's folder must hold of them, byte for byte.
file_tree reference_set(u64 per_file, u64 seed) {
    temp_folder ref("partial_set_alone");
    finished_set(ref.path, per_file, seed)->publish();
    return tree_below(ref.file(k_set));
}

// The run's entries in the set's folder whose name ends with `suffix`.
std::vector<std::string> run_entries(const std::string& set, const std::string& suffix) {
    std::vector<std::string> found;
    for (const std::string& name : sorted_names(set))
        if (digits::is_temporary_of(name, k_set, suffix)) found.push_back(name);
    return found;
}

// The test hook: the `fault` error at the k-th time of `at` (every time for
// k = 0); `observe` runs first at every moment, and fails the step with
// what it returns when that is not 0.
struct hook_state {
    digits::file_moment at = digits::file_moment::opened;
    long k = -1;
    int fault = 0;
    long seen = 0;
} g_hook;
std::function<int(digits::file_moment, const std::wstring&)> g_observe;

int hook(digits::file_moment moment, const std::wstring& path) {
    if (g_observe)
        if (const int e = g_observe(moment, path)) return e;
    if (moment != g_hook.at || g_hook.k < 0) return 0;
    ++g_hook.seen;
    return g_hook.k == 0 || g_hook.seen == g_hook.k ? g_hook.fault : 0;
}

// What is written to standard output (fd 1, as the exit clean-up writes,
// with write(2)) while f runs.
std::string stdout_of(const std::function<void()>& f) {
    std::fflush(stdout);
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(p[1], STDOUT_FILENO);
    ::close(p[1]);
    f();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(p[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    ::close(p[0]);
    return out;
}

// Runs body in a child process, as a program that a stop ends: the body
// ends the child with _exit; one that returns ends it with status 1. The
// child's exit status and what it wrote to standard output.
struct child_end {
    int status = -1;
    std::string out;
};
child_end in_child(const std::function<void()>& body) {
    std::fflush(stdout);
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        ::dup2(p[1], STDOUT_FILENO);
        try {
            body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    ::close(p[1]);
    child_end end;
    char buffer[4096];
    for (ssize_t got; (got = ::read(p[0], buffer, sizeof buffer)) > 0;)
        end.out.append(buffer, static_cast<size_t>(got));
    ::close(p[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return end;
}

class PartialSet : public ::testing::Test {
  protected:
    void SetUp() override {
        g_hook = {};
        g_observe = nullptr;
        digits::set_file_hook(hook);
    }
    void TearDown() override {
        digits::set_file_hook(nullptr);
        g_observe = nullptr;
        support::set_sync_hook(nullptr);
    }

    // An earlier set (`per_file` digits a file, seed 1) in the folder `set`,
    // with the user's entries beside its members: a file, a link, a FIFO, a
    // socket and a subfolder.
    void earlier_set(const std::string& set, u64 per_file) {
        finished_set(set.substr(0, set.rfind('/')), per_file, 1)->publish();
        digits_test::make_tree(set, {{"notes.txt", "the user's notes"},
                                     {"link", "-> notes.txt"},
                                     {"fifo", "<fifo>"},
                                     {"sub/", ""},
                                     {"sub/kept.txt", "kept"}});
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string at = set + "/socket";
        ASSERT_LT(at.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, at.c_str(), at.size() + 1);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(sock);
        before = tree_below(set);
        users.clear();
        for (const auto& [name, bytes] : before)
            if (name.rfind(k_set + " - ", 0) != 0) users[name] = bytes;
    }

    // The new set as it must be: the members written alone, and the user's
    // entries.
    file_tree with_users(file_tree members) const {
        members.insert(users.begin(), users.end());
        return members;
    }

    temp_folder dir{"partial_set"};
    file_tree before, users;
};

// The new set replaces the earlier one, whether it has more members, fewer
// or as many, or there was none: the set's folder then holds exactly the
// new members, byte for byte as written alone, and the user's entries,
// which are there at every move. It is the same folder: its inode, its mode
// (setgid too), its group and its extended attributes stay. Nothing of the
// run is left.
TEST_F(PartialSet, TheNewSetReplacesTheEarlierOne) {
    const struct {
        const char* what;
        u64 earlier_per_file; // 0: no set yet
        u64 new_per_file;
    } cases[] = {
        {"more members than before (2, then 3)", 125, 100},
        {"fewer members (3, then 2)", 100, 125},
        {"as many members", 100, 100},
        {"no set yet", 0, 100},
    };
    bool xattrs_refused = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder here("partial_set_replace");
        const std::string set = here.file(k_set);
        users.clear();
        struct stat was {};
        gid_t group = 0;
        bool xattr = false;
        if (c.earlier_per_file != 0) {
            earlier_set(set, c.earlier_per_file);
            // A folder shared with a group: setgid, the group's, an attribute.
            group = ::geteuid() == 0 ? 4242 : ::getegid();
            ASSERT_EQ(::chown(set.c_str(), static_cast<uid_t>(-1), group), 0);
            ASSERT_EQ(::chmod(set.c_str(), 02770), 0);
            xattr = ::setxattr(set.c_str(), "user.arvonel_test", "shared", 6, 0) == 0;
            xattrs_refused |= !xattr;
            ASSERT_EQ(::stat(set.c_str(), &was), 0);
        }
        const file_tree want = with_users(reference_set(c.new_per_file, 2));
        int moves = 0;
        g_observe = [&](digits::file_moment moment, const std::wstring&) {
            if (moment != digits::file_moment::moving) return 0;
            ++moves;
            const file_tree now = tree_below(set);
            for (const auto& [name, bytes] : users) {
                const auto it = now.find(name);
                EXPECT_TRUE(it != now.end() && it->second == bytes)
                    << name << " is not there at move " << moves;
            }
            return 0;
        };
        finished_set(here.path, c.new_per_file, 2)->publish();
        g_observe = nullptr;
        EXPECT_TRUE(same_tree(want, tree_below(set)));
        EXPECT_EQ(moves, static_cast<int>(want.size() - users.size()));
        EXPECT_EQ(sorted_names(here.path), std::vector<std::string>{k_set});
        if (c.earlier_per_file == 0) continue;
        struct stat now;
        ASSERT_EQ(::stat(set.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_mode, was.st_mode);
        EXPECT_EQ(now.st_gid, group);
        if (xattr) {
            char value[16] = {};
            EXPECT_EQ(::getxattr(set.c_str(), "user.arvonel_test", value, sizeof value), 6);
            EXPECT_STREQ(value, "shared");
        }
    }
    if (xattrs_refused)
        std::printf("The temporary folder's file system refuses user extended attributes: "
                    "that they stay is not checked.\n");
}

// A set behind a link to a folder is written where the link leads, among
// the user's entries there; the link stays a link.
TEST_F(PartialSet, ASetBehindALinkIsWrittenWhereItLeads) {
    temp_folder elsewhere("partial_set_target");
    const std::string target = elsewhere.file(k_set);
    earlier_set(target, 100);
    ASSERT_EQ(::symlink(target.c_str(), dir.file(k_set).c_str()), 0);
    finished_set(dir.path, 125, 2)->publish();
    EXPECT_TRUE(same_tree(with_users(reference_set(125, 2)), tree_below(target)));
    char to[4096] = {};
    ASSERT_GT(::readlink(dir.file(k_set).c_str(), to, sizeof to - 1), 0);
    EXPECT_EQ(std::string(to), target);
    EXPECT_EQ(sorted_names(dir.path), std::vector<std::string>{k_set});
    EXPECT_EQ(sorted_names(elsewhere.path), std::vector<std::string>{k_set});
}

// A member that fails its sync stops the run before the commit: the earlier
// set stays byte for byte and nothing of the run is left; where there was
// no set, the folder the run made is gone again.
TEST_F(PartialSet, AFailedSyncLeavesTheEarlierSetAndNothingOfTheRun) {
    const struct {
        const char* what;
        long k; // which member's sync fails
        bool earlier;
    } cases[] = {
        {"the first member's sync", 1, true},
        {"the last member's sync", 3, true},
        {"no set yet, the first member's sync", 1, false},
        {"no set yet, the last member's sync", 3, false},
    };
    const std::string set = dir.file(k_set);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(set);
        if (c.earlier) earlier_set(set, 125);
        g_hook = {digits::file_moment::complete, c.k, EIO};
        const qm_exception e = caught([&] { finished_set(dir.path, 100, 2)->publish(); });
        EXPECT_EQ(e.code, EIO);
        EXPECT_STREQ(e.static_message, "Error writing to file.");
        EXPECT_EQ(g_hook.seen, c.k) << "the run went on after the failed sync";
        if (c.earlier) {
            EXPECT_TRUE(same_tree(before, tree_below(set)));
            EXPECT_EQ(sorted_names(dir.path), std::vector<std::string>{k_set});
        } else {
            EXPECT_EQ(sorted_names(dir.path), std::vector<std::string>{});
        }
    }
}

// Digits that cannot be committed (the set's lock held, then the commit
// refused) are kept, complete, in "<set>/<set> (verified <tag>)", which the
// message names; the earlier set stays, and so does the set's folder the
// run made. No sweep takes them.
TEST_F(PartialSet, DigitsThatCannotBeCommittedAreKept) {
    const struct {
        const char* what;
        digits::file_moment at;
        bool earlier;
    } cases[] = {
        {"the commit refused", digits::file_moment::committing, true},
        {"the commit refused before the manifest", digits::file_moment::placing, true},
        {"no set yet", digits::file_moment::committing, false},
    };
    const std::string set = dir.file(k_set);
    const file_tree alone = reference_set(125, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(set);
        before.clear();
        if (c.earlier) earlier_set(set, 100);
        g_hook = {c.at, 1, EIO};
        const qm_exception e = caught([&] { finished_set(dir.path, 125, 2)->publish(); });
        EXPECT_EQ(e.code, EIO);
        EXPECT_STREQ(e.static_message, "Unable to rename file.");
        const file_tree now = tree_below(set);
        std::string kept;
        for (const auto& [name, bytes] : now)
            if (name.rfind(k_set + " (verified ", 0) == 0 && name.back() == '/') kept = name;
        ASSERT_FALSE(kept.empty()) << "no kept folder";
        kept.pop_back();
        file_tree in_kept;
        for (const auto& [name, bytes] : now)
            if (name.size() > kept.size() + 1 && name.rfind(kept + "/", 0) == 0)
                in_kept[name.substr(kept.size() + 1)] = bytes;
        EXPECT_TRUE(same_tree(alone, in_kept));
        file_tree rest = now;
        for (auto it = rest.begin(); it != rest.end();)
            it = it->first.rfind(kept, 0) == 0 ? rest.erase(it) : std::next(it);
        EXPECT_TRUE(same_tree(before, rest));
        EXPECT_NE(narrow(e.wide_message).find(set + "/" + kept), std::string::npos)
            << narrow(e.wide_message);
        digits::sweep_folder(dir.path);
        EXPECT_TRUE(same_tree(now, tree_below(set)));
        EXPECT_EQ(sorted_names(dir.path), std::vector<std::string>{k_set});
    }
}

// Where even the kept name cannot be taken, the digits stay complete in the
// run's folder, marked read-only (its owner's write bit off), where the
// message says; no sweep removes them. (The kept name is taken by a file
// made at the moment of the commit, once the run's tag is known.)
TEST_F(PartialSet, DigitsThatCanTakeNoNameAreMarkedWhereTheyAre) {
    const std::string set = dir.file(k_set);
    earlier_set(set, 100);
    std::string run;
    g_observe = [&](digits::file_moment moment, const std::wstring&) {
        if (moment != digits::file_moment::committing) return 0;
        const std::vector<std::string> runs = run_entries(set, digits::partial_suffix);
        EXPECT_EQ(runs.size(), 1u);
        if (runs.empty()) return EIO;
        run = runs[0];
        std::string_view tag;
        digits::final_of_temporary(run, digits::partial_suffix, &tag);
        write_file(set + "/" + k_set + " (verified " + std::string(tag) + ")", "in the way");
        return EIO;
    };
    const qm_exception e = caught([&] { finished_set(dir.path, 125, 2)->publish(); });
    g_observe = nullptr;
    ASSERT_FALSE(run.empty());
    EXPECT_STREQ(e.static_message, "Unable to rename file.");
    EXPECT_EQ(e.code, EIO);
    const std::string text = narrow(e.wide_message);
    EXPECT_NE(text.find("complete in:\n" + set + "/" + run + "\nThat folder is marked read-only"),
              std::string::npos)
        << text;
    struct stat st;
    ASSERT_EQ(::stat((set + "/" + run).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    const file_tree marked = tree_below(set + "/" + run);
    for (const auto& [name, bytes] : reference_set(125, 2))
        EXPECT_EQ(marked.count(name) ? marked.at(name) : "(none)", bytes) << name;
    const file_tree now = tree_below(set);
    digits::sweep_folder(dir.path);
    EXPECT_TRUE(same_tree(now, tree_below(set)));
    ::chmod((set + "/" + run).c_str(), 0755);
}

// A move that fails after the commit: the run stops naming the ready folder
// that holds the members not yet in place, and keeps the set's lock; its
// exit clean-up then puts the set in place, whole, and says so.
TEST_F(PartialSet, AMoveThatFailsAfterTheCommitIsFinishedAtExit) {
    const std::string set = dir.file(k_set);
    earlier_set(set, 100);
    const file_tree want = with_users(reference_set(125, 2));
    g_hook = {digits::file_moment::moving, 2, EIO};
    const qm_exception e = caught([&] { finished_set(dir.path, 125, 2)->publish(); });
    g_hook = {};
    EXPECT_STREQ(e.static_message, "Unable to rename file.");
    EXPECT_EQ(e.code, EIO);
    const std::vector<std::string> ready = run_entries(set, digits::ready_suffix);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_NE(narrow(e.wide_message).find(set + "/" + ready[0]), std::string::npos)
        << narrow(e.wide_message);
    // The lock is still the run's: another program cannot take it.
    const int other =
        ::open((set + "/" + k_set + digits::placement_lock_suffix).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(other);

    const std::string said = stdout_of([] { support::cleanup_run_now(); });
    EXPECT_NE(said.find("As the program ended, the set was put in place, whole:\n" + set + "\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(same_tree(want, tree_below(set)));
}

// An earlier member beyond the new set that will not go: the run stops
// naming it, with the new members all in place; the exit clean-up removes
// it.
TEST_F(PartialSet, AnEarlierMemberThatWillNotGoIsNamed) {
    const std::string set = dir.file(k_set);
    earlier_set(set, 100);
    const file_tree want = with_users(reference_set(125, 2));
    g_hook = {digits::file_moment::removing, 0, EIO};
    const qm_exception e = caught([&] { finished_set(dir.path, 125, 2)->publish(); });
    g_hook = {};
    EXPECT_STREQ(e.static_message, "Unable to delete file.");
    EXPECT_EQ(e.code, EIO);
    EXPECT_EQ(narrow(e.wide_message).rfind(set + "/" + member(2) + "\n", 0), 0u)
        << narrow(e.wide_message);
    file_tree now = tree_below(set);
    for (const auto& [name, bytes] : want)
        EXPECT_TRUE(now.count(name) && now.at(name) == bytes) << name;
    EXPECT_EQ(now.count(member(2)), 1u);

    const std::string said = stdout_of([] { support::cleanup_run_now(); });
    EXPECT_NE(said.find("the set was put in place, whole"), std::string::npos) << said;
    EXPECT_TRUE(same_tree(want, tree_below(set)));
}

std::vector<std::string> g_events;

void record_sync(const char* path, bool folder) {
    g_events.push_back(std::string(folder ? "sync folder " : "sync ") + path);
}

// Every member is synced in the run's folder, and the run's folder, and
// the manifest, before the commit; the set's folder after the commit,
// after the moves and after the removals; the folder that names the set's
// folder once the run made it.
TEST_F(PartialSet, SyncsComeBeforeTheCommitAndAfterEachStep) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "an earlier set of three members" : "no set yet");
        const std::string set = dir.file(k_set);
        remove_tree(set);
        if (earlier) earlier_set(set, 100);
        g_events.clear();
        support::set_sync_hook(record_sync);
        g_observe = [](digits::file_moment moment, const std::wstring&) {
            const char* names[] = {"opened", "complete", "placing", "committing",
                                   "moving", "placed",   "removing"};
            g_events.push_back(names[static_cast<int>(moment)]);
            return 0;
        };
        auto w = finished_set(dir.path, 125, 2);
        const std::vector<std::string> runs = run_entries(set, digits::partial_suffix);
        ASSERT_EQ(runs.size(), 1u);
        const std::string run = set + "/" + runs[0];
        w->publish();
        support::set_sync_hook(nullptr);
        g_observe = nullptr;
        const auto at = [&](const std::string& event, bool last = false) {
            long found = -1;
            for (size_t i = 0; i < g_events.size(); ++i)
                if (g_events[i] == event && (found < 0 || last)) found = static_cast<long>(i);
            EXPECT_GE(found, 0) << event << " is missing";
            return found;
        };
        const auto set_syncs = [&](long from, long to) {
            if (from < 0 || to < from) return 0L;
            return static_cast<long>(
                std::count(g_events.begin() + from, g_events.begin() + to, "sync folder " + set));
        };
        std::string all;
        for (const std::string& event : g_events)
            all += event + "\n";
        SCOPED_TRACE(all);
        const long commit = at("committing");
        for (u64 i = 0; i < 2; ++i)
            EXPECT_LT(at("sync " + run + "/" + member(i)), commit);
        EXPECT_LT(at("sync folder " + run, true), commit);
        EXPECT_LT(at("sync " + run + "/manifest"), commit);
        const long first_move = at("moving");
        const long last_move = at("moving", true);
        // The commit reaches the disk before a member leaves the ready
        // folder: a crash must never find members moved out of a folder
        // still named partial, which the sweep would then remove.
        EXPECT_EQ(set_syncs(commit, first_move), 1) << "the commit";
        if (earlier) {
            const auto first_removal = at("removing");
            const auto last_removal = at("removing", true);
            EXPECT_GE(set_syncs(last_move, first_removal), 1) << "the moves";
            EXPECT_GE(set_syncs(last_removal, static_cast<long>(g_events.size())), 1)
                << "the removals";
        } else {
            EXPECT_GE(set_syncs(last_move, static_cast<long>(g_events.size())), 1) << "the moves";
            EXPECT_EQ(g_events.back(), "sync folder " + dir.path) << "the folder made";
        }
    }

    // A file of its own: synced before it takes its name, its folder after.
    g_events.clear();
    support::set_sync_hook(record_sync);
    {
        NumeralKit::TextWriter w(widen(dir.file("Pi - Dec - Chudnovsky.txt")), "3.", true, 10);
        test_kit::guarded<u8> digits(3);
        digits[0] = 1;
        digits[1] = 4;
        digits[2] = 1;
        w.write(digits.data(), 3);
        w.publish();
        EXPECT_GUARDS(digits);
    }
    support::set_sync_hook(nullptr);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].rfind("sync " + dir.file("Pi - Dec - Chudnovsky.txt."), 0), 0u)
        << g_events[0];
    EXPECT_EQ(g_events[1], "sync folder " + dir.path);
    EXPECT_EQ(read_file(dir.file("Pi - Dec - Chudnovsky.txt")), "3.141");
}

// The program stopped (Ctrl+C, SIGTERM, a fatal stop: its exit clean-up
// runs, then it ends) at each moment of a set's placement. Before the
// commit the run's folder and lock file go, and the set's folder where the
// run made it, the earlier set staying byte for byte; from the commit on,
// the clean-up puts the new set in place, whole, and says so.
TEST_F(PartialSet, AStopBeforeTheCommitLeavesTheEarlierSetAfterItTheNewOne) {
    const std::string set = dir.file(k_set);
    const struct {
        const char* what;
        digits::file_moment at;
        int k;          // the k-th time of that moment (counted over the set and its members)
        bool committed; // the stop comes after the commit
    } cases[] = {
        {"the run's folder made", digits::file_moment::opened, 1, false},
        {"the second member opened", digits::file_moment::opened, 3, false},
        {"the last member complete", digits::file_moment::complete, 2, false},
        {"the set's lock held", digits::file_moment::placing, 1, false},
        {"the manifest written", digits::file_moment::committing, 1, false},
        {"the first member moving", digits::file_moment::moving, 1, true},
        {"the second member moving", digits::file_moment::moving, 2, true},
        {"every member in place", digits::file_moment::placed, 1, true},
        {"an earlier member going", digits::file_moment::removing, 1, true},
    };
    for (const bool earlier : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (earlier ? "" : ", no set yet"));
            if (!earlier && c.at == digits::file_moment::removing) continue;
            remove_tree(set);
            users.clear();
            before.clear();
            if (earlier) earlier_set(set, 100);
            const file_tree want = with_users(reference_set(125, 2));
            const child_end end = in_child([&] {
                int seen = 0;
                g_observe = [&](digits::file_moment moment, const std::wstring&) {
                    if (moment == c.at && ++seen == c.k) {
                        support::cleanup_run_now();
                        ::_exit(42);
                    }
                    return 0;
                };
                finished_set(dir.path, 125, 2)->publish();
            });
            ASSERT_EQ(end.status, 42) << "not stopped there";
            if (c.committed) {
                EXPECT_TRUE(same_tree(want, tree_below(set)));
                EXPECT_NE(end.out.find("As the program ended, the set was put in place, whole:\n" +
                                       set + "\n"),
                          std::string::npos)
                    << end.out;
            } else {
                EXPECT_EQ(end.out, "");
                if (earlier) {
                    EXPECT_TRUE(same_tree(before, tree_below(set)));
                }
            }
            EXPECT_EQ(sorted_names(dir.path), earlier || c.committed
                                                  ? std::vector<std::string>{k_set}
                                                  : std::vector<std::string>{});
        }
    }
}

} // namespace
