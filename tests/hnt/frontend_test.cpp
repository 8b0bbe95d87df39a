// The multiplication front-end in its HNT range (2,097,216 bits up to 2^38):
// whole and windowed products and squares against GMP, within the scratch
// its estimates give.
#include <gtest/gtest.h>

#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_tp.h"
#include "hnt_harness.h"

namespace {

constexpr u64 kCanary = 0x0123456789ABCDEFull;

std::vector<u64> words64(const std::vector<u32>& w) {
    std::vector<u64> r(w.size() / 2);
    std::memcpy(r.data(), w.data(), 8 * r.size());
    return r;
}

TEST(hnt_frontend, selects_the_hnt_object) {
    qm_MULv3_multiplier M;
    qm_MULv3_select_c64(&M, 32769, 3, nullptr);
    ASSERT_EQ(M.mode, (u32)qm_MUL_mode_hnt);
    auto* tp = dynamic_cast<qmp_HNT_tp*>(M.tp);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->s, 6u);
    EXPECT_EQ(tp->m, 4352);
    EXPECT_EQ(tp->threads, 3u);
    EXPECT_EQ(tp->thread_levels, 2u);
    qm_MULv3_multiplier M2;
    qm_MULv3_select_c32(&M2, 8589934591ull, 1, nullptr);
    EXPECT_EQ(M2.mode, (u32)qm_MUL_mode_hnt);
}

// Products of 64-bit words from the smallest HNT product up, one and four
// threads, whole and windowed, each within its estimated scratch.
TEST(hnt_frontend, products_equal_gmp) {
    struct {
        u64 na, nb; // 64-bit words
        u64 threads;
    } cases[] = {{16385, 16385, 1}, {16385, 16400, 4}, {100000, 40000, 4}, {70000, 70000, 1}};
    for (auto c : cases) {
        const u64 n = std::max(c.na, c.nb);
        run_tables t(128 * n);
        auto a32 = test_kit::make_words<u32>(2 * c.na, test_kit::fill::random, c.na);
        auto b32 = test_kit::make_words<u32>(2 * c.nb, test_kit::fill::random, c.nb + 1);
        auto A = words64(a32), B = words64(b32);
        const u64 bytes = qm_mul_scratch_c64(n, c.threads);
        EXPECT_GE(qm_mul_memory_c64(n, c.threads), bytes);
        std::vector<u64> scratch(bytes / 8 + 4, kCanary);
        std::vector<u64> R(c.na + c.nb + 1, kCanary);
        qm_c64i_mul(&t.tables, R.data(), A.data(), c.na, B.data(), c.nb, scratch.data(), c.threads);
        EXPECT_EQ(R.back(), kCanary);
        auto want = gmp_product(a32, &b32, 0, 2 * (c.na + c.nb));
        EXPECT_EQ(0, std::memcmp(R.data(), want.data(), 8 * (c.na + c.nb))) << c.na << "x" << c.nb;
        std::vector<u64> S(2 * c.na + 1, kCanary);
        qm_c64i_sqr(&t.tables, S.data(), A.data(), c.na, scratch.data(), c.threads);
        EXPECT_EQ(S.back(), kCanary);
        auto sq = gmp_product(a32, nullptr, 0, 4 * c.na);
        EXPECT_EQ(0, std::memcmp(S.data(), sq.data(), 8 * 2 * c.na)) << c.na;
        // A window from word 0 and one reaching the top.
        const u64 top = c.na + c.nb;
        for (auto w : {std::pair<u64, u64>{0, top / 2}, {top / 3, top}}) {
            std::vector<u64> W(w.second - w.first + 1, kCanary);
            qm_c64i_mul_slice(&t.tables, W.data(), w.first, w.second, A.data(), c.na, B.data(),
                              c.nb, scratch.data(), c.threads);
            EXPECT_EQ(W.back(), kCanary);
            if (w.first == 0) {
                EXPECT_EQ(0, std::memcmp(W.data(), want.data(), 8 * (w.second - w.first)));
            } else { // only the lowest word may miss a carry from below the window
                EXPECT_EQ(0, std::memcmp(W.data() + 1, want.data() + 2 * (w.first + 1),
                                         8 * (w.second - w.first - 1)));
            }
        }
        for (u64 i = (bytes + 7) / 8; i < scratch.size(); ++i)
            ASSERT_EQ(scratch[i], kCanary) << "scratch overrun";
    }
}

} // namespace
