// The Component Stress Tester through the real program with piped answers:
// the option screen, the refusal to start with every test off, and the
// endless loop (stopped by the test's timeout) with its iteration lines, the
// enabled tests in order, and a fault under a self-test that fails that test
// at once while the loop goes on.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "support/thread.h"

namespace {

using app_test::count_of;

class StressTester : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir("app_stress"); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

struct iteration {
    unsigned long number;
    std::string line;                  // the whole line; empty for a cut last one
    std::vector<std::string> outcomes; // "BKT Test: Passed", ... in order
    bool complete;                     // the next iteration line follows
};

// The iterations of a loop's output: each "Iteration: " line and the
// outcome lines of the tests run after it. The last line may be cut short
// where the program was stopped.
std::vector<iteration> iterations_of(const std::string& out) {
    static const std::regex start("Iteration: ([0-9,]+)");
    static const std::regex line(
        "Iteration: [0-9,]+  Total Elapsed Time: [0-9]+\\.[0-9]{3} seconds  "
        "\\( [0-9]+\\.[0-9]{3} hours \\)\n");
    static const std::regex outcome(
        "(BKT|FFT|HNT|VST) Test: (Passed|Failed|Insufficient memory to run this test\\.)");
    std::vector<iteration> its;
    std::vector<std::size_t> at;
    for (std::sregex_iterator m(out.begin(), out.end(), start), e; m != e; ++m) {
        std::string n = (*m)[1];
        n.erase(std::remove(n.begin(), n.end(), ','), n.end());
        its.push_back({std::stoul(n), {}, {}, false});
        at.push_back(static_cast<std::size_t>(m->position()));
    }
    for (std::size_t i = 0; i < its.size(); i++) {
        const std::size_t to = i + 1 < its.size() ? at[i + 1] : out.size();
        const std::string body = out.substr(at[i], to - at[i]);
        std::smatch m;
        if (std::regex_search(body, m, line, std::regex_constants::match_continuous))
            its[i].line = m.str();
        for (std::sregex_iterator o(body.begin(), body.end(), outcome), e; o != e; ++o)
            its[i].outcomes.push_back(o->str());
        its[i].complete = i + 1 < its.size();
        // A complete iteration has its whole line and ends with the blank
        // line printed after its last test.
        if (its[i].complete) {
            EXPECT_FALSE(its[i].line.empty()) << body;
            EXPECT_EQ(body.substr(body.size() - 2), "\n\n") << body;
        }
    }
    return its;
}

double elapsed_of(const iteration& it) {
    return std::stod(it.line.substr(it.line.find("Time: ") + 6));
}

// Answers that set memory, one thread and one second per test, switch the
// listed options (4 to 7) and start.
std::string start_with(const std::string& memory, const std::vector<int>& toggles) {
    std::string in = "1\n1\n" + memory + "\n2\n1\n3\n1\n";
    for (int t : toggles)
        in += std::to_string(t) + "\n";
    return in + "0\n";
}

// Every complete iteration runs exactly the enabled tests, in list order;
// the iterations are numbered from 0 with a growing elapsed time, and the
// loop runs until it is stopped (here once iteration `until` begins).
TEST_F(StressTester, LoopRunsTheEnabledTestsInOrderUntilStopped) {
    const struct {
        const char* what;
        std::string input;
        const char* until;
        std::vector<std::string> each_iteration;
    } cases[] = {
        {"all four",
         start_with("64M", {}),
         "Iteration: 1",
         {"BKT Test: Passed", "FFT Test: Passed", "HNT Test: Passed", "VST Test: Passed"}},
        {"BKT only", start_with("64M", {5, 6, 7}), "Iteration: 2", {"BKT Test: Passed"}},
    };
    scoped_env colour("ARVONEL_FORCE_COLOR", "1");
    for (const auto& c : cases) {
        const process_result r = app_test::run_program(c.input, dir, 120, c.until);
        EXPECT_TRUE(r.stopped) << c.what << "\n" << r.output;
        const std::size_t start =
            r.output.find("Starting Continuous Stress-Test...\n\nIteration: 0 ");
        ASSERT_NE(start, std::string::npos) << c.what << "\n" << r.output;
        const std::vector<iteration> its = iterations_of(r.output.substr(start));
        ASSERT_GE(its.size(), 2u) << c.what << "\n" << r.output;
        for (std::size_t i = 0; i + 1 < its.size(); i++) {
            EXPECT_EQ(its[i].number, i) << c.what;
            EXPECT_EQ(its[i].outcomes, c.each_iteration) << c.what << " " << i;
            if (i > 0) {
                EXPECT_GE(elapsed_of(its[i]), elapsed_of(its[i - 1])) << c.what;
            }
        }
        EXPECT_LT(elapsed_of(its[0]), 0.5) << c.what;
        // How the loop ends is on its screen.
        EXPECT_NE(r.output.find("The tests run until you stop them with Ctrl+C.\n"
                                "Starting Continuous Stress-Test..."),
                  std::string::npos)
            << c.what;
        // The counter in bright yellow, the time in bright green.
        EXPECT_NE(r.raw.find("Iteration: \x1b[01;33m0\x1b[01;37m  Total Elapsed Time: \x1b[01;32m"),
                  std::string::npos)
            << c.what;
    }
}

// A self-test whose memory does not hold its operand fails at once instead
// of after its five seconds, and the loop goes on with its next iteration.
TEST_F(StressTester, FaultUnderASelfTestFailsItAndTheLoopGoesOn) {
    std::string input = "1\n1\n16M\n2\n2\n3\n5\n";
    for (const char* off : {"5\n", "6\n", "7\n"})
        input += off;
    input += "0\n";
    const process_result r =
        run_process(build_path("tests/app/app_stress_probe"), {}, input, dir, 60, "Iteration: 2");
    EXPECT_TRUE(r.stopped) << r.output;
    const std::vector<iteration> its = iterations_of(r.output);
    ASSERT_GE(its.size(), 2u) << r.output;
    for (std::size_t i = 0; i + 1 < its.size(); i++)
        EXPECT_EQ(its[i].outcomes, std::vector<std::string>{"BKT Test: Failed"}) << r.output;
    static const std::regex failed("BKT Test: Failed  Test Time: ([0-9]+\\.[0-9]{3}) seconds");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, failed)) << r.output;
    EXPECT_LT(std::stod(m[1]), 2.0);
    EXPECT_EQ(count_of(r.output, "BKT Test: Passed"), 0u);
}

// Memory in which none of the enabled tests can run would only repeat
// "Insufficient memory" as fast as the loop goes: the start is refused with
// the least memory they need, and starts once a test that fits is enabled.
TEST_F(StressTester, StartRefusedWhileNoEnabledTestFitsTheMemory) {
    const std::string input = "1\n1\n1M\n2\n1\n3\n1\n9\n7\n0\n4\n0\n";
    const process_result r = app_test::run_program(input, dir, 60, "Iteration: 1");
    EXPECT_TRUE(r.stopped) << r.output;
    EXPECT_EQ(count_of(r.output, "Error: The memory is too small for the enabled tests: they need "
                                 "at least "),
              1u)
        << r.output;
    EXPECT_EQ(count_of(r.output, "Starting Continuous Stress-Test..."), 1u) << r.output;
    const std::vector<iteration> its =
        iterations_of(r.output.substr(r.output.find("Starting Continuous")));
    ASSERT_GE(its.size(), 2u) << r.output;
    EXPECT_EQ(its[0].outcomes,
              (std::vector<std::string>{"BKT Test: Passed",
                                        "VST Test: Insufficient memory to run this test."}))
        << r.output;
}

// The screen lists the four tests with their components; with every test
// off it says that one is needed and refuses to start (0 is out of range).
TEST_F(StressTester, OptionScreenAndTheRefusalToStartEmpty) {
    const process_result r = app_test::run_program("1\n9\n0\n10\n", dir, 30);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    const std::string threads = std::to_string(qm_cpu_count());
    const std::regex screen(
        "\nComponent Stress Tester\n\nEnter # to change option:\n\n"
        "   1  Memory:  [0-9.]+ [KMGT]?B\n"
        "   2  Threads:    " +
        threads +
        "\n"
        "   3  Time per Test:  120 seconds\n\n"
        "   #  Algorithm to Test               Primary Components      Enable Test\\?\n"
        "   4  BKT \\(Basic Multiplication\\)      CPU: Integer            (Enabled|Disabled)\n"
        "   5  FFT \\(Fast Fourier Transform\\)    Memory                  (Enabled|Disabled)\n"
        "   6  HNT \\(Hybrid NTT\\)                CPU \\+ Cache \\+ Memory    (Enabled|Disabled)\n"
        "   7  VST \\(Vector Transform\\)          CPU: Floating-Point     (Enabled|Disabled)\n\n"
        "   8  Enable All\n   9  Disable All\n\n");
    const auto screens = std::distance(
        std::sregex_iterator(r.output.begin(), r.output.end(), screen), std::sregex_iterator());
    EXPECT_EQ(screens, 2) << r.output;
    EXPECT_EQ(count_of(r.output, "Enabled\n"), 4u);
    EXPECT_EQ(count_of(r.output, "Disabled\n"), 4u);
    EXPECT_EQ(count_of(r.output, "   0  Start Stress-Testing!\n\n"), 1u);
    EXPECT_EQ(count_of(r.output, "      You must select at least one test.\n\n"), 1u);
    // The top menu's prompt, the first screen's, then 0 and 10 refused.
    EXPECT_EQ(count_of(r.output, "option: "), 5u) << r.output;
    EXPECT_EQ(r.output.find("Starting Continuous Stress-Test"), std::string::npos);
    EXPECT_NE(r.output.find("Unexpected end of input."), std::string::npos);
}

} // namespace
