// Pi in memory by Chudnovsky's and Ramanujan's series: decimal and
// hexadecimal digits against the reference files, in a heap of the
// constant's own estimate, and the phases in their order.
#include <gtest/gtest.h>

#include "driver_rig.h"

namespace {

TEST(PiDriver, BothSeriesAgainstTheReference) {
    for (u64 D : {10000ull, 100000ull}) {
        for (i32 alg : {0, 1}) {
            SCOPED_TRACE("algorithm " + std::to_string(alg) + " at " + std::to_string(D));
            qzr_Constant_Pi c;
            const auto r = driver_rig::run(c, alg, 7, D, D / 10, alg ? 1 : 4);
            EXPECT_EQ(r.dec, driver_rig::reference("pi", D));
            EXPECT_EQ(r.hex, driver_rig::reference("pi_hex", D / 10));
            EXPECT_TRUE(driver_rig::fits_its_estimate(r));
        }
    }
}

TEST(PiDriver, PhasesInOrder) {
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
