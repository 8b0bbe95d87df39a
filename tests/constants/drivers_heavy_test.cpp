// A million digits: Pi and e by both algorithms against the reference files;
// the other constants with two algorithms, each pair agreeing to the last of
// a million digits and with the reference over its length.
#include <gtest/gtest.h>

#include "driver_rig.h"

namespace {

constexpr u64 million = 1000000;

TEST(DriversHeavy, PiAndEAgainstTheReference) {
    qzr_Constant_Pi pi;
    qzr_Constant_E e;
    for (i32 alg : {0, 1}) {
        EXPECT_TRUE(driver_rig::computes(pi, alg, 0, million, alg ? 1 : 8, "pi"));
        EXPECT_TRUE(driver_rig::computes(e, alg, 0, million, alg ? 1 : 8, "e"));
    }
}

TEST(DriversHeavy, TwoAlgorithmsAgree) {
    qzr_Constant_Zeta3 zeta;
    qzr_Constant_Lemniscate lemniscate;
    qzr_Constant_Catalan catalan;
    qzr_Constant_EulerGamma euler(driver_rig::words_for(million));
    qzr_Constant_Log log(10, driver_rig::words_for(million));
    const struct {
        qzr_Constant* c;
        u64 param;
        const char* reference;
    } cases[] = {{&zeta, 0, "zeta3"},
                 {&lemniscate, 0, "lemniscate"},
                 {&catalan, 0, "catalan"},
                 {&euler, 0, "euler_mascheroni"},
                 {&log, 10, "log_10"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reference);
        // One algorithm on one thread, the other on all of them.
        const auto a = driver_rig::run(*k.c, 0, k.param, million, 0, 1);
        const auto b = driver_rig::run(*k.c, 1, k.param, million, 0, 8);
        EXPECT_EQ(a.dec, b.dec);
        const std::string ref = driver_rig::reference(k.reference, million);
        EXPECT_EQ(a.dec.substr(0, ref.size()), ref);
        EXPECT_TRUE(driver_rig::fits_its_estimate(a));
        EXPECT_TRUE(driver_rig::fits_its_estimate(b));
    }
}

} // namespace
