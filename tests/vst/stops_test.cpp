// The parameter stops of the serial tops and the out-of-cache levels, in a
// real process: a transform of at most three levels, columns of one level,
// rows of one level, and an in-cache level above the twiddle tables end the
// program with "Invalid Function Parameters:   " and exit status 1; the
// smallest accepted call runs.
#include <gtest/gtest.h>

#include "common/run_process.h"

namespace {

TEST(VstStops, ParametersOutsideTheirRangeStop) {
    const fatal_stop_case cases[] = {
        {"k3", "Invalid Function Parameters:   "},
        {"column_level_1", "Invalid Function Parameters:   "},
        {"rows_of_one_level", "Invalid Function Parameters:   "},
        {"cache_above_cutoff", "Invalid Function Parameters:   "},
        {"row_of_one_level", "Invalid Function Parameters:   "},
    };
    expect_fatal_stops("tests/vst/vst_probe", cases);
    const auto r = run_process(build_path("tests/vst/vst_probe"), {"smallest_accepted"}, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("returned normally"), std::string::npos);
}

} // namespace
