// Element products modulo 2^K+1 (Karatsuba and fold, FFT at exact
// capacity) and the pointwise passes, checked against GMP.
#include <gtest/gtest.h>

#include "../common/capture_console.h"
#include "arith/karatsuba.h"
#include "hnt_harness.h"
#include "ring_oracle.h"
#include "support/thread.h"

namespace {

TEST(hnt_element, mode_and_scratch_sizes) {
    qm_HNT_element_ctx ctx;
    ASSERT_EQ(qm_HNT_element_mode(&ctx, 27, nullptr), 0);
    EXPECT_EQ(ctx.mode, (u32)qm_HNT_mode_karatsuba);
    EXPECT_EQ(ctx.karatsuba_bytes, 328u); // 4 * (54 + 28)
    EXPECT_EQ(qm_HNT_element_mul_scratch(27), 328u);
    ASSERT_EQ(qm_HNT_element_mode(&ctx, 28, nullptr), 0);
    EXPECT_EQ(ctx.mode, (u32)qm_HNT_mode_fft);
    EXPECT_EQ(ctx.fft_length * (u64)ctx.fft_bits, 32u * 28);
    EXPECT_EQ(qm_HNT_element_sqr_scratch(10), 80u);
    // The square can need more than the product: both passes share one
    // buffer, so it takes the larger.
    EXPECT_EQ(qm_HNT_element_sqr_scratch(24), 336u);
    EXPECT_EQ(qm_HNT_element_mul_scratch(24), 288u);
    EXPECT_EQ(qm_HNT_element_scratch(24), 336u);
    EXPECT_GT(qm_HNT_element_sqr_scratch(12), qm_HNT_element_mul_scratch(12));
    EXPECT_EQ(qm_HNT_element_scratch(12), qm_HNT_element_sqr_scratch(12));
    // The element FFT of the front-end's first HNT row: 4096 points of 17 bits.
    EXPECT_EQ(qm_HNT_element_mul_scratch(2176), 20u * 4096);
    EXPECT_EQ(qm_HNT_element_sqr_scratch(2176), 12u * 4096);
    // The rule covers what the Karatsuba kernels use, for every mode-0 size.
    for (u64 E = 1; E <= 27; ++E) {
        EXPECT_GE(qm_HNT_element_sqr_scratch(E), 4 * (2 * E + qmb_MULB_c32i_sqr_scratch(E))) << E;
        EXPECT_GE(qm_HNT_element_mul_scratch(E), 4 * (2 * E + qmb_MULB_c32i_elm_scratch(E))) << E;
    }
}

TEST(hnt_element, fold_edges) {
    struct {
        std::vector<u32> src;  // 2n words
        std::vector<u32> want; // n + 1 words
    } cases[] = {
        {{5, 0, 3, 0}, {2, 0, 0}},                     // no borrow
        {{3, 0, 5, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}}, // 3 - 5 + 2^64 + 1
        {{4, 0, 5, 0}, {0, 0, 1}},                     // low smaller by exactly 1: 2^64
        {{0, 0, 0, 0}, {0, 0, 0}},
        {{0, 7, 0, 7}, {0, 0, 0}},
        {{0, 0, 1, 0}, {0, 0, 1}}, // -1
    };
    for (auto& c : cases) {
        const u64 n = c.src.size() / 2;
        std::vector<u32> d(n + 1, 0xCCCCCCCCu);
        qm_HNT_negacyclic_fold(d.data(), c.src.data(), n);
        EXPECT_EQ(d, c.want);
    }
}

// Random elements, and the edge values 0, 1 and 2^K - 1, squared and
// multiplied in both modes against GMP modulo 2^K+1.
TEST(hnt_element, products_equal_gmp) {
    for (u64 E : {4u, 12u, 16u, 24u, 27u, 28u, 40u, 60u, 304u, 2176u}) {
        ring R(E);
        twiddles tw(32 * E);
        qm_HNT_element_ctx ctx;
        ASSERT_EQ(qm_HNT_element_mode(&ctx, E, &tw.tables), 0);
        auto scratch = make_buffer<u8>(qm_HNT_element_scratch(E));
        u32* S = reinterpret_cast<u32*>(scratch.get());
        std::vector<std::vector<u32>> values;
        for (u64 seed = 0; seed < 4; ++seed) {
            auto w = test_kit::make_words<u32>(E + 1, test_kit::fill::random, E * 10 + seed);
            w[E] = 0;
            values.push_back(w);
        }
        values.push_back(std::vector<u32>(E + 1, 0));
        std::vector<u32> one(E + 1, 0), top(E + 1, 0xFFFFFFFFu);
        one[0] = 1;
        top[E] = 0;
        values.push_back(one);
        values.push_back(top);
        for (auto& a : values) {
            auto x = a;
            qm_HNT_element_sqr(x.data(), &ctx, S);
            big sq;
            mpz_mul(sq.v, R.value(a.data()).v, R.value(a.data()).v);
            ASSERT_EQ(x, R.element(sq)) << "square, E=" << E;
            for (auto& b : values) {
                auto y = a;
                qm_HNT_element_mul(y.data(), b.data(), &ctx, S);
                big pr;
                mpz_mul(pr.v, R.value(a.data()).v, R.value(b.data()).v);
                ASSERT_EQ(y, R.element(pr)) << "product, E=" << E;
            }
        }
    }
}

// The passes handle 2^K (= -1) themselves: its square is 1, its product
// with b is -b (0 for b = 0), and 2^K * 2^K = 1. Threaded passes give the
// same elements as serial ones, also when no thread can be created.
TEST(hnt_pointwise, passes_with_minus_one_and_threads) {
    for (u64 E : {12u, 28u, 672u}) {
        ring R(E);
        twiddles tw(32 * E);
        qm_HNT_element_ctx ctx;
        qm_HNT_element_mode(&ctx, E, &tw.tables);
        const u64 stride = E + 1, n = 64;
        std::vector<u32> A(n * stride), B(n * stride);
        auto ra = test_kit::make_words<u32>(n * stride, test_kit::fill::random, E);
        auto rb = test_kit::make_words<u32>(n * stride, test_kit::fill::random, E + 1);
        for (u64 i = 0; i < n; ++i)
            for (u64 k = 0; k < E; ++k) {
                A[i * stride + k] = ra[i * stride + k];
                B[i * stride + k] = rb[i * stride + k];
            }
        auto set_minus_one = [&](std::vector<u32>& v, u64 i) {
            for (u64 k = 0; k < E; ++k)
                v[i * stride + k] = 0;
            v[i * stride + E] = 1;
        };
        auto set_zero = [&](std::vector<u32>& v, u64 i) {
            for (u64 k = 0; k <= E; ++k)
                v[i * stride + k] = 0;
        };
        set_minus_one(A, 0);
        set_minus_one(A, 1);
        set_minus_one(B, 1);
        set_minus_one(A, 2);
        set_zero(B, 2);
        set_minus_one(B, 3);
        set_minus_one(A, n - 1);
        std::vector<u32> want_sqr(n * stride), want_mul(n * stride);
        for (u64 i = 0; i < n; ++i) {
            big a = R.value(&A[i * stride]), b = R.value(&B[i * stride]), r;
            mpz_mul(r.v, a.v, a.v);
            R.store(r, &want_sqr[i * stride]);
            mpz_mul(r.v, a.v, b.v);
            R.store(r, &want_mul[i * stride]);
        }
        for (u32 t : {0u, 1u, 3u}) {
            for (bool fail : {false, true}) {
                if (fail && t == 0) continue;
                capture_console console;
                qm_thread_set_fail_creation(fail);
                auto scratch = make_buffer<u8>(((qm_HNT_element_scratch(E) + 15) & ~(u64)15) << t);
                u32* S = reinterpret_cast<u32*>(scratch.get());
                auto x = A;
                qm_HNT_pointwise_sqr(x.data(), E, stride, n, S, &ctx, t);
                EXPECT_EQ(x, want_sqr) << "E=" << E << " t=" << t;
                auto y = A;
                qm_HNT_pointwise_mul(y.data(), B.data(), E, stride, n, S, &ctx, t);
                EXPECT_EQ(y, want_mul) << "E=" << E << " t=" << t;
                qm_thread_set_fail_creation(false);
            }
        }
    }
}

} // namespace
