// The writability probe of the program's folders leaves nothing behind,
// through the real program: its unnamed probe has no name to leave, and
// where the file system refuses one (forced here by the fault shim, as on
// exFAT or NFS) the named probe that a kill or a failed removal leaves is
// removed by the next check of its folder. A user's files of the probe's
// names stay as they are through every run.
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/fault_rules.h"

namespace {

using app_test::read_file;

// Pi to 1,000 digits in memory, written to `out`: the output folder is
// checked as it is set and again at the start, the working folder at the
// start.
std::string answers(const std::string& out) {
    return "3\n3\n1000\n4\n0\n6\n" + out + "\n0\n";
}

// The unnamed probe refused as a file system without it refuses it: the
// program opens it relative to the folder it holds, as ".".
const std::string k_no_tmpfile = "create:.:95:0";

// A user's files whose names the probe had, or whose shape it has.
const std::map<std::string, std::string> k_users = {
    {"pathcheck.qsf", "the user's own file\n"},
    {"pathcheck.1-0123456789abcdef.qsf", "the user's, of the probe's shape\n"},
};

// The probes in the folder: every "pathcheck" name that is not the user's.
std::vector<std::string> probes_in(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& n : names_in(folder))
        if (n.rfind("pathcheck", 0) == 0 && k_users.count(n) == 0) found.push_back(n);
    return found;
}

// True once the shim holds a call; false after a minute without.
bool held_soon(const under_faults& faults) {
    for (int i = 0; i < 6000; ++i) {
        for (const std::string& line : faults.injected())
            if (line.size() > 5 && line.compare(line.size() - 5, 5, " hold") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool refused_unnamed(const under_faults& faults) {
    for (const std::string& line : faults.injected())
        if (line == "create . 95") return true;
    return false;
}

// A run killed while its named probe's removal is held, or one whose every
// removal of a probe fails (EIO), leaves probes. The next run, on a file
// system without unnamed files too, removes them and leaves none of its
// own; a run after it, with unnamed files, leaves nothing either. The
// user's files stay, byte for byte.
TEST(PathCheckStops, AProbeLeftByAStoppedCheckGoesAtTheNextRun) {
    const struct {
        const char* what;
        std::string rules;
        bool kill; // at the hold
    } cases[] = {
        {"killed at the probe's removal", k_no_tmpfile + ";unlink:pathcheck*:hold:1", true},
        {"every removal of a probe fails", k_no_tmpfile + ";unlink:pathcheck*:5:0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder work("path_check_work"), out("path_check_out");
        for (const temp_folder* f : {&work, &out})
            for (const auto& [name, bytes] : k_users)
                app_test::write_file(f->file(name), bytes);
        const auto users_kept = [&](const char* when) {
            for (const temp_folder* f : {&work, &out})
                for (const auto& [name, bytes] : k_users)
                    EXPECT_EQ(read_file(f->file(name)), bytes) << f->file(name) << ", " << when;
        };
        {
            const under_faults faults(c.rules);
            process_result r;
            if (c.kill) {
                bool held = false;
                r = app_test::run_program_then(answers(out.path), work.path, 60,
                                               "Custom Compute a Constant", [&](int pid) {
                                                   held = held_soon(faults);
                                                   ::kill(pid, SIGKILL);
                                               });
                ASSERT_TRUE(held) << r.output;
                EXPECT_EQ(r.exit_status, 128 + SIGKILL) << r.output;
            } else {
                r = app_test::run_program(answers(out.path), work.path, 60);
                EXPECT_EQ(r.exit_status, 0) << r.output;
            }
            EXPECT_TRUE(refused_unnamed(faults)) << "the unnamed probe was never refused";
            ASSERT_FALSE(probes_in(out.path).empty()) << "the stop left no probe";
            if (!c.kill) {
                EXPECT_FALSE(probes_in(work.path).empty()) << "the stop left no probe";
            }
            users_kept("after the stop");
        }
        {
            const under_faults faults(k_no_tmpfile);
            const process_result r = app_test::run_program(answers(out.path), work.path, 60);
            EXPECT_EQ(r.exit_status, 0) << r.output;
            EXPECT_TRUE(refused_unnamed(faults)) << "the unnamed probe was never refused";
            for (const temp_folder* f : {&work, &out})
                EXPECT_EQ(probes_in(f->path), std::vector<std::string>{}) << f->path;
            users_kept("after the next run");
        }
        const process_result r = app_test::run_program(answers(out.path), work.path, 60);
        EXPECT_EQ(r.exit_status, 0) << r.output;
        for (const temp_folder* f : {&work, &out})
            EXPECT_EQ(probes_in(f->path), std::vector<std::string>{}) << f->path;
        users_kept("after the run after it");
        EXPECT_EQ(read_file(out.file("Pi - Dec - Chudnovsky.txt")).compare(0, 12, "3.1415926535"),
                  0);
    }
}

} // namespace
