// The swap-mode recursion, block sums and evaluation (swap_sums.h): every
// check on swap files in memory, with every family stopped after each of its
// commits; on RAID 0 and RAID 3 folders the split ranges and the
// evaluation (the rest there is swap_sum_heavy_test).
#include "swap_sums.h"

namespace {

using namespace swap_sums;

class SwapSum : public ::testing::TestWithParam<swap_kind> {
  protected:
    void SetUp() override {
        if (GetParam() != swap_kind::memory) SKIP_WITHOUT_DIRECT_IO(probe.path);
    }
    temp_folder probe{"series-swap-probe"};
};

TEST_P(SwapSum, SplitRangesEqualTheRangeDriver) {
    check_split_ranges(GetParam());
}

TEST_P(SwapSum, EvaluationAgreesWithTheOneInMemory) {
    check_evaluation(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Devices, SwapSum,
                         ::testing::Values(swap_kind::memory, swap_kind::raid0, swap_kind::raid3),
                         swap_kind_test_name);

TEST(SwapSumMemory, BlockSumsAgreeWithTheLoopInMemory) {
    check_block_sums(swap_kind::memory);
}

// Every family stopped after each of its commits and resumed.
TEST(SwapSumMemory, StoppedRunsResumeToTheSameResults) {
    in_temp_folder cwd("series-swap-resume");
    capture_console console;
    for (const resumable& r : resumables)
        stop_and_resume_everywhere(swap_kind::memory, r, 1);
}

} // namespace
