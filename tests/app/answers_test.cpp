// Answers through the real program with piped input, as a new user types
// them: at every kind of prompt (menu, digit count, parameter n, size, path)
// a table of answers that must be refused, each with the line that says what
// is accepted, then a valid answer that runs. Nothing starts on a refused
// answer (an empty line used to start the Pi benchmark, a 50,000,000-digit
// run or an endless stress test), and a refused answer leaves the settings
// as they were.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "support/thread.h"

namespace {

using app_test::count_of;

struct answer_case {
    const char* what;
    std::string before;                                    // answers that reach the prompt
    std::vector<std::string> refused;                      // each refused and asked again
    std::string valid;                                     // the answer taken
    std::string after;                                     // answers that start the run
    std::vector<std::pair<std::string, std::size_t>> said; // texts and how often
    const char* started;         // shown once the run starts, and only once
    const char* until = nullptr; // stop an endless run here
};

void PrintTo(const answer_case& c, std::ostream* os) {
    *os << c.what;
}

// Pi to 1,000 digits from the Custom Compute screen.
const std::string k_run_1000 = "3\n1000\n0\n";
const std::string k_not_a_number = "Please enter a whole number";

const answer_case k_cases[] = {
    {"top menu",
     "",
     {"", "x", " 6", "-1", "+6", "0x6", "6x", "1e0", "8"},
     "6",
     "",
     {{"Please enter a whole number from 0 to 7 (digits only).\n", 8},
      {"This number is out of range: please enter a whole number from 0 to 7.\n", 1}},
     "About Arvonel:"},
    {"Custom Compute screen",
     "3\n",
     {"", "a", " 0", "-0", "9"},
     "3",
     "1000\n0\n",
     {{"Please enter a whole number from 0 to 8 (digits only).\n", 4},
      {"This number is out of range: please enter a whole number from 0 to 8.\n", 1}},
     "Begin Computation:"},
    {"decimal digits",
     "3\n3\n",
     {"", "abc", " 1000", "+1000", "-1000", "0x1000", "1e6", "1,000,000", "1000.5", "50",
      "99999999999999999999", "90000000000051"},
     "1000",
     "0\n",
     {{"Digits: Please enter a whole number (digits only).\n", 9},
      {"This number is out of range: please enter a whole number below 2^64.\n", 1},
      {"Error: # of digits is out of range (from 100 to 90,000,000,000,050)\n", 2}},
     "Decimal Digits    :   1,000\n"},
    // Refused counts leave nothing behind: after 1 and 0 the run has its
    // 1,000 digits, not one digit.
    {"hexadecimal digits",
     "3\n3\n1000\n4\n",
     {"x", "1", "83", "100000000000000", "18446744073709551615"},
     "0",
     "0\n",
     {{"Digits: Please enter a whole number (digits only).\n", 1},
      {"Error: # of digits is out of range (from 84 to ", 4}},
     "Decimal Digits    :   1,000\nHexadecimal Digits:   Disabled\n"},
    {"square root parameter",
     "3\n1\n0\n",
     {"", "1", "-2", "2.0", "49"},
     "2",
     k_run_1000,
     {{"Please enter a whole number of at least 2 (digits only).\n", 3},
      {"This number is out of range: please enter a whole number of at least 2.\n", 1},
      {"This number is a perfect square.\n", 1}},
     "Begin Computation:"},
    {"Log parameter",
     "3\n1\n5\n",
     {"2147483648", "0", "3 3"},
     "3",
     k_run_1000,
     {{"This number is out of range: please enter a whole number from 2 to 2,147,483,647.\n", 2},
      {"Please enter a whole number from 2 to 2,147,483,647 (digits only).\n", 1}},
     "Begin Computation:"},
    {"threads",
     "3\n5\n",
     {"", "0", "257", "four"},
     "1",
     k_run_1000,
     {{"Threads: Please enter a whole number (digits only).\n", 2},
      {"Error: # of threads is out of range (from 1 to 256)\n", 2}},
     "Threads:    1\n"},
    // A size "5X" used to be 5 bytes and "abc" 0; 0 bytes spun the loop on
    // "Insufficient memory".
    {"stress tester memory",
     "1\n1\n",
     {"", "5X", "abc", " 64M", "-1", "1e6", "1,000,000", "20E", "0", "1K"},
     "64M",
     "2\n1\n3\n1\n5\n6\n7\n0\n",
     {{"bytes = Please enter a size: a number with an optional unit K, M, G, T, P or E", 7},
      {"This size is too large: the largest is 16 EB minus one byte.\n", 1},
      {"Error: The memory is too small for every test: they need at least ", 2}},
     "Starting Continuous Stress-Test...",
     "Iteration: 1"},
    {"output path",
     "3\n6\n",
     {"no/such/folder", "a\tb", "file.txt", ".\r0"},
     "out",
     k_run_1000,
     {{"Error: Unable to write to path. (errno 2: No such file or directory)", 1},
      {"Error: Unable to write to path. (errno 20: Not a directory)", 1},
      {"Error: The path may not contain a control character", 2}},
     "Begin Computation:"},
    // A swap path answer is its whole line: ".<TAB>0" or ".<CR>0" used to
    // be taken as "." with the "0" left to start the run.
    {"swap path",
     "3\n8\n2\n10\n2\n1\n",
     {".\t0", ".\r0", "./\x1b"},
     "out",
     "8\n1\n" + k_run_1000,
     {{"The path may not contain a control character (line feed, TAB, ...).\n", 2},
      {"A swap path may not contain \"=\", \"*\", a carriage return or a line feed.\n", 1},
      {"Path  0:  ", 4}},
     "Begin Computation:"},
};

class Answers : public ::testing::TestWithParam<answer_case> {
  protected:
    void SetUp() override { dir = make_temp_dir("app_answers"); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

TEST_P(Answers, RefusedWithWhatIsAcceptedThenTheValidOneRuns) {
    const answer_case& c = GetParam();
    ::mkdir((dir + "/out").c_str(), 0777);
    app_test::write_file(dir + "/file.txt", "not a folder");
    std::string input = c.before;
    for (const std::string& r : c.refused)
        input += r + "\n";
    input += c.valid + "\n" + c.after;
    const process_result r = app_test::run_program(input, dir, 120, c.until ? c.until : "");
    if (c.until) {
        EXPECT_TRUE(r.stopped) << r.output;
    } else {
        EXPECT_EQ(r.exit_status, 0) << r.output;
    }
    for (const auto& [text, times] : c.said)
        EXPECT_EQ(count_of(r.output, text), times) << text << "\n" << r.output;
    // The valid answer led to the one run; no refused one started anything.
    EXPECT_EQ(count_of(r.output, c.started), 1u) << r.output;
    EXPECT_EQ(r.output.find("Benchmark Pi:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Unexpected end of input."), std::string::npos) << r.output;
    if (std::string(c.started) == "Begin Computation:") {
        EXPECT_NE(r.output.find("Decimal Digits    :   1,000\n"), std::string::npos) << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Prompts, Answers, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<answer_case>& i) {
                             std::string n;
                             for (const char* p = i.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// The Custom Compute screens of an output, each from its title to its
// prompt.
std::vector<std::string> screens_of(const std::string& out) {
    std::vector<std::string> screens;
    const std::string title = "Custom Compute a Constant\n\n";
    for (std::size_t at = out.find(title); at != std::string::npos; at = out.find(title, at + 1))
        screens.push_back(out.substr(at, out.find("option: ", at) - at));
    return screens;
}

// After refused digit counts and thread counts, taking the value the record
// already held shows the very same screen: nothing of a refused answer
// stayed (a refused hexadecimal count used to keep its decimal count, its
// precision and a stale memory figure).
TEST(SettingsRecord, ARefusedAnswerLeavesTheRecordAsItWas) {
    const std::string dir = make_temp_dir("app_record");
    const std::string threads = std::to_string(qm_cpu_count());
    const std::string input = "3\n3\n1000\n"                                       // screen 1
                              "3\n50\n90000000000051\nabc\n1000\n"                 // 2
                              "4\n1\n100000000000000\n18446744073709551615\n831\n" // 3
                              "5\n0\n300\n" +
                              threads +
                              "\n"         // 4
                              "8\n3\n1\n"; // 5
    const process_result r = app_test::run_program(input, dir);
    EXPECT_EQ(r.exit_status, 1) << r.output; // end of input on the last screen
    const std::vector<std::string> screens = screens_of(r.output);
    ASSERT_EQ(screens.size(), 6u) << r.output;
    EXPECT_NE(screens[1].find("Decimal Digits:        1,000\n"), std::string::npos) << screens[1];
    EXPECT_NE(screens[1].find("Hexadecimal Digits:    831\n"), std::string::npos) << screens[1];
    for (std::size_t i = 2; i < screens.size(); i++)
        EXPECT_EQ(screens[i], screens[1]) << "screen " << i;
    remove_tree(dir);
}

} // namespace
