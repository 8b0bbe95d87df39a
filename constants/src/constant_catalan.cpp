// Catalan's constant by Lupas's or Huvent's series: names, texts, estimates.
#include <algorithm>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "series/series_classes.h"

using namespace constants;

namespace {

// Both series are built once, on the first call. Index 1 picks Huvent's series, and every other
// index, invalid ones included, picks Lupas's.
const qz_BSS& catalan_series(i32 alg) {
    static const Series_Catalan_Lupas lupas;
    static const Series_Catalan_Huvent huvent;
    if (alg == 1) return huvent;
    return lupas;
}

} // namespace

// Two algorithms: index 0 is Lupas and 1 is Huvent, the order pick_text and catalan_series both
// use.
qzr_Constant_Catalan::qzr_Constant_Catalan() {
    count = 2;
}

char qzr_Constant_Catalan::get_colour() const {
    return 'B';
}

std::string qzr_Constant_Catalan::get_name() const {
    return "Catalan";
}

std::string qzr_Constant_Catalan::get_full_name() const {
    return "Catalan's Constant";
}

std::string qzr_Constant_Catalan::get_algorithm_short_name(i32 alg, u64) const {
    return pick_text(alg, "Lupas", "Huvent");
}

std::string qzr_Constant_Catalan::get_algorithm_name(i32 alg, u64) const {
    return pick_text(alg, "Lupas Formula", "Huvent's Formula");
}

std::string qzr_Constant_Catalan::get_algorithm_description(i32 alg, u64) const {
    // The blanks bring both names to the same width of 20 characters before the speed note.
    return pick_text(alg, "Lupas Formula       (fastest)", "Huvent's Formula    (20% slower)");
}

bool qzr_Constant_Catalan::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads,
                                        u64* bytes) const {
    // Zero words only asks whether alg is valid; otherwise the estimate is that of a one-series
    // constant for the chosen series.
    if (words == 0) return valid_algorithm(alg);
    *bytes = series_constant_B(catalan_series(alg), estimate_sizes(words, dec, threads));
    return true;
}

bool qzr_Constant_Catalan::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io,
                                        u64 threads, u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    series_constant_S(catalan_series(alg), estimate_sizes(words, dec, threads, cap, min_io), memory,
                      disk);
    return true;
}

// Index 1 has its own driver. Any other index runs the shared series driver on Lupas's series with
// the arguments 19 and 18, and run_S does the same in swap mode.
void qzr_Constant_Catalan::run_B(i32 alg, qz_job* job) {
    if (alg == 1)
        qzf_Catalan_Huvent_B(*job);
    else
        qzf_Constant_SS_P2B3_Type0_B(*job, Series_Catalan_Lupas(), 19, 18);
}

void qzr_Constant_Catalan::run_S(i32 alg, qz_job* job) {
    if (alg == 1)
        qzf_Catalan_Huvent_S(*job);
    else
        qzf_Constant_SS_P2B3_Type0(*job, Series_Catalan_Lupas(), 19, 18);
}
