// The FFT parameter object: its size choice, the interface's whole, windowed
// and 64-bit operations on the real transform against GMP, and the
// wrap-around contract that the number objects rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "common/mul_oracle.h"
#include "common/test_kit.h"
#include "fft/fft.h"
#include "fft/fft_params.h"

namespace {

// A twiddle set that serves every code up to the FFT range's largest.
qm_MUL_tables* tables() {
    static std::vector<u64> block;
    static qm_MUL_tables t;
    if (!t.fft) {
        alignas(16) unsigned char s[sizeof(qmb_FFTv2_tp)];
        u32 code = qm_FFT_params_for_bits(s, 2097152, nullptr)->code + 4;
        block.assign((2128 + qm_FFT_twiddle_bytes(code)) / 8 + 2, 0);
        t.fft = reinterpret_cast<qm_FFT_twiddle_set*>(block.data());
        qm_FFT_build_twiddles(t.fft, reinterpret_cast<unsigned char*>(block.data()) + 2128, code);
    }
    return &t;
}

test_kit::fill kind(bool ones) {
    return ones ? test_kit::fill::ones : test_kit::fill::random;
}

TEST(FftParams, SizeChoice) {
    alignas(16) unsigned char s1[sizeof(qmb_FFTv2_tp)], s2[sizeof(qmb_FFTv2_tp)];
    auto* tp = qm_FFT_params_for_bits(s1, 1000, nullptr);
    EXPECT_EQ(24u, tp->code);
    EXPECT_EQ(21u, tp->bits);
    EXPECT_EQ(64u, tp->length);
    EXPECT_EQ(512u, tp->transform_bytes);
    EXPECT_EQ(256u, tp->scratch_bytes);
    EXPECT_EQ(nullptr, tp->tables);
    EXPECT_TRUE(qm_FFT_params_for_bits(s1, 5000, nullptr)
                    ->same_params(*qm_FFT_params_for_bits(s2, 5100, nullptr)));
    EXPECT_FALSE(qm_FFT_params_for_bits(s1, 5000, nullptr)
                     ->same_params(*qm_FFT_params_for_bits(s2, 6000, nullptr)));
    for (u64 bits : {u64(1345), u64(100000), u64(2097152)}) {
        tp = qm_FFT_params_for_bits(s1, bits, nullptr);
        EXPECT_GE(tp->length * tp->bits, bits);
        EXPECT_EQ(8 * tp->length, tp->transform_bytes);
    }
}

struct slice_case {
    u64 na, nb, lo, hi;
};

// The interface's operations on the real transform, in buffers of exactly
// 2 transform_bytes + scratch_bytes with guard words around, and the 64-bit
// operations equal to the 32-bit ones on the same memory.
TEST(FftParams, InterfaceOperationsAgainstGmp) {
    const slice_case cases[] = {{47, 47, 0, 94},
                                {100, 3, 0, 103},
                                {500, 500, 0, 1000},
                                {500, 500, 700, 1000},
                                {300, 200, 1, 2},
                                {2000, 1500, 1000, 3500},
                                {16384, 16384, 32700, 32768}};
    for (const auto& c : cases) {
        for (bool ones : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.na << "x" << c.nb << " [" << c.lo << "," << c.hi
                                            << ")" << (ones ? " ones" : ""));
            alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
            auto* tp = qm_FFT_params_for_bits(storage, 64 * (c.na + c.nb), tables());
            u64 bytes = 2 * tp->transform_bytes + tp->scratch_bytes;
            test_kit::guarded<u64> buffer(bytes / 8, 0x5EED5EED5EED5EEDull);
            auto a = test_kit::make_words<u64>(c.na, kind(ones), c.na);
            auto b = test_kit::make_words<u64>(c.nb, kind(false), c.nb + 7);
            auto exact = gmp_product(a, b);
            test_kit::guarded<u64> r(c.hi - c.lo, 7), r32(c.hi - c.lo, 7);
            tp->mul_c64_slice(r.data(), c.lo, c.hi, a.data(), c.na, b.data(), c.nb, buffer.data());
            EXPECT_TRUE(std::equal(exact.begin() + c.lo, exact.begin() + c.hi, r.data()));
            EXPECT_GUARDS(r);
            tp->mul_c32_slice(reinterpret_cast<u32*>(r32.data()), 2 * c.lo, 2 * c.hi,
                              reinterpret_cast<const u32*>(a.data()), 2 * c.na,
                              reinterpret_cast<const u32*>(b.data()), 2 * c.nb, buffer.data());
            EXPECT_EQ(r.words(), r32.words());
            EXPECT_GUARDS(r32);
            EXPECT_GUARDS(buffer);
            if (2 * c.na <= c.na + c.nb) {
                auto sq = gmp_product(a, a);
                test_kit::guarded<u64> s(2 * c.na);
                tp->sqr_c64(s.data(), a.data(), c.na, buffer.data());
                EXPECT_EQ(sq, s.words());
                EXPECT_GUARDS(s);
                EXPECT_GUARDS(buffer);
            }
        }
    }
}

// A product longer than the transform wraps: its top folds onto its bottom.
// The words from the fold plus one guard word upward are the true product's;
// the word at the fold is not (the fold borrows into it, and negative folded
// coefficients round near 2^52 and carry into it).
TEST(FftParams, WrappedProductIsExactAboveTheFoldAndOneGuardWord) {
    u64 mismatches_at_fold = 0, trials = 0;
    for (u64 cap_bits : {u64(64 * 200), u64(64 * 1000), u64(64 * 6000)}) {
        alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
        auto* tp = qm_FFT_params_for_bits(storage, cap_bits, tables());
        u64 capacity = tp->length * tp->bits; // bits where the transform wraps
        u64 cap_words = capacity / 64;
        for (u64 extra : {u64(1), u64(3), cap_words / 4}) {
            for (int k = 0; k < 4; ++k) {
                u64 L = cap_words + extra;
                u64 na = L / 2, nb = L - na;
                auto a = test_kit::make_words<u64>(na, kind(k == 1), 100 * extra + k);
                auto b = test_kit::make_words<u64>(nb, kind(k >= 2), 200 * extra + k);
                auto exact = gmp_product(a, b);
                u64 fold_words = (L * 64 - capacity + 63) / 64;
                SCOPED_TRACE(testing::Message() << "capacity " << capacity << " L " << L << " fold "
                                                << fold_words << " kind " << k);
                std::vector<u64> buffer((2 * tp->transform_bytes + tp->scratch_bytes) / 8);
                std::vector<u64> r(cap_words);
                unsigned char* T1 = reinterpret_cast<unsigned char*>(buffer.data());
                unsigned char* T2 = T1 + tp->transform_bytes;
                void* S = T2 + tp->transform_bytes;
                tp->forward_c64(T1, a.data(), na, S);
                tp->forward_c64(T2, b.data(), nb, S);
                tp->mul_inverse_c64(T1, T2, r.data(), 0, cap_words, S);
                for (u64 i = fold_words + 1; i < cap_words; ++i) {
                    ASSERT_EQ(exact[i], r[i]) << "word " << i;
                }
                mismatches_at_fold += exact[fold_words] != r[fold_words];
                trials++;
            }
        }
    }
    // Not a requirement, a witness: the guard word is needed.
    EXPECT_GT(mismatches_at_fold, 0u) << trials << " trials";
}

} // namespace
