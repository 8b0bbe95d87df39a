// Whole HNT products through the transform driver, the outer passes and
// the pointwise passes, checked against GMP.
#include <gtest/gtest.h>

#include "../common/capture_console.h"
#include "hnt_harness.h"
#include "hnt/internal/block.h"
#include "ring_oracle.h"
#include "support/thread.h"

namespace {

struct product_case {
    u32 s;
    i32 m;
    u32 t; // thread levels
    bool square;
    u64 percent; // operand length as a percentage of the capacity's half
};

std::ostream& operator<<(std::ostream& os, const product_case& c) {
    return os << "(" << c.s << "," << c.m << ") t=" << c.t << (c.square ? " sqr " : " mul ")
              << c.percent << "%";
}

class whole_product : public ::testing::TestWithParam<product_case> {};

TEST_P(whole_product, equals_gmp) {
    const product_case c = GetParam();
    qmb_HNT_tp p = hnt_row(c.s, c.m);
    twiddles tw(32 * p.E);
    const u64 half = p.capacity / 64; // words per operand at full capacity
    const u64 na = half * c.percent / 100;
    const u64 nb = c.square ? na : half - half / 3;
    auto A = test_kit::make_words<u32>(na, test_kit::fill::random, c.s * 1000 + c.m);
    auto B = test_kit::make_words<u32>(nb, test_kit::fill::random, c.m + 7);
    // Operands of all-ones words make the largest convolution terms.
    if (c.percent == 100)
        for (auto& w : A)
            w = 0xFFFFFFFFu;
    hnt_product h{p, c.t, &tw.tables};
    const u64 hi = na + nb;
    auto got = h.run(A, c.square ? nullptr : &B, 0, hi);
    EXPECT_EQ(h.check, 0u);
    auto want = gmp_product(A, c.square ? nullptr : &B, 0, hi);
    ASSERT_EQ(got.size(), want.size());
    for (u64 i = 0; i < hi; ++i)
        ASSERT_EQ(got[i], want[i]) << "word " << i;
}

// Karatsuba element products (E <= 27), then the FFT at exact capacity,
// over both radix paths (E a multiple of 8 or not), the whole-array small
// paths (s <= 4), and splits with and without threads.
INSTANTIATE_TEST_SUITE_P(
    rows, whole_product,
    ::testing::Values(product_case{4, 192, 0, true, 100}, // E = 24, s = 4: 16-point output
                      product_case{8, 2, 0, false, 90},   // E = 4
                      product_case{8, 6, 2, true, 100},   // E = 12, radix 8
                      product_case{9, 3, 0, false, 77},   // E = 12
                      product_case{10, 3, 3, true, 100},  // E = 24
                      product_case{11, 1, 3, false, 60},  // E = 16
                      product_case{9, 7, 1, false,
                                   100}, // E = 28: the first FFT element size, radix 8
                      product_case{9, 15, 2, true, 50},     // E = 60
                      product_case{3, 640, 0, false, 100},  // s = 3
                      product_case{3, 640, 0, true, 13},    //
                      product_case{4, 2432, 2, false, 71},  // s = 4, E = 304
                      product_case{5, 17408, 2, true, 100}, // s = 5, E = 4352
                      product_case{6, 4352, 3, false, 100}, // the front-end's first HNT row
                      product_case{7, 304, 0, true, 88},    //
                      product_case{11, 42, 3, false, 100},  // ~22 million-bit product
                      product_case{11, 42, 0, true, 95}));

// A window of the product: words [lo, hi) equal GMP's except that carries
// out of points lying wholly below lo may be missing (at most one unit at
// word lo).
TEST(hnt_window, inner_windows) {
    qmb_HNT_tp p = hnt_row(9, 7);
    twiddles tw(32 * p.E);
    const u64 n = p.capacity / 64;
    auto A = test_kit::make_words<u32>(n, test_kit::fill::random, 3);
    auto B = test_kit::make_words<u32>(n, test_kit::fill::random, 4);
    struct {
        u64 lo, hi;
    } windows[] = {{0, 2 * n},
                   {0, 1},
                   {0, 333},
                   {p.P * 5, p.P * 9},
                   {p.P * 5 + 1, 2 * n},
                   {2 * n - 3, 2 * n},
                   {n, n + p.E + 3},
                   {1, 2 * n - 1}};
    for (auto w : windows) {
        for (u32 t : {0u, 3u}) {
            hnt_product h{p, t, &tw.tables};
            auto got = h.run(A, &B, w.lo, w.hi);
            EXPECT_EQ(h.check, 0u);
            auto want = gmp_product(A, &B, w.lo, w.hi);
            mpz_t g, x;
            mpz_inits(g, x, nullptr);
            mpz_import(g, got.size(), -1, 4, 0, 0, got.data());
            mpz_import(x, want.size(), -1, 4, 0, 0, want.data());
            mpz_sub(x, x, g);
            mpz_fdiv_r_2exp(x, x, 32 * (w.hi - w.lo));
            EXPECT_LE(mpz_cmp_ui(x, 1), 0) << "[" << w.lo << ", " << w.hi << ") t=" << t;
            if (w.lo == 0) {
                EXPECT_EQ(mpz_sgn(x), 0);
            }
            mpz_clears(g, x, nullptr);
        }
    }
}

// A product point corrupted beyond the bound (words E-1 and E of the
// scaled value not zero) is reported by the inverse; the other points are
// still stored.
TEST(hnt_window, corrupted_point_fails_the_check) {
    for (auto row : {std::pair<u32, i32>{9, 3}, {4, 192}, {6, 4352}}) {
        qmb_HNT_tp p = hnt_row(row.first, row.second);
        const u64 N = (u64)1 << p.s;
        for (u32 t : {0u, 2u}) {
            // Element 0 = 2^s * 2^(K-32), the rest zero: after the forward and
            // the inverse, point 0 scales to 2^(K-32) and every other point to 0.
            std::vector<u32> x(p.stride << p.s, 0);
            x[p.E - 1] = 1u << p.s;
            std::vector<u32> scratch(2 * p.stride << (t + 1));
            qm_HNT_forward_blocks(x.data(), p.E, p.stride, p.s, scratch.data(), 1, 0);
            std::vector<u32> out(2 * p.P * N, 0x5555u);
            u32 r = qm_HNT_inverse(out.data(), out.size(), 0, p.P, x.data(), p.E, p.stride, p.s,
                                   scratch.data(), t);
            EXPECT_NE(r, 0u) << row.first << "," << row.second << " t=" << t;
            // Point 0 wrote nothing; point 1 (zero) was stored.
            EXPECT_EQ(out[0], 0x5555u);
            EXPECT_EQ(out[p.P], 0u);
        }
    }
}

// Every thread level from 0 to 3 and thread creation failing (every half
// run inline) give the same product words, GMP's. The rows are chosen where
// the splits differ: too little work for any split (E = 24, 4352), few wide
// columns that the outer passes split by their work (E = 672, 720), rows
// that split by their count while each row is small (E = 544), and whole
// blocks cut into columns and rows (E = 1088, s = 12).
TEST(hnt_threads, bit_identical) {
    struct row {
        u32 s;
        i32 m;
        bool splits; // whether any stage starts a thread
    };
    const row rows[] = {{10, 3, false}, {5, 17408, false}, {11, 42, true},
                        {10, 68, true}, {11, 45, true},    {12, 34, true}};
    for (const row& r : rows) {
        qmb_HNT_tp p = hnt_row(r.s, r.m);
        twiddles tw(32 * p.E);
        const u64 n = p.capacity / 64;
        auto A = test_kit::make_words<u32>(n, test_kit::fill::random, 11);
        auto B = test_kit::make_words<u32>(n - 5, test_kit::fill::random, 12);
        hnt_product serial{p, 0, &tw.tables};
        auto base = serial.run(A, &B, 0, 2 * n - 5);
        EXPECT_EQ(base, gmp_product(A, &B, 0, 2 * n - 5)) << "E = " << p.E;
        for (u32 t = 1; t <= 3; ++t) {
            hnt_product threaded{p, t, &tw.tables};
            EXPECT_EQ(threaded.run(A, &B, 0, 2 * n - 5), base) << "E = " << p.E << ", t = " << t;
        }
        capture_console console;
        qm_thread_set_fail_creation(true);
        hnt_product inline_run{p, 3, &tw.tables};
        auto got = inline_run.run(A, &B, 0, 2 * n - 5);
        qm_thread_set_fail_creation(false);
        EXPECT_EQ(got, base) << "E = " << p.E;
        EXPECT_EQ(console.text().find("Warning: Unable to create thread.") != std::string::npos,
                  r.splits)
            << "E = " << p.E;
    }
}

// The inverse that takes over the pointwise pass gives the words and check
// result of the pass followed by the inverse, bit for bit: whole-array and
// split transforms, Karatsuba and FFT elements, squares and products, with
// and without threads (its products then follow the rows' split), with
// elements of value 2^K in both transforms; B is left as it was.
TEST(hnt_fused, pointwise_in_the_inverse_equals_pass_then_inverse) {
    struct {
        u32 s;
        i32 m;
        u32 t;
    } rows[] = {{4, 192, 0}, {3, 640, 2},  {8, 6, 2},   {10, 3, 3},
                {9, 15, 1},  {6, 4352, 3}, {7, 304, 0}, {11, 42, 3}};
    for (auto row : rows)
        for (int kind = 0; kind < 4; ++kind) {
            const bool square = kind & 1, plant = kind & 2;
            qmb_HNT_tp p = hnt_row(row.s, row.m);
            twiddles tw(32 * p.E);
            qm_HNT_element_ctx ctx;
            qm_HNT_element_mode(&ctx, p.E, &tw.tables);
            const u64 n = p.capacity / 64, words = p.stride << p.s, N = (u64)1 << p.s;
            auto A = test_kit::make_words<u32>(n, test_kit::fill::random, row.s + row.m);
            auto B = test_kit::make_words<u32>(n - 1, test_kit::fill::random, row.m);
            const u64 levels = (u64)1 << row.t;
            const u64 slice = (qm_HNT_element_scratch(p.E) + 15) & ~(u64)15;
            test_kit::guarded<u32> TA(words), TB(words), spare((2 * p.E + 2) << row.t);
            test_kit::guarded<u8> elements(slice * levels);
            qm_HNT_forward(A.data(), n, p.P, TA.data(), p.E, p.stride, p.s, spare.data(), row.t);
            qm_HNT_forward(B.data(), n - 1, p.P, TB.data(), p.E, p.stride, p.s, spare.data(),
                           row.t);
            // 2^K in both transforms, in A only, in B only (the words then
            // fail the check, alike in both forms).
            auto minus_one = [&](u32* x) {
                std::fill(x, x + p.E, 0u);
                x[p.E] = 1;
            };
            if (plant)
                for (u32* x :
                     {TA.data(), TB.data(), TA.data() + p.stride, TB.data() + (N - 1) * p.stride})
                    minus_one(x);
            const std::vector<u32> keep_B = TB.words();
            std::vector<u32> TA2 = TA.words();
            const u64 hi = 2 * n - 1;
            test_kit::guarded<u32> want(hi), got(hi);
            if (square)
                qm_HNT_pointwise_sqr(TA2.data(), p.E, p.stride, N,
                                     reinterpret_cast<u32*>(elements.data()), &ctx, row.t);
            else
                qm_HNT_pointwise_mul(TA2.data(), TB.data(), p.E, p.stride, N,
                                     reinterpret_cast<u32*>(elements.data()), &ctx, row.t);
            const u32 r1 = qm_HNT_inverse(want.data(), hi, 0, p.P, TA2.data(), p.E, p.stride, p.s,
                                          spare.data(), row.t);
            const qm_HNT_pointwise_fusion pw{square ? nullptr : TB.data(), &ctx, elements.data(),
                                             slice};
            const u32 r2 = qm_HNT_inverse_fused(got.data(), hi, 0, p.P, TA.data(), p.E, p.stride,
                                                p.s, spare.data(), row.t, &pw);
            EXPECT_EQ(r1, r2);
            if (!plant) {
                EXPECT_EQ(r1, 0u);
            }
            EXPECT_EQ(got.words(), want.words()) << "(" << row.s << "," << row.m << ") t=" << row.t
                                                 << (square ? " sqr" : " mul") << " " << plant;
            EXPECT_EQ(TB.words(), keep_B);
            EXPECT_GUARDS(TA);
            EXPECT_GUARDS(TB);
            EXPECT_GUARDS(spare);
            EXPECT_GUARDS(elements);
            EXPECT_GUARDS(got);
        }
}

TEST(hnt_split_depth, table) {
    struct {
        u32 s;
        u64 E;
        u32 d;
    } cases[] = {{6, 100, 3},     {20, 100, 10}, {20, 1000, 9}, {19, 12288, 5},
                 {20, 100000, 2}, {4, 7, 2},     {5, 1, 2},     {4, 1000000, 2}};
    for (auto c : cases)
        EXPECT_EQ(qm_HNT_split_depth(c.s, c.E), c.d) << c.s << " " << c.E;
}

// The recursion above the in-cache size (L >= 9 levels splits into columns
// and rows) computes the same transform as the in-cache kernels, with and
// without threads, and the inverse brings back 2^L times the input.
TEST(hnt_blocks, recursion_equals_in_cache_transform) {
    struct {
        u64 E;
        u32 L;
        u64 count;
        u32 t;
    } cases[] = {{4, 9, 2, 0},  {12, 9, 1, 2}, {32, 12, 1, 3},
                 {8, 10, 2, 1}, {20, 9, 3, 3}, {24, 10, 1, 3}};
    for (auto c : cases) {
        const u64 stride = c.E + 1;
        const u64 n = c.count << c.L;
        std::vector<u32> x(n * stride);
        auto r = test_kit::make_words<u32>(n * stride, test_kit::fill::random, c.E + c.L);
        for (u64 i = 0; i < n; ++i)
            for (u64 k = 0; k < c.E; ++k)
                x[i * stride + k] = r[i * stride + k]; // top words 0
        auto want = x;
        std::vector<u32> scratch(2 * stride << 4);
        for (u64 j = 0; j < c.count; ++j)
            qm_HNT_forward_small(want.data() + j * (stride << c.L), c.E, stride, c.L,
                                 scratch.data());
        auto got = x;
        qm_HNT_forward_blocks(got.data(), c.E, stride, c.L, scratch.data(), c.count, c.t);
        EXPECT_EQ(got, want) << "E=" << c.E << " L=" << c.L;
        qm_HNT_inverse_blocks(got.data(), c.E, stride, c.L, scratch.data(), c.count, c.t);
        ring R(c.E);
        for (u64 i = 0; i < n; ++i) {
            big v = R.value(x.data() + i * stride);
            mpz_mul_2exp(v.v, v.v, c.L);
            ASSERT_TRUE(R.reduce(v) == R.value(got.data() + i * stride)) << "element " << i;
        }
    }
}

TEST(hnt_forward, short_operands_load_zero_pieces) {
    qmb_HNT_tp p = hnt_row(9, 7);
    const u64 words = p.stride << p.s;
    std::vector<u32> scratch(2 * p.stride << 3);
    // An empty operand gives the zero transform; a one-word operand x gives
    // x in every element (piece 0 alone).
    std::vector<u32> T(words, 0xAAAAAAAAu);
    qm_HNT_forward(nullptr, 0, p.P, T.data(), p.E, p.stride, p.s, scratch.data(), 2);
    for (u32 w : T)
        ASSERT_EQ(w, 0u);
    std::vector<u32> one{12345};
    qm_HNT_forward(one.data(), 1, p.P, T.data(), p.E, p.stride, p.s, scratch.data(), 2);
    for (u64 i = 0; i < (1u << p.s); ++i) {
        ASSERT_EQ(T[i * p.stride], 12345u);
        for (u64 k = 1; k <= p.E; ++k)
            ASSERT_EQ(T[i * p.stride + k], 0u);
    }
}

} // namespace
