// The in-memory radix conversion against GMP: random and extreme fractions
// at sizes through every level of the plan, with 1 and 8 threads, short
// inputs, the 32-bit family and an odd radix, with guard words around the
// output and the workspace.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/capture_console.h"
#include "common/test_kit.h"
#include "digits/internal/cbr_seam.h"
#include "digits/radix_convert.h"
#include "digits_harness.h"
#include "support/thread.h"

namespace {

using digits_test::R19;
using test_kit::fill;

// Converts with guarded output and workspace; the input is handed through a
// guarded copy too, which must come back unchanged.
template <class W> struct conversion_of {
    std::vector<W> words; // digits, most significant first
    W next = 0;
    int status = 0;
};

template <class W> conversion_of<W> convert(const std::vector<W>& in, W R, u64 L, u64 T) {
    const u64 bytes = qmp_CBRv2_ci_btrf_memory(R, L, T);
    EXPECT_NE(bytes, ~u64(0));
    test_kit::guarded<W> out(L), input(in.size()), next(1);
    test_kit::guarded<u64> work(bytes / 8 + 1);
    std::copy(in.begin(), in.end(), input.data());
    conversion_of<W> c;
    c.status =
        qmp_CBRv2_ci_btrf(digits_test::tables_for_words(L), R, out.data() + L, L, next.data(),
                          input.data() + in.size(), in.size(), work.data(), T, nullptr);
    EXPECT_GUARDS(out);
    EXPECT_GUARDS(work);
    EXPECT_GUARDS(next);
    EXPECT_EQ(input.words(), in) << "the input was written";
    c.words.assign(out.data(), out.data() + L);
    std::reverse(c.words.begin(), c.words.end());
    c.next = next[0];
    return c;
}

struct size_case {
    u64 L;     // output words
    i64 extra; // input words: L + extra, or -extra words when negative
    const char* what;
};

// Depth d = 0 .. 12 and the thread levels from d = 9 (L > 3,840) on; the
// 16-word block that splits at k = 0; inputs shorter than the work area.
const size_case sizes[] = {
    {0, 3, "no digits"},
    {1, 3, "one word"},
    {15, 3, "largest leaf, d = 0"},
    {16, 3, "d = 1, L0 = 8"},
    {17, 3, "d = 2"},
    {31, 2, "odd leaf"},
    {240, 4, "d = 4, L0 = 15"},
    {241, 4, "d = 5, L0 = 8"},
    {1000, 5, "d = 7"},
    {3840, 5, "d = 8, no thread level"},
    {3841, 5, "d = 9, first thread level"},
    {9999, 7, "d = 10"},
    {40000, 9, "d = 12, three thread levels"},
    {1000, -7, "7 input words"},
    {5000, -2500, "input shorter than the work area"},
    {300, -0, "no input words"},
};

class RadixConvert : public ::testing::TestWithParam<size_case> {};

TEST_P(RadixConvert, MatchesGmpWithOneAndEightThreads) {
    const size_case sc = GetParam();
    const u64 n = sc.extra >= 0 ? sc.L + sc.extra : static_cast<u64>(-sc.extra);
    for (fill f : {fill::random, fill::ones, fill::top_bit, fill::sparse}) {
        const u64 seed = 1000 + sc.L;
        const auto in = test_kit::make_words<u64>(n, f, seed);
        const auto want = digits_test::gmp_digits_r19(in.data(), n, sc.L + 1);
        const auto one = convert<u64>(in, R19, sc.L, 1);
        const auto eight = convert<u64>(in, R19, sc.L, 8);
        const std::string where = std::string(sc.what) + ", " + test_kit::describe(f, seed);
        ASSERT_EQ(one.status, 0) << where;
        ASSERT_EQ(eight.status, 0) << where;
        EXPECT_EQ(one.words, eight.words) << where;
        EXPECT_EQ(one.next, eight.next) << where;
        std::vector<u64> got = one.words;
        got.push_back(one.next);
        ASSERT_EQ(got.size(), want.size());
        u64 bad = 0;
        while (bad < got.size() && got[bad] == want[bad])
            ++bad;
        EXPECT_EQ(bad, got.size())
            << where << ": first wrong word " << bad << " of " << sc.L << ", got "
            << (bad < got.size() ? got[bad] : 0) << " want " << (bad < got.size() ? want[bad] : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RadixConvert, ::testing::ValuesIn(sizes));

// Digits and next digit of a conversion against GMP, any radix.
template <class W>
void expect_gmp_digits(const std::vector<W>& in, W R, u64 L, u64 T, const std::string& where) {
    const auto got = convert<W>(in, R, L, T);
    ASSERT_EQ(got.status, 0) << where;
    const auto want = digits_test::gmp_digits(in.data(), in.size(), R, L + 1);
    std::vector<u64> have(got.words.begin(), got.words.end());
    have.push_back(got.next);
    EXPECT_EQ(have, want) << where;
}

// An odd radix has no zero words in its powers; the 32-bit family works on
// u32 words with R < 2^32.
TEST(RadixConvert, OddRadixAndThe32BitFamily) {
    const u64 odd = 12157665459056928801ull; // 3^40
    for (u64 L : {15, 16, 100, 5000}) {
        for (u64 T : {1, 4}) {
            const auto in = test_kit::make_words<u64>(L + 4, fill::random, L);
            expect_gmp_digits<u64>(in, odd, L, T, "3^40, L " + std::to_string(L));
        }
    }
    for (u64 L : {15, 16, 1000, 9000}) {
        for (u64 T : {1, 8}) {
            const auto in = test_kit::make_words<u32>(L + 4, fill::random, L);
            expect_gmp_digits<u32>(in, 1000000000u, L, T, "10^9 in u32, L " + std::to_string(L));
            const auto ones = test_kit::make_words<u32>(L + 4, fill::ones, L);
            expect_gmp_digits<u32>(ones, 1000000000u, L, T, "all ones in u32");
        }
    }
}

// Fractions whose base-10^19 words are mostly 0 or 10^19 - 1 put long runs
// of carries and borrows across the seams. F = (X + 1/2) / R^L to n words:
// its first L digits are exactly X, and no truncation inside the
// conversion can move the last one.
TEST(RadixConvert, RunsOfZerosAndNinesAcrossTheSeams) {
    std::mt19937_64 rng(77);
    for (u64 L : {16, 64, 241, 3841, 20000}) {
        qmp_CBRv2_ci_btrf_ap plan;
        ASSERT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, R19, L, 1, 1), 0);
        const u64 L0 = plan.leaf_length;
        for (int pattern = 0; pattern < 5; ++pattern) {
            std::vector<u64> X(L); // most significant first
            for (u64 i = 0; i < L; ++i) {
                const bool nine = pattern == 0   ? true
                                  : pattern == 1 ? false
                                  : pattern == 2 ? (i / 3) % 2 == 1
                                                 : rng() & 1;
                X[i] = nine ? R19 - 1 : 0;
                if (pattern >= 2 && rng() % 8 == 0) X[i] = rng() % R19;
                // Every seam lies at a multiple of L0 words from the top: a
                // run of zero words there, after a non-zero word, makes the
                // upper block's shorter window come out one unit low.
                if (pattern == 4) X[i] = i % L0 < 6 ? 0 : 1 + rng() % (R19 - 1);
            }
            X[L - 1] = rng() % R19;
            digits_test::mpz x, r, f;
            for (u64 w : X) {
                mpz_mul_ui(x.v, x.v, 1000000000ull);
                mpz_mul_ui(x.v, x.v, 10000000000ull);
                mpz_add_ui(x.v, x.v, w);
            }
            const u64 n = L + 3;
            mpz_mul_2exp(x.v, x.v, 1);
            mpz_add_ui(x.v, x.v, 1);
            mpz_mul_2exp(x.v, x.v, 64 * n - 1);
            mpz_ui_pow_ui(r.v, 10, 19 * L);
            mpz_fdiv_q(f.v, x.v, r.v);
            std::vector<u64> in(n, 0);
            mpz_export(in.data(), nullptr, -1, 8, 0, 0, f.v);
            for (u64 T : {1, 8}) {
                const auto got = convert<u64>(in, R19, L, T);
                ASSERT_EQ(got.status, 0);
                u64 bad = 0;
                while (bad < L && got.words[bad] == X[bad])
                    ++bad;
                EXPECT_EQ(bad, L) << "L " << L << " pattern " << pattern << " T " << T
                                  << ": first wrong word " << bad << " got "
                                  << (bad < L ? got.words[bad] : 0) << " want "
                                  << (bad < L ? X[bad] : 0) << " next "
                                  << (bad + 1 < L ? got.words[bad + 1] : 0) << "/"
                                  << (bad + 1 < L ? X[bad + 1] : 0);
            }
        }
    }
}

// The seam rules on an upper block of three words (lowest first).
TEST(RadixConvert, SeamReconciliation) {
    const u64 R = R19, M = R19 - 1;
    struct seam_case {
        std::vector<u64> upper;
        u64 E, s;
        std::vector<u64> after;
        int status;
    };
    const seam_case cases[] = {
        {{5, 6, 7}, 4, 4, {5, 6, 7}, 0}, {{5, 6, 7}, 0, M, {6, 6, 7}, 0}, // one too small: carry
        {{M, M, 7}, 0, M, {0, 0, 8}, 0},                                  // the carry ripples
        {{M, M, M}, 0, M, {0, 0, 0}, 0}, // and is dropped past the top
        {{0, 0, 7}, M, 0, {M, M, 6}, 0}, // one too large: borrow
        {{0, 0, 0}, M, 0, {M, M, M}, 0}, // dropped past the top
        {{5, 6, 7}, 4, 5, {5, 6, 7}, 0}, // off by one either way: accepted
        {{5, 6, 7}, 5, 4, {5, 6, 7}, 0}, {{5, 6, 7}, 7, 5, {5, 6, 7}, qmp_CBR_status_overlap},
    };
    for (const seam_case& c : cases) {
        std::vector<u64> words{c.E};
        words.insert(words.end(), c.upper.begin(), c.upper.end());
        capture_console console;
        const int st = digits::reconcile_seam<u64>(R, words.data() + 4, 3, c.s, 1234567, "title\n");
        EXPECT_EQ(st, c.status) << "E " << c.E << " s " << c.s;
        EXPECT_EQ(std::vector<u64>(words.begin() + 1, words.end()), c.after);
        if (c.status) {
            EXPECT_NE(console.text().find("title"), std::string::npos);
            EXPECT_NE(console.text().find("RL       = 1,234,567\nExpected = 7\nActual   = 5\n"),
                      std::string::npos)
                << console.text();
        } else {
            EXPECT_EQ(console.text(), "");
        }
    }
}

// With no thread to be had, every parallel half runs in the caller: same
// words as one thread.
TEST(RadixConvert, ThreadCreationFailureGivesTheSameWords) {
    const u64 L = 9999;
    const auto in = test_kit::make_words<u64>(L + 5, fill::random, 5);
    const auto one = convert<u64>(in, R19, L, 1);
    capture_console console;
    qm_thread_set_fail_creation(true);
    const auto eight = convert<u64>(in, R19, L, 8);
    qm_thread_set_fail_creation(false);
    EXPECT_EQ(eight.status, 0);
    EXPECT_EQ(eight.words, one.words);
    EXPECT_NE(console.text().find("Warning: Unable to create thread."), std::string::npos);
}

// Plan numbers that the memory estimates and the recursion rely on.
TEST(RadixPlan, DepthLeafWindowsAndThreadLevels) {
    qmp_CBRv2_ci_btrf_ap plan;
    EXPECT_EQ(qmp_CBRv2_ci_btrf_memory(R19, 15, 8), qmp_CBR_plan_bytes_c64); // d = 0
    ASSERT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, R19, 16, 1, 1), 0);
    EXPECT_EQ(plan.depth, 1);
    EXPECT_EQ(plan.leaf_length, 8u);
    EXPECT_EQ(plan.window[0], 11u);
    ASSERT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, R19, 15 * 64, 1, 1), 0);
    EXPECT_EQ(plan.leaf_length, 15u);
    EXPECT_EQ(plan.window[0], 18u);
    EXPECT_EQ(plan.power_zero_words[0], 4u);
    EXPECT_EQ(plan.leaf_power_zero_words, 4u); // 10^285 = 2^285 5^285
    // d = 8: no thread level whatever T; S = d.
    ASSERT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, R19, 3840, 8, 8), 0);
    EXPECT_EQ(plan.depth, 8);
    EXPECT_EQ(plan.split_level, 8);
    // d = 12 with 8 threads: three parallel levels (8 tasks), S = 7; one
    // thread: S = d.
    ASSERT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, R19, 40000, 8, 8), 0);
    EXPECT_EQ(plan.depth, 12);
    EXPECT_EQ(plan.split_level, 7);
    EXPECT_EQ(plan.level_thread_depth[6], 3);
    EXPECT_EQ(plan.level_threads[6], 1u);
    EXPECT_EQ(plan.level_threads[11], 8u);
    ASSERT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, R19, 40000, 1, 1), 0);
    EXPECT_EQ(plan.split_level, 12);
    // An odd radix has no zero words: P = 2W.
    ASSERT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, 12157665459056928801ull, 1000, 1, 1), 0);
    for (i32 i = 0; i < plan.depth; ++i)
        EXPECT_EQ(plan.product_words[i], 2 * plan.window[i]);
    // No radix below 2, and nothing written then.
    plan.depth = 77;
    EXPECT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, u64(1), 100, 1, 1), -3);
    EXPECT_EQ(qmp_CBRv2_ci_btrf_ap_make(nullptr, &plan, u64(0), 100, 1, 1), -3);
    EXPECT_EQ(plan.depth, 77);
    EXPECT_EQ(qmp_CBRv2_ci_btrf_memory(u64(1), 100, 1), ~u64(0));
}

} // namespace
