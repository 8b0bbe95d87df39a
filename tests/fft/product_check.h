// Whole products through the word-level API against GMP for one size code:
// squares, balanced and unbalanced products, with random, all-ones and
// end-bits operands.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "common/mul_oracle.h"
#include "common/test_kit.h"
#include "fft_testing.h"

namespace fft_testing {

// Product of a and b (b empty: square) through the FFT, words [lo, hi).
// Transforms, point scratch and the output window have guard words around.
inline std::vector<u32> fft_product(const twiddles& tw, i32 code, u32 bits,
                                    const std::vector<u32>& a, const std::vector<u32>* b, u64 lo,
                                    u64 hi) {
    u64 N = qm_FFT_length(code);
    test_kit::guarded<double> T1(N), T2(N);
    test_kit::guarded<u32> S(N), out(hi - lo, 0xdeadbeef);
    qm_FFT_forward_words(T1.data(), a.data(), a.size(), code, bits, &tw.set, S.data());
    if (b) {
        qm_FFT_forward_words(T2.data(), b->data(), b->size(), code, bits, &tw.set, S.data());
        qm_FFT_mul_inverse_words(T1.data(), T2.data(), out.data(), lo, hi, code, bits, &tw.set,
                                 S.data());
    } else {
        qm_FFT_sqr_inverse_words(T1.data(), out.data(), lo, hi, code, bits, &tw.set, S.data());
    }
    EXPECT_GUARDS(T1);
    EXPECT_GUARDS(T2);
    EXPECT_GUARDS(S);
    EXPECT_GUARDS(out);
    return out.words();
}

inline void check_products(i32 code, u32 bits, u64 seed) {
    twiddles tw(code + 4);
    u64 words = qm_FFT_length(code) * bits / 32; // product words that fit
    for (test_kit::fill f :
         {test_kit::fill::random, test_kit::fill::ones, test_kit::fill::end_bits}) {
        // balanced square and product, and an unbalanced product (half path)
        u64 na = words / 2, nb = words - na;
        auto a = test_kit::make_words<u32>(na, f, seed),
             b = test_kit::make_words<u32>(nb, f, seed + 1);
        auto want = gmp_product(a, a);
        auto got = fft_product(tw, code, bits, a, nullptr, 0, 2 * na);
        ASSERT_EQ(got, want) << "square code " << code << " " << test_kit::describe(f, seed);
        want = gmp_product(a, b);
        got = fft_product(tw, code, bits, a, &b, 0, na + nb);
        ASSERT_EQ(got, want) << "product code " << code << " " << test_kit::describe(f, seed)
                             << " and " << seed + 1;
        u64 nc = words / 5 + 1, nd = words - nc;
        auto c = test_kit::make_words<u32>(nc, f, seed + 2),
             d = test_kit::make_words<u32>(nd, f, seed + 3);
        want = gmp_product(d, c);
        got = fft_product(tw, code, bits, d, &c, 0, nc + nd);
        ASSERT_EQ(got, want) << "unbalanced code " << code << " " << test_kit::describe(f, seed + 3)
                             << " and " << seed + 2;
    }
}

} // namespace fft_testing
