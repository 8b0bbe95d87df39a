// Block plans: every plan covers [0, N) with consecutive blocks, its rows
// describe their blocks, the weight shrinks the first block, and the ASR
// plan switches to blocks of equal size where the memory cap says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <typeinfo>
#include <random>
#include <vector>

#include "common/capture_console.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/strings.h"

namespace {

std::vector<std::unique_ptr<qz_BSS>> plan_series() {
    std::vector<std::unique_ptr<qz_BSS>> v;
    v.push_back(std::make_unique<Series_E_Taylor>(0));
    v.push_back(std::make_unique<Series_Pi_Chudnovsky>());
    v.push_back(std::make_unique<Series_ArcCoth>(26));
    v.push_back(std::make_unique<Series_ArcCoth>(4294967295ull));
    v.push_back(std::make_unique<Series_Zeta3_AZ2>());
    v.push_back(std::make_unique<Series_ArcSinlemn>(2, 3));
    v.push_back(std::make_unique<Series_Catalan_Lupas>());
    v.push_back(std::make_unique<Series_Catalan_Huvent>());
    v.push_back(std::make_unique<Series_EulerGamma_BM_AB>(12));
    v.push_back(std::make_unique<Series_EulerGamma_BM_C>(12));
    return v;
}

// Rows in order, each [a, b) non-empty, the first at 0, the last at N, no
// gap and no overlap; each row's fields those of its block.
void expect_cover(const qz_BSS& s, const qz_BSS_block_plan& plan, u64 W) {
    const u64 N = s.terms_for_words(W);
    ASSERT_FALSE(plan.rows.empty());
    EXPECT_EQ(W, plan.precision);
    EXPECT_EQ(N, plan.terms);
    EXPECT_EQ(0u, plan.second_count);
    EXPECT_EQ(0u, plan.rows.front().a);
    EXPECT_EQ(N, plan.rows.back().b);
    for (u64 i = 0; i < plan.rows.size(); ++i) {
        const qz_BSS_block& r = plan.rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " [" << r.a << ", " << r.b << ")");
        EXPECT_LT(r.a, r.b);
        if (i + 1 < plan.rows.size()) {
            EXPECT_EQ(r.b, plan.rows[i + 1].a);
        }
        EXPECT_EQ(s.range_words(r.a, r.b), r.size);
        EXPECT_EQ(series::to_u64(s.range_precision(r.a, N) * series::words_per_nat + 2.0),
                  r.precision);
    }
}

TEST(BlockPlan, CoversAllTermsForRandomWidths) {
    std::mt19937_64 rng(5);
    for (const auto& s : plan_series()) {
        for (int i = 0; i < 12; ++i) {
            const u64 W = i < 3 ? u64(i + 1) : 1 + rng() % (i < 9 ? 20000 : 3000000);
            for (double weight : {1.0, 0.5}) {
                SCOPED_TRACE(testing::Message()
                             << typeid(*s).name() << " W=" << W << " weight=" << weight);
                qz_BSS_block_plan plan = qz_BSS_make_block_plan(*s, W, weight);
                expect_cover(*s, plan, W);
                for (const auto& r : plan.rows)
                    EXPECT_EQ(0, r.ASR);
                // Only an appended last row has no precision at its end.
                for (u64 j = 0; j + 1 < plan.rows.size(); ++j)
                    EXPECT_NE(0u, plan.rows[j].precision_at_end) << j;
            }
            // Half the weight: a first block no longer than with the full one.
            qz_BSS_block_plan full = qz_BSS_make_block_plan(*s, W, 1.0);
            qz_BSS_block_plan half = qz_BSS_make_block_plan(*s, W, 0.5);
            EXPECT_LE(half.rows[0].b, full.rows[0].b);
        }
    }
}

// Cutting stops once at most 1000 terms remain and the remainder's product
// is no larger than the first block's; that remainder is the appended last
// row (no precision at its end). A block holds at least one term.
TEST(BlockPlan, TheRemainderBecomesOneLastBlock) {
    for (const auto& s : plan_series()) {
        for (u64 W : {1, 50, 500, 5000, 50000}) {
            qz_BSS_block_plan plan = qz_BSS_make_block_plan(*s, W, 1.0);
            const qz_BSS_block& last = plan.rows.back();
            SCOPED_TRACE(testing::Message() << typeid(*s).name() << " W=" << W);
            if (last.precision_at_end == 0 && plan.rows.size() > 1) {
                EXPECT_LE(last.b - last.a, 1000u);
                EXPECT_LE(last.size, plan.rows[0].size);
            }
        }
        EXPECT_EQ(8u, s->block_end(7, 8, 1e9));
        EXPECT_EQ(8u, s->block_end(7, 8, 0));
    }
}

TEST(BlockPlan, AsrPlanSwitchesWhereTheCapAllows) {
    Series_EulerGamma_BM_C s(14);
    for (u64 W : {300, 3000, 30000}) {
        SCOPED_TRACE(testing::Message() << "W=" << W);
        // Cap 0: the second block is already an ASR block.
        qz_BSS_block_plan any = qz_BSS_make_block_plan_ASR(s, W, 0, 4, 1.0);
        expect_cover(s, any, W);
        ASSERT_GE(any.rows.size(), 2u);
        EXPECT_EQ(0, any.rows[0].ASR);
        for (u64 i = 1; i < any.rows.size(); ++i)
            EXPECT_EQ(1, any.rows[i].ASR) << i;
        // ASR blocks have about the size of the first one that fitted.
        for (u64 i = 2; i + 1 < any.rows.size(); ++i)
            EXPECT_NEAR(double(any.rows[i].size), double(any.rows[1].size),
                        0.1 * any.rows[1].size + 4)
                << i;
        // A cap that nothing fits: no ASR row.
        qz_BSS_block_plan none = qz_BSS_make_block_plan_ASR(s, W, 1, 4, 1.0);
        expect_cover(s, none, W);
        for (const auto& r : none.rows)
            EXPECT_EQ(0, r.ASR);
    }
}

TEST(BlockPlan, PrintsItsRows) {
    Series_Pi_Chudnovsky s;
    qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, 200000, 1.0);
    capture_console con;
    plan.print();
    std::string text = con.text();
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    ASSERT_EQ(plan.rows.size() + 2, lines.size());
    EXPECT_EQ("0 : " + qm_u64_to_string_grouped(plan.terms), lines[0]);
    EXPECT_EQ("   #         Precision                 b             Terms  ASR", lines[1]);
    // "   0  <precision, 16 wide>  <b, 16 wide>  <terms, 16 wide>   no  <share>"
    const qz_BSS_block& r = plan.rows[0];
    char want[160];
    std::snprintf(want, sizeof want, "%4s  %16s  %16s  %16s   no  %g", "0",
                  qm_u64_to_string_grouped(r.precision).c_str(),
                  qm_u64_to_string_grouped(r.b).c_str(),
                  qm_u64_to_string_grouped(r.b - r.a).c_str(),
                  100.0 * double(plan.terms - r.b) / double(plan.terms));
    EXPECT_EQ(want, lines[2]);
}

} // namespace
