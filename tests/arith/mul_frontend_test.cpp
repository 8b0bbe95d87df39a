// The multiplication front-end: algorithm choice at the size thresholds,
// whole and windowed products against GMP across the basecase, Karatsuba and
// FFT ranges, in scratch sized exactly by the estimators with canaries
// behind, and the twiddle tables of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "common/mul_oracle.h"
#include "common/test_kit.h"
#include "fft/fft.h"
#include "fft/fft_params.h"
#include "hnt/hnt_tp.h"
#include "hnt/params.h"
#include "support/exception.h"

namespace {

// Fill pattern for words an operation should not touch. The tests check the words past each
// estimated size against it, and scratch_footprint counts the words at the end that still hold it.
constexpr u64 kCanary = 0xC4A7C4A7DEADF00Dull;

// Tables for every product of the FFT range, shared by the tests.
qm_MUL_tables* run_tables() {
    // Both objects are static because the tables are built into this vector's memory, so it must
    // outlive every test that uses them. The two words past the estimate are extra room.
    static std::vector<u64> block;
    static qm_MUL_tables tables;
    // A table set built into real memory has a non-null fft, so the first call builds it and later
    // calls reuse it.
    if (!tables.fft) {
        // Sized for the largest product of the FFT range, so one build serves every whole and
        // windowed product below it.
        u64 bits = qm_MUL_fft_limit_bits - 64;
        block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
        qm_MUL_build_tables(&tables, block.data(), bits);
    }
    return &tables;
}

// The expected mode for a product of words words, each 64 bits wide when c64 is set and 32 bits
// wide otherwise.
struct selection_case {
    bool c64;
    u64 words;
    u32 mode;
};

TEST(MulFrontend, SelectionByProductSize) {
    // Each pair sits on either side of a boundary. The FFT boundary is 5,952 bits for c32 (186
    // words) and 6,016 bits for c64 (94 words). HNT starts at 2,097,216 bits for both (32,769 c64
    // words, or 65,538 c32 words), and VST starts at 2^38 bits for both.
    const selection_case cases[] = {
        {false, 185, qm_MUL_mode_karatsuba},     {false, 186, qm_MUL_mode_fft},
        {true, 93, qm_MUL_mode_karatsuba},       {true, 94, qm_MUL_mode_fft},
        {true, 32768, qm_MUL_mode_fft},          {true, 32769, qm_MUL_mode_hnt},
        {false, 65537, qm_MUL_mode_fft},         {false, 65538, qm_MUL_mode_hnt},
        {true, 4294967295ull, qm_MUL_mode_hnt},  {true, 4294967296ull, qm_MUL_mode_vst},
        {false, 8589934591ull, qm_MUL_mode_hnt}, {false, 8589934592ull, qm_MUL_mode_vst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.c64 ? "c64 " : "c32 ") << c.words << " words");
        qm_MULv3_multiplier M;
        if (c.c64)
            qm_MULv3_select_c64(&M, c.words, 1, nullptr);
        else
            qm_MULv3_select_c32(&M, c.words, 1, nullptr);
        // Only the Karatsuba mode runs without a parameter object, and every transform mode must
        // have one.
        EXPECT_EQ(M.mode == qm_MUL_mode_karatsuba, M.tp == nullptr);
        EXPECT_EQ(c.mode, M.mode);
        // The recorded size is in bits whatever the word width, for example 64 × 32,769 =
        // 2,097,216.
        EXPECT_EQ((c.c64 ? 64 : 32) * c.words, M.product_bits);
    }
}

// How far into the scratch an operation wrote: the transform path fills two
// transforms and the point scratch, the Karatsuba path far less.
u64 scratch_footprint(const std::vector<u64>& scratch) {
    // Scans back from the end past unbroken canaries and returns the bytes up to and including the
    // last word that changed. If only the first 10 words were written, it returns 80.
    u64 i = scratch.size();
    while (i > 0 && scratch[i - 1] == kCanary)
        --i;
    return 8 * i;
}

// transform is set when the case is expected to leave Karatsuba for the transform path.
struct choice_case {
    bool square;
    u64 na, nb;
    bool transform;
};

TEST(MulFrontend, WholeFrontEndsLeaveKaratsubaAtTheThresholds) {
    // Squares leave Karatsuba from 54 words. Products leave it once the shorter operand reaches 47
    // words, in either order, so 47×47 takes the transform path while the 53×53 square does not.
    const choice_case cases[] = {
        {true, 53, 53, false},    {true, 54, 54, true},    {false, 47, 1000, true},
        {false, 46, 1000, false}, {false, 1000, 47, true}, {false, 47, 47, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.square ? "square " : "product ") << c.na << "x" << c.nb);
        // The seeds differ (na and nb + 3), so a and b differ even when they have the same length.
        auto a = test_kit::make_words<u64>(c.na, test_kit::fill::random, c.na);
        auto b = test_kit::make_words<u64>(c.nb, test_kit::fill::random, c.nb + 3);
        // Every case starts from fresh canaries, so the footprint measures only this one call.
        std::vector<u64> r(c.na + c.nb), scratch(1 << 15, kCanary);
        if (c.square)
            qm_c64i_sqr(run_tables(), r.data(), a.data(), c.na, scratch.data(), 1);
        else
            qm_c64i_mul(run_tables(), r.data(), a.data(), c.na, b.data(), c.nb, scratch.data(), 1);
        // For squares the cases have nb equal to na, so c.nb is also the square's length.
        EXPECT_EQ(gmp_product(a.data(), c.na, c.square ? a.data() : b.data(), c.nb), r);
        alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
        // These parameters belong to an FFT of this product size. A square fills one transform and
        // a product fills two, plus the point scratch. A footprint at least that large shows the
        // transform path ran, and a smaller one shows Karatsuba.
        auto* tp = qm_FFT_params_for_bits(storage, 64 * (c.na + c.nb), nullptr);
        u64 fft_need = (c.square ? 1 : 2) * tp->transform_bytes + tp->scratch_bytes;
        if (c.transform) {
            EXPECT_GE(scratch_footprint(scratch), fft_need);
        } else {
            EXPECT_LT(scratch_footprint(scratch), fft_need);
        }
    }
}

TEST(MulFrontend, Whole32BitFrontEndsLeaveKaratsubaAtTheThresholds) {
    // The same operand bit sizes as the 64-bit cases. The 106-word square (3,392 bits) stays
    // Karatsuba. Products leave Karatsuba once the shorter operand is past 92 words (2,944 bits),
    // just as at 46 and 47 words of 64 bits.
    const choice_case cases[] = {
        {true, 106, 106, false},
        {true, 107, 107, true},
        {false, 93, 500, true},
        {false, 92, 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.square ? "square " : "product ") << c.na << "x" << c.nb);
        auto a = test_kit::make_words<u32>(c.na, test_kit::fill::random, c.na);
        auto b = test_kit::make_words<u32>(c.nb, test_kit::fill::random, c.nb + 3);
        std::vector<u32> r(c.na + c.nb);
        // The scratch is counted in 64-bit words even for 32-bit operands, so scratch_footprint
        // serves both.
        std::vector<u64> scratch(1 << 15, kCanary);
        if (c.square)
            qm_c32i_sqr(run_tables(), r.data(), a.data(), c.na, scratch.data(), 1);
        else
            qm_c32i_mul(run_tables(), r.data(), a.data(), c.na, b.data(), c.nb, scratch.data(), 1);
        EXPECT_EQ(gmp_product(a.data(), c.na, c.square ? a.data() : b.data(), c.nb), r);
        alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
        auto* tp = qm_FFT_params_for_bits(storage, 32 * (c.na + c.nb), nullptr);
        u64 fft_need = (c.square ? 1 : 2) * tp->transform_bytes + tp->scratch_bytes;
        if (c.transform) {
            EXPECT_GE(scratch_footprint(scratch), fft_need);
        } else {
            EXPECT_LT(scratch_footprint(scratch), fft_need);
        }
    }
}

// The window front-ends test the operand lengths as given, then size the
// multiplier for the reduced operands (Karatsuba when they fall below the
// mode-0 limit).
TEST(MulFrontend, WindowFrontEndsChooseByTheGivenLengths) {
    // A case for a window [lo, hi). transform is the path expected from the given lengths,
    // whichever path the reduced operands then use.
    struct wcase {
        bool c64, square;
        u64 na, nb, lo, hi;
        bool transform;
    };
    // The 93×300 c32 window [380, 393) is the 32-bit counterpart of the reduced case above it. It
    // stays on Karatsuba although its given lengths would choose the transform.
    const wcase cases[] = {
        {true, true, 53, 53, 0, 106, false},      {true, true, 54, 54, 0, 108, true},
        {true, false, 46, 500, 0, 546, false},    {true, false, 47, 500, 0, 547, true},
        {true, true, 54, 54, 100, 108, false}, // reduced to 8 words: below the mode-0 limit
        {false, true, 106, 106, 0, 212, false},   {false, true, 107, 107, 0, 214, true},
        {false, false, 92, 300, 0, 392, false},   {false, false, 93, 300, 0, 393, true},
        {false, false, 93, 300, 380, 393, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.c64 ? "c64 " : "c32 ") << (c.square ? "square " : "product ") << c.na
                     << "x" << c.nb << " [" << c.lo << "," << c.hi << ")");
        std::vector<u64> scratch(1 << 15, kCanary);
        if (c.c64) {
            auto a = test_kit::make_words<u64>(c.na, test_kit::fill::random, 1);
            auto b = test_kit::make_words<u64>(c.nb, test_kit::fill::random, 2);
            std::vector<u64> r(c.hi - c.lo);
            if (c.square)
                qm_c64i_sqr_slice(run_tables(), r.data(), c.lo, c.hi, a.data(), c.na,
                                  scratch.data(), 1);
            else
                qm_c64i_mul_slice(run_tables(), r.data(), c.lo, c.hi, a.data(), c.na, b.data(),
                                  c.nb, scratch.data(), 1);
            auto exact = window_of(
                gmp_product(a.data(), c.na, c.square ? a.data() : b.data(), c.nb), c.lo, c.hi);
            // Windows starting above the shorter operand may fall short by dropped carries. The
            // bound na + 1 is also met by the exact lo = 0 windows.
            EXPECT_LE(window_shortfall(exact, r.data(), r.size()), c.na + 1);
        } else {
            auto a = test_kit::make_words<u32>(c.na, test_kit::fill::random, 1);
            auto b = test_kit::make_words<u32>(c.nb, test_kit::fill::random, 2);
            std::vector<u32> r(c.hi - c.lo);
            if (c.square)
                qm_c32i_sqr_slice(run_tables(), r.data(), c.lo, c.hi, a.data(), c.na,
                                  scratch.data(), 1);
            else
                qm_c32i_mul_slice(run_tables(), r.data(), c.lo, c.hi, a.data(), c.na, b.data(),
                                  c.nb, scratch.data(), 1);
            auto exact = window_of(
                gmp_product(a.data(), c.na, c.square ? a.data() : b.data(), c.nb), c.lo, c.hi);
            EXPECT_LE(window_shortfall(exact, r.data(), r.size()), c.na + 1);
        }
        // The transform path fills its transforms and point scratch, more than
        // the Karatsuba path ever touches for these sizes.
        alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
        // The FFT need is taken for the full na + nb product. A reduced window that switches to
        // Karatsuba must therefore stay below the transform size of the whole product.
        auto* tp = qm_FFT_params_for_bits(storage, (c.c64 ? 64 : 32) * (c.na + c.nb), nullptr);
        u64 fft_need = (c.square ? 1 : 2) * tp->transform_bytes + tp->scratch_bytes;
        if (c.transform) {
            EXPECT_GE(scratch_footprint(scratch), fft_need);
        } else {
            EXPECT_LT(scratch_footprint(scratch), fft_need);
        }
    }
}

// Whole products in scratch sized exactly by qm_mul_scratch_c64 for the
// operand length, with canaries behind the scratch and the result.
void whole_product_c64(u64 na, u64 nb, test_kit::fill kind) {
    SCOPED_TRACE(testing::Message() << na << "x" << nb);
    // The scratch estimate takes one length, the longer operand, as the other tests do.
    u64 n = std::max(na, nb);
    u64 bytes = qm_mul_scratch_c64(n, 1);
    // Four canary words follow the estimated scratch, and one follows the na + nb result words.
    std::vector<u64> scratch(bytes / 8 + 4, kCanary), r(na + nb + 1, kCanary);
    auto a = test_kit::make_words<u64>(na, kind, na * 31 + nb);
    auto b = test_kit::make_words<u64>(nb, kind, nb * 17 + na);
    // Squares run only for equal lengths, and not for the top_bit fill. Their result in r is then
    // overwritten by the product below.
    if (na == nb && kind != test_kit::fill::top_bit) {
        qm_c64i_sqr(run_tables(), r.data(), a.data(), na, scratch.data(), 1);
        EXPECT_TRUE(
            std::equal(r.begin(), r.end() - 1, gmp_product(a.data(), na, a.data(), na).begin()));
    }
    qm_c64i_mul(run_tables(), r.data(), a.data(), na, b.data(), nb, scratch.data(), 1);
    EXPECT_TRUE(
        std::equal(r.begin(), r.end() - 1, gmp_product(a.data(), na, b.data(), nb).begin()));
    EXPECT_EQ(kCanary, r.back());
    // (bytes + 7) / 8 skips a word that is only partly inside the estimate. With bytes = 100,
    // words 0 to 12 cover bytes 0 to 103, so the check starts at word 13.
    for (u64 i = (bytes + 7) / 8; i < scratch.size(); ++i)
        EXPECT_EQ(kCanary, scratch[i]) << "scratch word " << i;
}

TEST(MulFrontend, WholeProductsAcrossTheRanges) {
    // The sizes straddle the thresholds at 46/47, 53/54 and 93/94 words. Sizes up to 4096 are run
    // with both fills and with an unbalanced second operand of n/3 + 1 words.
    const u64 sizes[] = {1,  2,  9,  10,  13,  19,  20,  46,  47,   53,   54,  55,
                         64, 93, 94, 100, 127, 128, 200, 511, 1000, 2047, 4096};
    for (u64 n : sizes) {
        whole_product_c64(n, n, test_kit::fill::random);
        whole_product_c64(n, n, test_kit::fill::ones);
        whole_product_c64(n, n / 3 + 1, test_kit::fill::random);
    }
    // 16,384 words is the largest operand length whose square product, 2 × 16,384 × 64 = 2,097,152
    // bits, stays in the FFT range.
    for (u64 n : {16383, 16384})
        whole_product_c64(n, n, test_kit::fill::ones);
    whole_product_c64(16384, 16384, test_kit::fill::top_bit);
}

// Above 2,097,216 product bits the front-end hands products to the HNT: the
// same contract, in scratch of the estimated size, with one and two threads.
TEST(MulFrontend, ProductsInTheHntRange) {
    static std::vector<u64> block;
    qm_MUL_tables tables;
    // 24,000 + 24,000 words of 64 bits gives 3,072,000 bits, the largest product of these cases.
    u64 bits = 128 * 24000;
    block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
    qm_MUL_build_tables(&tables, block.data(), bits);
    for (u64 threads : {1, 2}) {
        // 16,385 × 16,385 is the first square past the FFT range (2,097,280 bits). 24,000 × 20,000
        // is an unbalanced whole product. The last case is a window that starts above both operand
        // lengths.
        for (auto [na, nb, lo, hi] : {std::array<u64, 4>{16385, 16385, 0, 32770},
                                      std::array<u64, 4>{24000, 20000, 0, 44000},
                                      std::array<u64, 4>{24000, 24000, 30000, 48000}}) {
            SCOPED_TRACE(testing::Message()
                         << na << "x" << nb << " [" << lo << "," << hi << ") threads " << threads);
            u64 bytes = qm_mul_scratch_c64(std::max(na, nb), threads);
            std::vector<u64> scratch(bytes / 8 + 4, kCanary), r(hi - lo + 1, kCanary);
            auto a = test_kit::make_words<u64>(na, test_kit::fill::random, na);
            auto b = test_kit::make_words<u64>(nb, test_kit::fill::ones, nb);
            // Windows that cover the whole product go through the whole front-end, and the rest go
            // through the slice front-end.
            if (lo == 0 && hi == na + nb)
                qm_c64i_mul(&tables, r.data(), a.data(), na, b.data(), nb, scratch.data(), threads);
            else
                qm_c64i_mul_slice(&tables, r.data(), lo, hi, a.data(), na, b.data(), nb,
                                  scratch.data(), threads);
            auto exact = window_of(gmp_product(a.data(), na, b.data(), nb), lo, hi);
            // Exact only when the window starts at or below the shorter length. Otherwise the
            // shortfall is bounded by min(na, nb) + 1.
            if (lo <= std::min(na, nb)) {
                EXPECT_TRUE(std::equal(exact.begin(), exact.end(), r.begin()));
            } else {
                EXPECT_LE(window_shortfall(exact, r.data(), hi - lo), std::min(na, nb) + 1);
            }
            EXPECT_EQ(kCanary, r.back());
            for (u64 i = (bytes + 7) / 8; i < scratch.size(); ++i)
                ASSERT_EQ(kCanary, scratch[i]);
        }
    }
}

TEST(MulFrontend, Whole32BitProductsAgainstGmp) {
    // The lengths straddle the 32-bit thresholds (92/93 and 106/107). 32,768 words is 2,097,152
    // bits as a square, inside the FFT range.
    for (u64 n : {1, 10, 11, 15, 92, 93, 106, 107, 150, 1000, 5000, 32768}) {
        SCOPED_TRACE(n);
        u64 bytes = qm_mul_scratch_c32(n, 1);
        std::vector<u64> scratch(bytes / 8 + 4, kCanary);
        // One extra result word holds a canary pattern that neither the square nor the product may
        // overwrite.
        std::vector<u32> r(2 * n + 1, 0xC0DEC0DE);
        auto a = test_kit::make_words<u32>(n, test_kit::fill::random, n);
        auto b = test_kit::make_words<u32>(n, test_kit::fill::ones, n);
        qm_c32i_sqr(run_tables(), r.data(), a.data(), n, scratch.data(), 1);
        EXPECT_TRUE(
            std::equal(r.begin(), r.end() - 1, gmp_product(a.data(), n, a.data(), n).begin()));
        qm_c32i_mul(run_tables(), r.data(), a.data(), n, b.data(), n, scratch.data(), 1);
        EXPECT_TRUE(
            std::equal(r.begin(), r.end() - 1, gmp_product(a.data(), n, b.data(), n).begin()));
        EXPECT_EQ(0xC0DEC0DEu, r.back());
        for (u64 i = (bytes + 7) / 8; i < scratch.size(); ++i)
            EXPECT_EQ(kCanary, scratch[i]);
    }
}

struct window_case {
    // A product of na and nb words, with the window [lo, hi) in words.
    u64 na, nb, lo, hi;
};

// Windows against GMP: exact when nothing below the window is dropped, else
// short of the exact words by at most the dropped carries. The scratch is
// sized by the estimator for the longer operand.
TEST(MulFrontend, WindowsAgainstGmp) {
    const window_case cases[] = {
        {9, 9, 9, 18},
        {60, 60, 98, 120},
        {60, 50, 96, 110},
        {60, 60, 0, 120},
        {60, 60, 40, 100},
        {200, 200, 100, 400},
        {200, 200, 250, 260},
        {300, 100, 150, 350},
        {300, 100, 350, 400},
        {1000, 800, 0, 1800},
        {1000, 800, 900, 1000},
        {47, 1000, 500, 1047},
        {2000, 2000, 1500, 4000},
        {2000, 2000, 3990, 4000},
        {100, 100, 0, 50},
        {40, 40, 0, 80},
        {46, 46, 0, 92},
        {46, 46, 10, 92},
        {30, 20, 0, 50},
        {12, 12, 0, 24},
        {53, 53, 0, 106},
        {20, 5, 0, 25},
    };
    for (bool square : {false, true}) {
        for (const auto& c : cases) {
            // The square cases reuse the product windows with nb replaced by na.
            u64 nb = square ? c.na : c.nb;
            // Clamping keeps the window inside the product. For the square of 47, the case [500,
            // 1047) becomes [94, 94), an empty window.
            u64 hi = std::min(c.hi, c.na + nb), lo = std::min(c.lo, hi);
            SCOPED_TRACE(testing::Message() << (square ? "square " : "product ") << c.na << "x"
                                            << nb << " [" << lo << "," << hi << ")");
            u64 bytes = qm_mul_scratch_c64(std::max(c.na, nb), 1);
            // r has one word past the window for the canary, even when the window is empty.
            std::vector<u64> scratch(bytes / 8 + 4, kCanary), r(hi - lo + 1, kCanary);
            auto a = test_kit::make_words<u64>(c.na, test_kit::fill::random, c.na + lo);
            // The seeds include lo and hi, so cases with the same lengths get different operands.
            auto b = test_kit::make_words<u64>(nb, test_kit::fill::ones, nb + hi);
            if (square)
                qm_c64i_sqr_slice(run_tables(), r.data(), lo, hi, a.data(), c.na, scratch.data(),
                                  1);
            else
                qm_c64i_mul_slice(run_tables(), r.data(), lo, hi, a.data(), c.na, b.data(), nb,
                                  scratch.data(), 1);
            auto exact = window_of(square ? gmp_product(a.data(), c.na, a.data(), c.na)
                                          : gmp_product(a.data(), c.na, b.data(), nb),
                                   lo, hi);
            u64 shorter = std::min(c.na, nb);
            if (lo <= shorter) {
                EXPECT_TRUE(std::equal(exact.begin(), exact.end(), r.begin()));
            } else {
                EXPECT_LE(window_shortfall(exact, r.data(), hi - lo), shorter + 1);
            }
            EXPECT_EQ(kCanary, r.back());
            for (u64 i = (bytes + 7) / 8; i < scratch.size(); ++i)
                EXPECT_EQ(kCanary, scratch[i]);
        }
    }
}

TEST(MulFrontend, Windows32BitAgainstGmp) {
    // Each case runs a product and then the square of a. Every hi here is at most 2·na, so the
    // square windows need no clamping.
    const window_case cases[] = {{120, 120, 200, 240},     {500, 300, 0, 800}, {500, 300, 400, 700},
                                 {1000, 1000, 1980, 2000}, {93, 93, 0, 186},   {93, 93, 100, 186}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.na << "x" << c.nb << " [" << c.lo << "," << c.hi << ")");
        u64 bytes = qm_mul_scratch_c32(std::max(c.na, c.nb), 1);
        std::vector<u64> scratch(bytes / 8 + 4, kCanary);
        // r has no canary word here, so the window's end is checked only through the comparison.
        std::vector<u32> r(c.hi - c.lo);
        auto a = test_kit::make_words<u32>(c.na, test_kit::fill::random, c.na);
        auto b = test_kit::make_words<u32>(c.nb, test_kit::fill::random, c.nb + 1);
        qm_c32i_mul_slice(run_tables(), r.data(), c.lo, c.hi, a.data(), c.na, b.data(), c.nb,
                          scratch.data(), 1);
        auto exact = window_of(gmp_product(a.data(), c.na, b.data(), c.nb), c.lo, c.hi);
        if (c.lo <= std::min(c.na, c.nb))
            EXPECT_EQ(exact, r);
        else
            EXPECT_LE(window_shortfall(exact, r.data(), r.size()), std::min(c.na, c.nb) + 1);
        std::vector<u32> q(c.hi - c.lo);
        qm_c32i_sqr_slice(run_tables(), q.data(), c.lo, c.hi, a.data(), c.na, scratch.data(), 1);
        auto sq = window_of(gmp_product(a.data(), c.na, a.data(), c.na), c.lo, c.hi);
        // A square drops carries only when the window starts above na.
        if (c.lo <= c.na)
            EXPECT_EQ(sq, q);
        else
            EXPECT_LE(window_shortfall(sq, q.data(), q.size()), c.na + 1);
        for (u64 i = (bytes + 7) / 8; i < scratch.size(); ++i)
            EXPECT_EQ(kCanary, scratch[i]);
    }
}

TEST(MulFrontend, MemoryEstimates) {
    // Below the product threshold only the Karatsuba term counts.
    u64 km46 = qm_mul_memory_c64(46, 1);
    // The estimate is at least 280·46 + 264 = 13,144 bytes, and under 32,768 bytes more than that.
    EXPECT_GE(km46, 280u * 46 + 264);
    EXPECT_LT(km46, 280u * 46 + 264 + 8 * 4096);
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    // 6,016 bits is the product of two 47-word operands, the first product whose estimate must
    // cover an FFT's two transforms and point scratch.
    auto* tp = qm_FFT_params_for_bits(storage, 6016, nullptr);
    EXPECT_GE(qm_mul_memory_c64(47, 1), tp->scratch_bytes + 2 * tp->transform_bytes);
    // Estimates never shrink as the size grows (a buffer for the largest
    // product serves the smaller ones).
    u64 last = 0;
    // The step 1 + n/8 visits every size up to 8 and then grows about an eighth at a time,
    // reaching 16,384 in a few dozen steps.
    for (u64 n = 1; n <= 16384; n += 1 + n / 8) {
        u64 m = qm_mul_memory_c64(n, 1);
        EXPECT_GE(m, last) << n;
        // The memory estimate also covers the scratch estimate at each sampled size.
        EXPECT_GE(m, qm_mul_scratch_c64(n, 1)) << n;
        last = m;
    }
    // From 2,097,216 product bits on the estimates cover the HNT's memory.
    EXPECT_GE(qm_mul_memory_c64(16385, 1), qm_HNT_memory(128 * 16385, 1));
    EXPECT_GE(qm_mul_memory_c64(16385, 1), last);
    // The scratch estimate grows with the thread count enough to cover the HNT's memory for four
    // threads.
    EXPECT_GE(qm_mul_scratch_c64(16385, 4), qm_HNT_memory(128 * 16385, 4));
}

TEST(MulFrontend, TablesServeTheLargestTransform) {
    for (u64 bits : {u64(64), u64(100000), qm_MUL_fft_limit_bits - 64}) {
        qm_MUL_tables t;
        // With no memory block the build records the size and reserved value but sets neither
        // table pointer.
        qm_MUL_build_tables(&t, nullptr, bits);
        EXPECT_EQ(bits, t.bits);
        EXPECT_EQ(0x100000u, t.reserved);
        EXPECT_EQ(nullptr, t.fft);
        EXPECT_EQ(nullptr, t.vst);
        alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
        // The twiddle size in the formula below is taken for the code of this size plus 4.
        u32 code = qm_FFT_params_for_bits(storage, bits, nullptr)->code;
        // The twiddle set, its tables and gap, slack, and the least VST block,
        // which is counted though only products from 2^38 bits build one.
        EXPECT_EQ(2128 + qm_FFT_twiddle_bytes(code + 4) + 1024 + 2112 + 674912,
                  qm_transform_tables_memory(bits));
    }
    // Built into a block of exactly the estimated size: nothing is written
    // behind it. Up to the HNT range the set also serves the HNT's element
    // products, which can need longer transforms than the FFT range itself.
    for (u64 bits : {u64(100000), u64(1) << 30, (u64(1) << 38) - 64}) {
        u64 bytes = qm_transform_tables_memory(bits);
        std::vector<u64> block(bytes / 8 + 4, kCanary);
        qm_MUL_tables t;
        qm_MUL_build_tables(&t, block.data(), bits);
        // The FFT tables start at the front of the block.
        ASSERT_EQ(reinterpret_cast<void*>(block.data()), t.fft);
        // The code must reach that of the HNT's largest element product plus 4, the same offset
        // used in the memory formula.
        EXPECT_GE(t.fft->code, (u32)qm_FFT_max_code(qm_HNT_max_element_bits(bits)) + 4);
        for (u64 i = (bytes + 7) / 8; i < block.size(); ++i)
            EXPECT_EQ(kCanary, block[i]) << bits;
    }
}

} // namespace
