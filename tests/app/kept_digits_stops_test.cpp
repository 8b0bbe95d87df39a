// Verified digits that cannot take their name are never taken for
// unfinished work, through the real program (app_stop_probe fails the
// renames; the fault shim, common/fault_rules.h, holds a call while the
// test stops the run or starts another):
// - a stop while the digits are being kept (Ctrl+C or SIGTERM held back
//   until they are, a kill at their rename), a text file's or a set's,
//   leaves them whole, and so does the next run;
// - digits kept beside a lock file that will not go are marked in it, and
//   no run takes them, whatever their mode; a user's run under a umask that
//   clears the owner's write bit leaves a lock file its next run can prove
//   free;
// - a sweep whose lock is taken only after the writer kept its digits and
//   ended (its lock file gone meanwhile) leaves them;
// - a file shaped like a lock file that holds the user's text is not the
//   program's: it stays, with what it guards; an empty one, as a stopped
//   run leaves it, goes with its work.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"
#include "common/reference_digits.h"
#include "set_layouts.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::read_file;

constexpr char k_file[] = "Pi - Dec - Chudnovsky.txt";
constexpr char k_set[] = "Pi - Dec - Chudnovsky";
constexpr char k_report[] = "Validation - Pi - 1,000.txt";

std::string input() {
    return app_test::pi_in_memory(1000);
}

const std::string& pi_text() {
    static const std::string text = reference_digits::prefix("pi", 1000);
    return text;
}

std::vector<std::string> probe_args(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"0", "kill"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

bool starts_with(const std::string& s, const std::string& head) {
    return s.rfind(head, 0) == 0;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The entries of dir that begin with head and end with tail.
std::vector<std::string> names_like(const std::string& dir, const std::string& head,
                                    const std::string& tail) {
    std::vector<std::string> found;
    for (const std::string& n : names_in(dir))
        if (starts_with(n, head) && ends_with(n, tail)) found.push_back(n);
    return found;
}

bool marked_read_only(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Waits until the signal sent to pid has left its pending set (a handler
// took it, or it ended the process), then a moment more: a handler that
// ends the process has done so before the test lets a held call go on.
void let_signal_land(int pid, int sig) {
    const unsigned long long bit = 1ull << (sig - 1);
    for (int i = 0; i < 2000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        bool pending = false;
        for (std::string line; std::getline(status, line);) {
            if (starts_with(line, "State:") && line.find('Z') != std::string::npos) return;
            if (starts_with(line, "SigPnd:") || starts_with(line, "ShdPnd:"))
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        }
        if (!pending) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Runs `release` at scope exit: a held program let go on any way out of
// a test, before the test waits for it to end.
struct at_exit {
    std::function<void()> release;
    ~at_exit() { release(); }
};

// Where the rename to the final name fails (by the probe's hook, with no
// rename call, so that the first rename of the temporary is the one to the
// kept name), the run is stopped while it keeps the digits, at a call the
// shim holds:
// - Ctrl+C at the rename to the kept name: held back until the digits are
//   kept, under their kept name;
// - Ctrl+C at the removal of their lock file, their kept rename failing
//   too: held back until they are kept where they are, marked read-only;
// - a kill at the rename to the kept name: their lock file went first, so
//   they stay under their temporary name, unmarked;
// - a kill right after that rename, and Ctrl+C right after the removal of
//   their lock file (the call made, then held): kept, as far as they got.
// The digits are whole, their lock file gone, a stop that waited says
// where they are and nothing of their removal, and a next run of that
// output leaves them byte for byte.
TEST(KeptDigitsStops, AStopWhileVerifiedDigitsAreKeptLeavesThemAndSoDoesTheNextRun) {
    const struct {
        const char* what;
        std::string rule;
        std::vector<std::string> faults;
        int sig;
        bool kept_name; // under "(verified <tag>)", else under the temporary name
        bool read_only; // marked read-only
    } cases[] = {
        {"Ctrl+C held at the rename to the kept name",
         "rename:*.partial:hold:1",
         {"fail", "placing", "0"},
         SIGINT,
         true,
         false},
        {"Ctrl+C held at the removal of the lock file, the kept rename failing",
         "unlink:*.txt.*.lock:hold:1",
         {"fail", "placing", "0", "fail", "keeping", "0"},
         SIGINT,
         false,
         true},
        {"a kill held at the rename to the kept name",
         "rename:*.partial:hold:1",
         {"fail", "placing", "0"},
         SIGKILL,
         false,
         false},
        {"a kill held right after the rename to the kept name",
         "rename:*.partial:after:1",
         {"fail", "placing", "0"},
         SIGKILL,
         true,
         false},
        {"Ctrl+C held right after the removal of the lock file, the kept rename failing",
         "unlink:*.txt.*.lock:after:1",
         {"fail", "placing", "0", "fail", "keeping", "0"},
         SIGINT,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("kept_stop");
        int writer = 0;
        bool held = false;
        process_result r;
        {
            const under_faults faults(c.rule);
            const at_exit release{[&] { faults.go(); }};
            r = run_process_then(build_path("tests/app/app_stop_probe"), probe_args(c.faults),
                                 input(), w.path, 120, "Verifying Base Conversion...",
                                 [&](int pid) {
                                     writer = pid;
                                     held = faults.held_soon();
                                     ::kill(pid, c.sig);
                                     let_signal_land(pid, c.sig);
                                     faults.go();
                                 });
        }
        EXPECT_TRUE(held) << r.output;
        EXPECT_EQ(r.exit_status, 128 + c.sig) << r.output;
        if (c.sig != SIGKILL) {
            EXPECT_EQ(r.output.find("may take it for unfinished work"), std::string::npos)
                << r.output;
        }
        const std::string tag = std::to_string(writer) + "-";
        const std::vector<std::string> kept =
            c.kept_name ? names_like(w.path, std::string(k_set) + " (verified " + tag, ").txt")
                        : names_like(w.path, std::string(k_file) + "." + tag, ".partial");
        EXPECT_EQ(kept.size(), 1u) << r.output;
        if (kept.size() != 1) continue;
        const std::string path = w.file(kept[0]);
        // A stop that waited lets the run say where the digits are first.
        if (c.sig != SIGKILL) {
            EXPECT_NE(r.output.find("Unable to rename file."), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(path + "\n"), std::string::npos) << r.output;
        }
        EXPECT_TRUE(read_file(path) == pi_text()) << "the kept digits are not whole";
        EXPECT_EQ(marked_read_only(path), c.read_only);
        EXPECT_EQ(names_like(w.path, k_file, ".lock"), std::vector<std::string>{})
            << "the kept digits' lock file stayed";
        EXPECT_FALSE(app_test::file_exists(w.file(k_file)));

        const process_result next = app_test::run_program(input(), w.path, 120);
        EXPECT_EQ(next.exit_status, 0) << next.output;
        EXPECT_TRUE(read_file(path) == pi_text()) << "the next run took the kept digits";
        EXPECT_EQ(marked_read_only(path), c.read_only);
        EXPECT_TRUE(read_file(w.file(k_file)) == pi_text());
        // The kept digits are the only temporary left.
        const std::vector<std::string> left = app_test::digit_temporaries(w.path);
        EXPECT_EQ(left, c.kept_name ? std::vector<std::string>{} : kept);
    }
}

// A writer W whose digits can take neither their name nor a kept one, held
// as it is about to rename them; a run S of the same output sweeps the
// folder, opens W's lock file and is held at its lock (by the shim). W goes
// on: it removes its lock file, marks its digits read-only, stops and ends.
// Only then does S take the lock, now free, on a file no name leads to: it
// proves nothing, and S leaves W's digits, as does the next run.
TEST(KeptDigitsStops, ASweepLeavesDigitsWhoseWriterKeptThemBetweenItsOpenAndItsLock) {
    temp_folder w("kept_sweep"), signals("kept_sweep_go");
    const std::string go_writer = signals.file("go");
    std::promise<void> holding;
    std::future<process_result> writer = std::async(std::launch::async, [&] {
        return run_process_answer(build_path("tests/app/app_stop_probe"),
                                  probe_args({"hold", "placing", go_writer, "fail", "placing", "0",
                                              "fail", "keeping", "0"}),
                                  input(), w.path, 120, "Holding ", [&](int) {
                                      holding.set_value();
                                      return std::string();
                                  });
    });
    const at_exit release_writer{[&] { app_test::write_file(go_writer, "\n"); }};
    ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the writer never held";
    const std::vector<std::string> partial = names_like(w.path, k_file, ".partial");
    const std::vector<std::string> lock = names_like(w.path, k_file, ".lock");
    ASSERT_EQ(partial.size(), 1u);
    ASSERT_EQ(lock.size(), 1u);
    const std::string digits = w.file(partial[0]);

    {
        const under_faults faults("lock:" + lock[0] + ":hold:1");
        std::future<process_result> sweeper = std::async(
            std::launch::async, [&] { return app_test::run_program(input(), w.path, 120); });
        const at_exit release_sweeper{[&] { faults.go(); }};
        ASSERT_TRUE(faults.held_soon()) << "the sweep never came to the writer's lock";
        const std::vector<std::string> injected = faults.injected();
        ASSERT_EQ(injected.size(), 1u);
        EXPECT_TRUE(ends_with(injected[0], "/" + lock[0] + " hold")) << injected[0];

        app_test::write_file(go_writer, "\n");
        const process_result kept = writer.get();
        EXPECT_EQ(kept.exit_status, 1) << kept.output;
        EXPECT_NE(kept.output.find("Unable to rename file.\nerrno 5: Input/output error\n"),
                  std::string::npos)
            << kept.output;
        EXPECT_NE(kept.output.find("The verified digits are complete in:\n" + digits +
                                   "\nThat file is marked read-only"),
                  std::string::npos)
            << kept.output;
        EXPECT_FALSE(app_test::file_exists(w.file(lock[0])));

        faults.go();
        const process_result swept = sweeper.get();
        EXPECT_EQ(swept.exit_status, 0) << swept.output;
        EXPECT_TRUE(read_file(digits) == pi_text()) << "the sweep took the kept digits";
        EXPECT_TRUE(marked_read_only(digits));
    }

    const process_result next = app_test::run_program(input(), w.path, 120);
    EXPECT_EQ(next.exit_status, 0) << next.output;
    EXPECT_TRUE(read_file(digits) == pi_text()) << "the next run took the kept digits";
    EXPECT_EQ(app_test::digit_temporaries(w.path), std::vector<std::string>{partial[0]});
    EXPECT_TRUE(read_file(w.file(k_file)) == pi_text());
}

// Files shaped like a stopped run's in the folder a text output is written
// into, and in a set's folder there (which its sweep looks into too): a
// lock file alone, one beside its temporary file, one beside a set's run
// folder holding a member. Holding a line of the user's text (also one
// exactly as long as the set's lock's line, which a lock file of a run may
// hold while the set's lock is made), none is the program's: through a run
// and a next run each stays, byte for byte, with what it guards. Empty, as
// a stopped run leaves them, they are proof of abandoned work and go, the
// run folder with its member.
TEST(KeptDigitsStops, OnlyTheProgramsOwnLockFilesAreSwept) {
    const std::string tag = "4242-0123456789abcdef";
    const std::string text_lock = std::string(k_file) + "." + tag + ".lock";
    const std::string text_partial = std::string(k_file) + "." + tag + ".partial";
    const std::string set = std::string(k_set) + "/";
    const std::string set_lock = set + k_set + "." + tag + ".lock";
    const std::string run_folder = set + k_set + "." + tag + ".partial/";
    const std::string member = run_folder + k_set + " - 0.qzd";
    struct entry {
        std::string path; // ending in '/': a folder
        bool goes;        // the program's own work, when its lock file is
    };
    const struct {
        const char* what;
        std::vector<entry> made; // in the order they are made
    } cases[] = {
        {"a lock file alone", {{text_lock, true}}},
        {"a lock file beside its temporary file", {{text_partial, true}, {text_lock, true}}},
        {"a set's lock file beside its run folder",
         {{set, false}, {run_folder, true}, {member, true}, {set_lock, true}}},
    };
    // What the lock files hold: a line of the user's, one as long as the
    // set's lock's, nothing.
    const std::string lock_line = "A lock of the program that writes this set.\n";
    std::string as_long = "the user's notes on locks";
    as_long.resize(lock_line.size() - 1, '.');
    as_long += '\n';
    enum lock_bytes { line, of_lock_length, none };
    const struct {
        const char* what;
        lock_bytes bytes;
    } contents[] = {{", the user's", line},
                    {", the user's, as long as the set's lock's line", of_lock_length},
                    {", empty", none}};
    for (const auto& c : cases) {
        for (const auto& held : contents) {
            const bool users = held.bytes != none;
            SCOPED_TRACE(std::string(c.what) + held.what);
            temp_folder w("kept_users");
            file_tree want;
            for (const entry& e : c.made) {
                const std::string path = w.file(e.path);
                if (ends_with(e.path, "/")) {
                    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
                } else {
                    std::string bytes = "the user's " + e.path + "\n";
                    if (ends_with(e.path, ".lock") && held.bytes != line)
                        bytes = held.bytes == none ? "" : as_long;
                    app_test::write_file(path, bytes);
                }
            }
            const file_tree made = tree_below(w.path);
            for (const entry& e : c.made)
                if (users || !e.goes) want[e.path] = made.at(e.path);
            for (const char* when : {"after a run", "after the next run"}) {
                const process_result r = app_test::run_program(input(), w.path, 120);
                EXPECT_EQ(r.exit_status, 0) << when << "\n" << r.output;
                file_tree after = tree_below(w.path);
                EXPECT_TRUE(after[k_file] == pi_text()) << when;
                after.erase(k_file);
                after.erase(k_report);
                EXPECT_TRUE(after == want) << when << ": " << first_difference(want, after);
            }
        }
    }
}

// A set's writer whose commit fails (by the probe's hook, with no rename
// call, so that the first rename of its run's folder is the one to the kept
// name) is stopped by Ctrl+C or SIGTERM while it keeps its digits, as that
// rename is held. The stop waits until they are kept, in "<set> (verified
// <tag>)" inside the set's folder, their lock file gone, and the run says
// where; the next writer of the set puts its set in place beside them and
// leaves them byte for byte.
TEST(KeptDigitsStops, AStopWhileASetsDigitsAreKeptWaitsUntilTheyAre) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(sig));
        temp_folder w("kept_set_stop");
        const std::string set = w.file(k_set);
        const std::string answers = set_layouts::answers(set_layouts::three);
        int writer = 0;
        bool held = false;
        process_result r;
        {
            const under_faults faults(std::string("rename:") + k_set + ".*.partial:hold:1");
            const at_exit release{[&] { faults.go(); }};
            r = run_process_then(build_path("tests/app/app_stop_probe"),
                                 probe_args({"fail", "placing", "0"}), answers, w.path, 300,
                                 "Verifying Base Conversion...", [&](int pid) {
                                     writer = pid;
                                     held = faults.held_soon();
                                     ::kill(pid, sig);
                                     let_signal_land(pid, sig);
                                     faults.go();
                                 });
        }
        EXPECT_TRUE(held) << r.output;
        EXPECT_EQ(r.exit_status, 128 + sig) << r.output;
        const std::vector<std::string> kept =
            names_like(set, std::string(k_set) + " (verified " + std::to_string(writer) + "-", ")");
        ASSERT_EQ(kept.size(), 1u) << r.output;
        const std::string where = set + "/" + kept[0];
        EXPECT_NE(r.output.find("Unable to rename file."), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(where + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(names_like(set, std::string(k_set) + ".", ".lock"), std::vector<std::string>{});
        const file_tree digits = tree_below(where);
        EXPECT_EQ(set_layouts::members_of(where).size(), 3u);

        const process_result next = app_test::run_program(answers, w.path, 300);
        EXPECT_EQ(next.exit_status, 0) << next.output;
        EXPECT_TRUE(tree_below(where) == digits) << "the next run changed the kept digits";
        EXPECT_TRUE(set_layouts::members_of(set) == set_layouts::members_of(where))
            << "the kept digits are not the set";
        EXPECT_EQ(app_test::digit_temporaries(w.path), std::vector<std::string>{});
    }
}

// Digits that can take neither their name nor a kept one stay where they
// are. Where their lock file will not go either (its removal fails), the
// run marks it with a line of text: no lock of the program's, so the next
// run leaves the digits and it, whatever the digits' mode (made writable
// again here, as a file system that keeps no mode, or a umask, leaves it).
TEST(KeptDigitsStops, DigitsBesideALockFileThatWillNotGoAreMarkedInIt) {
    temp_folder w("kept_lock_marked");
    process_result r;
    {
        const under_faults faults(std::string("unlink:") + k_file + ".*.lock:5:1");
        r = app_test::run_stop_probe(input(), w.path,
                                     probe_args({"fail", "placing", "1", "fail", "keeping", "1"}));
        EXPECT_EQ(faults.injected().size(), 1u) << r.output;
    }
    EXPECT_EQ(r.exit_status, 1) << r.output;
    const std::vector<std::string> partial = names_like(w.path, k_file, ".partial");
    const std::vector<std::string> lock = names_like(w.path, k_file, ".lock");
    ASSERT_EQ(partial.size(), 1u) << r.output;
    ASSERT_EQ(lock.size(), 1u) << r.output;
    const std::string digits = w.file(partial[0]);
    EXPECT_NE(r.output.find("The verified digits are complete in:\n" + digits +
                            "\nThat file is marked read-only, and no run removes it"),
              std::string::npos)
        << r.output;
    const std::string mark = read_file(w.file(lock[0]));
    EXPECT_NE(mark, "");
    ASSERT_EQ(::chmod(digits.c_str(), 0644), 0);

    const process_result next = app_test::run_program(input(), w.path, 120);
    EXPECT_EQ(next.exit_status, 0) << next.output;
    EXPECT_TRUE(read_file(digits) == pi_text()) << "the next run took the kept digits";
    EXPECT_EQ(read_file(w.file(lock[0])), mark);
    EXPECT_TRUE(read_file(w.file(k_file)) == pi_text());
}

// A user's run (not root's: modes bind it) under a umask that clears the
// owner's write bit, killed as its text file is about to take its name,
// leaves its temporary and its lock file; the lock file is writable by its
// owner all the same, so the same user's next run proves it free and
// removes both. Where the test runs as another user, or that user cannot
// reach the programs, it is not tried.
TEST(KeptDigitsStops, AUsersRunUnderAReadOnlyUmaskIsSweptByTheirNextRun) {
    if (::getuid() != 0) GTEST_SKIP() << "not root: cannot run the program as another user";
    temp_folder w("kept_umask_user", "/tmp");
    ASSERT_EQ(::chown(w.path.c_str(), 65534, 65534), 0);
    const auto as_user = [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        build_path(program)};
        all.insert(all.end(), args.begin(), args.end());
        return run_process("/usr/bin/setpriv", all, input(), w.path, 120);
    };
    process_result r;
    {
        const mode_t old = ::umask(0222);
        r = as_user("tests/app/app_stop_probe", {"1", "digit_placing"});
        ::umask(old);
    }
    if (r.exit_status == 126 || r.exit_status == 127)
        GTEST_SKIP() << "the other user cannot run the program here: " << r.output;
    EXPECT_EQ(r.exit_status, 128 + SIGKILL) << r.output;
    const std::vector<std::string> partial = names_like(w.path, k_file, ".partial");
    ASSERT_EQ(partial.size(), 1u) << r.output;
    EXPECT_TRUE(marked_read_only(w.file(partial[0])));
    EXPECT_EQ(names_like(w.path, k_file, ".lock").size(), 1u);

    const process_result next = as_user("app/arvonel", {});
    EXPECT_EQ(next.exit_status, 0) << next.output;
    EXPECT_TRUE(read_file(w.file(k_file)) == pi_text());
    EXPECT_EQ(app_test::digit_temporaries(w.path), std::vector<std::string>{});
}

} // namespace
