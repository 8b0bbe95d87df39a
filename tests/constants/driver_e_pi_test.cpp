// e (by exp(1) and exp(-1)) and Pi (by Chudnovsky's and Ramanujan's series)
// in memory: decimal and hexadecimal digits against the reference files at
// 10^4 and 10^5 digits within each constant's own estimate, and the phases
// in their order.
#include <gtest/gtest.h>

#include "driver_rig.h"

namespace {

TEST(EPiDrivers, BothAlgorithmsAgainstTheReference) {
    qzr_Constant_E e;
    qzr_Constant_Pi pi;
    for (u64 D : {10000ull, 100000ull})
        for (i32 alg : {0, 1}) {
            const u64 threads = alg ? 4 : 1;
            EXPECT_TRUE(driver_rig::computes(e, alg, 0, D, threads, "e", D / 10, "e_hex"));
            EXPECT_TRUE(driver_rig::computes(pi, alg, 7, D, threads, "pi", D / 10, "pi_hex"));
        }
}

TEST(EPiDrivers, EPhases) {
    qzr_Constant_E c;
    const auto r = driver_rig::run(c, 0, 0, 1000, 0, 1);
    const std::vector<std::string> events{"Summing Series", "Division", "Base Converting",
                                          "Writing Decimal Digits", "Verifying Base Conversion"};
    EXPECT_EQ(r.events, events);
    EXPECT_NE(r.console.find(" terms\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("e:  "), std::string::npos) << r.console;
}

TEST(EPiDrivers, PiPhasesInOrder) {
    qzr_Constant_Pi c;
    const auto r = driver_rig::run(c, 0, 7, 1000, 0, 2);
    const std::vector<std::string> events{
        "Finishing Series",         "Division",        "InvSqrt",
        "Final Multiply",           "Base Converting", "Writing Decimal Digits",
        "Verifying Base Conversion"};
    std::vector<std::string> seen;
    for (const std::string& e : r.events)
        if (e.rfind("Series", 0) != 0) seen.push_back(e); // the block sum's progress
    EXPECT_EQ(seen, events);
    u64 at = 0;
    for (const char* text :
         {" terms\n", "Division...\n", "InvSqrt...\n", "Final Multiply...\n", "Pi:  "}) {
        const u64 found = r.console.find(text, at);
        ASSERT_NE(found, std::string::npos) << text << " after " << at << " in\n" << r.console;
        at = found;
    }
}

} // namespace
