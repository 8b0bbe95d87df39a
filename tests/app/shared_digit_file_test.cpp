// Two programs that write one digit file at once, through the real program:
// program A (app_stop_probe) is held at a moment of its digit file, after
// its temporary file is made and before it takes its name, while program B
// runs from start to end in the same working folder. Each run writes a
// temporary file of its own, so the file left is one run's complete and
// correct result, and both runs end well; a held run that then fails (its
// disk full) takes nothing away from the file B put in place. A run stopped
// by a signal while it holds its temporary file leaves none. Two runs of
// one set leave one run's whole set.
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/volumes.h"
#include "digits/digit_reader.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::pi_in_memory;
using app_test::read_file;

constexpr char k_file[] = "Pi - Dec - Chudnovsky.txt";
constexpr char k_report[] = "Validation - Pi - 1,000,000.txt";
constexpr char k_holding[] = "\nHolding ";

// Program A, held at `when` ("opened", "complete" or "placing") of its first digit
// file until the file `go` exists; at_hold(pid) runs meanwhile and says what
// A reads on after the hold (its standard input then closes).
process_result run_held(const std::string& input, const std::string& dir, const char* when,
                        const std::string& go, const std::function<std::string(int pid)>& at_hold) {
    return run_process_answer(build_path("tests/app/app_stop_probe"),
                              {"0", "kill", "hold", when, go}, input, dir, 300, k_holding, at_hold);
}

// The temporary digit files and run folders in the folder and in the set's
// folder there, where a set's run writes.
std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& folder : {dir, dir + "/Pi - Dec - Chudnovsky"})
        for (const std::string& n : names_in(folder))
            if (n.size() > 8 && n.compare(n.size() - 8, 8, ".partial") == 0) found.push_back(n);
    return found;
}

std::vector<std::string> sorted_names(const std::string& dir) {
    std::vector<std::string> names = names_in(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A held between its open and its rename while B (in memory or in swap
// mode) writes the same file and ends: B's file is there, whole, while A
// waits with its own temporary file; then A replaces it with its own whole
// file. Both runs end with status 0 and their reports.
TEST(SharedDigitFile, TwoRunsOfOneFileLeaveOneCompleteResult) {
    const struct {
        const char* what;
        const char* when;
        bool b_in_swap_mode;
    } cases[] = {
        {"A held at its open, B in memory", "opened", false},
        {"A held before its rename, B in memory", "complete", false},
        {"A held at its open, B in swap mode", "opened", true},
    };
    const std::string digits = swap_test::reference_prefix("pi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("shared_w"), control("shared_control"), swap("shared_swap");
        const std::string b_input =
            c.b_in_swap_mode ? swap_test::answers(swap_test::pi, false,
                                                  swap_test::raid_answers(false, {swap.path}))
                             : swap_test::answers(swap_test::pi, true);
        process_result b;
        std::vector<std::string> held_temporaries;
        const process_result a = run_held(
            swap_test::answers(swap_test::pi, true), w.path, c.when, control.file("go"), [&](int) {
                held_temporaries = temporaries(w.path);
                b = app_test::run_program(b_input, w.path, 300);
                EXPECT_EQ(b.exit_status, 0) << b.output;
                EXPECT_TRUE(read_file(w.file(k_file)) == digits)
                    << "B's file is not B's whole result";
                EXPECT_EQ(temporaries(w.path), held_temporaries) << "A's file is gone";
                app_test::write_file(control.file("go"), "");
                return std::string();
            });
        EXPECT_TRUE(a.stopped) << a.output;
        EXPECT_EQ(held_temporaries.size(), 1u);
        EXPECT_EQ(a.exit_status, 0) << a.output;
        EXPECT_EQ(a.output.find("Exception"), std::string::npos) << a.output;
        EXPECT_TRUE(read_file(w.file(k_file)) == digits) << "the file left is not a whole result";
        EXPECT_EQ(sorted_names(w.path), (std::vector<std::string>{k_file, k_report}));
        EXPECT_TRUE(swap_test::leftovers({swap.path}).empty());
    }
}

// Two runs of one set of compressed files (Pi to 1.2 * 10^6 digits): A, of
// 1.1 * 10^6 digits a file, held once its folder of its own is made; B, of
// 10^6 digits a file, runs meanwhile and ends, its sweep leaving A's folder
// (A's lock shows a live writer); then A goes on. One run's set is left,
// whole: A's, the last to take the name, whose members replaced B's; no
// temporary is left.
TEST(SharedDigitFile, TwoRunsOfOneSetLeaveOneCompleteSet) {
    temp_folder w("shared_set"), control("shared_control");
    const std::string set = "Pi - Dec - Chudnovsky";
    auto answers = [](u64 per_file) {
        return "3\n3\n1200000\n4\n0\n7\n2\n" + std::to_string(per_file) + "\n0\n";
    };
    auto member = [&](int i) {
        return w.file(set + "/" + set + " - " + std::to_string(i) + ".qzd");
    };
    process_result b;
    std::vector<std::string> held;
    const process_result a =
        run_held(answers(1100000), w.path, "opened", control.file("go"), [&](int) {
            held = temporaries(w.path);
            b = app_test::run_program(answers(1000000), w.path, 300);
            EXPECT_EQ(b.exit_status, 0) << b.output;
            EXPECT_EQ(temporaries(w.path), held) << "A's folder is gone";
            EXPECT_NE(read_file(member(0)).find("Blocksize:\t1000000\r\n"), std::string::npos);
            app_test::write_file(control.file("go"), "");
            return std::string();
        });
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(a.exit_status, 0) << a.output;
    EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(read_file(member(i)).find("Blocksize:\t1100000\r\n"), std::string::npos) << i;
    EXPECT_FALSE(app_test::file_exists(member(2)));
    const std::string first = member(0);
    NumeralKit::QZDReader reader(std::wstring(first.begin(), first.end()), false, 1 << 16);
    EXPECT_TRUE(reader.check_range(0, 1200000));
    std::string digits(1000000, '\0');
    reader.read(0, reinterpret_cast<u8*>(digits.data()), digits.size());
    EXPECT_TRUE("3." + digits == swap_test::reference_prefix("pi"));
}

// A held as it puts its set in place, holding the lock of the set's
// placement, while B writes the same set: B says once that it waits for
// another program writing that set, naming its folder, and goes on when A
// is done. Both end well, and the set is B's, whole: the last to take the
// name.
TEST(SharedDigitFile, ASecondRunOfOneSetSaysItWaits) {
    temp_folder w("shared_wait"), control("shared_control");
    const std::string set = "Pi - Dec - Chudnovsky";
    auto answers = [](u64 per_file) {
        return "3\n3\n1200000\n4\n0\n7\n2\n" + std::to_string(per_file) + "\n0\n";
    };
    const std::string waiting = "Waiting for another program that writes " + w.file(set) + " ...\n";
    process_result b;
    bool a_was_held = false;
    const process_result a =
        run_held(answers(1100000), w.path, "placing", control.file("go"), [&](int) {
            b = run_process_then(build_path("app/arvonel"), {}, answers(1000000), w.path, 300,
                                 "Waiting for another program", [&](int) {
                                     a_was_held = !app_test::file_exists(control.file("go"));
                                     app_test::write_file(control.file("go"), "");
                                 });
            return std::string();
        });
    EXPECT_TRUE(a_was_held);
    EXPECT_EQ(a.exit_status, 0) << a.output;
    EXPECT_EQ(b.exit_status, 0) << b.output;
    const size_t at = b.output.find(waiting);
    EXPECT_NE(at, std::string::npos) << b.output;
    EXPECT_EQ(b.output.find("Waiting for another program", at + 1), std::string::npos);
    EXPECT_NE(read_file(w.file(set + "/" + set + " - 0.qzd")).find("Blocksize:\t1000000\r\n"),
              std::string::npos);
    EXPECT_EQ(sorted_names(w.file(set)),
              (std::vector<std::string>{set + " - 0.qzd", set + " - 1.qzd"}));
    EXPECT_EQ(sorted_names(w.path),
              (std::vector<std::string>{set, "Validation - Pi - 1,200,000.txt"}));
}

// A (Pi to 2 * 10^6 digits) held at its open on a working folder of 2.5 MB
// while B (10^6 digits) runs there and ends; then A's digits do not fit.
// A ends with the system's reason and leaves B's file whole and correct, its
// report, and nothing of its own.
TEST(SharedDigitFile, AHeldRunThatFailsLeavesTheOtherRunsFile) {
    const std::string& why = mounts_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    temp_folder w("shared_small"), control("shared_control");
    std::string mount_why;
    ASSERT_TRUE(mount_tmpfs(w.path, 2560 << 10, mount_why)) << mount_why;
    process_result b;
    const process_result a =
        run_held(pi_in_memory(2000000), w.path, "opened", control.file("go"), [&](int) {
            b = app_test::run_program(pi_in_memory(1000000), w.path, 300);
            app_test::write_file(control.file("go"), "");
            return std::string();
        });
    EXPECT_EQ(b.exit_status, 0) << b.output;
    EXPECT_EQ(a.exit_status, 1) << a.output;
    EXPECT_NE(a.output.find("Error writing to file.\nerrno 28: No space left on device\n" +
                            std::string(k_file)),
              std::string::npos)
        << a.output;
    EXPECT_TRUE(read_file(w.file(k_file)) == swap_test::reference_prefix("pi"));
    EXPECT_EQ(sorted_names(w.path), (std::vector<std::string>{k_file, k_report}));
    ::umount2(w.path.c_str(), MNT_DETACH);
}

// Ctrl+C or SIGTERM while a run holds its temporary file, at either moment:
// the program ends as the signal ends it, and neither the temporary file
// nor a digit file is left.
TEST(SharedDigitFile, ASignalRemovesTheTemporaryFile) {
    for (const char* when : {"opened", "complete"}) {
        for (int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(when) + ", " + strsignal(sig));
            temp_folder w("shared_signal"), control("shared_control");
            std::vector<std::string> held;
            const process_result r =
                run_held(pi_in_memory(100000), w.path, when, control.file("go"), [&](int pid) {
                    held = temporaries(w.path);
                    ::kill(pid, sig);
                    return std::string();
                });
            EXPECT_EQ(held.size(), 1u);
            EXPECT_EQ(r.exit_status, 128 + sig) << r.output;
            EXPECT_EQ(names_in(w.path), std::vector<std::string>{});
        }
    }
}

} // namespace
