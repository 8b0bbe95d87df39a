// e in memory by exp(1) and exp(-1): decimal and hexadecimal digits against
// the reference files, in a heap of the constant's own estimate.
#include <gtest/gtest.h>

#include "driver_rig.h"

namespace {

TEST(EDriver, BothSeriesAgainstTheReference) {
    for (u64 D : {10000ull, 100000ull}) {
        for (i32 alg : {0, 1}) {
            SCOPED_TRACE("algorithm " + std::to_string(alg) + " at " + std::to_string(D));
            qzr_Constant_E c;
            const auto r = driver_rig::run(c, alg, 0, D, D / 10, alg ? 4 : 1);
            EXPECT_EQ(r.dec, driver_rig::reference("e", D));
            EXPECT_EQ(r.hex, driver_rig::reference("e_hex", D / 10));
            EXPECT_TRUE(driver_rig::fits_its_estimate(r));
        }
    }
}

TEST(EDriver, Phases) {
    qzr_Constant_E c;
    const auto r = driver_rig::run(c, 0, 0, 1000, 0, 1);
    const std::vector<std::string> events{"Summing Series", "Division", "Base Converting",
                                          "Writing Decimal Digits", "Verifying Base Conversion"};
    EXPECT_EQ(r.events, events);
    EXPECT_NE(r.console.find(" terms\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("e:  "), std::string::npos) << r.console;
}

} // namespace
