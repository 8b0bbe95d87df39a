// The program's menus through the real binary with piped answers: the top
// menu's bounds, the Advanced Options menu and the compilation option pages,
// the checkpoint notice, and end of input at every kind of prompt.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app_run.h"
#include "support/thread.h"

namespace {

using app_test::count_of;
using app_test::run_program;

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir("app_menus"); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

TEST_F(ProgramTest, TopMenuAsksAgainForChoicesOutOfRange) {
    const process_result r = run_program("8\n99\n6\n", dir);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(count_of(r.output, "option: "), 3u) << r.output;
    EXPECT_NE(r.output.find("About Arvonel:"), std::string::npos);
    EXPECT_EQ(r.output.substr(r.output.size() - 2), "\n\n");
}

// A checkpoint file is resumed before any menu: one that cannot be read as
// a checkpoint stops the program, and the top menu is never shown.
TEST_F(ProgramTest, DamagedCheckpointStopsTheResume) {
    app_test::write_file(dir + "/Arvonel Checkpoint File.txt", "x");
    const process_result r = run_program("\n\n", dir);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    const std::size_t notice = r.output.find("An unfinished computation has been found.");
    const std::size_t stop = r.output.find("Unexpected end of string.");
    EXPECT_LT(notice, stop) << r.output;
    EXPECT_NE(stop, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Enter your choice:"), std::string::npos) << r.output;
}

// The Advanced Options menu offers 0 and 1 only; the option pages wait for
// one ENTER and then print all four pages with the values the code uses.
TEST_F(ProgramTest, CompilationOptionPages) {
    const process_result r = run_program("5\n2\n1\n\n", dir);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("  0         Log(n) Formula Generator\n"
                            "  1         Compilation Options\n"),
              std::string::npos);
    EXPECT_EQ(count_of(r.output, "option: "), 3u);
    EXPECT_EQ(count_of(r.output, "Press ENTER to continue . . ."), 1u);
    for (const char* line : {
             "Global Feature Controls\n\n",
             "Arvonel Top Level\n\n",
             "Objects Library\n\n",
             "Modules Library\n\n",
             "Target Machine:     x64 SSE4.1 - Linux ~ Orvik\n",
             "Pi - Chudnovsky\n    BSR Memory Overhead:\t17 words\n"
             "    BSR End Threshold:  \t8 words\n",
             "ArcCoth - Binary Splitting\n    BSR Memory Overhead:\t9 words\n\n",
             "Catalan - Huvent\n    BSR Memory Overhead:\t58 words\n\n",
             "    Division Cost:      \t0.7813 \n",
             "    C  BSR End Threshold:  \t8 words\n",
             "    Addition Buffer:   \t128 words\n",
             "    c64i_sqr: Basecase - Karatsuba:\t13 words\n",
             "    c64i_mul: Basecase - Karatsuba:\t10 words\n",
             "    c32i_sqr: Basic - FFT:         \t107 words\n",
             "    clen_mul: FFT - HNT:           \t2,097,216 bits\n",
             "    clen_mul: HNT - VST:           \t274,877,906,944 bits\n",
         })
        EXPECT_NE(r.output.find(line), std::string::npos) << line;
}

// End of input at any prompt is a fatal stop with exit status 1, never an
// endless loop.
TEST_F(ProgramTest, EndOfInputAtAnyPromptExitsOne) {
    const bool asks_type = qm_cpu_count() > 1;
    const struct {
        const char* prompt;
        std::string input;
    } cases[] = {
        {"top menu", ""},
        {"checkpoint notice", ""},
        {"custom compute menu", "3\n"},
        {"constant chooser", "3\n1\n"},
        {"square root parameter", "3\n1\n0\n"},
        {"ArcCoth parameter", "3\n1\n4\n"},
        {"Log parameter", "3\n1\n5\n"},
        {"constant error ENTER", "3\n1\n10\n5\n"},
        {"algorithm", "3\n2\n"},
        {"decimal digits", "3\n3\n"},
        {"hexadecimal digits", "3\n4\n"},
        {"threads", "3\n5\n"},
        {"output path", "3\n6\n"},
        {"output format", "3\n7\n"},
        {"digits per file", "3\n7\n2\n"},
        {"mode", "3\n8\n"},
        {"swap mode notice", "3\n8\n2\n"},
        {"validator path", "4\n"},
        {"benchmark", "0\n"},
        {"benchmark size", asks_type ? "0\n1\n" : "0\n"},
        {"benchmark power of two", asks_type ? "0\n1\n0\n" : "0\n0\n"},
        {"advanced options", "5\n"},
        {"option pages", "5\n1\n"},
        {"formula generator", "5\n0\n"},
        {"stress tester", "1\n"},
        {"stress tester with every test off", "1\n9\n"},
        {"stress memory", "1\n1\n"},
        {"stress threads", "1\n2\n"},
        {"stress time per test", "1\n3\n"},
        {"I/O analysis", "2\n"},
        {"I/O swap file size", "2\n1\n"},
        {"I/O memory", "2\n2\n"},
        {"I/O threads", "2\n3\n"},
        {"I/O minimum I/O size", "2\n4\n"},
        {"I/O minimum I/O size asked again", "2\n4\n1K\n"},
        {"I/O configuration view ENTER", "2\n5\n"},
        {"I/O configuration menu", "2\n6\n"},
        {"I/O configuration drives", "2\n6\n2\n"},
    };
    for (const auto& c : cases) {
        if (std::string(c.prompt) == "checkpoint notice")
            app_test::write_file(dir + "/Arvonel Checkpoint File.txt", "x");
        const process_result r = run_program(c.input, dir, 60);
        EXPECT_FALSE(r.timed_out) << c.prompt;
        EXPECT_EQ(r.exit_status, 1) << c.prompt << "\n" << r.output;
        EXPECT_NE(r.output.find("Unexpected end of input."), std::string::npos) << c.prompt << "\n"
                                                                                << r.output;
        std::remove((dir + "/Arvonel Checkpoint File.txt").c_str());
    }
}

} // namespace
