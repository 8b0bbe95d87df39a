// Zeta(3) by the Amdeberhan-Zeiberger formulas: names, texts, estimates.
#include <algorithm>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "series/series_classes.h"

using namespace constants;

namespace {

// alg 1 maps to AZ1 and every other value to AZ2. Both are statics built once and returned by
// reference.
const qz_BSS_P2B3_Type0& zeta3_series(i32 alg) {
    static const Series_Zeta3_AZ2 az2;
    static const Series_Zeta3_AZ1 az1;
    if (alg == 1) return az1;
    return az2;
}

} // namespace

qzr_Constant_Zeta3::qzr_Constant_Zeta3() {
    // There are two algorithms. Index 0 is formula 2 and index 1 is formula 1.
    count = 2;
}

std::string qzr_Constant_Zeta3::get_name() const {
    return "Zeta(3)";
}

std::string qzr_Constant_Zeta3::get_full_name() const {
    return "Zeta(3) - Apery's Constant";
}

std::string qzr_Constant_Zeta3::get_algorithm_short_name(i32 alg, u64) const {
    // The names are deliberately in reverse order: index 0 names formula 2 and index 1 names
    // formula 1, matching zeta3_series.
    return pick_text(alg, "Amdeberhan-Zeiberger 2", "Amdeberhan-Zeiberger 1");
}

std::string qzr_Constant_Zeta3::get_algorithm_name(i32 alg, u64) const {
    return pick_text(alg, "Amdeberhan-Zeiberger Formula 2", "Amdeberhan-Zeiberger Formula 1");
}

std::string qzr_Constant_Zeta3::get_algorithm_description(i32 alg, u64) const {
    return pick_text(alg, "Amdeberhan-Zeiberger Formula 2      (fastest)",
                     "Amdeberhan-Zeiberger Formula 1      (slightly slower)");
}

bool qzr_Constant_Zeta3::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const {
    // With words == 0 this only validates alg.
    if (words == 0) return valid_algorithm(alg);
    *bytes = series_constant_B(zeta3_series(alg), estimate_sizes(words, dec, threads));
    return true;
}

bool qzr_Constant_Zeta3::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads,
                                      u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    // The swap estimate comes from the chosen series alone, like the in-memory one.
    series_constant_S(zeta3_series(alg), estimate_sizes(words, dec, threads, cap, min_io), memory,
                      disk);
    return true;
}

void qzr_Constant_Zeta3::run_B(i32 alg, qz_job* job) {
    // Each series is passed with its own two constants: 77 and 64 for AZ1, and 12463 and 10368 for
    // AZ2. run_S must keep these same pairs.
    if (alg == 1)
        qzf_Constant_SS_P2B3_Type0_B(*job, Series_Zeta3_AZ1(), 77, 64);
    else
        qzf_Constant_SS_P2B3_Type0_B(*job, Series_Zeta3_AZ2(), 12463, 10368);
}

void qzr_Constant_Zeta3::run_S(i32 alg, qz_job* job) {
    if (alg == 1)
        qzf_Constant_SS_P2B3_Type0(*job, Series_Zeta3_AZ1(), 77, 64);
    else
        qzf_Constant_SS_P2B3_Type0(*job, Series_Zeta3_AZ2(), 12463, 10368);
}
