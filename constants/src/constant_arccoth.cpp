// ArcCoth(n) by its Taylor series: names, texts, estimates.
#include <algorithm>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "series/series_classes.h"

using namespace constants;

// One algorithm only, so every text method here ignores its index, and run_B and run_S ignore it
// too.
qzr_Constant_ArcCoth::qzr_Constant_ArcCoth(u64 n_) : n(n_) {
    count = 1;
}

std::string qzr_Constant_ArcCoth::get_name() const {
    return "ArcCoth(" + std::to_string(n) + ")";
}

std::string qzr_Constant_ArcCoth::get_algorithm_short_name(i32, u64) const {
    return "Taylor";
}

std::string qzr_Constant_ArcCoth::get_algorithm_name(i32, u64) const {
    return "Taylor Series";
}

std::string qzr_Constant_ArcCoth::get_algorithm_description(i32, u64) const {
    return "Taylor Series of ArcCoth(x)";
}

bool qzr_Constant_ArcCoth::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads,
                                        u64* bytes) const {
    // A call with zero words only asks whether alg is a valid index and leaves *bytes unwritten;
    // otherwise the estimate is that of a one-series constant: the block memory of the ArcCoth(n)
    // series, then the output at p words.
    if (words == 0) return valid_algorithm(alg);
    *bytes = series_constant_B(Series_ArcCoth(n), estimate_sizes(words, dec, threads));
    return true;
}

bool qzr_Constant_ArcCoth::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io,
                                        u64 threads, u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    series_constant_S(Series_ArcCoth(n), estimate_sizes(words, dec, threads, cap, min_io), memory,
                      disk);
    return true;
}

void qzr_Constant_ArcCoth::run_B(i32 alg, qz_job* job) {
    // Runs the in-memory driver whatever alg says; run_S below does the same in swap mode.
    qzf_ArcCoth_B(*job);
}

void qzr_Constant_ArcCoth::run_S(i32, qz_job* job) {
    qzf_ArcCoth_S(*job);
}
