// The rounding margin at the largest codes in use: plain products up to the
// top of the FFT range, wrap-around products at the HNT's largest elements.
// The margin must stay below 0.25; the figures are printed.
#include <gtest/gtest.h>

#include <cstdio>

#include "fft_testing.h"
#include "rounding_probe.h"

using namespace fft_testing;

namespace {
constexpr double margin_limit = 0.25;

std::vector<u32> ones(u64 n) {
    return std::vector<u32>(n, 0xffffffffu);
}
} // namespace

TEST(FftRounding, PlainProductsAtEveryCodeOfTheFftRange) {
    std::mt19937_64 rng(71);
    for (const auto& row : qm_FFT_max_bits_table) {
        if (row.code > 72) break;
        i32 code = i32(row.code);
        u32 b = u32(row.bits);
        twiddles tw(code + 4);
        u64 words = qm_FFT_length(code) * b / 32, n = words / 2;
        double d_ones = rounding_distance(code, b, ones(n), {}, tw.set);
        double d_rand =
            rounding_distance(code, b, random_words(rng, n), random_words(rng, n), tw.set);
        std::printf("code %3d N %8llu bits %2u: all-ones square %.4f, random product %.4f\n", code,
                    (unsigned long long)qm_FFT_length(code), b, d_ones, d_rand);
        EXPECT_LT(d_ones, margin_limit) << code;
        EXPECT_LT(d_rand, margin_limit) << code;
    }
}

TEST(FftRounding, WrapProductsAtTheLargestElements) {
    // K = 32E of the HNT's largest elements: 2^38-bit products and the end of its tables.
    for (u64 E : {u64(7680), u64(19200), u64(36864), u64(65536)}) {
        qm_FFT_size_row row = qm_FFT_choose_for_capacity(32 * E);
        i32 code = i32(row.code);
        twiddles tw(code + 4);
        std::mt19937_64 rng(E);
        double d = rounding_distance(code, u32(row.bits), ones(E), {}, tw.set);
        double d_rand = rounding_distance(code, u32(row.bits), random_words(rng, E),
                                          random_words(rng, E), tw.set);
        std::printf("element %6llu words: code %d N %llu bits %llu: all-ones square %.4f, "
                    "random product %.4f\n",
                    (unsigned long long)E, code, (unsigned long long)qm_FFT_length(code),
                    (unsigned long long)row.bits, d, d_rand);
        EXPECT_LT(d, margin_limit) << E;
        EXPECT_LT(d_rand, margin_limit) << E;
    }
}
