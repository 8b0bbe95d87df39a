// The multiplier operations: the Karatsuba stand-in of mode 0 against GMP in
// buffers sized by its own size formulas, and multiplier equality.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "arith/mul_multiplier.h"
#include "arith/mul_window.h"
#include "common/mul_oracle.h"
#include "common/test_kit.h"
#include "mul_exact_tp.h"

namespace {

// Fill pattern for the one word past each buffer. Any operation that writes past its size changes
// it.
constexpr u64 kCanary = 0x5EEDC0DEDEADBEEFull;

// A product of na and nb words, with the window [lo, hi) in words.
struct window_case {
    u64 na, nb, lo, hi;
};

// Runs one mode-0 window product through the multiplier operations in
// buffers sized exactly by qm_MULv3_sizes_c64, with canaries behind each.
void mode0_product_c64(u64 na, u64 nb, u64 lo, u64 hi, test_kit::fill kind, bool square) {
    SCOPED_TRACE(testing::Message() << (square ? "square " : "product ") << na << "x" << nb << " ["
                                    << lo << "," << hi << ")");
    // For a square nb is replaced before the sizes are taken, so product_bits and the buffers
    // cover 2·na words.
    if (square) nb = na;
    qm_MULv3_multiplier M;
    M.mode = qm_MUL_mode_karatsuba;
    M.product_bits = 64 * (na + nb);
    u64 tb, sb;
    qm_MULv3_sizes_c64(&M, &tb, &sb);
    // tb must be a whole number of 64-bit words, so TA[tb / 8] is exactly the first word past the
    // transform.
    ASSERT_EQ(0u, tb % 8);
    // S is rounded up to whole words before its canary word. R has one word past the window.
    std::vector<u64> TA(tb / 8 + 1, kCanary), TB(tb / 8 + 1, kCanary), S((sb + 7) / 8 + 1, kCanary),
        R(hi - lo + 1, kCanary);
    auto a = test_kit::make_words<u64>(na, kind, 7 * na + nb);
    auto b = square ? a : test_kit::make_words<u64>(nb, kind, 11 * nb + na);
    // Both forwards share S, and the square consumes TA alone. TB stays untouched on that path, so
    // its canary is checked either way.
    qm_MULv3_forward_c64(&M, TA.data(), a.data(), na, S.data());
    if (square) {
        EXPECT_EQ(0, qm_MULv3_sqr_c64(&M, TA.data(), R.data(), lo, hi, S.data()));
    } else {
        qm_MULv3_forward_c64(&M, TB.data(), b.data(), nb, S.data());
        EXPECT_EQ(0, qm_MULv3_mul_c64(&M, TA.data(), TB.data(), R.data(), lo, hi, S.data()));
    }
    EXPECT_EQ(kCanary, TA[tb / 8]);
    EXPECT_EQ(kCanary, TB[tb / 8]);
    EXPECT_EQ(kCanary, S[(sb + 7) / 8]);
    EXPECT_EQ(kCanary, R[hi - lo]);
    auto exact = window_of(gmp_product(a.data(), na, b.data(), nb), lo, hi);
    u64 shorter = na < nb ? na : nb;
    // Mirrors the front-end tests: exact when lo is at most the shorter length, and otherwise
    // short by at most shorter + 1.
    if (lo <= shorter) {
        // Nothing below the window was dropped: the words are exact.
        EXPECT_TRUE(std::equal(exact.begin(), exact.end(), R.begin()));
    } else {
        EXPECT_LE(window_shortfall(exact, R.data(), hi - lo), shorter + 1);
    }
}

TEST(MulParams, Mode0WindowsAgainstGmp) {
    const u64 lengths[] = {1, 2, 9, 10, 13, 20, 31, 46};
    const u64 others[] = {1, 5, 10, 17, 46};
    for (auto kind : {test_kit::fill::random, test_kit::fill::ones}) {
        for (u64 na : lengths) {
            for (u64 nb : others) {
                // s and l are the shorter and longer lengths. The windows below start at 0, end at
                // s, start just past s or past l, or take three words from the middle.
                u64 n = na + nb, s = na < nb ? na : nb, l = na < nb ? nb : na;
                mode0_product_c64(na, nb, 0, n, kind, false);
                mode0_product_c64(na, nb, 0, s, kind, false); // hi below both lengths
                // When s + 1 is not below n, as in 1×1 (s + 1 = n = 2), the window falls back to
                // [0, n).
                mode0_product_c64(na, nb, s + 1 < n ? s + 1 : 0, n, kind, false); // drops from L
                if (l + 1 < n) mode0_product_c64(na, nb, l + 1, n, kind, false);  // drops from both
                mode0_product_c64(na, nb, n / 2, n / 2 + 3, kind, false);
                // The square calls ignore nb and pass 0, since the helper replaces it with na.
                mode0_product_c64(na, 0, 0, 2 * na, kind, true);
                mode0_product_c64(na, 0, na + na / 2, 2 * na, kind, true);
                mode0_product_c64(na, 0, na / 2, na / 2 + 2, kind, true);
            }
        }
    }
}

TEST(MulParams, Mode0EmptyOperands) {
    qm_MULv3_multiplier M;
    // 64 × 8 bits sizes the buffers for products of up to 8 words.
    M.product_bits = 64 * 8;
    u64 tb, sb;
    qm_MULv3_sizes_c64(&M, &tb, &sb);
    std::vector<u64> TA(tb / 8), TB(tb / 8), S(sb / 8 + 1), R(4, kCanary);
    u64 x[3] = {1, 2, 3};
    // The square of an empty operand writes nothing.
    qm_MULv3_forward_c64(&M, TA.data(), x, 0, S.data());
    qm_MULv3_sqr_c64(&M, TA.data(), R.data(), 0, 4, S.data());
    EXPECT_EQ(std::vector<u64>(4, kCanary), R);
    // A product with an empty operand writes hi - lo zero words.
    qm_MULv3_forward_c64(&M, TB.data(), x, 3, S.data());
    qm_MULv3_forward_c64(&M, TA.data(), x, 0, S.data());
    // The window [1, 4) of a product with an empty operand is three zero words. R[3] keeps its
    // canary.
    qm_MULv3_mul_c64(&M, TA.data(), TB.data(), R.data(), 1, 4, S.data());
    EXPECT_EQ((std::vector<u64>{0, 0, 0, kCanary}), R);
}

TEST(MulParams, Mode0c32WindowsAgainstGmp) {
    const window_case cases[] = {{1, 1, 0, 2},      {14, 15, 0, 29},   {40, 90, 0, 130},
                                 {40, 90, 50, 130}, {90, 40, 95, 100}, {11, 11, 12, 22},
                                 {30, 3, 0, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.na << "x" << c.nb << " [" << c.lo << "," << c.hi << ")");
        qm_MULv3_multiplier M;
        M.product_bits = 32 * (c.na + c.nb);
        u64 tb, sb;
        qm_MULv3_sizes_c32(&M, &tb, &sb);
        // The 32-bit sizes are in bytes as well, so they are divided by 4. Each buffer ends with
        // one 0xC0DE word.
        std::vector<u32> TA(tb / 4 + 1, 0xC0DEu), TB(tb / 4 + 1, 0xC0DEu), S(sb / 4 + 1, 0xC0DEu),
            R(c.hi - c.lo);
        auto a = test_kit::make_words<u32>(c.na, test_kit::fill::random, c.na);
        auto b = test_kit::make_words<u32>(c.nb, test_kit::fill::random, c.nb + 1);
        qm_MULv3_forward_c32(&M, TA.data(), a.data(), c.na, S.data());
        qm_MULv3_forward_c32(&M, TB.data(), b.data(), c.nb, S.data());
        qm_MULv3_mul_c32(&M, TA.data(), TB.data(), R.data(), c.lo, c.hi, S.data());
        EXPECT_EQ(0xC0DEu, TA.back());
        EXPECT_EQ(0xC0DEu, S.back());
        auto exact = window_of(gmp_product(a.data(), c.na, b.data(), c.nb), c.lo, c.hi);
        u64 s = c.na < c.nb ? c.na : c.nb;
        if (c.lo <= s)
            EXPECT_EQ(exact, R);
        else
            EXPECT_LE(window_shortfall(exact, R.data(), R.size()), s + 1);
        // The square of the same operand through the same multiplier.
        std::vector<u32> Q(2 * c.na);
        // TA is forwarded again before the square, so the square does not rely on the first
        // transform surviving the product.
        qm_MULv3_forward_c32(&M, TA.data(), a.data(), c.na, S.data());
        qm_MULv3_sqr_c32(&M, TA.data(), Q.data(), 0, 2 * c.na, S.data());
        EXPECT_EQ(gmp_product(a.data(), c.na, a.data(), c.na), Q);
    }
}

TEST(MulParams, MultiplierEquality) {
    qm_MULv3_multiplier k1, k2, k3, e1, e2, e3;
    // 640 and 704 bits are 10 and 11 words, so k1 and k3 differ only in their product size.
    k1.product_bits = k2.product_bits = 640;
    k3.product_bits = 704;
    make_exact_multiplier(e1, 100);
    make_exact_multiplier(e2, 100);
    // 101 words of capacity gives cap32 202 against 200, which is the field exact_tp::same_params
    // compares.
    make_exact_multiplier(e3, 101);
    EXPECT_TRUE(qm_MULv3_same_params(&k1, &k2)); // mode 0: the product bits decide
    EXPECT_FALSE(qm_MULv3_same_params(&k1, &k3));
    EXPECT_TRUE(qm_MULv3_same_params(&e1, &e2)); // distinct objects, equal parameters
    EXPECT_FALSE(qm_MULv3_same_params(&e1, &e3));
    EXPECT_FALSE(qm_MULv3_same_params(&k1, &e1)); // different modes
    for (auto* m : {&k1, &k3, &e1, &e3})
        EXPECT_TRUE(qm_MULv3_same_params(m, m));
}

TEST(MulParams, KaratsubaScratchCount) {
    // K(m, T): sum of the halves rounded up to even while they are >= T.
    EXPECT_EQ(0u, qm_karatsuba_scratch_count(9, 10));
    // Each case pairs a length with a threshold so that the count stops after zero, one or two
    // halvings.
    EXPECT_EQ(10u, qm_karatsuba_scratch_count(10, 10));       // 10, then 5 < 10
    EXPECT_EQ(12u + 6u, qm_karatsuba_scratch_count(11, 6));   // 12, 6, then 3
    EXPECT_EQ(46u + 24u, qm_karatsuba_scratch_count(46, 13)); // 46, 24(23+1), then 12
}

} // namespace
