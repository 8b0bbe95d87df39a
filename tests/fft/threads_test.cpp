// The FFT on several threads: products through the parameter object with
// the thread levels of 1, 2, 3, 5 and 8 threads, and of 8 threads whose
// creation fails (every half run inline after the warning), give the same
// words, GMP's. The sizes cover the three length families (2^k, 5*2^k,
// 3*2^k: one beyond the front-end's range, as no smaller one is cut) from
// the last size left on one thread and the first that is cut among threads
// to the largest in use, squares and products, whole products and windows,
// and the half path of an operand that needs fewer than half the points.
// Every buffer has guard words.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../common/capture_console.h"
#include "common/mul_oracle.h"
#include "common/test_kit.h"
#include "fft/fft.h"
#include "fft/fft_params.h"
#include "fft/internal/threads_impl.h"
#include "support/thread.h"

namespace {

qm_MUL_tables* tables() {
    static std::vector<u64> block;
    static qm_MUL_tables t;
    if (!t.fft) {
        alignas(16) unsigned char s[sizeof(qmb_FFTv2_tp)];
        // Up to 3 * 2^16 points (code 70, beyond the front-end's range), so
        // that a radix-3 transform is cut among threads too.
        u32 code = std::max<u32>(qm_FFT_params_for_bits(s, 2097152, nullptr)->code, 70) + 4;
        block.assign((2128 + qm_FFT_twiddle_bytes(code)) / 8 + 2, 0);
        t.fft = reinterpret_cast<qm_FFT_twiddle_set*>(block.data());
        qm_FFT_build_twiddles(t.fft, reinterpret_cast<unsigned char*>(block.data()) + 2128, code);
    }
    return &t;
}

struct product_case {
    u64 na, nb; // nb = 0: the square of a
    u64 lo, hi; // hi = 0: the whole product
    u32 code;   // 0: the size code the object chooses
};

std::ostream& operator<<(std::ostream& os, const product_case& c) {
    return os << c.na << (c.nb ? " x " + std::to_string(c.nb) : " squared") << " [" << c.lo << ", "
              << c.hi << ")";
}

// Words [lo, hi) of the case on `threads` threads (0: 8 threads that cannot
// be created), in a guarded buffer of exactly the object's sizes.
std::vector<u64> run(const product_case& c, u64 threads, const std::vector<u64>& a,
                     const std::vector<u64>& b) {
    const u64 words = c.na + (c.nb ? c.nb : c.na);
    const u64 hi = c.hi ? c.hi : words;
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    auto* tp = c.code ? qm_FFT_params_explicit(storage, c.code, 15, tables())
                      : qm_FFT_params_for_bits(storage, 64 * words, tables());
    tp->thread_levels = qm_FFT_thread_levels(threads ? threads : 8);
    test_kit::guarded<u64> buffer((2 * tp->transform_bytes + tp->scratch_bytes) / 8, 0x5EED);
    test_kit::guarded<u64> r(hi - c.lo, 7);
    capture_console console;
    qm_thread_set_fail_creation(threads == 0);
    if (c.nb)
        tp->mul_c64_slice(r.data(), c.lo, hi, a.data(), c.na, b.data(), c.nb, buffer.data());
    else
        tp->sqr_c64_slice(r.data(), c.lo, hi, a.data(), c.na, buffer.data());
    qm_thread_set_fail_creation(false);
    EXPECT_GUARDS(buffer);
    EXPECT_GUARDS(r);
    if (threads == 0 && tp->length >= 4 * u64(fftk::thread_min_points)) {
        EXPECT_NE(console.text().find("Warning: Unable to create thread."), std::string::npos);
    }
    return r.words();
}

class fft_threads : public ::testing::TestWithParam<product_case> {};

TEST_P(fft_threads, every_thread_count_gives_gmps_words) {
    const product_case c = GetParam();
    auto a = test_kit::make_words<u64>(c.na, test_kit::fill::random, c.na);
    auto b = test_kit::make_words<u64>(c.nb, test_kit::fill::ones, c.nb + 1);
    const auto exact = c.nb ? gmp_product(a, b) : gmp_product(a, a);
    const u64 hi = c.hi ? c.hi : exact.size();
    const auto one = run(c, 1, a, b);
    // A window from word 0 is exact; one above it may be one unit short in
    // its lowest word (the window contract), the same on every thread count.
    if (c.lo == 0)
        EXPECT_EQ(one, window_of(exact, 0, hi));
    else
        EXPECT_LE(window_shortfall(window_of(exact, c.lo, hi), one.data(), hi - c.lo), 1u);
    for (u64 threads : {2u, 3u, 5u, 8u, 0u})
        EXPECT_EQ(run(c, threads, a, b), one) << "threads " << threads;
}

INSTANTIATE_TEST_SUITE_P(
    sizes, fft_threads,
    ::testing::Values(product_case{9632, 0, 1, 19000, 0},     // 3 * 2^15 points: one thread
                      product_case{12320, 12320, 0, 0, 0},    // 2^17: the first cut
                      product_case{12320, 0, 100, 0, 0},      // its square, a window
                      product_case{24000, 640, 0, 0, 0},      // a short operand (half path)
                      product_case{15392, 15392, 0, 0, 0},    // 5 * 2^15, the largest in use
                      product_case{23000, 23000, 0, 0, 70})); // 3 * 2^16, 15 bits a point

} // namespace
