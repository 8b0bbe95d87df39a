// The swap-mode recursion, block sums and evaluation (swap_sums.h): every
// check on swap files in memory, with every family stopped after each of its
// commits; on RAID 0 and RAID 3 folders the split ranges and the
// evaluation (the rest there is swap_sum_heavy_test).
#include "swap_sums.h"
#include "support/swap_folder.h"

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

// A real stop: the run's process ends at a step boundary with nothing
// cleaned up (the finished step's working numbers stay in the folders as
// scratch files beside the checkpoint's). The restart clears the scratch
// files of the folders, as the driver does on a resume, loads the
// checkpoint and gives the uninterrupted result; afterwards only the folder
// markers are left.
TEST(SwapSumKilled, AnEndedProcessResumesFromItsFiles) {
    temp_folder probe("series-swap-probe");
    SKIP_WITHOUT_DIRECT_IO(probe.path);
    const u64 p = 2000, t = 2;
    const u64 bytes = sum_setup(chudnovsky, p, t, 16, 3).bytes;
    images whole;
    {
        in_temp_folder cwd("series-swap-whole");
        capture_console console;
        swap_job job(swap_kind::memory, p, t, bytes);
        whole = {image(chudnovsky.S_Evaluate(job, 77, 64, 1, nullptr))};
        qzg_CPR_delete_file(*job.stack);
    }
    for (u64 k : {2, 6}) {
        in_temp_folder cwd("series-swap-killed");
        temp_folder a("series-swap-a"), b("series-swap-b");
        const process_result r = run_process(
            build_path("tests/series/series_probe"),
            {"evaluate_killed", std::to_string(k), std::to_string(bytes), a.path, b.path}, "",
            cwd.dir.path);
        ASSERT_EQ(r.exit_status, 3) << r.output;
        auto scratch_files = [&] {
            u64 n = 0;
            for (const std::string& f : list_files(a.path))
                n += f.size() > 3 && f.compare(f.size() - 3, 3, ".sf") == 0;
            return n;
        };
        capture_console console;
        raid_device_over dev({a.wide(), b.wide()});
        EXPECT_GT(scratch_files(), 0u) << "the ended step's numbers";
        qm_R03_clear_scratch_all(dev.raid.settings);
        EXPECT_EQ(scratch_files(), 0u);
        swap_job job(swap_kind::memory, p, t, bytes);
        job.context.device = &dev.raid;
        job.loaded_stack();
        job.stack->device = &dev.raid;
        EXPECT_TRUE((images{image(chudnovsky.S_Evaluate(job, 77, 64, 1, nullptr))}) == whole)
            << "ended at step boundary " << k;
        qzg_CPR_delete_file(*job.stack);
        EXPECT_EQ(list_files(a.path).size() + list_files(b.path).size(), 2u)
            << "only the markers are left";
    }
}

} // namespace
