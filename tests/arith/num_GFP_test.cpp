// Floating numbers against GMP: products cut to the working precision,
// sums over the top p + 1 positions, comparisons, conversions, and products
// of transforms with and without wrap-around.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "common/capture_console.h"
#include "arith_num/num_GFP.h"
#include "mul_exact_tp.h"
#include "num_model.h"

namespace {

num_model model_of(const qob_cdi_GFP& x) {
    return num_model(x.words, x.L, x.exp, x.sign == 0);
}

struct gfp_slot {
    std::vector<u64> store;
    qob_cdi_GFP x;
    num_model m;
    explicit gfp_slot(u64 words = 512) : store(words, 0) { x.set_buffer(store.data(), words); }
};

void set_random(gfp_slot& s, std::mt19937_64& rng, u64 n, i64 e, u32 sign, bool ones = false) {
    s.x.set_buffer(s.store.data(), s.store.size());
    for (u64 i = 0; i < n; ++i)
        s.store[i] = ones ? ~u64(0) : rng();
    if (n && s.store[n - 1] == 0) s.store[n - 1] = 1;
    s.x.L = n;
    s.x.exp = e;
    s.x.sign = n ? sign : 1;
    s.m = model_of(s.x);
}

// Tables and scratch for every product of these tests.
qm_MUL_tables* fft_tables() {
    static std::vector<u64> block;
    static qm_MUL_tables tables;
    if (!tables.fft) {
        block.assign(qm_transform_tables_memory(64 * 4096) / 8 + 2, 0);
        qm_MUL_build_tables(&tables, block.data(), 64 * 4096);
    }
    return &tables;
}
std::vector<u64> scratch_words() {
    return std::vector<u64>(qm_mul_scratch_c64(2048, 1) / 8 + 1);
}

// A product keeps its top min(p + 2, full) words; the window front-end may
// leave the lowest of them short by the carries of the dropped low parts.
TEST(NumGFP, ProductsKeepTheTopWords) {
    std::mt19937_64 rng(31);
    auto scratch = scratch_words();
    struct pcase {
        u64 na, nb, p;
    };
    // Basecase, Karatsuba, and windows of the transform range whose reduced
    // operands fall back below the mode-0 limit (A of 60 words, p = 20).
    const pcase cases[] = {{9, 9, 16},
                           {9, 9, 8},
                           {5, 12, 100},
                           {30, 46, 10},
                           {40, 40, 100},
                           {60, 60, 20},
                           {60, 50, 12},
                           {53, 53, 5},
                           {1, 200, 3},
                           {47, 47, 2},
                           // windows whose reduced operands stay in the FFT range
                           {200, 200, 150},
                           {300, 120, 200},
                           {1000, 1000, 900}};
    for (const auto& c : cases) {
        for (bool square : {true, false}) {
            SCOPED_TRACE(testing::Message() << (square ? "square " : "product ") << c.na << "x"
                                            << c.nb << " p=" << c.p);
            gfp_slot A(2048), B(2048), R(2048);
            set_random(A, rng, c.na, -3, rng() & 1, rng() % 3 == 0);
            set_random(B, rng, square ? c.na : c.nb, 5, rng() & 1);
            num_model want;
            if (square) {
                R.x.set_sqr(fft_tables(), scratch.data(), A.x, c.p, 1);
                want = model_mul(A.m, A.m);
            } else {
                R.x.set_mul(fft_tables(), scratch.data(), A.x, B.x, c.p, 1);
                want = model_mul(A.m, B.m);
            }
            u64 full = square ? 2 * c.na : c.na + c.nb;
            u64 keep = std::min(full, c.p + 2);
            EXPECT_LE(R.x.L, keep);
            EXPECT_GE(R.x.L + 1, keep);
            EXPECT_EQ(want.e + (i64)(full - keep), R.x.exp);
            if (keep == full) {
                EXPECT_TRUE(same_value(model_of(R.x), want))
                    << model_of(R.x).str() << " " << want.str();
            } else {
                // Short by the cut part (below one unit of the lowest kept
                // word) plus the dropped carries (a few units).
                EXPECT_TRUE(close_to(model_of(R.x), want, full + 2, R.x.exp));
            }
        }
    }
}

// Sums over the top p + 1 positions: the operands are read as zeros below the
// window, so the result is within two units of its lowest word of the exact sum.
TEST(NumGFP, SumsOverTheTopPositions) {
    std::mt19937_64 rng(8);
    for (int i = 0; i < 400; ++i) {
        gfp_slot A, B, R;
        u64 p = rng() % 12;
        set_random(A, rng, 1 + rng() % 10, (i64)(rng() % 12) - 6, rng() & 1, i % 5 == 0);
        set_random(B, rng, 1 + rng() % 10, (i64)(rng() % 12) - 6, rng() & 1, i % 7 == 0);
        bool subtract = rng() & 1;
        if (subtract)
            R.x.set_sub(A.x, B.x, p);
        else
            R.x.set_add(A.x, B.x, p);
        num_model want = model_add(A.m, B.m, subtract);
        SCOPED_TRACE(testing::Message() << "case " << i << " p=" << p << " A=" << A.m.str()
                                        << " B=" << B.m.str() << (subtract ? " -" : " +"));
        i64 top = std::max(A.x.mag(), B.x.mag());
        EXPECT_LE(R.x.L, p + 2);
        if (R.x.L == 0) {
            EXPECT_EQ(1u, R.x.sign);
            EXPECT_EQ(0, R.x.exp);
        } else {
            EXPECT_NE(0u, R.x.words[R.x.L - 1]);
        }
        EXPECT_TRUE(close_to(model_of(R.x), want, 2, top - (i64)(p + 1)))
            << model_of(R.x).str() << " vs " << want.str();
    }
}

TEST(NumGFP, EdgeCases) {
    gfp_slot x, y, r;
    // x + (-x) is zero with sign 1.
    std::mt19937_64 rng(3);
    set_random(x, rng, 4, 2, 1);
    y.x.set_truncated(x.x, 10);
    y.x.negate();
    r.x.set_add(x.x, y.x, 10);
    EXPECT_EQ(0u, r.x.L);
    EXPECT_EQ(1u, r.x.sign);
    // Equal values stored with different lengths compare equal.
    u64 a[2] = {0, 1}, b[1] = {1};
    qob_cdi_GFP va, vb;
    va.set_buffer(a, 2);
    va.L = 2, va.exp = 0, va.sign = 1;
    vb.set_buffer(b, 1);
    vb.L = 1, vb.exp = 1, vb.sign = 1;
    EXPECT_EQ(0, qob_cdi_GFP::compare_abs(va, vb));
    vb.words[0] = 2;
    EXPECT_EQ(-1, qob_cdi_GFP::compare_abs(va, vb));
    vb.sign = 0;
    EXPECT_EQ(1, qob_cdi_GFP::compare(va, vb));
    // Doubles convert exactly.
    r.x.set_double(0, 1.0);
    EXPECT_EQ(-1, r.x.exp);
    EXPECT_EQ((std::vector<u64>{0, 1}), std::vector<u64>(r.x.words, r.x.words + r.x.L));
    r.x.set_double(0, -0.5);
    EXPECT_EQ(-1, r.x.exp);
    EXPECT_EQ(0u, r.x.sign);
    EXPECT_EQ((std::vector<u64>{u64(1) << 63}), std::vector<u64>(r.x.words, r.x.words + r.x.L));
    for (double d : {3.141592653589793, -1e-300, 5e-324, 1e300, -7.0}) {
        for (i64 E : {-3, 0, 2}) {
            r.x.set_double(E, d);
            i64 mag;
            double back = r.x.to_double(&mag);
            EXPECT_EQ(d, std::ldexp(back, 64 * (int)(mag - E))) << d << " at " << E;
        }
    }
    // keep_below and truncate.
    set_random(x, rng, 6, 10, 1);
    x.x.keep_below(13);
    EXPECT_EQ(10, x.x.exp);
    EXPECT_LE(x.x.L, 3u);
    set_random(x, rng, 6, 10, 0);
    x.x.truncate(1);
    EXPECT_EQ(13, x.x.exp);
    EXPECT_EQ(3u, x.x.L);
}

// A transform product in a multiplier of cap words: without a wrap it is the
// product's top words; with a wrap the words kept start above the folded part
// and its slack word, and they are exact (the engine spoils everything below).
TEST(NumGFP, WrapAroundKeepsTheIntactWords) {
    std::mt19937_64 rng(12);
    const u64 cap = 40;
    struct wcase {
        u64 na, nb;
        i64 te_below_top; // te = top - this
        u64 p;
    };
    const wcase cases[] = {
        {20, 20, 0, 60},  {20, 20, 0, 10},   {21, 22, 3, 60},   {30, 25, 15, 8}, {25, 25, 4, 100},
        {22, 21, 0, 100}, {40, 40, 40, 100}, {30, 30, 21, 100}, {12, 30, 0, 5},
    };
    for (const auto& c : cases) {
        for (bool square : {true, false}) {
            u64 nb = square ? c.na : c.nb;
            u64 L = c.na + nb;
            u64 wrap = L >= cap ? L - cap : 0;
            i64 ea = square ? 2 : -2, eb = square ? 2 : 7;
            i64 e = ea + eb;
            i64 top = e + (i64)(L - wrap);
            i64 te = top - c.te_below_top;
            SCOPED_TRACE(testing::Message()
                         << (square ? "square " : "product ") << c.na << "x" << nb
                         << " wrap=" << wrap << " te=" << te << " p=" << c.p);
            qm_MULv3_multiplier M;
            make_exact_multiplier(M, cap);
            u64 tb = M.tp->transform_bytes;
            std::vector<unsigned char> TA(tb), TB(tb);
            std::vector<u64> S(64);
            gfp_slot A, B, R;
            set_random(A, rng, c.na, ea, rng() & 1);
            set_random(B, rng, nb, eb, rng() & 1);
            qob_cdi_GFP::Transform ta(A.x, nullptr, S.data(), &M, TA.data(), 1000);
            qob_cdi_GFP::Transform tb_(B.x, nullptr, S.data(), &M, TB.data(), 1000);
            int status = square ? R.x.set_inverse_fsqr(nullptr, S.data(), ta, te, c.p)
                                : R.x.set_inverse_fmul(nullptr, S.data(), ta, tb_, te, c.p);
            EXPECT_EQ(0, status);
            num_model A2 = model_of(A.x);
            num_model want = square ? model_mul(A2, A2) : model_mul(A2, model_of(B.x));
            i64 lowest = e + (i64)(wrap ? wrap + 1 : 0); // one word of slack above the fold
            if (te <= lowest) {
                EXPECT_EQ(0u, R.x.L);
                continue;
            }
            i64 lo = std::max(lowest, te - (i64)(c.p + 2));
            EXPECT_GE(R.x.exp, lo);
            EXPECT_LE(R.x.mag(), te);
            // The result equals the exact product's words in [lo, min(te, ie)).
            i64 ie = e + (i64)(L - wrap);
            i64 hi = std::min(te, ie);
            const std::vector<u64> exact_words = want.magnitude_words(L + 1);
            for (i64 pos = lo; pos < hi; ++pos) {
                EXPECT_EQ(exact_words[pos - e], R.x.word_at(pos)) << "position " << pos;
            }
            if (R.x.L) {
                EXPECT_EQ(mpz_sgn(want.m) > 0 ? 1u : 0u, R.x.sign);
            }
        }
    }
}

// Without a wrap, a product window whose te lies above the product's top
// returns the top words.
TEST(NumGFP, ProductWindowAboveTheTop) {
    std::mt19937_64 rng(4);
    qm_MULv3_multiplier M;
    make_exact_multiplier(M, 64);
    std::vector<unsigned char> TA(M.tp->transform_bytes), TB(M.tp->transform_bytes);
    std::vector<u64> S(64);
    gfp_slot A, B, R;
    set_random(A, rng, 10, 0, 1);
    set_random(B, rng, 10, 0, 1);
    qob_cdi_GFP::Transform ta(A.x, nullptr, S.data(), &M, TA.data(), 100);
    qob_cdi_GFP::Transform tb(B.x, nullptr, S.data(), &M, TB.data(), 100);
    gfp_slot W;
    num_model want = model_mul(A.m, B.m);
    const std::vector<u64> exact = want.magnitude_words(21);
    // te = 24, p = 4: the window [18, 24) holds the product's top words 18 and 19.
    EXPECT_EQ(0, R.x.set_inverse_fmul(nullptr, S.data(), ta, tb, 24, 4));
    EXPECT_EQ(18, R.x.exp);
    EXPECT_EQ((std::vector<u64>{exact[18], exact[19]}),
              std::vector<u64>(R.x.words, R.x.words + R.x.L));
    // te more than p + 2 words above the top leaves nothing: zero, not a stop.
    qob_cdi_GFP::Transform tc(A.x, nullptr, S.data(), &M, TA.data(), 100);
    EXPECT_EQ(0, W.x.set_inverse_fmul(nullptr, S.data(), tc, tb, 50, 4));
    EXPECT_EQ(0u, W.x.L);
}

// The same contract through the front-end's own multiplier: a real FFT
// smaller than the product.
TEST(NumGFP, WrapAroundThroughTheFft) {
    std::mt19937_64 rng(21);
    std::vector<u64> block;
    qm_MUL_tables tables;
    block.assign(qm_transform_tables_memory(64 * 4096) / 8 + 2, 0);
    qm_MUL_build_tables(&tables, block.data(), 64 * 4096);
    for (u64 p : {100, 400, 1500}) {
        // The workspace of products of p + 6 words, operands of p + 2 words:
        // their full product wraps by about p words.
        // Sized by the estimate for operands of half the product's p + 6 words,
        // with canaries behind.
        u64 bytes = qm_mul_memory_c64((p + 7) / 2, 1);
        std::vector<u64> buffer(bytes / 8 + 4, 0xCA11AB1ECA11AB1Eull);
        qop_cdi_GFP_transform w(&tables, buffer.data(), p, 1);
        ASSERT_EQ(qm_MUL_mode_fft, w.multiplier.mode);
        for (bool square : {true, false}) {
            SCOPED_TRACE(testing::Message() << (square ? "square" : "product") << " p=" << p);
            gfp_slot A(4096), B(4096), R(4096);
            set_random(A, rng, p + 2, -5, rng() & 1, !square);
            set_random(B, rng, p + 2, 3, rng() & 1);
            qob_cdi_GFP::Transform ta(A.x, &tables, w.scratch, &w.multiplier, w.A, p);
            qob_cdi_GFP::Transform tb(B.x, &tables, w.scratch, &w.multiplier, w.B, p);
            i64 e = square ? 2 * A.x.exp : A.x.exp + B.x.exp;
            u64 L = 2 * (p + 2), cap = w.multiplier.product_bits / 64;
            i64 te = e + (i64)(L - (L - cap)); // the top of what the wrap leaves
            int status = square ? R.x.set_inverse_fsqr(&tables, w.scratch, ta, te, p)
                                : R.x.set_inverse_fmul(&tables, w.scratch, ta, tb, te, p);
            ASSERT_EQ(0, status);
            num_model want = square ? model_mul(A.m, A.m) : model_mul(A.m, B.m);
            const std::vector<u64> exact = want.magnitude_words(L + 1);
            ASSERT_GT(R.x.L, 0u);
            EXPECT_GE(R.x.exp, e + (i64)(L - cap) + 1);
            for (i64 pos = R.x.exp; pos < R.x.mag(); ++pos)
                EXPECT_EQ(exact[pos - e], R.x.word_at(pos)) << pos;
            for (u64 i = (bytes + 7) / 8; i < buffer.size(); ++i)
                EXPECT_EQ(0xCA11AB1ECA11AB1Eull, buffer[i]);
        }
    }
}

TEST(NumGFP, Print) {
    capture_console console;
    u64 w[6] = {1, 2, 3, 4, 5, 6};
    qob_cdi_GFP x;
    x.set_buffer(w, 6);
    x.L = 6, x.exp = -2, x.sign = 0;
    x.print(); // more than four words: the top five
    EXPECT_EQ("sign = 0\nmag =  4\nexp =  -2\nL =    6\nAL =   6\n{2,3,4,5,6}\n", console.text());
}

TEST(NumGFP, TransformCopyCarriesTheData) {
    std::mt19937_64 rng(9);
    qm_MULv3_multiplier M;
    M.product_bits = 64 * 40;
    u64 tb, sb;
    qm_MULv3_sizes_c64(&M, &tb, &sb);
    std::vector<unsigned char> T1(tb), T2(tb);
    std::vector<u64> S(sb / 8 + 1);
    gfp_slot A, R1, R2;
    set_random(A, rng, 15, 1, 0);
    qob_cdi_GFP::Transform t(A.x, nullptr, S.data(), &M, T1.data(), 100);
    qob_cdi_GFP::Transform c;
    c.copy(t, T2.data());
    EXPECT_EQ(T2.data(), c.data);
    EXPECT_EQ(t.mag, c.mag);
    R1.x.set_inverse_fsqr_top(nullptr, S.data(), t, 100);
    R2.x.set_inverse_fsqr_top(nullptr, S.data(), c, 100);
    EXPECT_TRUE(same_value(model_of(R1.x), model_of(R2.x)));
    EXPECT_TRUE(same_value(model_of(R1.x), model_mul(A.m, A.m)));
}

} // namespace
