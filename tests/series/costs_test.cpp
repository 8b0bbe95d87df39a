// Size models of the series: the worked values of the term counts and
// precisions, and that every series' term count for W words covers the
// precision its own model asks for.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "series/series_classes.h"
#include "support/exception.h"

namespace {

std::vector<std::pair<const char*, std::unique_ptr<qz_BSS>>> all_series() {
    std::vector<std::pair<const char*, std::unique_ptr<qz_BSS>>> v;
    v.emplace_back("e", std::make_unique<Series_E_Taylor>(0));
    v.emplace_back("Chudnovsky", std::make_unique<Series_Pi_Chudnovsky>());
    v.emplace_back("Ramanujan", std::make_unique<Series_Pi_Ramanujan>());
    v.emplace_back("ArcCoth 2", std::make_unique<Series_ArcCoth>(2));
    v.emplace_back("ArcCoth 2^32-1", std::make_unique<Series_ArcCoth>(4294967295ull));
    v.emplace_back("AZ2", std::make_unique<Series_Zeta3_AZ2>());
    v.emplace_back("AZ1", std::make_unique<Series_Zeta3_AZ1>());
    v.emplace_back("ArcSinlemn 2/3", std::make_unique<Series_ArcSinlemn>(2, 3));
    v.emplace_back("ArcSinlemn 7/137", std::make_unique<Series_ArcSinlemn>(7, 137));
    v.emplace_back("Lupas", std::make_unique<Series_Catalan_Lupas>());
    v.emplace_back("Huvent", std::make_unique<Series_Catalan_Huvent>());
    v.emplace_back("BM AB 10", std::make_unique<Series_EulerGamma_BM_AB>(10));
    v.emplace_back("BM C 20", std::make_unique<Series_EulerGamma_BM_C>(20));
    return v;
}

TEST(SeriesCosts, WorkedValues) {
    EXPECT_EQ(0.0, series::stirling(1.0));
    EXPECT_EQ(0.0, series::stirling(0.5));
    EXPECT_EQ(0.0, Series_E_Taylor(0).term_cost(0));
    EXPECT_EQ(3.7923701627780075, Series_EulerGamma_BM_C(3).term_cost(0));

    // e: 5 terms for 0 words (T = 1: hi doubles to 2 and 4, bisection ends
    // at 3), 23 for 1 word, 120 for 10.
    Series_E_Taylor e(0);
    EXPECT_EQ(5u, e.terms_for_words(0));
    EXPECT_EQ(23u, e.terms_for_words(1));
    EXPECT_EQ(120u, e.terms_for_words(10));

    EXPECT_EQ(3u, Series_Pi_Chudnovsky().terms_for_words(1));
    for (auto& [name, s] : all_series()) {
        if (dynamic_cast<Series_E_Taylor*>(s.get()) ||
            dynamic_cast<Series_EulerGamma_BM_AB*>(s.get()) ||
            dynamic_cast<Series_EulerGamma_BM_C*>(s.get()))
            continue;
        EXPECT_EQ(2u, s->terms_for_words(0)) << name; // linear series
    }

    // Series C: never past 2^(K+1) terms.
    EXPECT_EQ(16u, Series_EulerGamma_BM_C(3).terms_for_words(1));
    EXPECT_EQ(16u, Series_EulerGamma_BM_C(3).terms_for_words(1000000));
    EXPECT_EQ(128u, Series_EulerGamma_BM_C(6).terms_for_words(10));
    Series_EulerGamma_BM_C c6(6);
    EXPECT_EQ(12u, c6.PrecisionAtIndex(0, 10));
    EXPECT_EQ(6u, c6.PrecisionAtIndex(100, 10));
    for (u64 i : {0, 1, 50, 127, 128, 1000})
        EXPECT_GE(c6.PrecisionAtIndex(i, 1), 2u) << i;

    // A/B: 36 terms for K = 3 and 1 word, 299 for K = 6 and 10 words; the
    // terms up to n add no precision.
    EXPECT_EQ(36u, Series_EulerGamma_BM_AB(3).terms_for_words(1));
    EXPECT_EQ(299u, Series_EulerGamma_BM_AB(6).terms_for_words(10));
    Series_EulerGamma_BM_AB ab(6);
    EXPECT_EQ(0.0, ab.range_precision(0, 64));
    EXPECT_EQ(0.0, ab.range_precision(10, 64));
    EXPECT_EQ(ab.range_precision(64, 100), ab.range_precision(10, 100));
}

// The terms for W words add at least W words of precision by the series'
// own model, and not many more: four terms fewer fall short (eight for
// A/B; series C is capped at 2n terms).
TEST(SeriesCosts, TermCountsCoverThePrecision) {
    for (auto& [name, s] : all_series()) {
        for (u64 W : {1, 2, 10, 100, 1000, 123456, 10000000}) {
            const u64 N = s->terms_for_words(W);
            const double need = series::to_f64(W) * series::nats_per_word;
            SCOPED_TRACE(testing::Message() << name << " W=" << W << " N=" << N);
            if (auto* c = dynamic_cast<Series_EulerGamma_BM_C*>(s.get()); c && N == u64(2) << c->K)
                continue; // capped at 2n
            EXPECT_GE(s->range_precision(0, N), need);
            // A/B's terms fall slowly just past the peak.
            const u64 fewer = dynamic_cast<Series_EulerGamma_BM_AB*>(s.get()) ? 8 : 4;
            if (N > fewer) {
                EXPECT_LT(s->range_precision(0, N - fewer), need) << "far more terms than needed";
            }
        }
    }
}

// The split point halves the product cost: the first index whose cost
// reaches the mean of the ends, never a itself.
TEST(SeriesCosts, BalancedSplitHalvesTheCost) {
    for (auto& [name, s] : all_series()) {
        for (auto [a, b] : {std::pair<u64, u64>{0, 2},
                            {5, 7},
                            {0, 1000},
                            {123, 4567},
                            {1000000, 1000002},
                            {999, 100000}}) {
            const u64 m = s->balanced_split(a, b);
            SCOPED_TRACE(testing::Message() << name << " [" << a << ", " << b << ") m=" << m);
            EXPECT_GT(m, a);
            EXPECT_LE(m, b);
            const double mean =
                (s->term_cost(series::to_f64(a)) + s->term_cost(series::to_f64(b))) / 2;
            if (m < b) {
                EXPECT_GE(s->term_cost(series::to_f64(m)), mean);
            }
            if (m - 1 > a) {
                EXPECT_LT(s->term_cost(series::to_f64(m - 1)), mean);
            }
        }
    }
}

TEST(SeriesCosts, PrecisionAtIndexIsRequiredForTruncatedBlocks) {
    Series_Pi_Chudnovsky s;
    try {
        s.PrecisionAtIndex(5, 100);
        FAIL() << "no exception";
    } catch (const qm_exception& e) {
        EXPECT_EQ(0, e.code);
        EXPECT_STREQ("qz_BSS::PrecisionAtIndex() is required to use ASR.", e.static_message);
        EXPECT_STREQ("Generic Exception", e.type_name);
    }
}

TEST(SeriesCosts, CountsConvertAsUnsigned) {
    EXPECT_EQ(0u, series::to_u64(-5.0));
    EXPECT_EQ(0u, series::to_u64(0.99));
    EXPECT_EQ(12345u, series::to_u64(12345.9));
    EXPECT_EQ(u64(1) << 63, series::to_u64(9223372036854775808.0));
    EXPECT_EQ((u64(1) << 63) + 4096, series::to_u64(9223372036854779904.0));
}

} // namespace
