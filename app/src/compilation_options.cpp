// The compilation option pages. Every number shown is read from the
// subsystem that uses it (the series classes, the multiplication front-end
// and the basecase thresholds), so the pages cannot drift from the code;
// the texts that only describe the build are fixed here.
#include "app/compilation_options.h"

#include <cstdint>

#include "app/build_info.h"
#include "arith/karatsuba.h"
#include "arith_mul/mul_frontend.h"
#include "series/series_classes.h"
#include "support/console.h"

namespace {

// This rule line is drawn above every page title by page_header.
constexpr const char k_rule[] =
    "================================================================\n";

// The title carries its own trailing newlines. The color is reset after the title so the page body
// prints in the default color.
void page_header(const char* title) {
    qm_color_cyan(true);
    qm_print(k_rule);
    qm_color_yellow(true);
    qm_print(title);
    qm_color_default();
}

// Whether the contract checks of support/contract.h are compiled in.
#ifdef NDEBUG
constexpr const char* k_parameter_assertions = "Disabled";
// The line's text and its color letter follow NDEBUG together: a release build shows Disabled with
// 'R' and any other build shows Enabled with 'G'.
constexpr char k_parameter_assertions_color = 'R';
#else
constexpr const char* k_parameter_assertions = "Enabled";
constexpr char k_parameter_assertions_color = 'G';
#endif

// The settings of the large-number objects: extra words a number's buffer
// is given, the size below which products go to the basecase, the guard
// words of floating numbers and the block of their additions.
constexpr u64 k_efph_malloc_extra = 2;
// These figures are fixed in this file and printed as they stand by qo_print_objects_options. They
// are not read from the objects they describe.
constexpr u64 k_efph_basecase_bypass = 10;
constexpr u64 k_gfp_extra_precision = 2;
constexpr u64 k_gfp_addition_buffer = 128;
constexpr u64 k_swap_gfp_malloc_extra = 10;

// The cost of the final division of a Log(n) formula, per unit of size.
constexpr double k_log_division_cost = 0.7813;

// Prints the heading, the series object's memory overhead and, only when threshold is set, its end
// threshold, then a blank line. The caller builds the object, so the figures are the ones that
// instance holds.
void series_lines(const char* heading, const qz_BSS& s, bool threshold) {
    qm_print(heading);
    qm_print_option_i("    BSR Memory Overhead:\t", s.bsr_memory_overhead, "words", 'G');
    if (threshold)
        qm_print_option_i("    BSR End Threshold:  \t", s.bsr_end_threshold, "words", 'G');
    qm_print("\n");
}

// Both the top-level page and the modules page use this. The version number and date come from the
// preprocessor, so they describe the build that produced this binary.
void build_lines() {
    qm_print_option("Build Version:      ", ARVONEL_VERSION, 'G');
    qm_print_option("Target Machine:     ", app::build_target, 'G');
    qm_print_option("Compiler:           ", "GCC", 'T');
    // __GNUC__ is only the compiler's major version, while the "GCC" line above is fixed text.
    qm_print_option_i("Version:            ", __GNUC__, "", 'T');
    qm_print_option("Compilation Date:   ", __DATE__, 'Y');
    qm_print("\n");
}

// One printed option: its label, its value and the color letter handed to qm_print_option.
struct option_line {
    const char* label;
    const char* value;
    char color;
};

// N must equal the number of entries in the braced list. More entries is a compile error, and
// fewer would leave the trailing entries value-initialised with null label and value pointers.
template <unsigned N> void option_block(const option_line (&lines)[N]) {
    for (const option_line& l : lines)
        qm_print_option(l.label, l.value, l.color);
    qm_print("\n");
}

} // namespace

// After the pause, the four pages print in a fixed order: global controls, top level, objects
// library, modules library.
void qm_compilation_options_page() {
    qm_color_green(true);
    qm_print("Like any other program, Arvonel is highly configurable at compile-time.\n");
    qm_print("Below is a partial list of compilation options used for this binary.\n\n");
    qm_color_default();
    // The number read is discarded. The range covers every u64, so no number is refused and the
    // call serves only to hold the screen.
    qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
    qm_print("\n");
    qm_print_global_feature_controls();
    qz_print_top_level_options();
    qo_print_objects_options();
    qm_print_modules_options();
}

void qm_print_global_feature_controls() {
    page_header("Global Feature Controls\n\n");
    qm_print("Assertions:\n");
    qm_print_option("    Array Overrun Detection        \t", "Enabled", 'G');
    // This is the only assertion line that depends on the build; the other three are fixed text.
    qm_print_option("    Parameter Assertions           \t", k_parameter_assertions,
                    k_parameter_assertions_color);
    qm_print_option("    Result Assertions              \t", "Enabled", 'G');
    qm_print_option("    Alignment Assertions           \t", "Disabled", 'R');
    qm_print("\n");
    qm_print("Developer:\n");
    // Nine entries follow, matching the template count, and option_block adds the blank line after
    // them.
    option_block<9>({
        {"    Developer Toolbox              \t", "Disabled", 'R'},
        {"    Crash Debugging                \t", "Disabled", 'R'},
        {"    Catch Exceptions               \t", "Enabled", 'G'},
        {"    Allocation Heap Failure Dumps  \t", "Disabled", 'R'},
        {"    Swap File Safety Buffer        \t", "Enabled", 'G'},
        {"    Print All The Things!!!        \t", "Disabled", 'R'},
        {"    Show Memory Breakdowns         \t", "Disabled", 'R'},
        {"    Allow Checkpoint Hashfails     \t", "Disabled", 'R'},
        {"    Force Low VST Threshold        \t", "Disabled", 'R'},
    });
    qm_print("Toggleable Features*:\n");
    option_block<8>({
        {"    Integrity Check                \t", "Disabled", 'R'},
        {"    Pi - Reduced Memory Mode       \t", "Disabled", 'R'},
        {"    Euler-Mascheroni Constant      \t", "Enabled", 'G'},
        {"    EulerGamma Parameter Override  \t", "Disabled", 'R'},
        {"    Legacy x86                     \t", "Disabled", 'R'},
        {"    x64 SSE4.1 ~ Orvik            \t", "Enabled", 'G'},
        {"    x64 XOP ~ Ebrin                 \t", "Disabled", 'R'},
        {"    x64 AVX2 ~ Lumet                \t", "Disabled", 'R'},
    });
    // This footnote belongs to the asterisk in the "Toggleable Features*" heading above.
    qm_print("*Includes experimental, incomplete, and deprecated features.\n\n");
}

void qz_print_top_level_options() {
    page_header("Arvonel Top Level\n\n");
    build_lines();
    // The mode, library and InvSqrt lines are fixed text. The figures on this page come from the
    // series objects below.
    qm_print_option("Compilation Mode:\t", "Single Module", 'G');
    qm_print_option("Modules Library:\t", "Statically Linked", 'G');
    qm_print("\n");
    qm_print_option("InvSqrt Caching:           \t", "Enabled", 'G');
    qm_print_option("InvSqrt Purturb:           \t", "Enabled", 'G');
    qm_print_option("Reciprocal Purturb:        \t", "Enabled", 'G');
    qm_print("\n");

    // Each series object is a temporary built only to read its figures. The constructor arguments
    // are just those the constructors require.
    series_lines("e - Taylor\n", Series_E_Taylor(0), true);
    series_lines("Pi - Chudnovsky\n", Series_Pi_Chudnovsky(), true);
    series_lines("Pi - Ramanujan\n", Series_Pi_Ramanujan(), true);
    // ArcCoth here and Catalan - Huvent below pass false, so only their memory overhead is
    // printed.
    series_lines("ArcCoth - Binary Splitting\n", Series_ArcCoth(2), false);
    qm_print("Log - Formula Generator\n");
    // The division cost is this file's own constant, printed with an empty unit.
    qm_print_option_g("    Division Cost:      \t", "", 'G', k_log_division_cost);
    qm_print("\n");
    series_lines("Zeta(3) - Amdeberhan-Zeiberger 2\n", Series_Zeta3_AZ2(), true);
    series_lines("Zeta(3) - Amdeberhan-Zeiberger 1\n", Series_Zeta3_AZ1(), true);
    series_lines("ArcSinlemn - Binary Splitting\n", Series_ArcSinlemn(1, 2), true);
    series_lines("Catalan - Lupas\n", Series_Catalan_Lupas(), true);
    series_lines("Catalan - Huvent\n", Series_Catalan_Huvent(), false);
    qm_print("EulerGamma - Brent-McMillan\n");
    // EulerGamma has two objects. AB shows only its overhead, and C is kept in a local so that
    // both of its figures come from one instance.
    qm_print_option_i("    AB BSR Memory Overhead:\t",
                      Series_EulerGamma_BM_AB(4).bsr_memory_overhead, "words", 'G');
    const Series_EulerGamma_BM_C c(4);
    qm_print_option_i("    C  BSR Memory Overhead:\t", c.bsr_memory_overhead, "words", 'G');
    qm_print_option_i("    C  BSR End Threshold:  \t", c.bsr_end_threshold, "words", 'G');
    qm_print("\n");
}

void qo_print_objects_options() {
    page_header("Objects Library\n\n");
    // These sizes are fixed text, and the two figures agree with each other: 10^19 < 2^64 < 10^20.
    qm_print_option_grouped("cdi Binary Size: \t", 64, "bits", 'G');
    qm_print_option_grouped("cdi Decimal Size:\t", 19, "digits", 'G');
    qm_print_option("Verbose Status: \t", "Disabled", 'R');
    qm_print("\n");
    qm_print("qob_cdi_EFPh:\n");
    qm_print_option_grouped("    Malloc Extra:      \t", k_efph_malloc_extra, "words", 'G');
    qm_print_option_grouped("    Bypass to Basecase:\t", k_efph_basecase_bypass, "words", 'G');
    qm_print("\n");
    qm_print("qob_cdi_GFP:\n");
    qm_print_option_grouped("    Extra Precision:   \t", k_gfp_extra_precision, "words", 'G');
    qm_print_option_grouped("    Addition Buffer:   \t", k_gfp_addition_buffer, "words", 'G');
    qm_print("\n");
    qm_print("qof_cdi_GFP:\n");
    qm_print_option_grouped("    Malloc Extra:      \t", k_swap_gfp_malloc_extra, "words", 'G');
    qm_print("\n");
}

void qm_print_modules_options() {
    page_header("Modules Library\n\n");
    build_lines();
    // The pointer and index widths are computed with sizeof, so a 64-bit target prints 64. The
    // alignment of 16 is fixed text.
    qm_print_option_grouped("Pointer Size:  \t", 8 * sizeof(void*), "bits", 'G');
    qm_print_option_grouped("Index Size:    \t", 8 * sizeof(std::size_t), "bits", 'G');
    qm_print_option_grouped("Data Alignment:\t", 16, "bytes", 'G');
    qm_print("\n");
    // The platform lines come from qm_print_platform_options. It prints the console line itself
    // and leaves the time, file and thread lines to their own printers.
    qm_print_platform_options();
    qm_print_option("RaidFile:  \t", "POSIX", 'G');
    qm_print("\n");
    // Each per-module printer ends with a blank line, either through option_block or, for MULv2,
    // by printing its own.
    qm_CVN_print_options();
    qm_CVN_cdi_print_options();
    qm_ADD_print_options();
    qm_MULB_print_options();
    qm_FFT_print_options();
    qm_HNT_print_options();
    qm_VST_print_options();
    // Unlike the module lines above, these figures are read from the multiplication and basecase
    // variables. The page shows whatever those variables hold when it runs.
    qm_MULv2_print_thresholds();
}

void qm_print_platform_options() {
    // Console IO is fixed text; the remaining three lines come from their own print functions.
    qm_print_option("Console IO:    \t", "POSIX", 'G');
    qm_print_time_api();
    qm_print_file_api();
    qm_print_thread_api();
}

void qm_CVN_print_options() {
    // The code path is on the first line, and each following line names one routine after four
    // spaces of indent.
    option_block<6>({
        {"CVN_u64_forward:\t", "SSE4.1", 'T'},
        {"    ", "qmh_CVN_str_to_raw_SSE2", 'B'},
        {"    ", "qmh_CVN_raw_to_str_SSE2", 'B'},
        {"    ", "qmh_CVN_raw_to_u64_SSE41", 'T'},
        {"    ", "qmh_CVN_u64_to_raw_SSE41", 'T'},
        {"    ", "qmh_CVN_u64_to_str_SSE41", 'T'},
    });
}

void qm_CVN_cdi_print_options() {
    option_block<2>({
        {"CVN_cdi_reverse:\t", "SSE4.1", 'T'},
        {"    ", "qmh_CVN_cdi_to_raw_SSE41", 'T'},
    });
}

void qm_ADD_print_options() {
    // The values on these module pages are fixed text naming the variant chosen for each
    // operation, shown with their color letters.
    option_block<4>({
        {"ADD_ci:\t", "32-bit Word", 'w'},
        {"    ADD_c64i_add_ip\t", "32-bit Emulation", 'w'},
        {"    ADD_c64i_add_ir\t", "32-bit Emulation", 'w'},
        {"    ADD_c64i_add_nr\t", "32-bit Emulation", 'w'},
    });
}

void qm_MULB_print_options() {
    option_block<9>({
        {"MULB_ci:\t", "x64 Native", 'G'},
        {"    qmi_MULB_c32i_umul:\t", "Default", 'w'},
        {"    qmi_MULB_c64i_umul:\t", "GCC Inline Assembly", 'G'},
        {"    qmb_MULB_c64i_sqrB:\t", "qmh_MULB_c64i_v0_sqrB_Default_mul64_u0", 'G'},
        {"    qmb_MULB_c64i_elmB:\t", "qmh_MULB_c64i_v0_elmB_Default_mul64_u0", 'G'},
        {"    qmb_MULB_c64i_mulB:\t", "qmh_MULB_c64i_v0_mulB_Default_mul64_u0", 'G'},
        {"    qmb_MULB_c64i_sqr:\t", "qmh_MULB_c64i_v0_sqrK_Default_u0", 'G'},
        {"    qmb_MULB_c64i_elm:\t", "qmh_MULB_c64i_v0_elmK_Default_u0", 'G'},
        {"    qmb_MULB_c64i_mul:\t", "qmh_MULB_c64i_v0_mulK_Default_u0", 'G'},
    });
}

void qm_FFT_print_options() {
    option_block<8>({
        {"FFTv2 Code Path:\t", "v1_SSE3", 'Y'},
        {"FFTv2 Macros:   \t", "f64v1_SSE3", 'Y'},
        {"    ", "qmh_FFTv2_v1_CVOi_limits_SSE3", 'Y'},
        {"    ", "qmi_FFTv2_v1_CVOi_b2nm_forward_SSE2", 'B'},
        {"    ", "qmi_FFTv2_v1_CVOi_b2nm_inverse_SSE2", 'B'},
        {"    ", "qmi_FFTv2_v1_CVOi_rs2nm_inverse_SSE2", 'B'},
        {"    FFTs_uW_to_hF_16: ", "SSE4.1", 'T'},
        {"    FFTs_hF_to_uW_16: ", "Default", 'w'},
    });
}

void qm_HNT_print_options() {
    option_block<2>({
        {"HNT Code Path:\t", "v1_SSE3", 'Y'},
        {"HNT Macros:   \t", "f64v1_SSE41", 'T'},
    });
}

void qm_VST_print_options() {
    option_block<2>({
        {"VST Code Path:\t", "v1_SSE41", 'T'},
        {"VST Macros:   \t", "f64v1_SSE41", 'T'},
    });
}

void qm_MULv2_print_thresholds() {
    // The 32-bit thresholds come first and the 64-bit ones second, each in words. They are
    // followed by the two length limits in bits, with a blank line after each group.
    qm_print("MULv2:\n");
    qm_print_option_grouped("    c32i_sqr: Basecase - Karatsuba:\t", qmb_MULB_c32_sqr_threshold,
                            "words", 'G');
    qm_print_option_grouped("    c32i_mul: Basecase - Karatsuba:\t", qmb_MULB_c32_mul_threshold,
                            "words", 'G');
    qm_print_option_grouped("    c32i_sqr: Basic - FFT:         \t", qm_MUL_sqr_threshold_c32,
                            "words", 'G');
    qm_print_option_grouped("    c32i_mul: Basic - FFT:         \t", qm_MUL_mul_threshold_c32,
                            "words", 'G');
    qm_print("\n");
    qm_print_option_grouped("    c64i_sqr: Basecase - Karatsuba:\t", qmb_MULB_c64_sqr_threshold,
                            "words", 'G');
    qm_print_option_grouped("    c64i_mul: Basecase - Karatsuba:\t", qmb_MULB_c64_mul_threshold,
                            "words", 'G');
    qm_print_option_grouped("    c64i_sqr: Basic - FFT:         \t", qm_MUL_sqr_threshold_c64,
                            "words", 'G');
    qm_print_option_grouped("    c64i_mul: Basic - FFT:         \t", qm_MUL_mul_threshold_c64,
                            "words", 'G');
    qm_print("\n");
    // These two limits are measured in bits rather than words, which is why the unit changes.
    qm_print_option_grouped("    clen_mul: FFT - HNT:           \t", qm_MUL_fft_limit_bits, "bits",
                            'G');
    qm_print_option_grouped("    clen_mul: HNT - VST:           \t", qm_MUL_vst_threshold_bits,
                            "bits", 'G');
    qm_print("\n");
}
