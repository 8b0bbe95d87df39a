// The "Compilation Options" pages of the Advanced Options menu: how this
// binary was built, the series constants of each constant's binary
// splitting, the large-number objects' settings, the kernel code paths and
// the multiplication thresholds. The pages only print; they wait for one
// ENTER after the intro and change nothing.
#pragma once

// The intro, one ENTER, then the four pages below in order.
void qm_compilation_options_page();

void qm_print_global_feature_controls();
void qz_print_top_level_options();
void qo_print_objects_options();
// Its own lines, then the platform, conversion, addition, basecase, FFT,
// HNT and VST lines and the thresholds.
void qm_print_modules_options();

void qm_print_platform_options();
void qm_CVN_print_options();
void qm_CVN_cdi_print_options();
void qm_ADD_print_options();
void qm_MULB_print_options();
void qm_FFT_print_options();
void qm_HNT_print_options();
void qm_VST_print_options();
void qm_MULv2_print_thresholds();
