// The swap-file check against the in-memory check and GMP: budgets that
// keep the powering in memory or move it to the disk early; the final
// product, always on disk, at N = 5,000 in 212 KiB (206,496 bytes on one
// thread; two threads need 256,160 and are refused); guard words around the
// input in its file and around the work area; no file left after a success,
// a refusal or a disk fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/capture_console.h"
#include "common/test_kit.h"
#include "arith/hash.h"
#include "digits/radix_check.h"
#include "digits/radix_plan.h"
#include "digits_harness.h"
#include "swap_rig.h"

namespace {

using digits_test::R19;
using test_kit::fill;

constexpr u64 KiB = 1024;
constexpr u64 min_io = u64(1) << 20;
constexpr u64 pad = 4; // words around the input in its file

template <class W> struct swap_check {
    u64 hash = 0;
    int status = 0;
    std::vector<std::wstring> made;
    u64 files_left = 0;
    std::string console;
};

template <class W>
swap_check<W> check_swap(const std::vector<W>& in, W R, u64 N, u64 budget, u64 T,
                         i64 faults_after = -1) {
    digits_test::recording_sfd dev;
    dev.set_min_io(min_io);
    std::vector<W> file_words(in.size() + 2 * pad, W(0x5A5A5A5A));
    std::copy(in.begin(), in.end(), file_words.begin() + pad);
    qm_SFP_sf* input = digits_test::file_with(&dev, file_words, L"input.sf");
    dev.made.clear();
    dev.faults_after = faults_after;
    test_kit::guarded<u64> work(budget / 8 + 1);
    swap_check<W> r;
    {
        capture_console console;
        r.status = qmd_CBRv2_ci_check(&dev, digits_test::tables_for_words(N), R, N, input,
                                      sizeof(W) * (pad + in.size()), in.size(), &r.hash,
                                      work.data(), budget, T, nullptr);
        r.console = console.text();
    }
    dev.faults_after = -1;
    EXPECT_GUARDS(work);
    EXPECT_EQ(digits_test::words_of<W>(input, 0, file_words.size()), file_words);
    r.made = dev.made;
    r.files_left = dev.stored_file_count() - 1;
    qm_sf_destroy(input, 0);
    return r;
}

template <class W> u64 check_in_memory(const std::vector<W>& in, W R, u64 N, u64 T) {
    std::vector<u64> work(qmp_CBRv2_ci_check_memory(R, N, T) / 8 + 2);
    u64 B = 0;
    EXPECT_EQ(qmp_CBRv2_ci_check(digits_test::tables_for_words(N), R, N, in.data() + in.size(),
                                 in.size(), &B, work.data(), T, nullptr),
              0);
    return B;
}

// The least budget the memory query names: the final product's disk
// multiplier at its smallest.
u64 least_budget(u64 N, u64 T) {
    u64 memory, disk;
    EXPECT_EQ(qmd_CBRv2_ci_check_memory(R19, N, 0, min_io, T, &memory, &disk), 0);
    return memory;
}

struct check_case {
    u64 N;
    i64 extra;  // input words: N + extra, or -extra words when negative
    u64 budget; // 0: the least the memory query names
    u64 T;
    bool powering_on_disk;
    const char* what;
};

const check_case cases[] = {
    {1, 5, 64 * KiB, 1, false, "N = 1: no squaring"},
    {4, 5, 64 * KiB, 2, false, "N = 4: one low zero word"},
    {100, -3, 64 * KiB, 1, false, "three input words: s > v"},
    {5000, 9, 16 * 1024 * KiB, 2, false, "everything fits the budget"},
    {5000, 9, 212 * KiB, 1, true, "the final product (8,386 words) on disk"},
    {20000, 9, 0, 1, true, "the least budget: the powering moves to the disk early"},
    {20000, 9, 0, 2, true, "the least budget on two threads"},
};

class RadixCheckSwap : public ::testing::TestWithParam<check_case> {};

TEST_P(RadixCheckSwap, EqualsTheInMemoryCheckAndGmp) {
    const check_case c = GetParam();
    const u64 n = c.extra >= 0 ? c.N + c.extra : static_cast<u64>(-c.extra);
    const u64 budget = c.budget ? c.budget : least_budget(c.N, c.T);
    for (fill f : {fill::random, fill::ones}) {
        const auto in = test_kit::make_words<u64>(n, f, c.N);
        const std::string where = std::string(c.what) + ", " + test_kit::describe(f, c.N);
        const auto got = check_swap<u64>(in, R19, c.N, budget, c.T);
        ASSERT_EQ(got.status, 0) << where << "\n" << got.console;
        EXPECT_EQ(got.files_left, 0u) << where;
        EXPECT_EQ(digits_test::made_file(got.made, L"qzr_CBR_power_fsqr.sf"), c.powering_on_disk)
            << where;
        EXPECT_TRUE(digits_test::made_file(got.made, L"qzr_Tb.sf")) << where;
        // Both are floor(Ftop R^N) or one less.
        const u64 want = digits_test::gmp_check_hash(in, R19, c.N);
        const u64 memory = check_in_memory<u64>(in, R19, c.N, c.T);
        EXPECT_TRUE(got.hash == want || got.hash == qm_m61_sub(want, 1))
            << where << ": B " << got.hash << " want " << want;
        EXPECT_TRUE(memory == want || memory == qm_m61_sub(want, 1)) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, RadixCheckSwap, ::testing::ValuesIn(cases));

// The 32-bit family, with its powering on the disk.
TEST(RadixCheckSwap, The32BitFamily) {
    const u64 N = 6000;
    const auto in = test_kit::make_words<u32>(N + 9, fill::random, N);
    u64 memory, disk;
    ASSERT_EQ(qmd_CBRv2_ci_check_memory(1000000000u, N, 0, min_io, 1, &memory, &disk), 0);
    const auto got = check_swap<u32>(in, 1000000000u, N, memory, 1);
    ASSERT_EQ(got.status, 0);
    EXPECT_TRUE(digits_test::made_file(got.made, L"qzr_CBR_power_fsqr.sf"));
    const u64 want = digits_test::gmp_check_hash(in, 1000000000u, N);
    EXPECT_TRUE(got.hash == want || got.hash == qm_m61_sub(want, 1));
}

// A budget below the final product's need (N = 5,000 on two threads: 256,160
// bytes), below two words, a disk fault at any point: a status to re-attempt
// with, no file left, and no power hash message for what is not a mismatch.
TEST(RadixCheckSwap, RefusalsAndFaultsLeaveNoFile) {
    const auto in = test_kit::make_words<u64>(5009, fill::random, 8);
    u64 memory, disk;
    ASSERT_EQ(qmd_CBRv2_ci_check_memory(R19, 5000, 212 * KiB, min_io, 2, &memory, &disk), 0);
    EXPECT_GT(memory, 212 * KiB);
    for (u64 budget : {212 * KiB, u64(15)}) {
        const auto got = check_swap<u64>(in, R19, 5000, budget, 2);
        EXPECT_EQ(got.status, qmd_CBR_status_memory) << budget;
        EXPECT_EQ(got.files_left, 0u) << budget;
        EXPECT_EQ(got.console, "") << budget;
    }
    const auto small = test_kit::make_words<u64>(300, fill::random, 9);
    const u64 budget = least_budget(290, 1);
    for (i64 k = 0;; ++k) {
        const auto got = check_swap<u64>(small, R19, 290, budget, 1, k);
        EXPECT_EQ(got.files_left, 0u) << "fault after " << k << " I/O calls";
        if (got.status == 0) break;
        EXPECT_EQ(got.status, 1) << "fault after " << k << " I/O calls";
    }
    u64 hash = 7;
    EXPECT_EQ(qmd_CBRv2_ci_check(nullptr, nullptr, u64(1), 5, nullptr, 0, 3, &hash, nullptr, 0, 1,
                                 nullptr),
              -3);
    u64 m = 1, d = 2;
    EXPECT_EQ(qmd_CBRv2_ci_check_memory(u64(1), 5, 0, min_io, 1, &m, &d), -3);
    EXPECT_EQ(m + d, 3u);
}

// No digits or no input: B = 0 without a file.
TEST(RadixCheckSwap, NoDigitsOrNoInput) {
    const auto none = check_swap<u64>({1, 2, 3}, R19, 0, 64 * KiB, 1);
    EXPECT_EQ(none.hash, 0u);
    EXPECT_TRUE(none.made.empty());
    const auto empty = check_swap<u64>({}, R19, 50, 64 * KiB, 1);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.hash, 0u);
    EXPECT_TRUE(empty.made.empty());
}

} // namespace
