// Fatal parameter stops of the HNT, in a real process: each broken
// requirement ends the program with its own text and exit status 1.
#include <gtest/gtest.h>

#include "common/run_process.h"

namespace {

TEST(hnt_stops, broken_parameters_stop_with_their_texts) {
    const fatal_stop_case cases[] = {
        {"split_depth_3", "Invalid Function Parameters:   "},
        {"short_stride", "Invalid Function Parameters:   "},
        {"no_twiddle_step", "Invalid Function Parameters:   "},
        {"zero_blocks", "Invalid Function Parameters:   "},
        {"address_space", "Architectural Limit Exceeded: Hybrid Number-Theoretic Transform"},
        {"address_space", "The transform parameters is over the limit that can be "
                          "represented\nunder the current address space."},
        {"overlong_operand", "Invalid Function Parameters:   "},
        {"no_tables", "Invalid Function Parameters:   "},
        {"disk_overlong_operand", "Value = 81952\nLimit = 81920"},
        {"disk_window_beyond_capacity", "Value = 81952\nLimit = 81920"},
    };
    expect_fatal_stops("tests/hnt/hnt_probe", cases);
    auto r = run_process(build_path("tests/hnt/hnt_probe"), {"operand_at_cyclic_length"}, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("returned normally"), std::string::npos);
}

// A broken element contract stops a debug build at the entry that states it.
TEST(hnt_stops, element_contracts_are_checked_in_debug_builds) {
    auto r = run_process(build_path("tests/hnt/hnt_probe"), {"butterfly_onto_input"}, "\n");
#ifdef NDEBUG
    EXPECT_EQ(r.exit_status, 0) << r.output;
#else
    EXPECT_TRUE(ended_in_fatal_stop(r, "Contract Violated: "));
    EXPECT_NE(r.output.find("element_butterfly.cpp"), std::string::npos) << r.output;
#endif
}

} // namespace
