// The fault shim, through a probe that makes one form of a call four times
// on one name and once on another, and says of each whether it did its work
// or failed and left everything alone. Every form the shim catches fails at
// its rule's count with its rule's errno, is logged once per failure, and
// nothing else changes: other names, other kinds of call (a rule on creates
// leaves read-only opens alone and the other way round), the destination of
// a rename or a link, a stat on a descriptor. The rules' counts are per rule
// and atomic, their globs match the last component only, a held call is
// made only once the test lets it go, and a malformed rule stops the
// program rather than pass for a fault that never fired. The actions stop
// the program where they say: a kill before the call, a killafter or an
// after once it is made, and a trace lists the calls so that a rule built
// from each stops that very call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/fault_rules.h"
#include "common/nfs_rules.h"
#include "common/run_process.h"

namespace {

struct form_case {
    const char* form; // the probe's form
    const char* kind; // the CALL of the rules that catch it
    bool by_name;     // logged as the name below the folder, not the whole path
};

const form_case forms[] = {
    {"open", "open", false},
    {"open64", "open", false},
    {"openat", "open", true},
    {"openat64", "open", true},
    {"__open_2", "open", false},
    {"__open64_2", "open", false},
    {"__openat_2", "open", true},
    {"__openat64_2", "open", true},
    {"open_folder", "open", false},
    {"opendir", "open", false},
    {"fopen_r", "open", false},
    {"fopen64_r", "open", false},
    {"syscall_open", "open", false},
    {"syscall_openat", "open", true},
    {"open_create", "create", false},
    {"open64_create", "create", false},
    {"openat_create", "create", true},
    {"openat64_create", "create", true},
    {"open_read_create", "create", false},
    {"creat", "create", false},
    {"creat64", "create", false},
    {"fopen_w", "create", false},
    {"fopen64_w", "create", false},
    {"fopen_a", "create", false},
    {"syscall_open_create", "create", false},
    {"syscall_openat_create", "create", true},
    {"syscall_creat", "create", false},
    {"open_write", "create", false},
    {"openat_read_write", "create", true},
    {"fopen_r_plus", "create", false},
    // Descriptors and streams are logged by the path /proc shows for them.
    {"read", "read", false},
    {"pread", "read", false},
    {"pread64", "read", false},
    {"fread", "read", false},
    {"syscall_read", "read", false},
    {"syscall_pread64", "read", false},
    // A failed write leaves the bytes and the offset; a failed fwrite
    // leaves nothing in the stream for its flush to write.
    {"write", "write", false},
    {"pwrite", "write", false},
    {"pwrite64", "write", false},
    {"writev", "write", false},
    {"pwritev", "write", false},
    {"pwritev64", "write", false},
    {"fwrite", "write", false},
    {"syscall_write", "write", false},
    {"syscall_pwrite64", "write", false},
    {"syscall_writev", "write", false},
    {"ftruncate", "truncate", false},
    {"ftruncate64", "truncate", false},
    {"truncate", "truncate", false},
    {"truncate64", "truncate", false},
    {"syscall_ftruncate", "truncate", false},
    {"syscall_truncate", "truncate", false},
    {"fsync", "sync", false},
    {"fdatasync", "sync", false},
    {"syncfs", "sync", false},
    {"syscall_fsync", "sync", false},
    {"syscall_fdatasync", "sync", false},
    {"syscall_syncfs", "sync", false},
    {"getdents64", "list", false},
    {"syscall_getdents64", "list", false},
    {"readdir", "list", false},
    {"readdir64", "list", false},
    {"stat", "stat", false},
    {"stat64", "stat", false},
    {"lstat", "stat", false},
    {"lstat64", "stat", false},
    {"fstatat", "stat", true},
    {"fstatat64", "stat", true},
    {"statx", "stat", true},
    {"syscall_stat", "stat", false},
    {"syscall_lstat", "stat", false},
    {"syscall_newfstatat", "stat", true},
    {"syscall_statx", "stat", true},
    {"rename", "rename", false},
    {"renameat", "rename", true},
    {"renameat2", "rename", true},
    {"syscall_rename", "rename", false},
    {"syscall_renameat", "rename", true},
    {"syscall_renameat2", "rename", true},
    {"unlink", "unlink", false},
    {"unlinkat", "unlink", true},
    {"unlinkat_folder", "unlink", true},
    {"rmdir", "unlink", false},
    {"remove", "unlink", false},
    {"remove_folder", "unlink", false},
    {"syscall_unlink", "unlink", false},
    {"syscall_unlinkat", "unlink", true},
    {"syscall_rmdir", "unlink", false},
    // A failed unlock leaves the lock held; a failed lock takes none.
    {"flock", "lock", false},
    {"flock_shared", "lock", false},
    {"flock_unlock", "lock", false},
    {"syscall_flock", "lock", false},
    {"link", "link", false},
    {"linkat", "link", true},
    {"linkat_follow", "link", true},
#ifdef SYS_link
    {"syscall_link", "link", false},
#endif
    {"syscall_linkat", "link", true},
};

// A fresh folder for the probe, by the path the kernel shows for it, which
// is what the log shows of a descriptor; in memory where it can be, so
// that the syncs cost nothing.
struct probe_folder {
    temp_folder dir{"faults", quick_temp_base()};
    std::string path = std::filesystem::canonical(dir.path).string();
};

// The probe's line for the form, made in the folder (on `name` instead of
// "t" when one is given).
std::string probe(const std::string& form, const std::string& folder,
                  const std::string& name = {}) {
    std::vector<std::string> args{form, folder};
    if (!name.empty()) args.push_back(name);
    const process_result r = run_process(build_path("tests/common/fault_probe"), args, "");
    EXPECT_EQ(r.exit_status, 0) << form << "\n" << r.output;
    std::string line = r.output;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

TEST(FaultShim, EachFormFailsAtItsRulesCountWithItsErrnoAndIsLogged) {
    for (const form_case& c : forms) {
        SCOPED_TRACE(c.form);
        const probe_folder folder;
        const under_faults faults(std::string(c.kind) + ":t:5:2");
        EXPECT_EQ(probe(c.form, folder.path), "ok EIO ok ok | ok");
        const std::string path = c.by_name ? "t" : folder.path + "/t";
        EXPECT_EQ(faults.injected(),
                  std::vector<std::string>{std::string(c.kind) + " " + path + " 5"});
    }
}

// Every rule of every other kind, on every name, every time: a form that
// one of them caught would be in the wrong kind.
TEST(FaultShim, RulesOfOtherKindsLeaveEachFormAlone) {
    for (const form_case& c : forms) {
        SCOPED_TRACE(c.form);
        const probe_folder folder;
        EXPECT_EQ(probe(c.form, folder.path), "ok ok ok ok | ok") << "without the shim";
        std::string rules;
        for (const std::string& kind : fault_kinds())
            if (kind != c.kind) rules += kind + ":*:5:0;";
        const under_faults faults(rules);
        EXPECT_EQ(probe(c.form, folder.path), "ok ok ok ok | ok") << rules;
        EXPECT_EQ(faults.injected(), std::vector<std::string>{});
    }
}

struct when_case {
    const char* form;
    const char* rules;
    const char* outcome;
    std::size_t logged;
};

const when_case whens[] = {
    {"stat", "stat:t:5:1", "EIO ok ok ok | ok", 1},
    {"stat", "stat:t:2:3+", "ok ok ENOENT ENOENT | ok", 2},
    {"stat", "stat:t:13:0", "EACCES EACCES EACCES EACCES | ok", 4},
    // u is the fifth call the pattern matches.
    {"stat", "stat:?:28:4+", "ok ok ok ENOSPC | ENOSPC", 2},
    {"stat", "stat:t:5:5", "ok ok ok ok | ok", 0},
    // Each rule counts its own calls.
    {"read", "read:t:5:2;read:u:28:1", "ok EIO ok ok | ENOSPC", 2},
    // Every rule a call matches counts it; the first that fires gives the
    // error.
    {"unlink", "unlink:*:5:2;unlink:t:28:1+", "ENOSPC EIO ENOSPC ENOSPC | ok", 4},
    // A rename or a link is matched on its source only.
    {"rename", "rename:t.moved:5:0", "ok ok ok ok | ok", 0},
    {"link", "link:t.moved:5:0", "ok ok ok ok | ok", 0},
    {"linkat", "link:t.moved:5:0", "ok ok ok ok | ok", 0},
    // A trace counts and logs every call, and fails none.
    {"write", "write:t:trace:0;write:t:5:2", "ok EIO ok ok | ok", 5},
    // The log's own writes are no calls of the program's, or each failure
    // logged would fail the next log line's write, and so on for ever.
    {"write", "write:*:5:3+", "ok ok EIO EIO | EIO", 3},
    // Empty rules are skipped; a pattern may hold a ':'.
    {"stat", ";stat:x:y:5:0;;stat:t:5:2;", "ok EIO ok ok | ok", 1},
};

TEST(FaultShim, RulesFireAtTheirCounts) {
    for (const when_case& c : whens) {
        SCOPED_TRACE(c.rules);
        const probe_folder folder;
        const under_faults faults(c.rules);
        EXPECT_EQ(probe(c.form, folder.path), c.outcome);
        EXPECT_EQ(faults.injected().size(), c.logged);
    }
}

struct glob_case {
    const char* pattern;
    const char* name;
    bool matches;
    const char* form = "stat";
};

const glob_case globs[] = {
    {"manifest", "manifest", true},
    {"manifest", "manifest.old", false},
    {"manifest", "a manifest", false},
    {"*.ready", "x.ready", true},
    {"*.ready", ".ready", true},
    {"*.ready", "x.ready.tmp", false},
    {"*.ready", "xready", false},
    {"Pi - Dec - Chudnovsky - 1.qzd", "Pi - Dec - Chudnovsky - 1.qzd", true},
    {"Pi - Dec - Chudnovsky - ?.qzd", "Pi - Dec - Chudnovsky - 12.qzd", false},
    {"Pi - Dec - Chudnovsky - *.qzd", "Pi - Dec - Chudnovsky - 12.qzd", true},
    {"??", "xy", true},
    {"?", "xy", false},
    {"*", "x", true},
    // The '*' retried after a false start.
    {"a*bc", "abcbc", true},
    {"a*bc", "abcb", false},
    {"a*b*c", "aXbYbZc", true},
    // Only the last component is matched: the folder's name never is.
    {"*/t", "t", false},
    {"faults*", "t", false},
    // A folder named with a '/' after it.
    {"Pi - Dec - Chudnovsky", "Pi - Dec - Chudnovsky", true, "stat_slash"},
    // fstatat on a descriptor (AT_EMPTY_PATH) names no entry.
    {"*", "t", false, "fstatat_empty"},
};

TEST(FaultShim, PatternsMatchTheLastComponentOfThePath) {
    for (const glob_case& c : globs) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.name);
        const probe_folder folder;
        const under_faults faults(std::string("stat:") + c.pattern + ":5:0");
        const std::string line = probe(c.form, folder.path, c.name);
        EXPECT_EQ(line.substr(0, line.find(" |")), c.matches ? "EIO EIO EIO EIO" : "ok ok ok ok");
    }
}

// 4000 stats from 8 threads under "from the 1001st on": a count that lost
// an increment would fail fewer, and a log line torn by another would not
// read back whole.
TEST(FaultShim, CountsAndLogLinesHoldAcrossThreads) {
    const probe_folder folder;
    const under_faults faults("stat:t:5:1001+");
    EXPECT_EQ(probe("stat_threads", folder.path), "3000");
    const std::vector<std::string> lines = faults.injected();
    EXPECT_EQ(lines.size(), 3000u);
    for (const std::string& line : lines)
        ASSERT_EQ(line, "stat " + folder.path + "/t 5");
}

// Whether this process, which runs without the shim, may take the lock on
// the file the probe works on.
bool lock_free(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the probe's file t holds: the probe's "abcdefgh", a write's
// "WXYZ" over its first bytes, cut to 2 or to nothing.
std::function<bool(const std::string&)> holds(const std::string& bytes) {
    return [bytes](const std::string& folder) { return bytes_of(folder + "/t") == bytes; };
}

bool moved(const std::string& folder) {
    return !std::filesystem::exists(folder + "/t") && std::filesystem::exists(folder + "/t.moved");
}

bool not_moved(const std::string& folder) {
    return std::filesystem::exists(folder + "/t") && !std::filesystem::exists(folder + "/t.moved");
}

// A rule of `kind` on t acting at the 2nd call, and the log line it makes.
struct stop_rule {
    const char* kind;
    const char* action;
    bool by_name; // logged as the name below the folder, not the whole path
    std::string rules() const { return std::string(kind) + ":t:" + action + ":2"; }
    std::string logged(const std::string& folder) const {
        return std::string(kind) + " " + (by_name ? "t" : folder + "/t") + " " + action;
    }
};

struct hold_case {
    const char* form;
    stop_rule rule;
    // What the folder shows while the call waits, made or not yet; null
    // when nothing would show it.
    std::function<bool(const std::string&)> while_held;
    const char* line; // the probe's, once the call goes on
};

const hold_case hold_cases[] = {
    {"stat", {"stat", "hold", false}, nullptr, "ok ok ok ok | ok"},
    // The lock stays free while its flock waits, for another program to
    // take meanwhile.
    {"flock",
     {"lock", "hold", false},
     [](const std::string& f) { return lock_free(f + "/t"); },
     "ok ok ok ok | ok"},
    {"linkat", {"link", "hold", true}, not_moved, "ok ok ok ok | ok"},
    // After: the call is made before the wait.
    {"linkat",
     {"link", "after", true},
     [](const std::string& f) { return !not_moved(f); },
     "ok ok ok ok | ok"},
    {"write", {"write", "after", false}, holds("WXYZefgh"), "ok ok ok ok | ok"},
    // A file rewritten in place lies empty between its truncation and its
    // write.
    {"rewrite", {"truncate", "after", false}, holds(""), "ok ok ok ok | ok"},
    // The call's own failure and errno come back once it goes on.
    {"write_read_only", {"write", "after", false}, nullptr, "EBADF EBADF EBADF EBADF | EBADF"},
};

// A held call waits, before it is made (hold) or after (after), logged as
// it begins to, until the test lets it go: the probe does not end before
// go().
TEST(FaultShim, AHeldCallWaitsForGo) {
    for (const hold_case& c : hold_cases) {
        SCOPED_TRACE(c.rule.rules() + " on " + c.form);
        const probe_folder folder;
        const under_faults faults(c.rule.rules());
        auto line = std::async(std::launch::async, [&] { return probe(c.form, folder.path); });
        EXPECT_TRUE(faults.held_soon());
        EXPECT_EQ(faults.injected(), std::vector<std::string>{c.rule.logged(folder.path)});
        EXPECT_EQ(line.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
            << "the held call went on by itself";
        if (c.while_held) {
            EXPECT_TRUE(c.while_held(folder.path)) << "not as it should be while held";
        }
        faults.go();
        EXPECT_EQ(line.get(), c.line);
    }
}

struct kill_case {
    const char* form;
    stop_rule rule;
    // What the probe's folder shows once it is dead: whether the call was
    // made.
    std::function<bool(const std::string&)> left;
};

const kill_case kill_cases[] = {
    {"write", {"write", "kill", false}, holds("abcdefgh")},
    {"write", {"write", "killafter", false}, holds("WXYZefgh")},
    {"truncate", {"truncate", "kill", false}, holds("abcdefgh")},
    {"ftruncate", {"truncate", "killafter", false}, holds("ab")},
    {"rewrite", {"truncate", "killafter", false}, holds("")},
    {"rewrite", {"sync", "kill", false}, holds("WXYZ")},
    {"renameat", {"rename", "kill", true}, not_moved},
    {"syscall_rename", {"rename", "killafter", false}, moved},
};

// A kill ends the probe by SIGKILL at its rule's call, before the call
// (kill) or after it (killafter), with the log line written first.
TEST(FaultShim, AKillStopsTheProgramAtOrAfterItsCall) {
    for (const kill_case& c : kill_cases) {
        SCOPED_TRACE(c.rule.rules() + " on " + c.form);
        const probe_folder folder;
        const under_faults faults(c.rule.rules());
        const process_result r =
            run_process(build_path("tests/common/fault_probe"), {c.form, folder.path}, "");
        EXPECT_EQ(r.exit_status, 128 + SIGKILL) << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(faults.injected(), std::vector<std::string>{c.rule.logged(folder.path)});
        EXPECT_TRUE(c.left(folder.path)) << '"' << bytes_of(folder.path + "/t") << '"';
    }
}

// A trace of every kind changes nothing and lists the calls in order, each
// with its count; a killafter built from each traced call stops the program
// right after that very call.
TEST(FaultShim, ATraceListsTheCallsThatRulesThenStop) {
    const probe_folder folder;
    const std::string t = folder.path + "/t";
    std::vector<traced_call> calls;
    {
        const under_faults faults(tracing("t"));
        EXPECT_EQ(probe("rewrite", folder.path), "ok ok ok ok | ok");
        calls = traced(faults);
    }
    std::vector<traced_call> expected;
    for (unsigned n = 1; n <= 4; ++n)
        for (const char* kind : {"truncate", "write", "sync"})
            expected.push_back({kind, t, n});
    ASSERT_EQ(calls, expected);
    // What t holds right after each of its calls.
    const std::map<std::string, std::string> after = {
        {"truncate", ""}, {"write", "WXYZ"}, {"sync", "WXYZ"}};
    for (const traced_call& c : calls) {
        const std::string rule = c.kind + ":t:killafter:" + std::to_string(c.n);
        SCOPED_TRACE(rule);
        const under_faults faults(rule);
        const process_result r =
            run_process(build_path("tests/common/fault_probe"), {"rewrite", folder.path}, "");
        EXPECT_EQ(r.exit_status, 128 + SIGKILL) << r.output;
        EXPECT_EQ(faults.injected(), std::vector<std::string>{c.kind + " " + t + " killafter"});
        EXPECT_EQ(bytes_of(t), after.at(c.kind));
        std::filesystem::remove(t);
    }
}

// Preloaded with the NFS shim, each passes what it leaves alone to the
// other: the fault comes first, then the refusal of a rename with a flag.
TEST(FaultShim, ChainsWithTheNfsShim) {
    const probe_folder folder;
    const under_nfs_rules nfs;
    const under_faults faults("rename:t:5:1");
    EXPECT_EQ(probe("rename", folder.path), "EIO ok ok ok | ok");
    EXPECT_EQ(probe("renameat2", folder.path), "EIO EINVAL EINVAL EINVAL | EINVAL");
    EXPECT_EQ(faults.injected().size(), 2u);
}

// A rename that the rules let be made and then report a failure, as a
// request resent over NFS reports a rename that the first request made:
// in every form, the file is moved and the call says ENOENT.
TEST(FaultShim, ARenameMadeThenReportedFailed) {
    for (const form_case& c : forms) {
        if (std::string(c.kind) != "rename") continue;
        SCOPED_TRACE(c.form);
        const probe_folder folder;
        const under_faults faults("rename:t:made2:2");
        EXPECT_EQ(probe(c.form, folder.path), "ok ENOENT! ok ok | ok");
        const std::string path = c.by_name ? "t" : folder.path + "/t";
        EXPECT_EQ(faults.injected(), std::vector<std::string>{"rename " + path + " 2"});
    }
}

TEST(FaultShim, AMalformedRuleStopsTheProgram) {
    const std::string long_pattern(256, 'x');
    const std::string too_many_rules = [] {
        std::string s;
        for (int i = 0; i < 17; ++i)
            s += "stat:t:5:0;";
        return s;
    }();
    const std::string bad[] = {
        "stat:t:5",
        "stat:t:5:",
        "stat::5:1",
        "stats:t:5:1",
        "stat:t:0:1",
        "stat:t:4096:1",
        "stat:t:EIO:1",
        "stat:t:killed:1",
        "stat:t:Trace:1",
        "stat:t:made2:1",
        "rename:t:made:1",
        "rename:t:made0:1",
        "stat:t:5:x",
        "stat:t:5:0+",
        "stat:t:5:1+2",
        "stat:t:5:+",
        "stat",
        "stat:" + long_pattern + ":5:1",
        too_many_rules,
    };
    const probe_folder folder;
    for (const std::string& rules : bad) {
        SCOPED_TRACE(rules);
        const under_faults faults(rules);
        const process_result r =
            run_process(build_path("tests/common/fault_probe"), {"stat", folder.path}, "");
        EXPECT_EQ(r.exit_status, 125) << r.output;
        EXPECT_NE(r.output.find("fault_shim: ARVONEL_FAULTS: "), std::string::npos) << r.output;
    }
    // The longest pattern and the most rules allowed are taken.
    const under_faults faults(std::string("stat:") + std::string(255, 'x') + ":5:0;" +
                              too_many_rules.substr(std::string("stat:t:5:0;").size() * 2));
    EXPECT_EQ(probe("stat", folder.path), "EIO EIO EIO EIO | ok");
}

} // namespace
