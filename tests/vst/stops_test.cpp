// The parameter stops of the serial tops, the out-of-cache levels, the
// transform entries and the threaded drivers, in a real process: a transform
// of at most three levels, columns of one level, rows of one level, and an
// in-cache level above the twiddle tables end the program with "Invalid
// Function Parameters:   ", a column pass deeper than the cache level with
// "VST: Failed: rk <= ck", an operand or window beyond the parameter
// objects' capacity with "VST: Out of Range" and the bits and the capacity;
// all with exit status 1. The smallest accepted call runs.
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
        {"entry_inner_1", "Invalid Function Parameters:   "},
        {"entry_rows_of_one_level", "Invalid Function Parameters:   "},
        {"rows_of_one_level_mt", "Invalid Function Parameters:   "},
        {"forward_at_capacity", "Invalid Function Parameters:   "},
        {"columns_above_ck", "VST: Failed: rk <= ck"},
        {"forward_over_capacity", "VST: Out of Range"},
        {"inverse_over_capacity", "VST: Out of Range"},
        {"disk_forward_over_capacity", "VST: Out of Range"},
    };
    expect_fatal_stops("tests/vst/vst_probe", cases);
    const auto r = run_process(build_path("tests/vst/vst_probe"), {"smallest_accepted"}, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("returned normally"), std::string::npos);
}

// The value-limit report names the bits asked for and the capacity.
TEST(VstStops, OutOfRangeReportsBitsAndCapacity) {
    const struct {
        const char* scenario;
        const char* value;
    } cases[] = {{"forward_over_capacity", "Value = 1179680"},
                 {"inverse_over_capacity", "Value = 1179712"},
                 {"disk_forward_over_capacity", "Value = 1179712"}};
    for (const auto& c : cases) {
        const auto r = run_process(build_path("tests/vst/vst_probe"), {c.scenario}, "\n");
        EXPECT_TRUE(ended_in_fatal_stop(r, "VST: Out of Range")) << c.scenario;
        EXPECT_NE(r.output.find(c.value), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Limit = 1179648"), std::string::npos) << r.output;
    }
}

} // namespace
