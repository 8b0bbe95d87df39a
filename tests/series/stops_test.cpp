// Fatal stops of the recursions and evaluations, in a real process: a
// workspace, a merge's temporaries, a parallel half or a generator's
// scratch too large for the room it is handed is stopped with the routine's
// name before anything is written past that room; a product failing inside
// a join ends the evaluation with "Computation Failed" before its division.
#include <gtest/gtest.h>

#include "common/run_process.h"

namespace {

TEST(SeriesStops, ShortRoomStopsWithTheRoutinesName) {
    const fatal_stop_case cases[] = {
        {"merge_workspace", "qz_BSS_P2B3_Type0::B_merge()"},
        {"merge_workspace", "Insufficient Allocated Space"},
        {"asr_merge_workspace", "qz_BSS_P2B3_Type0::B_ASR_merge()"},
        {"asr_merge_workspace", "Insufficient Allocated Space"},
        // M1 and M2 need 200 words of U1's 199.
        {"ab_merge_temporaries", "200  199\nSeries_EulerGamma_BM_AB::B_merge()"},
        {"parallel_halves", "1,200  1,000\nqz_BSS_P2B3_Type0::B_BSR_parallel()"},
        {"generator_scratch", "Insufficient Allocated Space"},
        {"evaluate_failed_join", "Summing Series...  "},
        {"evaluate_failed_join", "Computation Failed"},
        // A range of a few words that the work buffer cannot hold cannot be
        // split further; nor can a plan whose last block does not fit.
        {"end_step_too_small", "qz_BSS_P2B3_Type0::S_BSR_End(): Insufficient Allocated Spac"},
        {"tail_too_small", "qz_BSS_P2B3_Type0::S_PSR_Start(): Working memory is too small."},
    };
    expect_fatal_stops("tests/series/series_probe", cases);
}

TEST(SeriesStops, AFailedJoinStopsBeforeTheDivision) {
    process_result r =
        run_process(build_path("tests/series/series_probe"), {"evaluate_failed_join"}, "\n");
    EXPECT_TRUE(ended_in_fatal_stop(r, "Computation Failed"));
    EXPECT_EQ(r.output.find("Division"), std::string::npos) << r.output;
}

} // namespace
