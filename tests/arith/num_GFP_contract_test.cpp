// The floating numbers' products against their error bounds and their
// memory: products cut to p + 2 words in scratch of exactly the front-end
// estimate for every operand pair up to 60 x 60 words, and wrap-around
// products in a workspace of exactly the multiplier's sizes at precisions
// around the mode-0 edge (mode 0 on one side, the FFT on the other) and on an
// HNT that folds, against GMP: exact or one unit short in the lowest kept
// word without a wrap, one unit either way with one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "arith_num/num_GFP.h"
#include "hnt/params.h"
#include "window_check.h"

namespace {

using test_kit::guarded;
using window_check::make;
using window_check::shape;
using window_check::window_error;

qob_cdi_GFP number(std::vector<u64>& words, i64 exp) {
    qob_cdi_GFP x;
    x.set_buffer(words.data(), words.size());
    x.L = words.size();
    x.exp = exp;
    return x;
}

// The words of r at positions [lo, hi) (zeros outside its stored words).
std::vector<u64> kept_window(const qob_cdi_GFP& r, i64 lo, i64 hi) {
    std::vector<u64> w(static_cast<u64>(hi - lo), 0);
    r.read_words(w.data(), lo, w.size());
    return w;
}

// Every operand pair up to 60 x 60 words at precisions that cut the product
// (through the window front-end, whose reduction drops low words when an
// operand is much longer than p) and that keep it whole.
TEST(GFPContract, ProductsStayInTheFrontEndEstimateAndTheirBound) {
    qm_MUL_tables* tables = window_check::tables_for(64 * 512);
    for (u64 p : {1, 6, 20, 200})
        for (u64 la = 1; la <= 60; ++la) {
            for (u64 lb = 1; lb <= 60; ++lb) {
                const bool square = lb == la && p != 200;
                shape sh = (la + lb + p) % 3 == 0 ? shape::random
                           : (la + lb) % 3 == 1   ? shape::ones
                                                  : shape::alternating;
                auto aw = make<u64>(la, sh, la), bw = make<u64>(lb, sh, lb + 61);
                auto A = number(aw, -3), B = number(bw, 5);
                const u64 full = square ? 2 * la : la + lb;
                const u64 keep = std::min(p + 2, full);
                guarded<u64> scratch(qm_mul_scratch_c64(std::max(la, lb), 1) / 8);
                guarded<u64> out(keep);
                qob_cdi_GFP R;
                R.set_buffer(out.data(), keep);
                if (square)
                    R.set_sqr(tables, scratch.data(), A, p, 1);
                else
                    R.set_mul(tables, scratch.data(), A, B, p, 1);
                SCOPED_TRACE(testing::Message()
                             << (square ? "square " : "product ") << la << "x" << lb << " p=" << p
                             << " " << window_check::describe(sh, la));
                ASSERT_GUARDS(scratch);
                ASSERT_GUARDS(out);
                auto exact = square ? gmp_product(aw, aw) : gmp_product(aw, bw);
                const i64 e = square ? 2 * A.exp : A.exp + B.exp;
                const u64 drop = full - keep;
                ASSERT_EQ(e + static_cast<i64>(drop), R.exp);
                int err = window_error(exact, drop, full, out.data());
                ASSERT_TRUE(err == 0 || (err == 1 && drop > 0)) << "error " << err;
            }
        }
}

// Wrap-around products as the Newton steps ask them: a workspace for
// products of p + 6 words, operands of p + 2 and about p / 2 words, windows
// ending at the top of what the wrap leaves and lower. Precisions on both
// sides of the mode-0 limit (p + 6 = 94 words).
TEST(GFPContract, WrapAroundAtTheModeZeroEdge) {
    qm_MUL_tables* tables = window_check::tables_for(64 * 512);
    for (u64 p = 84; p <= 96; ++p) {
        qm_MULv3_multiplier probe;
        qm_MULv3_select_c64(&probe, p + 6, 1, nullptr);
        u64 tb, sb;
        qm_MULv3_sizes_c64(&probe, &tb, &sb);
        // The caller's sizing covers the workspace.
        ASSERT_GE(qm_mul_memory_c64((p + 7) / 2, 1), 2 * tb + sb) << "p=" << p;
        guarded<u64> buffer((2 * tb + sb) / 8);
        qop_cdi_GFP_transform w(tables, buffer.data(), p, 1);
        const u64 cap = w.multiplier.product_bits / 64;
        for (u64 lb : {p + 2, (p + 1) / 2 + 2})
            for (shape sh : {shape::ones, shape::alternating, shape::random, shape::ones_gap})
                for (bool square : {false, true}) {
                    if (square && lb != p + 2) continue;
                    const u64 la = p + 2;
                    auto aw = make<u64>(la, sh, la + p), bw = make<u64>(lb, sh, lb + 3 * p);
                    auto A = number(aw, -7), B = number(bw, 2);
                    const u64 L = square ? 2 * la : la + lb;
                    const i64 e = square ? 2 * A.exp : A.exp + B.exp;
                    const u64 wrap = L > cap ? L - cap : 0;
                    const i64 ie = e + static_cast<i64>(L - wrap);
                    auto exact = square ? gmp_product(aw, aw) : gmp_product(aw, bw);
                    for (i64 te : {ie, ie - 1, ie - static_cast<i64>(p / 3)}) {
                        // A transform engine consumes the first transform.
                        qob_cdi_GFP::Transform ta(A, tables, w.scratch, &w.multiplier, w.A, p);
                        qob_cdi_GFP::Transform tbt(B, tables, w.scratch, &w.multiplier, w.B, p);
                        guarded<u64> out(p + 2);
                        qob_cdi_GFP R;
                        R.set_buffer(out.data(), p + 2);
                        int status = square ? R.set_inverse_fsqr(tables, w.scratch, ta, te, p)
                                            : R.set_inverse_fmul(tables, w.scratch, ta, tbt, te, p);
                        SCOPED_TRACE(testing::Message()
                                     << (square ? "square " : "product ") << la << "x" << lb
                                     << " p=" << p << " wrap=" << wrap << " te=" << te - e
                                     << " mode " << w.multiplier.mode << " "
                                     << window_check::describe(sh, la));
                        ASSERT_EQ(0, status);
                        ASSERT_GUARDS(buffer);
                        ASSERT_GUARDS(out);
                        const i64 lowest = e + static_cast<i64>(wrap ? wrap + 1 : 0);
                        const i64 lo = std::max(lowest, te - static_cast<i64>(p + 2));
                        if (lo >= te) { // nothing below te survives the wrap
                            ASSERT_EQ(0u, R.L);
                            continue;
                        }
                        auto got = kept_window(R, lo, te);
                        int err = window_error(exact, static_cast<u64>(lo - e),
                                               static_cast<u64>(te - e), got.data());
                        if (wrap && w.multiplier.mode != qm_MUL_mode_karatsuba)
                            ASSERT_LE(std::abs(err), 1) << "error " << err;
                        else
                            ASSERT_TRUE(err == 0 || (err == 1 && lo > e)) << "error " << err;
                    }
                }
    }
}

// An HNT whose capacity is exactly the workspace's p + 6 words folds a
// longer product cyclically: the top words add onto the bottom ones, so the
// kept words can come back one unit over as well as one short (the window
// contract's wrap-around form).
TEST(GFPContract, WrapAroundThroughAnHntThatFolds) {
    qmb_HNT_tp row;
    qm_HNT_params_for_bits(row, 64 * 32769);
    const u64 p = row.capacity / 64 - 6;
    qm_MUL_tables* tables = window_check::tables_for(64 * (p + 6));
    qm_MULv3_multiplier probe;
    qm_MULv3_select_c64(&probe, p + 6, 1, tables);
    ASSERT_EQ(qm_MUL_mode_hnt, probe.mode);
    u64 tb, sb;
    qm_MULv3_sizes_c64(&probe, &tb, &sb);
    ASSERT_GE(qm_mul_memory_c64((p + 7) / 2, 1), 2 * tb + sb);
    std::vector<u64> buffer((2 * tb + sb) / 8 + 2);
    qop_cdi_GFP_transform w(tables, buffer.data(), p, 1);
    for (shape sh : {shape::ones, shape::random, shape::sparse}) {
        const u64 la = p + 2, lb = p / 2;
        auto aw = make<u64>(la, sh == shape::sparse ? shape::ones : sh, 1);
        auto bw = make<u64>(lb, sh, 2);
        if (sh == shape::sparse) { // 1 + 2^(64 (lb - 1))
            std::fill(bw.begin(), bw.end(), 0);
            bw[0] = bw[lb - 1] = 1;
        }
        auto A = number(aw, 0), B = number(bw, 0);
        const u64 L = la + lb, wrap = L - (p + 6);
        auto exact = gmp_product(aw, bw);
        qob_cdi_GFP::Transform tbt(B, tables, w.scratch, &w.multiplier, w.B, p);
        // The lowest kept words, just above the fold, and the top ones.
        for (i64 te : {static_cast<i64>(wrap + 40), static_cast<i64>(p + 6)}) {
            qob_cdi_GFP::Transform ta(A, tables, w.scratch, &w.multiplier, w.A, p);
            std::vector<u64> out(p + 2);
            qob_cdi_GFP R;
            R.set_buffer(out.data(), out.size());
            ASSERT_EQ(0, R.set_inverse_fmul(tables, w.scratch, ta, tbt, te, p));
            const i64 lo = std::max(static_cast<i64>(wrap + 1), te - static_cast<i64>(p + 2));
            auto got = kept_window(R, lo, te);
            int err = window_error(exact, static_cast<u64>(lo), static_cast<u64>(te), got.data());
            EXPECT_LE(std::abs(err), 1) << window_check::describe(sh, 1) << " te " << te;
            // Ones times 1 + B^(lb - 1): the product's words just above the
            // fold are all ones, and the folded top words carry into them.
            if (sh == shape::sparse) {
                EXPECT_EQ(-1, err) << "te " << te;
            }
        }
    }
}

} // namespace
