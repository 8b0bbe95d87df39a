// Fatal stops of the number objects, in a real process: each broken
// requirement ends the program with its own text and exit status 1.
#include <gtest/gtest.h>

#include "common/run_process.h"

namespace {

TEST(NumStops, BrokenRequirementsStopWithTheirTexts) {
    const fatal_stop_case cases[] = {
        {"bih_sub_self", "Invalid Function Parameters:   "},
        {"bih_sub_larger", "Invalid Function Parameters:   "},
        {"bih_require", "probe label"},
        {"bih_require", "Insufficient Allocated Space"},
        {"efp_set_add_space", "qob_cdi_EFPh::set_add()"},
        {"efp_mismatch", "qob_cdi_EFPh::set_inverse_fmul(): Mismatching Transform Parameters"},
        {"efp_truncated", "qob_cdi_EFPh::set_inverse_fsqr(): Truncated Range"},
        {"gfp_fsqr_above_top", "qob_cdi_GFP::set_inverse_fsqr(): Truncated Range"},
        {"gfp_fsqr_above_top", "ie = 16\nte = 17\n"},
        {"gfp_fmul_wrap_above", "qob_cdi_GFP::set_inverse_fmul(): Truncated Range"},
        {"gfp_mismatch", "qob_cdi_GFP::set_inverse_fmul(): Mismatching Transform Parameters"},
        {"mode0_forward_too_long", "Invalid Function Parameters:   "},
        // Newton routines: the allocated and needed words, then the routine's stop.
        {"rcp_B_AL", "14  14\n"},
        {"rcp_B_AL", "qzm_rcp_B(): Insufficient Allocated Space - AL"},
        {"rcp_B_PL", "16  17\n"},
        {"rcp_B_PL", "qzm_rcp_B(): Insufficient Allocated Space - PL"},
        {"rcp_E_AL", "qzm_rcp_E(): Insufficient Allocated Space - AL"},
        {"rcp_E_PL", "qzm_rcp_E(): Insufficient Allocated Space - PL"},
        {"isqrt_B_AL", "qzm_invsqrt_udw_B(): Insufficient Allocated Space - AL"},
        {"isqrt_B_PL", "qzm_invsqrt_udw_B(): Insufficient Allocated Space - PL"},
        {"isqrt_E_AL", "qzm_invsqrt_udw_E(): Insufficient Allocated Space - AL"},
        {"isqrt_E_PL", "qzm_invsqrt_udw_E(): Insufficient Allocated Space - PL"},
        // Swap-file numbers: the allocated and needed words (or the buffer
        // bytes and the sum's width), then the stop.
        {"swap_load_top_short", "3  5"},
        {"swap_load_top_short", "Invalid Function Parameters:   "},
        {"swap_sum_no_buffer", "8  5"},
        {"swap_sum_no_buffer", "Invalid Function Parameters:   "},
        {"swap_mul_word_no_room", "5  5"},
        {"swap_mul_word_no_room", "Invalid Function Parameters:   "},
        // Swap-mode Newton levels of at most 9 words that do not fit the buffer.
        {"swap_newton_no_space_rcp", "qzm_rcp_S(): Insufficient Allocated Space"},
        {"swap_newton_no_space_isqrt", "qzm_invsqrt_udw_S(): Insufficient Allocated Space"},
        {"swap_newton_no_space_div", "qzm_div_t9_S(): Insufficient Allocated Space"},
        // A transform square asked for words above those its cyclic product keeps.
        {"swap_fsqr_truncated", "L    = 40\nclen = 46\nie   = 46\nte   = 80\n"},
        {"swap_fsqr_truncated", "qof_cdi_GFP::Transform::inverse_fsqr(): Truncated Range"},
        // A failed product inside the division driver ends the computation.
        {"divide_fails", "Division...\n"},
        {"divide_fails", "Computation Failed"},
    };
    expect_fatal_stops("tests/arith/num_probe", cases);
}

} // namespace
