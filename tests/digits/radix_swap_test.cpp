// The swap-file radix conversion against the in-memory one and GMP, with
// budgets that put the upper levels on disk, guard words around the input
// and output in their files and around the workspace; the plan's figures
// against what a run takes; and the clean-up of every scratch file, also
// after a failure or a disk fault in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/capture_console.h"
#include "common/test_kit.h"
#include "digits/radix_convert.h"
#include "digits/radix_swap.h"
#include "digits_harness.h"
#include "swap_rig.h"

namespace {

using digits_test::R19;
using test_kit::fill;

constexpr u64 KiB = 1024;
constexpr u64 min_io = u64(1) << 20;
// Words around the input and the output in their files, which the
// conversion must neither read as input nor write.
constexpr u64 pad = 5;

template <class W> W pad_word(u64 i) {
    return static_cast<W>(0x5A5A5A5A5A5A5A5Aull ^ (i * 0x9E3779B97F4A7C15ull));
}

template <class W> std::vector<W> padded(const std::vector<W>& words) {
    std::vector<W> all(words.size() + 2 * pad);
    for (u64 i = 0; i < all.size(); ++i)
        all[i] = pad_word<W>(i);
    std::copy(words.begin(), words.end(), all.begin() + pad);
    return all;
}

template <class W> struct swap_run {
    std::vector<W> words; // digits, most significant first
    W next = 0;
    int status = 0;
    std::vector<std::wstring> made; // files made by the conversion
    u64 files_left = 0;             // files left besides the input and the output
    u64 peak_disk = 0;              // beyond the input and the output
};

template <class W>
swap_run<W> convert_swap(const std::vector<W>& in, W R, u64 L, u64 budget, u64 T,
                         i64 faults_after = -1) {
    digits_test::recording_sfd dev;
    dev.set_min_io(min_io);
    const std::vector<W> in_file_words = padded(in);
    const std::vector<W> out_file_words = padded(std::vector<W>(L, W(7)));
    qm_SFP_sf* input = digits_test::file_with(&dev, in_file_words, L"input.sf");
    qm_SFP_sf* output = digits_test::file_with(&dev, out_file_words, L"output.sf");
    const u64 own_bytes = sizeof(W) * (in_file_words.size() + out_file_words.size());
    dev.made.clear();
    dev.faults_after = faults_after;
    test_kit::guarded<u64> ws(budget / 8 + 1);
    swap_run<W> r;
    r.status = qmd_CBRv2_ci_btrf(
        &dev, digits_test::tables_for_words(L), R, output, sizeof(W) * (pad + L), L, &r.next, input,
        sizeof(W) * (pad + in.size()), in.size(), ws.data(), budget, T, nullptr);
    dev.faults_after = -1;
    EXPECT_GUARDS(ws);
    EXPECT_EQ(digits_test::words_of<W>(input, 0, in_file_words.size()), in_file_words)
        << "the input file was written";
    const auto out = digits_test::words_of<W>(output, 0, out_file_words.size());
    for (u64 i = 0; i < pad; ++i) {
        EXPECT_EQ(out[i], out_file_words[i]) << "written below the output";
        EXPECT_EQ(out[pad + L + i], out_file_words[pad + L + i]) << "written above the output";
    }
    r.words.assign(out.begin() + pad, out.begin() + pad + L);
    std::reverse(r.words.begin(), r.words.end());
    r.made = dev.made;
    r.files_left = dev.stored_file_count() - 2;
    r.peak_disk = dev.get_peak_disk_usage() - own_bytes;
    qm_sf_destroy(input, 0);
    qm_sf_destroy(output, 0);
    return r;
}

template <class W>
std::vector<W> convert_in_memory(const std::vector<W>& in, W R, u64 L, u64 T, W* next) {
    std::vector<u64> ws(qmp_CBRv2_ci_btrf_memory(R, L, T) / 8 + 2);
    std::vector<W> out(L);
    EXPECT_EQ(qmp_CBRv2_ci_btrf(digits_test::tables_for_words(L), R, out.data() + L, L, next,
                                in.data() + in.size(), in.size(), ws.data(), T, nullptr),
              0);
    std::reverse(out.begin(), out.end());
    return out;
}

template <class W>
std::unique_ptr<qmd_CBRv2_ci_btrf_ap_t<W>> plan_for(W R, u64 L, u64 budget, u64 T) {
    auto plan = std::make_unique<qmd_CBRv2_ci_btrf_ap_t<W>>();
    constexpr u64 fixed = sizeof(W) == 8 ? qmd_CBR_fixed_bytes_c64 : qmd_CBR_fixed_bytes_c32;
    EXPECT_EQ(qmd_CBRv2_ci_btrf_ap_make(nullptr, plan.get(), R, L, budget - fixed, min_io, T), 0);
    return plan;
}

u64 first_wrong(const std::vector<u64>& got, const std::vector<u64>& want) {
    u64 i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return i;
}

struct swap_case {
    u64 L;
    i64 extra; // input words: L + extra, or -extra words when negative
    u64 budget;
    i32 disk_levels; // levels the plan puts on disk
    const char* what;
};

// Budgets that put two and three levels on disk (each with one and two
// threads; the disk products of levels 8, 9 and 10 take 136,800, 206,496
// and 345,888 bytes on one thread, 136,800, 256,160 and 395,552 on two),
// all levels in memory, and the least workspace; leaves alone; an input
// shorter than the scratch window.
const swap_case swap_cases[] = {
    {0, 3, 64 * KiB, 0, "no digits"},
    {15, 3, 64 * KiB, 0, "largest leaf, no files"},
    {5000, 5, 256 * KiB, 2, "d = 9, levels 7 and 8 on disk"},
    {20000, 7, 512 * KiB, 3, "d = 11, levels 8 to 10 on disk"},
    {5000, 5, 16 * 1024 * KiB, 0, "every level in memory"},
    {3000, 5, 0, 2, "the least memory"},
    {5000, -1200, 256 * KiB, 2, "input shorter than the scratch window"},
    {1000, -0, 256 * KiB, 0, "no input words"},
};

class RadixSwap : public ::testing::TestWithParam<swap_case> {};

TEST_P(RadixSwap, EqualsTheInMemoryConversionAndGmp) {
    const swap_case sc = GetParam();
    const u64 n = sc.extra >= 0 ? sc.L + sc.extra : static_cast<u64>(-sc.extra);
    for (u64 T : {1, 2}) {
        u64 budget = sc.budget;
        if (budget == 0) { // the least workspace the memory query names
            u64 disk;
            ASSERT_EQ(qmd_CBRv2_ci_btrf_memory(R19, sc.L, 0, min_io, T, &budget, &disk), 0);
        }
        if (sc.L > 15) {
            const auto plan = plan_for<u64>(R19, sc.L, budget, T);
            EXPECT_EQ(plan->full_depth - plan->ram_depth, sc.disk_levels) << sc.what;
        }
        for (fill f : {fill::random, fill::ones}) {
            const u64 seed = 300 + sc.L;
            const auto in = test_kit::make_words<u64>(n, f, seed);
            const std::string where = std::string(sc.what) + ", T " + std::to_string(T) + ", " +
                                      test_kit::describe(f, seed);
            const auto got = convert_swap<u64>(in, R19, sc.L, budget, T);
            ASSERT_EQ(got.status, 0) << where;
            EXPECT_EQ(got.files_left, 0u) << where;
            u64 memory_next = 0;
            const auto memory = convert_in_memory<u64>(in, R19, sc.L, T, &memory_next);
            EXPECT_EQ(first_wrong(got.words, memory), sc.L) << where << ": against memory";
            EXPECT_EQ(got.next, memory_next) << where;
            const auto want = digits_test::gmp_digits_r19(in.data(), n, sc.L + 1);
            std::vector<u64> have = got.words;
            have.push_back(got.next);
            EXPECT_EQ(first_wrong(have, want), sc.L + 1) << where << ": against GMP";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, RadixSwap, ::testing::ValuesIn(swap_cases));

// The files a conversion makes: the table copy and the scratch file always
// (once it has levels), a level file per disk level named with two digits,
// the powers and the split transforms; none left afterwards. The disk they
// take at once stays within the plan's figure, and the workspace the memory
// query names is enough.
TEST(RadixSwap, FilesAndFiguresOfThePlan) {
    const auto in = test_kit::make_words<u64>(20007, fill::random, 5);
    for (u64 T : {1, 2}) {
        u64 memory, disk;
        ASSERT_EQ(qmd_CBRv2_ci_btrf_memory(R19, 20000, 512 * KiB, min_io, T, &memory, &disk), 0);
        EXPECT_LE(memory, 512 * KiB);
        const auto plan = plan_for<u64>(R19, 20000, 512 * KiB, T);
        EXPECT_EQ(memory, plan->memory_bytes + qmd_CBR_fixed_bytes_c64);
        EXPECT_EQ(disk, plan->disk_bytes);
        const auto got = convert_swap<u64>(in, R19, 20000, memory, T);
        ASSERT_EQ(got.status, 0);
        EXPECT_LE(got.peak_disk, disk);
        for (const wchar_t* name :
             {L"qzr_CBR_table_M.sf", L"qzr_CBR_table_08.sf", L"qzr_CBR_table_09.sf",
              L"qzr_CBR_table_10.sf", L"qzr_CBR_power.sf", L"qzr_CBR_power_fsqr.sf",
              L"qzr_CBR_scratch.sf", L"qzr_Ta.sf"})
            EXPECT_NE(std::find(got.made.begin(), got.made.end(), name), got.made.end())
                << std::string(name, name + std::wcslen(name));
        EXPECT_EQ(std::count(got.made.begin(), got.made.end(), L"qzr_CBR_table_07.sf"), 0);
        EXPECT_EQ(got.files_left, 0u);
    }
    // All levels in memory: the table copy and the scratch file, nothing else.
    const auto all = convert_swap<u64>(in, R19, 20000, 64 * 1024 * KiB, 4);
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(all.made, (std::vector<std::wstring>{L"qzr_CBR_table_M.sf", L"qzr_CBR_scratch.sf"}));
    // A leaf block converts from its input words alone: no file at all.
    EXPECT_TRUE(convert_swap<u64>(in, R19, 15, 64 * KiB, 1).made.empty());
}

// A fraction whose base-10^19 digits run to zero across the top seam (at
// 2,560 words, a disk level's): the upper block, converted from a window
// cut below the zeros, comes out one unit low, and the carry from the seam
// walks up its 1,060 zero words in chunks of 2, 4, 8, ... words. A run of
// 10^19 - 1 across it must come out unchanged. F = (X + 1/2) / R^L to n
// words: its first L digits are exactly X.
TEST(RadixSwap, CarriesAndBorrowsAcrossTheDiskSeams) {
    std::mt19937_64 rng(91);
    const u64 L = 5000;
    for (u64 run : {u64(0), R19 - 1}) {
        std::vector<u64> X(L);
        for (u64 i = 0; i < L; ++i)
            X[i] = i >= 1500 && i < 2566 ? run : 1 + rng() % (R19 - 2);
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
        for (u64 T : {1, 2}) {
            const auto got = convert_swap<u64>(in, R19, L, 256 * KiB, T);
            ASSERT_EQ(got.status, 0);
            EXPECT_EQ(first_wrong(got.words, X), L) << "run of " << run << ", T " << T;
        }
    }
}

// The 32-bit family on 32-bit words with R = 10^9, one level on disk.
TEST(RadixSwap, The32BitFamily) {
    const u64 L = 9000;
    const auto in = test_kit::make_words<u32>(L + 4, fill::random, 32);
    const auto plan = plan_for<u32>(1000000000u, L, 256 * KiB, 2);
    EXPECT_LT(plan->ram_depth, plan->full_depth);
    const auto got = convert_swap<u32>(in, 1000000000u, L, 256 * KiB, 2);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.files_left, 0u);
    const auto want = digits_test::gmp_digits(in.data(), in.size(), 1000000000u, L + 1);
    std::vector<u64> have(got.words.begin(), got.words.end());
    have.push_back(got.next);
    EXPECT_EQ(have, want);
}

// Memory too small, a radix below 2 and a disk fault in the middle: a
// status to re-attempt with, and no scratch file left.
TEST(RadixSwap, FailuresLeaveNoFile) {
    const u64 L = 5000;
    const auto in = test_kit::make_words<u64>(L + 5, fill::random, 17);
    const u64 fixed = qmd_CBR_fixed_bytes_c64;
    u64 least, disk;
    ASSERT_EQ(qmd_CBRv2_ci_btrf_memory(R19, L, 0, min_io, 1, &least, &disk), 0);
    struct failure_case {
        u64 L, budget;
        i64 faults_after;
        int status;
        const char* what;
    };
    const failure_case cases[] = {
        {L, fixed - 1, -1, qmd_CBR_status_memory, "below the fixed part"},
        {L, fixed + 7, -1, qmd_CBR_status_memory, "less than a word of memory"},
        {5, fixed + 7, -1, qmd_CBR_status_memory, "less than a word, even for a leaf"},
        {L, least - 4096, -1, qmd_CBR_status_memory, "below the least plan"},
        {L, 256 * KiB, 10, 1, "a disk fault in the table build"},
        {L, 256 * KiB, 120, 1, "a disk fault while converting"},
    };
    for (const failure_case& c : cases) {
        const auto got = convert_swap<u64>(in, R19, c.L, c.budget, 1, c.faults_after);
        EXPECT_EQ(got.status, c.status) << c.what;
        EXPECT_EQ(got.files_left, 0u) << c.what;
    }
    // Every fault position of a small conversion fails cleanly.
    const auto small = test_kit::make_words<u64>(400, fill::random, 3);
    u64 small_least;
    ASSERT_EQ(qmd_CBRv2_ci_btrf_memory(R19, 390, 0, min_io, 1, &small_least, &disk), 0);
    for (i64 k = 0;; ++k) {
        const auto got = convert_swap<u64>(small, R19, 390, small_least, 1, k);
        EXPECT_EQ(got.files_left, 0u) << "fault after " << k << " I/O calls";
        if (got.status == 0) break;
        EXPECT_EQ(got.status, 1);
    }
    u64 m = 1, d = 2;
    EXPECT_EQ(qmd_CBRv2_ci_btrf_memory(u64(1), L, 256 * KiB, min_io, 1, &m, &d), -3);
    EXPECT_EQ(m, 1u);
    EXPECT_EQ(d, 2u);
}

} // namespace
