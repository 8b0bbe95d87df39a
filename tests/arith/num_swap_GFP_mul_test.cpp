// Products of swap-file numbers against GMP: direct products whole and cut,
// forward transforms kept in files and combined into squares and products,
// wrap-around products at the edges of their kept words, and the files
// every product leaves behind (none), on swap files in memory and on
// RAID-files. A kept window is exact, or one unit off in its lowest word
// under the window contract (short only, without a fold; either way after
// one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arith_mul/mul_disk.h"
#include "common/capture_console.h"
#include "common/mul_tables.h"
#include "hnt/hnt_disk_tp.h"
#include "support/exception.h"
#include "swap_rig.h"
#include "vst/vst_disk_tp.h"

namespace {

const u64 kBuffer = u64(64) << 10; // the work buffer of the Newton tests

// Words [b, t) (absolute indices) of the exact value v against the same
// words of got: 0 when equal, else how far got is off in units of word b
// (positive: short), or a large value when it is off by more than a unit.
i64 window_error(const gmp_value& v, const qof_cdi_GFP& got, i64 b, i64 t) {
    const u64 n = static_cast<u64>(t - b);
    std::vector<u64> g(n);
    got.read_words(g.data(), b, n);
    mpz_t e, x;
    mpz_inits(e, x, nullptr);
    mpz_abs(e, v.m);
    if (b > v.e)
        mpz_fdiv_q_2exp(e, e, 64 * static_cast<u64>(b - v.e));
    else
        mpz_mul_2exp(e, e, 64 * static_cast<u64>(v.e - b));
    mpz_fdiv_r_2exp(e, e, 64 * n);
    if (n) mpz_import(x, n, -1, 8, 0, 0, g.data());
    mpz_sub(e, e, x);
    mpz_fdiv_r_2exp(e, e, 64 * n); // exact - got modulo the window
    i64 r = 1000;
    if (mpz_sizeinbase(e, 2) <= 1)
        r = static_cast<i64>(mpz_get_ui(e)); // 0 or 1
    else {
        mpz_add_ui(e, e, 1);
        mpz_fdiv_r_2exp(e, e, 64 * n);
        if (mpz_sgn(e) == 0) r = -1;
    }
    mpz_clears(e, x, nullptr);
    return r;
}

gmp_value product_of(const qof_cdi_GFP& A, const qof_cdi_GFP* B) {
    gmp_value a, b, r;
    a.set(A);
    b.set(B ? *B : A);
    mpz_mul(r.m, a.m, b.m);
    r.e = a.e + b.e;
    return r;
}

// The value of the words of x cut to its top p + 2 words (p = 0: all).
gmp_value cut_to(const qof_cdi_GFP& x, u64 p) {
    qof_cdi_GFP c = x;
    if (p) c.truncate(p);
    gmp_value v;
    v.set(c);
    return v;
}

class SwapProducts : public testing::TestWithParam<swap_kind> {
  protected:
    swap_device dev{GetParam()};
    qm_MUL_tables* tables = test_kit::tables_at_least(64 * 2 * 5000);
    void SetUp() override { SKIP_UNLESS_USABLE(dev); }
    void TearDown() override {
        if (dev.usable()) {
            EXPECT_EQ(dev.files(), 0u) << "a swap file was left behind";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Devices, SwapProducts, testing::ValuesIn(all_swap_kinds),
                         swap_kind_suffix);

// Direct squares and products, whole and cut to their top p + 2 words: the
// top words equal GMP's, the lowest within the window contract, exact from
// word 0; a zero top word is dropped.
TEST_P(SwapProducts, DirectProductsEqualGmp) {
    struct dcase {
        const char* what;
        u64 na, nb; // nb = 0: a square
        u64 p;
        test_kit::fill fill;
    };
    const dcase cases[] = {
        {"square, whole", 300, 0, 0, test_kit::fill::random},
        {"square, cut", 300, 0, 100, test_kit::fill::ones},
        {"product, whole", 250, 180, 0, test_kit::fill::random},
        {"product, cut", 250, 180, 40, test_kit::fill::sparse},
        {"product, cut above the shorter operand", 900, 7, 3, test_kit::fill::random},
        {"product with a zero top word", 3, 2, 0, test_kit::fill::top_bit},
        {"p beyond the product", 20, 20, 500, test_kit::fill::end_bits},
    };
    for (const auto& c : cases) {
        if (GetParam() != swap_kind::memory && c.na > 300) continue; // slow transfers
        SCOPED_TRACE(c.what);
        qof_cdi_GFP_RAII A = swap_number(dev.get(), random_words(c.na, c.na, c.fill), -5, 0);
        qof_cdi_GFP_RAII B = swap_number(dev.get(), random_words(c.nb, c.nb + 1, c.fill), 3, 1);
        swap_context_rig rig(dev.get(), kBuffer, tables, 2);
        qof_cdi_GFP_RAII R = c.nb ? qof_cdi_GFP::mul(A, rig.get(), L"qzr_P.sf", B, c.p)
                                  : qof_cdi_GFP::sqr(A, rig.get(), L"qzr_P.sf", c.p);
        EXPECT_GUARDS(rig.buffer);
        const gmp_value v = product_of(A, c.nb ? &B : nullptr);
        const u64 N = c.na + (c.nb ? c.nb : c.na);
        const u64 n = c.p && c.p + 2 < N ? c.p + 2 : N;
        const i64 b = v.e + static_cast<i64>(N - n);
        EXPECT_EQ(R.exp, b);
        EXPECT_EQ(R.L, n - (R.word_at(b + static_cast<i64>(n) - 1) == 0 ? 1 : 0));
        EXPECT_NE(R.word_at(R.mag() - 1), 0u);
        const i64 err = window_error(v, R, b, b + static_cast<i64>(n));
        EXPECT_TRUE(err == 0 || (err == 1 && n < N)) << err;
        EXPECT_EQ(R.sign, c.nb ? 0u : 1u);
        EXPECT_EQ(R.AL, n + 10);
    }
    swap_context_rig rig(dev.get(), kBuffer, tables);
    qof_cdi_GFP_RAII z(dev.get(), nullptr), x = swap_number(dev.get(), {1, 2}, 0);
    EXPECT_EQ(qof_cdi_GFP::mul(x, rig.get(), nullptr, z, 0).L, 0u);
    EXPECT_EQ(qof_cdi_GFP::sqr(z, rig.get(), nullptr, 7).L, 0u);
}

// Transforms of one forward object: squares with and without keep, products
// whose second transform serves again, opposite signs, and the wrap-around
// window's edges: te at the top of the kept words, at their bottom (zero)
// and one above it (one word).
TEST_P(SwapProducts, TransformsAndWrapAroundProducts) {
    swap_context_rig rig(dev.get(), kBuffer, tables);
    const u64 n = 200;
    qof_cdi_GFP_forward F(rig.get(), n); // clen = 206
    ASSERT_EQ(F.clen, n + 6);
    qof_cdi_GFP_RAII A = swap_number(dev.get(), random_words(150, 1), -150, 0);
    qof_cdi_GFP_RAII B = swap_number(dev.get(), random_words(160, 2), -20, 1);
    {
        SCOPED_TRACE("a square with keep, then without");
        qof_cdi_GFP::Transform T(A, F, L"qzr_Ta.sf", 0);
        EXPECT_EQ(T.mag, A.mag());
        // 300 words in a cyclic length of 206: 94 words fold.
        const i64 E = 2 * T.exp, lo = E + 94 + 1, ie = E + 300 - 94;
        qof_cdi_GFP_RAII S1 = qof_cdi_GFP::Transform::inverse_fsqr(T, L"qzr_S.sf", true, ie, 500);
        EXPECT_NE(T.alloc_file, nullptr);
        const gmp_value v = product_of(A, nullptr);
        EXPECT_EQ(S1.exp, lo);
        EXPECT_LE(std::abs(window_error(v, S1, lo, ie)), 1);
        qof_cdi_GFP_RAII S2 = qof_cdi_GFP::Transform::inverse_fsqr(T, L"qzr_S2.sf", false, ie, 40);
        EXPECT_EQ(T.alloc_file, nullptr);
        EXPECT_EQ(S2.exp, ie - 42);
        EXPECT_LE(std::abs(window_error(v, S2, ie - 42, ie)), 1);
        EXPECT_EQ(S2.AL, 44u);
    }
    {
        SCOPED_TRACE("the edges of the kept words");
        qof_cdi_GFP::Transform T(A, F, L"qzr_Ta.sf", 0);
        const i64 E = 2 * T.exp, lo = E + 95;
        EXPECT_EQ(qof_cdi_GFP::Transform::inverse_fsqr(T, L"z.sf", true, lo, 500).L, 0u);
        qof_cdi_GFP_RAII one = qof_cdi_GFP::Transform::inverse_fsqr(T, L"o.sf", true, lo + 1, 500);
        EXPECT_LE(one.L, 1u);
        EXPECT_LE(std::abs(window_error(product_of(A, nullptr), one, lo, lo + 1)), 1);
    }
    {
        SCOPED_TRACE("products: opposite signs, the second transform again");
        qof_cdi_GFP::Transform Tb(B, F, L"qzr_Tb.sf", 0);
        const gmp_value v = product_of(A, &B);
        for (u64 round = 0; round < 2; ++round) {
            qof_cdi_GFP::Transform Ta(A, F, L"qzr_Ta.sf", 0);
            // 310 words fold 104: kept [E + 105, E + 206).
            const i64 E = Ta.exp + Tb.exp, te = E + 206 - 7 * static_cast<i64>(round);
            qof_cdi_GFP_RAII P = qof_cdi_GFP::Transform::inverse_fmul(Ta, Tb, L"qzr_P.sf", te, 60);
            EXPECT_EQ(Ta.alloc_file, nullptr);
            EXPECT_EQ(P.sign, 0u);
            EXPECT_EQ(P.exp, te - 62);
            EXPECT_LE(std::abs(window_error(v, P, te - 62, te)), 1);
        }
        EXPECT_NE(Tb.alloc_file, nullptr);
    }
    {
        SCOPED_TRACE("whole products that fit, from cut operands");
        qof_cdi_GFP::Transform Ta(A, F, L"qzr_Ta.sf", 40), Tb(B, F, L"qzr_Tb.sf", 50);
        EXPECT_EQ(Ta.L, 42u);
        EXPECT_EQ(Ta.mag, A.mag());
        qof_cdi_GFP_RAII P = qof_cdi_GFP::Transform::inverse_fmul_all(Ta, Tb, L"qzr_P.sf");
        gmp_value a = cut_to(A, 40), b = cut_to(B, 50), v;
        mpz_mul(v.m, a.m, b.m); // negative: A is
        v.e = a.e + b.e;
        expect_number(P, expect_of(v));
        qof_cdi_GFP_RAII S = qof_cdi_GFP::Transform::inverse_fsqr_all(Tb, L"qzr_S.sf", false);
        mpz_mul(v.m, b.m, b.m);
        v.e = 2 * b.e;
        expect_number(S, expect_of(v));
    }
}

// Every file goes, also when a product throws: two 1,020-word operands need
// a disk multiplier that the 64 KiB buffer cannot hold.
TEST_P(SwapProducts, NoFileOutlivesAFailedProduct) {
    swap_context_rig rig(dev.get(), kBuffer, tables);
    qof_cdi_GFP_RAII A = swap_number(dev.get(), random_words(1020, 3), 0);
    const u64 files = dev.files();
    try {
        qof_cdi_GFP::mul(A, rig.get(), L"qzr_P.sf", A, 0);
        ADD_FAILURE() << "the product fitted the buffer";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, qm_MUL_disk_buffer_too_small);
    }
    EXPECT_EQ(dev.files(), files); // A's alone
}

// The forward object's multiplier holds the clen words the inverses assume,
// at every size: a transform selected for n words alone can hold exactly n
// (the reciprocal's level 1,078 selected 1,080 words and got row (4, 2176)).
TEST(SwapTransforms, TheMultiplierHoldsTheCyclicLength) {
    qm_mem_sfd d;
    swap_context_rig rig(&d, kBuffer);
    for (u64 n = 6; n < 120000; n += n / 50 + 1) {
        qof_cdi_GFP_forward F(rig.get(), n);
        const auto* hnt = dynamic_cast<const qmf_HNT_tp*>(F.multiplier.tp);
        ASSERT_NE(hnt, nullptr) << n;
        ASSERT_GE(hnt->capacity / 64, F.clen) << "n = " << n;
    }
    qof_cdi_GFP_forward F(rig.get(), 1080);
    const auto* hnt = dynamic_cast<const qmf_HNT_tp*>(F.multiplier.tp);
    EXPECT_EQ(hnt->s, 4u);
    EXPECT_EQ(hnt->m, 2432);
    EXPECT_EQ(hnt->memory_bytes, 37088u);
    // The engine by size, without I/O or tables: the disk HNT up to
    // 2^32 - 1 words, the disk VST from 2^32.
    qof_cdi_GFP_forward below(rig.get(), (u64(1) << 32) - 7), at(rig.get(), (u64(1) << 32) - 6);
    hnt = dynamic_cast<const qmf_HNT_tp*>(below.multiplier.tp);
    ASSERT_NE(hnt, nullptr);
    EXPECT_EQ(hnt->s, 19u);
    EXPECT_EQ(hnt->m, 9);
    EXPECT_NE(dynamic_cast<const qmf_VST_tp*>(at.multiplier.tp), nullptr);
    EXPECT_EQ(d.live_file_count(), 0u);
}

} // namespace
