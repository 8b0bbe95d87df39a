// The memory estimates: what holds for every constant and algorithm (the
// swap-mode memory never below the cap, the in-memory figure covering the
// decimal output), the Log(n) estimate's dependence on the formula's first
// argument only, and the error that refuses a run whose output has no plan.
// That the in-memory figures suffice is shown by the drivers' tests, which
// run every constant in a heap of its own estimate.
#include <gtest/gtest.h>

#include "constants/constant.h"
#include "constants/internal/memory_terms.h"
#include "digits/digit_output.h"
#include "digits/radix_check.h"
#include "digits/radix_plan.h"
#include "digits/radix_swap.h"

namespace {

struct every_constant : constants::constant_settings {
    explicit every_constant(i32 id) {
        apply_decimal_digits(100000);
        qz_make_constant(*this, id, id == 0 ? 2 : 7);
    }
};

TEST(MemoryEstimates, SwapMemoryStartsFromTheCap) {
    for (i32 id = 0; id <= 10; ++id) {
        every_constant s(id);
        for (i32 alg = 0; alg < static_cast<i32>(s.constant->count); ++alg) {
            SCOPED_TRACE(s.constant->get_name() + " algorithm " + std::to_string(alg));
            u64 least = 0, disk = 0, memory = 0, disk_capped = 0;
            ASSERT_TRUE(s.constant->get_memory_S(alg, s.p, s.dec, 0, 1 << 20, 4, &least, &disk));
            EXPECT_GT(least, 0u);
            EXPECT_GT(disk, 0u);
            // A cap above every step's need is the memory figure.
            const u64 cap = u64{1} << 50;
            ASSERT_TRUE(
                s.constant->get_memory_S(alg, s.p, s.dec, cap, 1 << 20, 4, &memory, &disk_capped));
            EXPECT_EQ(memory, cap);
            // More memory keeps more of the decimal conversion off the disk.
            EXPECT_LE(disk_capped, disk);
        }
    }
}

// The in-memory figure holds at least the decimal output: the conversion
// with its output and input words, and the check with the input words.
TEST(MemoryEstimates, InMemoryFiguresCoverTheOutput) {
    for (i32 id = 0; id <= 10; ++id) {
        every_constant s(id);
        const u64 L = s.dec / 19 + 3;
        const u64 convert = qmp_CBRv2_ci_btrf_memory(qzr_radix_r10, L, 4);
        const u64 check = qmp_CBRv2_ci_check_memory(qzr_radix_r10, L, 4);
        for (i32 alg = 0; alg < static_cast<i32>(s.constant->count); ++alg) {
            u64 bytes = 0;
            ASSERT_TRUE(s.constant->get_memory_B(alg, s.p, s.dec, 4, &bytes));
            EXPECT_GE(bytes, convert + 8 * (s.p + L)) << s.constant->get_name() << " " << alg;
            EXPECT_GE(bytes, check + 8 * s.p) << s.constant->get_name() << " " << alg;
            EXPECT_EQ(constants::memory_estimate_error(s.dec, 4, bytes), nullptr);
        }
    }
}

// The swap-mode figures hold the decimal output planned with the cap: the
// conversion's and the check's memory, and the disk of each beside the
// result's words (the conversion's also beside its own output).
TEST(MemoryEstimates, SwapFiguresCoverTheOutput) {
    for (i32 id : {0, 3, 4, 9}) {
        every_constant s(id);
        const u64 L = s.dec / 19 + 3;
        for (u64 cap : {u64(0), u64(8) << 20}) {
            u64 cm, cd, km, kd;
            ASSERT_EQ(qmd_CBRv2_ci_btrf_memory(qzr_radix_r10, L, cap, 1 << 20, 4, &cm, &cd), 0);
            ASSERT_EQ(qmd_CBRv2_ci_check_memory(qzr_radix_r10, L, cap, 1 << 20, 4, &km, &kd), 0);
            for (i32 alg = 0; alg < static_cast<i32>(s.constant->count); ++alg) {
                SCOPED_TRACE(s.constant->get_name() + " algorithm " + std::to_string(alg) +
                             " cap " + std::to_string(cap));
                u64 memory = 0, disk = 0;
                ASSERT_TRUE(
                    s.constant->get_memory_S(alg, s.p, s.dec, cap, 1 << 20, 4, &memory, &disk));
                EXPECT_GE(memory, std::max(cm, km));
                EXPECT_GE(disk, cd + 8 * (s.p + L));
                EXPECT_GE(disk, kd + 8 * s.p);
            }
        }
    }
}

// The Log(n) estimate sizes the first (smallest-argument) term only.
TEST(MemoryEstimates, LogDependsOnTheFirstArgumentOnly) {
    qzr_Constant_Log log(2, 5000);
    qz_LogFormula& f = log.secondary;
    f = log.primary; // 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749)
    f.terms[1] = {5000, 3};
    f.count = 2;
    u64 a = 0, b = 0;
    ASSERT_TRUE(log.get_memory_B(0, 5000, 96000, 2, &a));
    ASSERT_TRUE(log.get_memory_B(1, 5000, 96000, 2, &b));
    EXPECT_EQ(a, b);
    u64 sa = 0, sb = 0, da = 0, db = 0;
    ASSERT_TRUE(log.get_memory_S(0, 5000, 96000, 0, 1 << 20, 2, &sa, &da));
    ASSERT_TRUE(log.get_memory_S(1, 5000, 96000, 0, 1 << 20, 2, &sb, &db));
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(da, db);
    // A larger first argument: a shorter series, less memory.
    f.terms[0] = {4801, 1};
    ASSERT_TRUE(log.get_memory_B(1, 5000, 96000, 2, &b));
    EXPECT_LT(b, a);
}

// Sums that take a multiplication figure of all ones (no algorithm for the
// size) stay all ones instead of wrapping around to a small figure.
TEST(MemoryEstimates, SizesNoAlgorithmTakesStayExceeded) {
    using constants::add_capped;
    using constants::size_exceeded;
    EXPECT_EQ(add_capped(size_exceeded, 16), size_exceeded);
    EXPECT_EQ(add_capped(16, size_exceeded), size_exceeded);
    EXPECT_EQ(add_capped(size_exceeded - 8, 16), size_exceeded);
    EXPECT_EQ(add_capped(size_exceeded - 16, 16), size_exceeded);
    EXPECT_EQ(add_capped(size_exceeded - 17, 16), size_exceeded - 1);
    EXPECT_EQ(constants::division_words(9), 27u);  // 2k + 9
    EXPECT_EQ(constants::division_words(10), 30u); // k + k + 10
    EXPECT_EQ(constants::division_words(11), 33u); // k + 12 + 10
}

// A run whose estimate cannot be made is refused with the message the
// settings show in place of the figure.
TEST(MemoryEstimates, ErrorRefusesRunsWithoutAPlan) {
    const char* exceeded = "Internal Error: Maximum Size Exceeded";
    EXPECT_EQ(constants::memory_estimate_error(1000000, 4, 123456789), nullptr);
    EXPECT_STREQ(constants::memory_estimate_error(1000000, 4, constants::size_exceeded), exceeded);
    // No radix conversion plan for 2^63 digits: its products are beyond
    // every multiplication algorithm.
    EXPECT_STREQ(constants::memory_estimate_error(u64{1} << 63, 4, 123456789), exceeded);
}

} // namespace
