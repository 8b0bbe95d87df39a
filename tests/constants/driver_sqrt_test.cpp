// Sqrt(n) and the Golden Ratio in memory: digits against the reference files
// at 10^4 and 10^5 digits for a table of n, within the constant's own
// estimate, with the phases the console and the event log show.
#include <gtest/gtest.h>

#include "driver_rig.h"

namespace {

TEST(SqrtDriver, DigitsOfATableOfRadicands) {
    const struct {
        u64 n;
        const char* reference;
    } roots[] = {{2, "sqrt_2"}, {3, "sqrt_3"}, {10, "sqrt_10"}, {1000001, "sqrt_1000001"}};
    for (u64 D : {10000ull, 100000ull})
        for (const auto& k : roots) {
            qzr_Constant_Sqrt c(k.n);
            EXPECT_TRUE(driver_rig::computes(c, 0, k.n, D, D == 10000 ? 1 : 4, k.reference));
        }
}

TEST(SqrtDriver, GoldenRatio) {
    for (u64 D : {10000ull, 100000ull}) {
        qzr_Constant_GoldenRatio c;
        EXPECT_TRUE(driver_rig::computes(c, 0, 77, D, 2, "golden_ratio"));
    }
}

// The phase and the end as the console and the log show them, and the
// hexadecimal digits (sqrt 2 = 1.6a09e667f3bcc908...).
TEST(SqrtDriver, PhasesAndOutput) {
    qzr_Constant_Sqrt c(2);
    const auto r = driver_rig::run(c, 0, 2, 1000, 40, 1);
    EXPECT_EQ(r.hex, "1.6a09e667f3bcc908b2fb1366ea957d3e3adec175");
    const std::vector<std::string> events{"InvSqrt", "Writing hexadecimal Digits",
                                          "Base Converting", "Writing Decimal Digits",
                                          "Verifying Base Conversion"};
    EXPECT_EQ(r.events, events);
    EXPECT_NE(r.console.find("InvSqrt...\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Square Root:  "), std::string::npos) << r.console;

    qzr_Constant_GoldenRatio g;
    const auto gr = driver_rig::run(g, 0, 0, 1000, 0, 1);
    const std::vector<std::string> golden{"InvSqrt", "Shifting", "Base Converting",
                                          "Writing Decimal Digits", "Verifying Base Conversion"};
    EXPECT_EQ(gr.events, golden);
    EXPECT_NE(gr.console.find("Golden Ratio:  "), std::string::npos) << gr.console;
}

} // namespace
