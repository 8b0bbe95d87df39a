// The series constants in memory: ArcCoth(x) and Log(n) for tables of
// arguments (Log by both formulas), Zeta(3), the Lemniscate and Catalan by
// both algorithms, against the reference files at 10^4 and 10^5 digits, in a
// heap of each constant's own estimate; and the labels of the Machin-like
// and arcsine sums.
#include <gtest/gtest.h>

#include "common/capture_console.h"
#include "constants/drivers.h"
#include "driver_rig.h"
#include "series/series_classes.h"

namespace {

const u64 sizes[] = {10000, 100000};

TEST(SeriesDrivers, ArcCothOfATableOfArguments) {
    const struct {
        u64 x;
        const char* reference;
    } cases[] = {{2, "arccoth_2"}, {3, "arccoth_3"}, {7, "arccoth_7"}, {1000, "arccoth_1000"}};
    for (u64 D : sizes)
        for (const auto& k : cases) {
            qzr_Constant_ArcCoth c(k.x);
            EXPECT_TRUE(driver_rig::computes(c, 0, k.x, D, D == 10000 ? 1 : 4, k.reference));
        }
}

TEST(SeriesDrivers, LogOfATableOfArgumentsByBothFormulas) {
    const struct {
        u64 n;
        const char* reference;
    } cases[] = {{2, "log_2"}, {3, "log_3"}, {10, "log_10"}, {2147483647, "log_2147483647"}};
    for (u64 D : sizes)
        for (const auto& k : cases)
            for (i32 alg : {0, 1}) {
                qzr_Constant_Log c(k.n, driver_rig::words_for(D));
                EXPECT_TRUE(driver_rig::computes(c, alg, k.n, D, alg ? 4 : 2, k.reference));
            }
}

TEST(SeriesDrivers, ZetaLemniscateCatalanByBothAlgorithms) {
    qzr_Constant_Zeta3 zeta;
    qzr_Constant_Lemniscate lemniscate;
    qzr_Constant_Catalan catalan;
    const struct {
        qzr_Constant* c;
        const char* reference;
    } cases[] = {{&zeta, "zeta3"}, {&lemniscate, "lemniscate"}, {&catalan, "catalan"}};
    for (u64 D : sizes)
        for (const auto& k : cases)
            for (i32 alg : {0, 1})
                EXPECT_TRUE(driver_rig::computes(*k.c, alg, 0, D, alg ? 4 : 1, k.reference));
}

// Each term is labelled by its coefficient and argument, logged, and the
// terms after the first are set off by a blank line; a negative coefficient
// leads its label with its minus sign.
TEST(SeriesDrivers, LogLabelsItsTerms) {
    qzr_Constant_Log c(2, driver_rig::words_for(1000));
    c.primary.count = 0;
    qz_LogFormula_add_term(c.primary, {26, 18}, 16);
    qz_LogFormula_add_term(c.primary, {4801, -2}, 16);
    qz_LogFormula_add_term(c.primary, {8749, 8}, 16);
    const auto r = driver_rig::run(c, 0, 2, 1000, 0, 1);
    EXPECT_EQ(r.dec, driver_rig::reference("log_2", 1000));
    EXPECT_EQ(r.console.find("\n18 ArcCoth( 26 ):\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.rfind("18 ArcCoth( 26 ):\n", 0), 0u) << r.console;
    EXPECT_NE(r.console.find("\n\n-2 ArcCoth( 4801 ):\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("\n\n8 ArcCoth( 8749 ):\n"), std::string::npos) << r.console;
    const std::vector<std::string> labels{"18 ArcCoth( 26 )", "-2 ArcCoth( 4801 )",
                                          "8 ArcCoth( 8749 )"};
    std::vector<std::string> seen;
    for (const std::string& e : r.events)
        if (e.find("ArcCoth") != std::string::npos) seen.push_back(e);
    EXPECT_EQ(seen, labels);

    // One term alone: ArcCoth(3) = ln 2 / 2, so Log(2) = 2 ArcCoth(3).
    c.primary.count = 0;
    qz_LogFormula_add_term(c.primary, {3, 2}, 16);
    const auto one = driver_rig::run(c, 0, 2, 1000, 0, 1);
    EXPECT_EQ(one.dec, driver_rig::reference("log_2", 1000));
    EXPECT_EQ(one.console.rfind("2 ArcCoth( 3 ):\n", 0), 0u) << one.console;
}

TEST(SeriesDrivers, LemniscateLabels) {
    capture_console console;
    qz_EventLog log;
    log.open(nullptr);
    qz_print_ArcSinlemn_term8(&log, Series_ArcSinlemn(2, 3));
    qz_print_ArcSinlemn_term4(&log, Series_ArcSinlemn(7, 137), 1);
    qz_print_ArcSinlemn_term4(&log, Series_ArcSinlemn(7, 23), 0);
    EXPECT_EQ(console.text(), "8 * ArcSinlemn( 2 / 3 ):\n-4 * ArcSinlemn( 7 / 137 ):\n"
                              "4 * ArcSinlemn( 7 / 23 ):\n");
    EXPECT_NE(log.text.find("\t-4 * ArcSinlemn( 7 / 137 )\r\n"), std::string::npos);
}

} // namespace
