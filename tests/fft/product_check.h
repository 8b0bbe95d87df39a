// Whole products through the word-level API against GMP for one size code:
// squares, balanced and unbalanced products, with random, all-ones and
// single-end-bit operands.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "common/mul_oracle.h"
#include "fft_testing.h"

namespace fft_testing {

enum class fill { random, ones, end_bits };

inline std::vector<u32> operand(std::mt19937_64& rng, std::size_t n, fill f) {
    std::vector<u32> w(n, 0);
    if (f == fill::random)
        w = random_words(rng, n);
    else if (f == fill::ones)
        std::fill(w.begin(), w.end(), 0xffffffffu);
    else {
        w[0] = 1;
        w[n - 1] |= 0x80000000u;
    }
    return w;
}

// Product of a and b (b empty: square) through the FFT, words [lo, hi).
inline std::vector<u32> fft_product(const twiddles& tw, i32 code, u32 bits,
                                    const std::vector<u32>& a, const std::vector<u32>* b, u64 lo,
                                    u64 hi) {
    u64 N = qm_FFT_length(code);
    auto T1 = make_aligned<double>(N);
    auto T2 = make_aligned<double>(N);
    auto S = make_aligned<u32>(N);
    std::vector<u32> out(hi - lo + 1, 0xdeadbeef);
    qm_FFT_forward_words(T1.get(), a.data(), a.size(), code, bits, &tw.set, S.get());
    if (b) {
        qm_FFT_forward_words(T2.get(), b->data(), b->size(), code, bits, &tw.set, S.get());
        qm_FFT_mul_inverse_words(T1.get(), T2.get(), out.data(), lo, hi, code, bits, &tw.set,
                                 S.get());
    } else {
        qm_FFT_sqr_inverse_words(T1.get(), out.data(), lo, hi, code, bits, &tw.set, S.get());
    }
    EXPECT_EQ(out.back(), 0xdeadbeefu) << "write past hi";
    out.pop_back();
    return out;
}

inline void check_products(i32 code, u32 bits, u64 seed) {
    twiddles tw(code + 4);
    u64 words = qm_FFT_length(code) * bits / 32; // product words that fit
    std::mt19937_64 rng(seed);
    for (fill f : {fill::random, fill::ones, fill::end_bits}) {
        // balanced square and product, and an unbalanced product (half path)
        u64 na = words / 2, nb = words - na;
        auto a = operand(rng, na, f), b = operand(rng, nb, f);
        auto want = gmp_product(a, a);
        auto got = fft_product(tw, code, bits, a, nullptr, 0, 2 * na);
        ASSERT_EQ(got, want) << "square code " << code << " fill " << int(f) << " seed " << seed;
        want = gmp_product(a, b);
        got = fft_product(tw, code, bits, a, &b, 0, na + nb);
        ASSERT_EQ(got, want) << "product code " << code << " fill " << int(f);
        u64 nc = words / 5 + 1, nd = words - nc;
        auto c = operand(rng, nc, f), d = operand(rng, nd, f);
        want = gmp_product(d, c);
        got = fft_product(tw, code, bits, d, &c, 0, nc + nd);
        ASSERT_EQ(got, want) << "unbalanced code " << code << " fill " << int(f);
    }
}

} // namespace fft_testing
