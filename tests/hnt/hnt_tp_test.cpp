// The in-memory HNT parameter object: its sizes, parameter test and memory
// estimate, and whole products through the multiplication interface,
// checked against GMP.
#include <gtest/gtest.h>

#include "../common/capture_console.h"
#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_tp.h"
#include "hnt_harness.h"
#include "support/exception.h"
#include "support/thread.h"

namespace {

struct object {
    alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
    qmp_HNT_tp* tp;
    object(u64 bits, u64 threads, qm_MUL_tables* tables)
        : tp(qm_HNT_build(storage, bits, threads, tables)) {}
};

TEST(hnt_tp, sizing_example) {
    object o(2097216, 4, nullptr);
    const qmp_HNT_tp& t = *o.tp;
    EXPECT_EQ(t.s, 6u);
    EXPECT_EQ(t.E, 2176u);
    EXPECT_EQ(t.thread_levels, 2u);
    EXPECT_EQ(t.element_bytes, 4u * 2177);
    EXPECT_EQ(t.transform_bytes, 557312u);
    EXPECT_EQ(t.butterfly_bytes, 69664u);
    EXPECT_EQ(t.pointwise_bytes, 327680u);
    EXPECT_EQ(t.scratch_bytes, 397344u);
    EXPECT_EQ(t.scratch_bytes + 2 * t.transform_bytes, 1511968u);
}

TEST(hnt_tp, thread_levels) {
    const u64 threads[] = {0, 1, 2, 3, 4, 5, 8, 9};
    const u32 levels[] = {0, 0, 1, 2, 2, 3, 3, 4};
    for (int i = 0; i < 8; ++i) {
        object o(2097216, threads[i], nullptr);
        EXPECT_EQ(o.tp->thread_levels, levels[i]) << threads[i];
        EXPECT_EQ(o.tp->pointwise_bytes, (u64)81920 << levels[i]);
    }
}

// The scratch of a row whose element square needs more than its product
// (E = 24) covers the square.
TEST(hnt_tp, square_scratch_covers_karatsuba_rows) {
    qmp_HNT_tp tp;
    static_cast<qmb_HNT_tp&>(tp) = hnt_row(10, 3); // E = 24
    tp.threads = 2;
    tp.compute_sizes();
    EXPECT_EQ(tp.pointwise_bytes, 2u * 336);
}

TEST(hnt_tp, same_params) {
    object a(2097216, 1, nullptr), b(2226176, 8, nullptr), c(2226177, 1, nullptr);
    EXPECT_TRUE(a.tp->same_params(*b.tp));
    EXPECT_FALSE(a.tp->same_params(*c.tp));
    EXPECT_EQ(c.tp->s, 5u);
    EXPECT_EQ(c.tp->m, 17408);
}

TEST(hnt_tp, memory_estimate) {
    for (u64 threads : {1u, 4u}) {
        const u64 m = qm_HNT_memory(2097216, threads);
        // Row (4, 61440) lies below the covering row and has the largest element.
        qmp_HNT_tp row;
        static_cast<qmb_HNT_tp&>(row) = hnt_row(4, 61440);
        row.threads = threads;
        row.compute_sizes();
        EXPECT_GE(m, row.scratch_bytes + 2 * row.transform_bytes);
        EXPECT_EQ(
            m, std::max(qm_HNT_memory_in(2097216, threads, qm_HNT_table_A, qm_HNT_table_A_rows),
                        qm_HNT_memory_in(2097216, threads, qm_HNT_table_B, qm_HNT_table_B_rows)));
        object o(2097216, threads, nullptr);
        EXPECT_GE(m, o.tp->scratch_bytes + 2 * o.tp->transform_bytes);
    }
    try {
        qm_HNT_memory(8795824586753ull, 1);
        FAIL() << "no exception beyond table B";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, qm_MUL_size_limit);
    }
    EXPECT_NO_THROW(qm_HNT_memory(8795824586752ull, 1));
    // A product beyond every row cannot get an object either.
    alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
    try {
        qm_HNT_build(storage, 8795824586753ull, 1, nullptr);
        FAIL() << "no exception beyond table B";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, qm_MUL_size_limit);
        EXPECT_STREQ(e.type_name, "Generic Exception");
    }
}

// Whole and windowed products and squares of 32- and 64-bit words through
// the interface's operations, one thread and eight.
TEST(hnt_tp, products_equal_gmp) {
    struct {
        u64 words; // 32-bit words of each operand
        u64 threads;
    } cases[] = {{32769, 1}, {35000, 8}, {200000, 8}, {600000, 1}};
    for (auto c : cases) {
        const u64 n = c.words;
        run_tables rt(64 * n);
        object o(64 * n, c.threads, &rt.tables);
        const qmp_HNT_tp& tp = *o.tp;
        auto A = test_kit::make_words<u32>(n, test_kit::fill::random, n);
        auto B = test_kit::make_words<u32>(n - 3, test_kit::fill::random, n + 1);
        auto buffer = make_buffer<u8>(2 * tp.transform_bytes + tp.scratch_bytes);
        std::vector<u32> R(2 * n);
        tp.mul_c32(R.data(), A.data(), n, B.data(), n - 3, buffer.get());
        R.resize(2 * n - 3);
        EXPECT_EQ(R, gmp_product(A, &B, 0, 2 * n - 3)) << n;
        R.assign(2 * n, 0);
        tp.sqr_c64(reinterpret_cast<u64*>(R.data()), reinterpret_cast<const u64*>(A.data()), n / 2,
                   buffer.get());
        std::vector<u32> even(A.begin(), A.begin() + (n / 2) * 2);
        R.resize(2 * (n / 2) * 2);
        EXPECT_EQ(R, gmp_product(even, nullptr, 0, R.size())) << n;
        // A window from word 0 is exact.
        std::vector<u32> W(n / 3);
        tp.sqr_c32_slice(W.data(), 0, n / 3, A.data(), n, buffer.get());
        EXPECT_EQ(W, gmp_product(A, nullptr, 0, n / 3)) << n;
    }
}

// One transform serves several products: mul_inverse leaves TB as it was.
TEST(hnt_tp, second_transform_is_kept) {
    const u64 n = 40000;
    run_tables rt(64 * n);
    object o(64 * n, 2, &rt.tables);
    const qmp_HNT_tp& tp = *o.tp;
    auto A = test_kit::make_words<u32>(n, test_kit::fill::random, 1);
    auto B = test_kit::make_words<u32>(n, test_kit::fill::random, 2);
    auto C = test_kit::make_words<u32>(n, test_kit::fill::random, 3);
    auto T = make_buffer<u8>(3 * tp.transform_bytes + tp.scratch_bytes);
    u8* TA = T.get();
    u8* TB = TA + tp.transform_bytes;
    u8* TC = TB + tp.transform_bytes;
    u8* S = TC + tp.transform_bytes;
    tp.forward_c32(TB, B.data(), n, S);
    for (auto* X : {&A, &C}) {
        tp.forward_c32(TA, X->data(), n, S);
        std::vector<u32> R(2 * n);
        tp.mul_inverse_c32(TA, TB, R.data(), 0, 2 * n, S);
        EXPECT_EQ(R, gmp_product(*X, &B, 0, 2 * n));
    }
}

// A transform corrupted so that its points exceed the bound makes the
// fused operations throw qm_MUL_output_check_failed instead of returning
// wrong words.
TEST(hnt_tp, corrupted_transform_throws_code_1) {
    const u64 n = 40000;
    run_tables rt(64 * n);
    for (u64 threads : {1u, 4u}) {
        object o(64 * n, threads, &rt.tables);
        const qmp_HNT_tp& tp = *o.tp;
        auto A = test_kit::make_words<u32>(n, test_kit::fill::random, 5);
        auto buffer = make_buffer<u8>(2 * tp.transform_bytes + tp.scratch_bytes);
        u32* T = reinterpret_cast<u32*>(buffer.get());
        u8* S = buffer.get() + 2 * tp.transform_bytes;
        for (int square = 0; square < 2; ++square) {
            tp.forward_c32(T, A.data(), n, S);
            tp.forward_c32(buffer.get() + tp.transform_bytes, A.data(), n, S);
            // One element replaced by a full-width value: after the inverse
            // every point carries a share of it far above the bound.
            for (u64 k = 0; k < tp.E; ++k)
                T[3 * tp.stride + k] = 0x9E3779B9u * (u32)(k + 1);
            std::vector<u32> R(2 * n);
            try {
                if (square)
                    tp.sqr_inverse_c32(T, R.data(), 0, 2 * n, S);
                else
                    tp.mul_inverse_c32(T, buffer.get() + tp.transform_bytes, R.data(), 0, 2 * n, S);
                FAIL() << "no exception";
            } catch (const qm_exception& e) {
                EXPECT_EQ(e.code, qm_MUL_output_check_failed);
                EXPECT_STREQ(e.type_name, "Generic Exception");
            }
        }
    }
}

// One thread, eight threads and eight threads whose creation fails give the
// same product words.
TEST(hnt_tp, thread_counts_bit_identical) {
    const u64 n = 150000;
    run_tables rt(64 * n);
    auto A = test_kit::make_words<u32>(n, test_kit::fill::random, 9);
    auto B = test_kit::make_words<u32>(n, test_kit::fill::random, 10);
    std::vector<u32> base;
    for (u64 threads : {1u, 8u, 0u}) {
        capture_console console;
        const bool fail = threads == 0;
        qm_thread_set_fail_creation(fail);
        object o(64 * n, fail ? 8 : threads, &rt.tables);
        auto buffer = make_buffer<u8>(2 * o.tp->transform_bytes + o.tp->scratch_bytes);
        std::vector<u32> R(2 * n);
        o.tp->mul_c32(R.data(), A.data(), n, B.data(), n, buffer.get());
        qm_thread_set_fail_creation(false);
        if (base.empty())
            base = R;
        else
            EXPECT_EQ(R, base) << threads;
    }
    EXPECT_EQ(base, gmp_product(A, &B, 0, 2 * n));
}

} // namespace
