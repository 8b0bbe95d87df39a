// The Euler-Mascheroni constant in memory by the plain and the refined
// Brent-McMillan method, with k from the precision (ID 9) and given (ID 10),
// against the reference digits in a heap of the constant's own estimate;
// and the three ArcCoth terms that take k' ln 2 off.
#include <gtest/gtest.h>

#include "driver_rig.h"

namespace {

TEST(EulerGammaDriver, BothMethodsAgainstTheReference) {
    for (u64 D : {10000ull, 100000ull})
        for (i32 alg : {0, 1}) {
            // The k derived from the precision is large enough: no warning
            // waits for an answer, which the rig does not give.
            qzr_Constant_EulerGamma c(driver_rig::words_for(D));
            EXPECT_TRUE(driver_rig::computes(c, alg, 0, D, alg ? 4 : 2, "euler_mascheroni"));
        }
}

TEST(EulerGammaDriver, GivenParameterAndTheLogTerms) {
    const u64 D = 10000;
    const u32 k = constants::euler_gamma_k(driver_rig::words_for(D)) + 1;
    for (i32 alg : {0, 1}) {
        qzr_Constant_BrentMcMillan c(k);
        const auto r = driver_rig::run(c, alg, k, D, 0, 2);
        EXPECT_EQ(r.dec, driver_rig::reference("euler_mascheroni", D)) << "algorithm " << alg;
        const i64 kk = static_cast<i64>(k) - (alg == 0 ? 1 : 0);
        const std::vector<std::string> labels{std::to_string(-18 * kk) + " ArcCoth( 26 )",
                                              std::to_string(2 * kk) + " ArcCoth( 4801 )",
                                              std::to_string(-8 * kk) + " ArcCoth( 8749 )"};
        std::vector<std::string> seen;
        for (const std::string& e : r.events)
            if (e.find("ArcCoth") != std::string::npos) seen.push_back(e);
        EXPECT_EQ(seen, labels) << "algorithm " << alg;
        EXPECT_NE(r.console.find("Summing Series A and B...  "), std::string::npos);
        EXPECT_EQ(r.console.find("Summing Series C...  ") != std::string::npos, alg == 0);
    }
}

} // namespace
