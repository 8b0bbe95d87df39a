// Scratch estimates against what the products really write: every shape of
// the front-ends up to 128 x 128 words (both word sizes, whole and windowed)
// in scratch of exactly qm_mul_scratch_c32/_c64 of the longer operand with
// guard words after it, and the mode-0 multiplier's sizes for every product
// size of mode 0, products longer than the multiplier included. The results
// are checked against GMP too (the window contract), so a path that stays in
// its scratch but computes the wrong words is caught as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "arith/mul_multiplier.h"
#include "arith/mul_window.h"
#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "window_check.h"

namespace {

using test_kit::guarded;
using window_check::make;
using window_check::shape;
using window_check::window_error;

template <class W> struct front_ends;
template <> struct front_ends<u32> {
    static constexpr auto sqr = qm_c32i_sqr;
    static constexpr auto mul = qm_c32i_mul;
    static constexpr auto sqr_slice = qm_c32i_sqr_slice;
    static constexpr auto mul_slice = qm_c32i_mul_slice;
    static constexpr auto scratch = qm_mul_scratch_c32;
    static constexpr auto select = qm_MULv3_select_c32;
    static constexpr auto sizes = qm_MULv3_sizes_c32;
    static constexpr auto forward = qm_MULv3_forward_c32;
    static constexpr auto msqr = qm_MULv3_sqr_c32;
    static constexpr auto mmul = qm_MULv3_mul_c32;
    static constexpr u64 mode0_limit = qm_MUL_mode0_limit_c32;
};
template <> struct front_ends<u64> {
    static constexpr auto sqr = qm_c64i_sqr;
    static constexpr auto mul = qm_c64i_mul;
    static constexpr auto sqr_slice = qm_c64i_sqr_slice;
    static constexpr auto mul_slice = qm_c64i_mul_slice;
    static constexpr auto scratch = qm_mul_scratch_c64;
    static constexpr auto select = qm_MULv3_select_c64;
    static constexpr auto sizes = qm_MULv3_sizes_c64;
    static constexpr auto forward = qm_MULv3_forward_c64;
    static constexpr auto msqr = qm_MULv3_sqr_c64;
    static constexpr auto mmul = qm_MULv3_mul_c64;
    static constexpr u64 mode0_limit = qm_MUL_mode0_limit_c64;
};

// The windows asked of each shape: the whole product, its top half, a window
// that starts two words above the shorter operand (the reduction drops low
// words of the longer one), one above both operands (it drops from both) and
// the top word alone.
std::vector<std::pair<u64, u64>> windows_of(u64 na, u64 nb) {
    const u64 full = na + nb, ns = std::min(na, nb), nl = std::max(na, nb);
    std::vector<std::pair<u64, u64>> w = {{0, full}, {full / 2, full}, {full - 1, full}};
    if (ns + 2 < full) w.push_back({ns + 2, std::min(full, ns + 2 + nl / 2 + 1)});
    if (nl + 2 < full) w.push_back({nl + 2, full});
    return w;
}

// One front-end shape: the whole product and its windows, each in scratch of
// exactly the estimate for the longer operand.
template <class W> void one_shape(u64 na, u64 nb, bool square, shape sh, qm_MUL_tables* tables) {
    using F = front_ends<W>;
    if (square) nb = na;
    auto a = make<W>(na, sh, na * 131 + nb);
    auto b = square ? a : make<W>(nb, sh == shape::top_bit ? shape::ones : sh, nb * 137 + na);
    auto exact = gmp_product(a, b);
    const u64 bytes = F::scratch(std::max(na, nb), 1);
    guarded<W> scratch(bytes / sizeof(W));
    SCOPED_TRACE(testing::Message() << (square ? "square " : "product ") << na << "x" << nb << " "
                                    << window_check::describe(sh, na) << ", words of "
                                    << 8 * sizeof(W) << " bits, scratch " << bytes << " bytes");
    {
        guarded<W> r(na + nb);
        if (square)
            F::sqr(tables, r.data(), a.data(), na, scratch.data(), 1);
        else
            F::mul(tables, r.data(), a.data(), na, b.data(), nb, scratch.data(), 1);
        ASSERT_GUARDS(r);
        ASSERT_GUARDS(scratch);
        ASSERT_EQ(exact, r.words());
    }
    for (auto [lo, hi] : windows_of(na, nb)) {
        guarded<W> r(hi - lo);
        if (square)
            F::sqr_slice(tables, r.data(), lo, hi, a.data(), na, scratch.data(), 1);
        else
            F::mul_slice(tables, r.data(), lo, hi, a.data(), na, b.data(), nb, scratch.data(), 1);
        ASSERT_GUARDS(r) << "[" << lo << ", " << hi << ")";
        ASSERT_GUARDS(scratch) << "[" << lo << ", " << hi << ")";
        int e = window_error(exact, lo, hi, r.data());
        ASSERT_TRUE(e == 0 || (e == 1 && lo > 0)) << "[" << lo << ", " << hi << ") error " << e;
    }
}

// Every length pair up to 128 x 128 (the Karatsuba range, its thresholds,
// and the transform range above them), squares of every length; the shapes
// vary with the lengths so that each kind meets every region.
template <class W> void every_shape_in_its_estimate() {
    qm_MUL_tables* tables = window_check::tables_for(64 * 512);
    const shape shapes[] = {shape::random, shape::ones, shape::alternating, shape::top_bit};
    for (u64 na = 1; na <= 128; ++na) {
        one_shape<W>(na, na, true, shapes[na % 4], tables);
        if (testing::Test::HasFatalFailure()) return;
        for (u64 nb = 1; nb <= 128; ++nb) {
            one_shape<W>(na, nb, false, shapes[(na + nb) % 4], tables);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(MulScratch, EveryFrontEndShapeStaysInItsEstimate64) {
    every_shape_in_its_estimate<u64>();
}

TEST(MulScratch, EveryFrontEndShapeStaysInItsEstimate32) {
    every_shape_in_its_estimate<u32>();
}

// A mode-0 multiplier for m product words holds operands of up to m words
// each (its transforms have room for that many); their product can be twice
// as long as the multiplier, and any window of it is asked for by the
// wrap-around products of the floating numbers. Transforms and scratch are
// exactly the multiplier's sizes.
template <class W> void mode0_sizes_cover_every_operand() {
    using F = front_ends<W>;
    for (u64 m = 1; m < F::mode0_limit; ++m) {
        qm_MULv3_multiplier M;
        F::select(&M, m, 1, nullptr);
        ASSERT_EQ(qm_MUL_mode_karatsuba, M.mode);
        u64 tb, sb;
        F::sizes(&M, &tb, &sb);
        ASSERT_EQ(0u, tb % sizeof(W));
        guarded<W> ta(tb / sizeof(W)), tbuf(tb / sizeof(W)), scratch(sb / sizeof(W));
        std::vector<u64> lengths = {1, 2, 9, 10, 11, 15, m / 2, m - 2, m - 1, m};
        for (u64 na : lengths) {
            if (na < 1 || na > m) continue;
            for (u64 nb : lengths) {
                if (nb < 1 || nb > na) continue;
                shape sh = (na + nb) % 2 ? shape::ones : shape::alternating;
                auto a = make<W>(na, sh, na), b = make<W>(nb, sh, nb + 7);
                auto exact = gmp_product(a, b);
                auto square = gmp_product(a, a);
                F::forward(&M, ta.data(), a.data(), na, scratch.data());
                F::forward(&M, tbuf.data(), b.data(), nb, scratch.data());
                const u64 full = na + nb, wrap = full > m ? full - m : 0;
                const std::pair<u64, u64> windows[] = {
                    {0, full}, {wrap + 1, std::max(m, wrap + 2)}, {full - 1, full}};
                for (auto [lo, hi] : windows) {
                    if (lo >= hi) continue;
                    SCOPED_TRACE(testing::Message()
                                 << "multiplier of " << m << " words, " << na << "x" << nb << " ["
                                 << lo << ", " << hi << ") words of " << 8 * sizeof(W) << " bits");
                    guarded<W> r(hi - lo);
                    ASSERT_EQ(
                        0, F::mmul(&M, ta.data(), tbuf.data(), r.data(), lo, hi, scratch.data()));
                    ASSERT_GUARDS(r);
                    ASSERT_GUARDS(scratch);
                    int e = window_error(exact, lo, hi, r.data());
                    ASSERT_TRUE(e == 0 || (e == 1 && lo > 0)) << "error " << e;
                    guarded<W> q(std::min(hi, 2 * na) > lo ? std::min(hi, 2 * na) - lo : 1);
                    u64 qhi = lo + q.size();
                    ASSERT_EQ(0, F::msqr(&M, ta.data(), q.data(), lo, qhi, scratch.data()));
                    ASSERT_GUARDS(q);
                    ASSERT_GUARDS(scratch);
                    e = window_error(square, lo, qhi, q.data());
                    ASSERT_TRUE(e == 0 || (e == 1 && lo > 0)) << "square error " << e;
                }
                ASSERT_GUARDS(ta);
                ASSERT_GUARDS(tbuf);
            }
        }
    }
}

TEST(MulScratch, Mode0SizesCoverEveryOperandTheTransformsHold) {
    mode0_sizes_cover_every_operand<u64>();
    mode0_sizes_cover_every_operand<u32>();
}

// The square shapes' needs (n, n, n) come from a table built before main;
// they equal the larger of the product shapes' and the squares' needs
// worked out apart, below and above the table's end.
TEST(MulScratch, TabledSquareNeedsEqualTheShapesWorkedOut) {
    for (u64 n = 0; n < 300; ++n) {
        EXPECT_EQ(qm_karatsuba_window_words_c64(n, n, n),
                  std::max(qm_karatsuba_window_words_c64(n, n, 0),
                           qm_karatsuba_window_words_c64(0, 0, n)))
            << n;
        EXPECT_EQ(qm_karatsuba_window_words_c32(n, n, n),
                  std::max(qm_karatsuba_window_words_c32(n, n, 0),
                           qm_karatsuba_window_words_c32(0, 0, n)))
            << n;
    }
}

} // namespace
