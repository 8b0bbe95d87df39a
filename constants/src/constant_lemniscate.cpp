// The Lemniscate constant by Gauss's or Sebah's arcsine formula: names,
// texts, estimates. The estimates size the formula's first, slower term and
// the second term's result beside it.
#include <algorithm>
#include <memory>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "series/series_classes.h"

using namespace constants;

namespace {

// The first term's series: ArcSinlemn(1/2) (Gauss) or ArcSinlemn(2/3) (Sebah).
Series_ArcSinlemn first_series(i32 alg) {
    // alg 1 picks Sebah's ArcSinlemn(2/3) and every other value Gauss's ArcSinlemn(1/2). run_B and
    // run_S build the same first series, so the estimates size the series that actually runs.
    return alg == 1 ? Series_ArcSinlemn(2, 3) : Series_ArcSinlemn(1, 2);
}

} // namespace

qzr_Constant_Lemniscate::qzr_Constant_Lemniscate() {
    // There are two algorithms. Index 0 is Gauss and index 1 is Sebah, which is the order
    // pick_text receives its texts below.
    count = 2;
}

std::string qzr_Constant_Lemniscate::get_name() const {
    return "Lemniscate";
}

std::string qzr_Constant_Lemniscate::get_algorithm_short_name(i32 alg, u64) const {
    return pick_text(alg, "Gauss", "Sebah");
}

std::string qzr_Constant_Lemniscate::get_algorithm_name(i32 alg, u64) const {
    return pick_text(alg, "Gauss formula", "Sebah's formula");
}

std::string qzr_Constant_Lemniscate::get_algorithm_description(i32 alg, u64) const {
    return pick_text(alg,
                     "Gauss Formula       (fastest)\n\n"
                     "            Lemniscate = 8 * ArcSinlemn(1/2) + 4 * ArcSinLemn(7/23)\n",
                     "Sebah's Formula     (20% slower)\n\n"
                     "            Lemniscate = 8 * ArcSinlemn(2/3) - 4 * ArcSinLemn(7/137)\n");
}

bool qzr_Constant_Lemniscate::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads,
                                           u64* bytes) const {
    // With words == 0 the call only reports valid_algorithm(alg) and leaves *bytes unwritten.
    if (words == 0) return valid_algorithm(alg);
    // The peak is the first series' bytes plus 8 * words for the second term's finished result
    // held beside it. For example, words = 1000 adds 8000 bytes before output_term_B sizes the
    // output at e.p.
    const estimate_sizes e(words, dec, threads);
    *bytes = output_term_B(e, e.p, add_capped(series_term_B(first_series(alg), e), 8 * words));
    return true;
}

bool qzr_Constant_Lemniscate::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io,
                                           u64 threads, u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    // Swap mode is sized by the first series alone.
    series_constant_S(first_series(alg), estimate_sizes(words, dec, threads, cap, min_io), memory,
                      disk);
    return true;
}

void qzr_Constant_Lemniscate::run_B(i32 alg, qz_job* job) {
    // Gauss: 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23); Sebah: 8 ArcSinlemn(2/3)
    // - 4 ArcSinlemn(7/137).
    const bool sebah = alg == 1;
    // The first term's numerator and denominator follow the same alg == 1 choice as first_series.
    const auto first = std::make_unique<Series_ArcSinlemn>(sebah ? 2 : 1, sebah ? 3 : 2);
    // The second term is ArcSinlemn(7/137) for Sebah and ArcSinlemn(7/23) for Gauss.
    const auto second = std::make_unique<Series_ArcSinlemn>(7, sebah ? 137 : 23);
    // The last argument is 1 for Sebah and 0 for Gauss. The description shows that the two
    // formulas differ in the second term's sign.
    qzf_Lemniscate_B(*job, *first, *second, sebah ? 1 : 0);
}

void qzr_Constant_Lemniscate::run_S(i32 alg, qz_job* job) {
    const bool sebah = alg == 1;
    const auto first = std::make_unique<Series_ArcSinlemn>(sebah ? 2 : 1, sebah ? 3 : 2);
    const auto second = std::make_unique<Series_ArcSinlemn>(7, sebah ? 137 : 23);
    // This mirrors run_B, but the flag goes in as a bool.
    qzf_Lemniscate(*job, *first, *second, sebah);
}
