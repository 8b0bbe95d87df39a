// The window contract on every engine, against GMP: a window [lo, hi) of a
// square or product is exact or one unit short in its lowest word (exact from
// word 0), through the windowed Karatsuba products, the window front-ends in
// the Karatsuba, FFT and HNT ranges (with the operand reductions), the HNT's
// run boundaries, and the multiplier's products of transforms; after a
// wrap-around (FFT, HNT and VST) the kept words are within one unit either way. Structured
// operands (all ones, alternating words, zero runs, single bits) make the
// carries from below a window as long as they get.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "arith/mul_multiplier.h"
#include "arith/mul_window.h"
#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "fft/fft_params.h"
#include "hnt/hnt_tp.h"
#include "vst/vst_tp.h"
#include "window_check.h"

namespace {

using test_kit::guarded;
using window_check::make;
using window_check::shape;
using window_check::window_error;

template <class W> struct karatsuba_windows;
template <> struct karatsuba_windows<u32> {
    static constexpr auto sqr = qm_karatsuba_sqr_window_c32;
    static constexpr auto mul = qm_karatsuba_mul_window_c32;
    static constexpr auto words = qm_karatsuba_window_words_c32;
};
template <> struct karatsuba_windows<u64> {
    static constexpr auto sqr = qm_karatsuba_sqr_window_c64;
    static constexpr auto mul = qm_karatsuba_mul_window_c64;
    static constexpr auto words = qm_karatsuba_window_words_c64;
};

// Every window start of squares up to 24 words and products up to 18 words,
// with a one-word window and one reaching the top: the reductions drop the
// most low words there (a square's window far above its operand, a product's
// above both operands).
template <class W> void karatsuba_windows_meet_the_contract() {
    using K = karatsuba_windows<W>;
    for (shape sh : window_check::all_shapes) {
        for (u64 n = 1; n <= 24; ++n) {
            auto a = make<W>(n, sh, n);
            auto exact = gmp_product(a, a);
            guarded<W> scratch(K::words(n, n, n));
            for (u64 lo = 0; lo < 2 * n; ++lo) {
                for (u64 hi : {lo + 1, 2 * n}) {
                    guarded<W> r(hi - lo);
                    K::sqr(r.data(), lo, hi, a.data(), n, scratch.data());
                    SCOPED_TRACE(testing::Message() << "square " << n << " [" << lo << ", " << hi
                                                    << ") " << window_check::describe(sh, n));
                    ASSERT_GUARDS(r);
                    ASSERT_GUARDS(scratch);
                    int e = window_error(exact, lo, hi, r.data());
                    ASSERT_TRUE(e == 0 || (e == 1 && lo > 0)) << "error " << e;
                }
            }
        }
        for (u64 nl = 1; nl <= 18; ++nl)
            for (u64 ns = 1; ns <= nl; ++ns) {
                auto a = make<W>(nl, sh, nl);
                auto b = make<W>(ns, ns % 2 ? sh : shape::ones, 100 + ns);
                auto exact = gmp_product(a, b);
                guarded<W> scratch(K::words(nl, ns, 0));
                for (u64 lo = 0; lo < nl + ns; ++lo)
                    for (u64 hi : {lo + 1, nl + ns}) {
                        guarded<W> r(hi - lo);
                        // Either operand order: the shorter one is found inside.
                        if (lo % 2)
                            K::mul(r.data(), lo, hi, a.data(), nl, b.data(), ns, scratch.data());
                        else
                            K::mul(r.data(), lo, hi, b.data(), ns, a.data(), nl, scratch.data());
                        SCOPED_TRACE(testing::Message()
                                     << "product " << nl << "x" << ns << " [" << lo << ", " << hi
                                     << ") " << window_check::describe(sh, nl));
                        ASSERT_GUARDS(r);
                        ASSERT_GUARDS(scratch);
                        int e = window_error(exact, lo, hi, r.data());
                        ASSERT_TRUE(e == 0 || (e == 1 && lo > 0)) << "error " << e;
                    }
            }
    }
}

TEST(WindowContract, KaratsubaWindowsAreExactOrOneShort) {
    karatsuba_windows_meet_the_contract<u64>();
    karatsuba_windows_meet_the_contract<u32>();
}

struct front_end_case {
    u64 na, nb, lo, hi; // nb = 0: the square of na words
};

// Windows of the front-ends in each range, most of them with low operand
// words dropped before the multiplier is sized, in scratch of exactly the
// estimate for the longer operand.
template <class W> void front_end_window(const front_end_case& c, shape sh, qm_MUL_tables* tables) {
    const bool square = c.nb == 0;
    const u64 nb = square ? c.na : c.nb;
    auto a = make<W>(c.na, sh, c.na);
    auto b = square ? a : make<W>(nb, sh == shape::random ? shape::ones : sh, nb + 1);
    auto exact = gmp_product(a, b);
    u64 n = std::max(c.na, nb);
    u64 bytes = sizeof(W) == 8 ? qm_mul_scratch_c64(n, 2) : qm_mul_scratch_c32(n, 2);
    guarded<u64> scratch(bytes / 8);
    guarded<W> r(c.hi - c.lo);
    SCOPED_TRACE(testing::Message()
                 << (square ? "square " : "product ") << c.na << "x" << nb << " [" << c.lo << ", "
                 << c.hi << ") " << window_check::describe(sh, c.na) << " words " << sizeof(W) * 8);
    int status;
    if constexpr (sizeof(W) == 8) {
        status = square ? qm_c64i_sqr_slice(tables, r.data(), c.lo, c.hi, a.data(), c.na,
                                            scratch.data(), 2)
                        : qm_c64i_mul_slice(tables, r.data(), c.lo, c.hi, a.data(), c.na, b.data(),
                                            nb, scratch.data(), 2);
    } else {
        status = square ? qm_c32i_sqr_slice(tables, r.data(), c.lo, c.hi, a.data(), c.na,
                                            scratch.data(), 2)
                        : qm_c32i_mul_slice(tables, r.data(), c.lo, c.hi, a.data(), c.na, b.data(),
                                            nb, scratch.data(), 2);
    }
    EXPECT_EQ(0, status);
    EXPECT_GUARDS(r);
    EXPECT_GUARDS(scratch);
    int e = window_error(exact, c.lo, c.hi, r.data());
    EXPECT_TRUE(e == 0 || (e == 1 && c.lo > 0)) << "error " << e;
}

TEST(WindowContract, FrontEndWindowsOnEveryEngine) {
    qm_MUL_tables* tables = window_check::tables_for(64 * 70000);
    const front_end_case c64_cases[] = {
        {30, 20, 40, 50},         {46, 46, 50, 92},
        {53, 0, 60, 106}, // Karatsuba
        {300, 200, 350, 500},     {300, 200, 250, 260},
        {120, 0, 150, 240}, // FFT
        {250, 60, 200, 310},      {100, 100, 0, 200},
        {200, 0, 1, 400},         {40000, 30000, 35000, 36000},
        {30000, 0, 34000, 34100}, // HNT, after the reductions
        {20000, 20000, 3, 40000},
    };
    for (const auto& c : c64_cases)
        for (shape sh : {shape::ones, shape::alternating, shape::ones_gap, shape::random})
            front_end_window<u64>(c, sh, tables);
    const front_end_case c32_cases[] = {
        {60, 40, 80, 100},    {92, 92, 100, 184}, {106, 0, 120, 212},
        {500, 400, 600, 900}, {300, 0, 350, 600}, {200, 200, 1, 400},
    };
    for (const auto& c : c32_cases)
        for (shape sh : {shape::ones, shape::alternating, shape::ones_gap, shape::random})
            front_end_window<u32>(c, sh, tables);
}

// The HNT's inverse stores its points in runs and adds the last carried part
// of each run at the next run's first word afterwards: windows starting at
// every word from just below a run boundary to past the carried part. The
// word under the window is formed too, so a unit can only be missing when
// the exact words below the window are almost zero (under two units of the
// 32-bit word just below it): what is left out lies below that word. Cutting
// the boundary part at the window itself lost its carry whatever lay below,
// and that loss added to a reduction's could make two units.
TEST(WindowContract, HntWindowsAcrossRunBoundaries) {
    qm_MUL_tables* tables = window_check::tables_for(64 * 4096);
    alignas(16) unsigned char storage[qm_MULv3_storage_bytes];
    qmp_HNT_tp* tp = qm_HNT_build(storage, 64 * 2000, 1, tables);
    ASSERT_GE(tp->s, 5u); // more than one run
    const u64 n = tp->capacity / 128;
    // Four runs of 2^(s-2) points of P 32-bit words: boundaries every
    // P * 2^(s-3) 64-bit words; the carried part reaches (E - P) / 2 above.
    const u64 boundary = tp->P << (tp->s - 3);
    std::vector<unsigned char> buffer(2 * tp->transform_bytes + tp->scratch_bytes);
    for (shape sh : {shape::random, shape::ones, shape::alternating, shape::sparse}) {
        auto a = make<u64>(n, sh, 3);
        auto b = make<u64>(n - 1, sh == shape::sparse ? shape::random : sh, 4);
        auto exact = gmp_product(a, b);
        for (u64 lo = boundary - 2; lo < boundary + (tp->E - tp->P) / 2 + 2; ++lo) {
            std::vector<u64> r(3);
            tp->mul_c64_slice(r.data(), lo, lo + 3, a.data(), n, b.data(), n - 1, buffer.data());
            int e = window_error(exact, lo, lo + 3, r.data());
            EXPECT_TRUE(e == 0 || e == 1)
                << "lo " << lo << " error " << e << " " << window_check::describe(sh, 3);
            if (e == 1) {
                EXPECT_LT(exact[lo - 1] >> 32, 2u) << "lo " << lo;
            }
        }
    }
}

// A product longer than its multiplier: the FFT folds it negacyclically, the
// HNT and the VST cyclically, each at its true capacity (taken here as the multiplier's
// size, so that the fold is real); the words from wrap + slack up are within
// one unit of the true product's either way. Mode 0 forms the true product's
// words, so there the window is exact or one unit short.
TEST(WindowContract, WrapAroundKeepsWordsWithinOneUnit) {
    qm_MUL_tables* tables = window_check::tables_for(64 * 4096);
    alignas(16) unsigned char storage[qm_MULv3_storage_bytes];
    struct engine {
        const char* name;
        qmb_MULv3_tp* tp;
        u64 cap; // 64-bit words
    };
    qmb_FFTv2_tp* fft = qm_FFT_params_for_bits(storage, 64 * 1000, tables);
    const u64 fft_cap = fft->length * fft->bits / 64;
    ASSERT_EQ(0u, fft->length * fft->bits % 64);
    alignas(16) unsigned char storage2[qm_MULv3_storage_bytes];
    qmp_HNT_tp* hnt = qm_HNT_build(storage2, 64 * 2000, 1, tables);
    // The VST at its first row on the run's VST block, on several threads.
    alignas(16) unsigned char storage3[qm_MULv3_storage_bytes];
    qmp_VST_tp* vst =
        qm_VST_params_for_bits(storage3, 64 * 2000, 4, window_check::tables_for(u64(1) << 38));
    const engine engines[] = {
        {"FFT", fft, fft_cap}, {"HNT", hnt, hnt->capacity / 64}, {"VST", vst, vst->capacity / 64}};
    for (const auto& g : engines) {
        std::vector<unsigned char> buffer(2 * g.tp->transform_bytes + g.tp->scratch_bytes);
        for (shape sh : {shape::ones, shape::alternating, shape::ones_gap, shape::random})
            for (u64 na : {g.cap * 3 / 4, g.cap - 1}) {
                const u64 nb = g.cap * 5 / 8, L = na + nb, wrap = L - g.cap;
                auto a = make<u64>(na, sh, na);
                auto b = make<u64>(nb, sh, nb);
                auto exact = gmp_product(a, b);
                const u64 lo0 = wrap + qm_MUL_wrap_slack_words;
                for (u64 lo : {lo0, lo0 + 1, lo0 + 7, (lo0 + g.cap) / 2})
                    for (u64 hi : {lo + 1, g.cap}) {
                        std::vector<u64> r(hi - lo);
                        g.tp->mul_c64_slice(r.data(), lo, hi, a.data(), na, b.data(), nb,
                                            buffer.data());
                        int e = window_error(exact, lo, hi, r.data());
                        EXPECT_LE(std::abs(e), 1)
                            << g.name << " " << na << "x" << nb << " [" << lo << ", " << hi << ") "
                            << window_check::describe(sh, na);
                    }
            }
    }
    // Mode 0: the multiplier of 40 words asked for words of a 70-word product.
    qm_MULv3_multiplier M;
    qm_MULv3_select_c64(&M, 40, 1, nullptr);
    ASSERT_EQ(qm_MUL_mode_karatsuba, M.mode);
    u64 tb, sb;
    qm_MULv3_sizes_c64(&M, &tb, &sb);
    for (shape sh : window_check::all_shapes) {
        auto a = make<u64>(40, sh, 1), b = make<u64>(30, sh, 2);
        auto exact = gmp_product(a, b);
        guarded<u64> ta(tb / 8), tbuf(tb / 8), scratch(sb / 8);
        qm_MULv3_forward_c64(&M, ta.data(), a.data(), 40, scratch.data());
        qm_MULv3_forward_c64(&M, tbuf.data(), b.data(), 30, scratch.data());
        for (u64 lo = 31; lo < 40; ++lo) {
            guarded<u64> r(40 - lo);
            EXPECT_EQ(
                0, qm_MULv3_mul_c64(&M, ta.data(), tbuf.data(), r.data(), lo, 40, scratch.data()));
            EXPECT_GUARDS(r);
            int e = window_error(exact, lo, 40, r.data());
            EXPECT_TRUE(e == 0 || e == 1) << window_check::describe(sh, 1) << " lo " << lo;
        }
        EXPECT_GUARDS(ta);
        EXPECT_GUARDS(tbuf);
        EXPECT_GUARDS(scratch);
    }
}

} // namespace
