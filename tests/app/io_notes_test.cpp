// The notes that judge the I/O analysis's figures, for figures chosen on and
// around every threshold: which notes appear, in which order, with which
// factors, and how many the judgement counts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/io_analysis.h"
#include "common/capture_console.h"

namespace {

// The headlines below must match the printed text exactly, since the test both searches for them
// and counts them.
const std::string poor =
    "  - The overall I/O bandwidth is very poor compared to the CPU performance.\n";
const std::string behind = "  - The overall I/O speed is unable to keep up with the CPU(s).\n";
const std::string too_low = "  - The threshold non-sequential I/O bandwidth is too low.\n";
const std::string low = "  - The threshold non-sequential I/O bandwidth is somewhat low.\n";
const std::string high = "  - Your threshold non-sequential I/O bandwidth is very high.\n";
const std::string fast = "  - The overall I/O speed is much faster than the CPU(s).\n";
const std::string writes =
    "  - Your write bandwidth is significantly lower than your read bandwidth.\n"
    "    It is recommended to examine your storage configuration if you are\n"
    "    expecting balanced read/write speeds.\n\n";
const std::string none = "    None - Your system seems to be very well balanced. :)\n\n";

// This advice follows both disk-speed verdicts; the starved case checks for one more newline after
// it.
const std::string drives_advice =
    "    I/O bandwidth can be increased in a number of ways:\n"
    "      - Add more drives in parallel. This is the obvious way.\n"
    "        Many machines have 4 or more drives just to run this program!\n"
    "      - Defragment the drives.\n"
    "      - Use empty drives. Empty and freshly formatted drives perform best.\n\n";
// The change is "increase" for a low strided ratio and "decrease" for a very high one.
std::string min_io_advice(const char* change) {
    return std::string(
               "    The optimal ratio between sequential/non-sequential I/O is about 3 to 1.\n"
               "    It is recommended to ") +
           change + " the \"Min I/O Size\" setting and re-run\n    this benchmark.\n\n";
}
// The factor is 1/R as printed: R 0.4 gives "2.5", R 0.5 gives "2" and R 0.25 gives "4".
std::string slower(const char* factor) {
    return std::string("    The I/O throughput is ") + factor +
           "x slower than the CPU throughput.\n";
}

// One set of figures, with the count that print_io_notes must return and the text it must print.
struct notes_case {
    const char* what;
    app::io_figures f; // Vw, Vr, Rw, Rr, R
    u64 count;
    std::vector<std::string> shown; // in this order, each once
};

TEST(IoNotes, JudgementOfTheFigures) {
    // Each of these may appear only as often as it is listed in a case's shown strings, so a note
    // that is not listed must be absent.
    const std::vector<std::string> headlines = {poor, behind, too_low, low,
                                                high, fast,   writes,  none};
    // The figures sit on or just past the thresholds. Write/read at 100/200 is balanced and
    // 100/201 is not. R of 0.5 and 0.875 each move to the milder verdict. R of exactly 2 is not
    // much faster. A strided write of 0.125 is only somewhat low. Both strided ratios must pass
    // 1/2 for "very high".
    const notes_case cases[] = {
        {"balanced", {100, 150, 0.3, 0.4, 1.5}, 0, {none}},
        {"write below half the read, nothing else: no None",
         {100, 201, 0.3, 0.4, 1.5},
         1,
         {writes}},
        {"read exactly twice the write is balanced", {100, 200, 0.3, 0.4, 1.5}, 0, {none}},
        {"starved by the disk",
         {100, 150, 0.3, 0.4, 0.4},
         1,
         {poor, slower("2.5"),
          "    Computations utilizing disk will be severely starved by disk access.\n" +
              drives_advice + "\n"}},
        {"ratio 0.5 is slowed, not starved",
         {100, 150, 0.3, 0.4, 0.5},
         1,
         {behind, slower("2"),
          "    Large computations will be significantly slowed down by disk access.\n" +
              drives_advice}},
        {"ratio 0.875 keeps up", {100, 150, 0.3, 0.4, 0.875}, 0, {none}},
        {"strided write too low",
         {100, 150, 0.1, 0.4, 1.5},
         1,
         {too_low, "    This may severely degrade performance for large computations that\n"
                   "    require a lot of disk space.\n" +
                       min_io_advice("increase")}},
        {"strided write exactly 1/8 is only somewhat low",
         {100, 150, 0.125, 0.3, 1.5},
         1,
         {low, "    This may result in sub-optimal performance for large computations that\n"
               "    require a lot of disk space.\n" +
                   min_io_advice("increase")}},
        {"strided read somewhat low", {100, 150, 0.3, 0.2, 1.5}, 1, {low}},
        {"both strided ratios very high",
         {100, 150, 0.6, 0.7, 1.5},
         1,
         {high, "    This may cause sub-optimal algorithm selection for large computations.\n" +
                    min_io_advice("decrease")}},
        {"one strided ratio at 1/2 is not very high", {100, 150, 0.6, 0.5, 1.5}, 0, {none}},
        {"disk much faster than the processor",
         {100, 150, 0.3, 0.4, 3},
         1,
         {fast, "    The I/O throughput is 3x faster than the CPU throughput.\n"
                "    Either your CPU(s) suck, or you have an awesome disk configuration.\n"
                "    Expect swap computations to be mostly limited by CPU rather than I/O.\n"
                "    This is a good thing. So nothing needs to be done. :)\n\n"}},
        {"ratio exactly 2 is not much faster", {100, 150, 0.3, 0.4, 2.0}, 0, {none}},
        {"a remarkable strided result hides the fast disk", {100, 150, 0.6, 0.7, 3}, 1, {high}},
        {"everything wrong at once",
         {100, 300, 0.1, 0.05, 0.25},
         3,
         {poor, slower("4"), too_low, writes}},
    };
    for (const auto& c : cases) {
        capture_console cap;
        // The console is captured around this call alone, so the text holds only these notes.
        const u64 count = app::print_io_notes(c.f);
        const std::string text = cap.text();
        EXPECT_EQ(count, c.count) << c.what << "\n" << text;
        // The search for each expected string starts after the end of the last one found, which
        // enforces their order and stops one printed passage from matching two expected strings.
        std::size_t from = 0;
        for (const std::string& s : c.shown) {
            const std::size_t at = text.find(s, from);
            EXPECT_NE(at, std::string::npos) << c.what << ": missing or out of order:\n"
                                             << s << "\nin\n"
                                             << text;
            // After a miss the position stays put, so the later strings are still checked from the
            // last match.
            if (at != std::string::npos) from = at + s.size();
        }
        for (const std::string& h : headlines) {
            std::size_t expected = 0;
            for (const std::string& s : c.shown)
                expected += s == h;
            std::size_t seen = 0;
            // Searching again from at + 1 counts every occurrence, so a headline printed twice is
            // caught.
            for (std::size_t at = text.find(h); at != std::string::npos; at = text.find(h, at + 1))
                seen++;
            EXPECT_EQ(seen, expected) << c.what << ": " << h;
        }
        // Every set of notes ends with a blank line, whether it is the None line, the advice or
        // the write note.
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n") << c.what;
    }
}

} // namespace
