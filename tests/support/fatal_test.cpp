// Fatal stops and prompts run in a real process with piped standard input.
#include <gtest/gtest.h>

#include "common/run_process.h"

namespace {

// Runs the support probe with the case name as its only argument and the given text as its
// standard input; the result's exit_status, output and raw fields are what the tests below check.
process_result probe(const std::string& what, const std::string& input) {
    return run_process(build_path("tests/support/support_probe"), {what}, input);
}

// Counts occurrences of needle in s. The search restarts one byte past each match, so overlapping
// matches count too: "aaa" holds "aa" twice.
int count(const std::string& s, const std::string& needle) {
    int n = 0;
    for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1))
        n++;
    return n;
}

} // namespace

TEST(FatalStop, EveryStopEndsWithOnePromptAndStatusOne) {
    struct Case {
        const char* what;
        const char* expected;
    } cases[] = {
        {"fatal", "\n\nSomething broke.\n\nPress ENTER to continue . . ."},
        {"assert",
         "FATAL ERROR: Assertion Failure\n\nTitle: detail1\n\ndetail2\n\n\nIf this error"},
        {"limit",
         "FATAL ERROR: Limit Exceeded\n\nArchitectural Limit Exceeded: Subject\n\nDetail\n"},
        {"value_limit", "VST: Out of Range\n\nValue = 7\nLimit = 5\n"},
        {"hardware",
         "\n\n\n\nHARDWARE ERROR DETECTED:\nAn error has been detected.\nNo attempt will made "
         "to correct it because ECC is disabled.\n\nPlease check your hardware. :)\n\nPress"},
        {"fatal_w", "\n\nWide \xe4 stop.\n\nPress ENTER"},
        {"alloc", "\n\nMemory Allocation Failure.\n\nPress ENTER"},
        {"invalid",
         "\n\nFATAL ERROR: Assertion Failure\n\nInvalid Function Parameters:   \n\n\n\n\n"
         "If this error shows up consistantly with the current options,\nplease report it as "
         "a bug.\n\nIf this error comes and goes with the current options,\nplease check "
         "your hardware for reliability issues.\nAre you overclocking?\n\nTerminating "
         "Program...\nPress ENTER"},
        {"insufficient",
         "1,234,567  1,000\nqob_cdi_GFP::mul\n\nInsufficient Allocated Space\n\nPress"},
        {"join_self", "Thread Error: Wait for thread has failed.\n\nError Code = 35\n\n\nPossible "
                      "Memory Allocation Failure.\n\nPress ENTER"},
    };
    for (const auto& c : cases) {
        // Each stop runs twice, once with an answer to the prompt and once with input already at
        // its end. Both runs must exit with status 1 and print the prompt exactly once, so end of
        // input at the prompt must not prompt again.
        for (const char* input : {"\n", ""}) { // an answer, and end of input
            process_result r = probe(c.what, input);
            SCOPED_TRACE(std::string(c.what) + " input='" + input + "'\n" + r.output);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_NE(r.output.find(c.expected), std::string::npos);
            EXPECT_EQ(count(r.output, "Press ENTER to continue . . ."), 1);
        }
    }
    // Colours go to a pipe only when the environment asks for them.
    for (const auto& c : cases) {
        // The escape byte is looked for in raw, because no colour variable is set yet and nothing
        // written to the pipe may carry one.
        process_result r = probe(c.what, "\n");
        EXPECT_EQ(r.raw.find('\x1b'), std::string::npos) << c.what;
    }
    // The variable stays set for the rest of this test, so every probe below inherits it.
    scoped_env colour("ARVONEL_FORCE_COLOR", "1");
    // The limit-exceeded and hardware stops change no colour.
    for (const char* what : {"limit", "hardware"}) {
        process_result r = probe(what, "\n");
        size_t prompt = r.raw.find("Press ENTER");
        ASSERT_NE(prompt, std::string::npos);
        // Only the bytes before the prompt are checked, so whatever follows the prompt does not
        // count here.
        EXPECT_EQ(r.raw.substr(0, prompt).find('\x1b'), std::string::npos) << what;
    }
    // The others print in bright red and restore the default colour before the prompt.
    for (const char* what : {"fatal", "assert", "value_limit", "insufficient"}) {
        process_result r = probe(what, "\n");
        // If the prompt were missing, find would give npos and substr would keep the whole of raw.
        std::string before = r.raw.substr(0, r.raw.find("Press ENTER"));
        EXPECT_NE(before.find("\x1b[01;31m"), std::string::npos) << what;
        // The last escape sequence before the prompt must be the one that starts "\x1b[01;37m".
        // Since the red sequence was found just above, both rfind calls cannot be npos.
        EXPECT_EQ(before.rfind("\x1b[01;37m"), before.rfind('\x1b')) << what;
    }
}

TEST(FatalStop, PauseExitKeepsItsStatus) {
    // The pause exit keeps status 0, whether the prompt gets an answer or meets end of input.
    EXPECT_EQ(probe("pause0", "").exit_status, 0);
    EXPECT_EQ(probe("pause0", "\n").exit_status, 0);
}

TEST(ConsoleInput, EndOfInputAtAPromptIsAFatalStop) {
    for (const char* what : {"read_int", "read_line"}) {
        process_result r = probe(what, "");
        SCOPED_TRACE(r.output);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find("Unexpected end of input."), std::string::npos);
    }
    // Out-of-range answers, then end of input: no endless loop.
    process_result r = probe("read_int", "0\n9\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(count(r.output, "Option: "), 3);
}

TEST(ConsoleInput, ReadsAnswersFromAPipe) {
    // There are five answers and five prompts. The empty line, 5, the number too large for any
    // integer and "3x" are each rejected, and only the final 3 is taken.
    process_result r = probe("read_int", "\n5\n99999999999999999999999\n3x\n3\n");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("result=3"), std::string::npos);
    EXPECT_EQ(count(r.output, "Option: "), 5);
    // Two empty lines come before the text. The line reported keeps its two leading spaces, and
    // "next" is never reported.
    r = probe("read_line", "\n\n  hello world\nnext\n");
    EXPECT_NE(r.output.find("line=  hello world\n"), std::string::npos);
}
