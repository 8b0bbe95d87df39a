// The swap-mode block sums and stopped runs on RAID 0 and RAID 3 folders
// (swap_sums.h), and the nesting of the recursion at full size: with a 3 MiB
// work buffer a 50,000-word P, Q, R range nests two frames, 100,000 words
// three, and each equals the in-memory range driver.
#include "swap_sums.h"

namespace {

using namespace swap_sums;

class SwapSumRaid : public ::testing::TestWithParam<swap_kind> {
  protected:
    void SetUp() override { SKIP_WITHOUT_DIRECT_IO(probe.path); }
    temp_folder probe{"series-swap-probe"};
};

TEST_P(SwapSumRaid, BlockSumsAgreeWithTheLoopInMemory) {
    check_block_sums(GetParam());
}

// The evaluation stopped after every other commit and resumed.
TEST_P(SwapSumRaid, StoppedRunsResumeToTheSameResults) {
    in_temp_folder cwd("series-swap-resume");
    capture_console console;
    resumable r = resumables[0];
    r.p = 2000;
    stop_and_resume_everywhere(GetParam(), r, 2);
}

INSTANTIATE_TEST_SUITE_P(Devices, SwapSumRaid,
                         ::testing::Values(swap_kind::raid0, swap_kind::raid3),
                         swap_kind_test_name);

TEST(SwapSumNesting, ThreeMiBBufferNestsFramesByRangeSize) {
    in_temp_folder cwd("series-swap-nesting");
    capture_console console;
    constexpr u64 bytes = 3 << 20;
    for (const auto& [words, frames] : {std::pair<u64, u64>{50000, 2}, {100000, 3}}) {
        u64 b = 1;
        while (chudnovsky.range_words(0, b) < words)
            b *= 2;
        u64 lo = b / 2;
        while (b - lo > 1) {
            const u64 mid = lo + (b - lo) / 2;
            (chudnovsky.range_words(0, mid) < words ? lo : b) = mid;
        }
        swap_job job(swap_kind::memory, 0, 2, bytes);
        const images want = split_cases[0].expected(b, job.tables);
        images got;
        {
            commits seen(job.stack.get());
            got = split_cases[0].run(job, b);
            EXPECT_EQ(commits::deepest, frames) << words << " words";
        }
        EXPECT_TRUE(got == want) << words << " words";
        EXPECT_GUARDS(job.buffer);
        qzg_CPR_delete_file(*job.stack);
        EXPECT_EQ(job.device.files(), 0u);
    }
}

} // namespace
