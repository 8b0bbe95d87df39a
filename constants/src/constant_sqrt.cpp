// Sqrt(n) and the Golden Ratio: names, texts, estimates and run methods. The
// Golden Ratio is sqrt(5) shifted and offset, so it shares Sqrt's texts and
// estimates.
#include <algorithm>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "support/fatal.h"

using namespace constants;

qzr_Constant_Sqrt::qzr_Constant_Sqrt(u64 n_) : n(n_) {
    count = 1;
}

char qzr_Constant_Sqrt::get_colour() const {
    return 'P';
}

std::string qzr_Constant_Sqrt::get_name() const {
    return "Sqrt(" + std::to_string(n) + ")";
}

std::string qzr_Constant_Sqrt::get_algorithm_short_name(i32, u64) const {
    return "Newton";
}

std::string qzr_Constant_Sqrt::get_algorithm_name(i32, u64) const {
    return "Newton's Method";
}

std::string qzr_Constant_Sqrt::get_algorithm_description(i32, u64) const {
    return "1st order Newton's Method";
}

// The inverse square root's product scratch for n words, the result and the
// Newton temporaries, and the output.
bool qzr_Constant_Sqrt::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads);
    const u64 scratch = mul_bytes(e, (words + 101) / 2 + 2);
    if (scratch == size_exceeded) qm_fatal("Internal Error: Maximum Size Exceeded");
    *bytes = output_term_B(e, e.n, scratch + 8 * (2 * words + 209));
    return true;
}

bool qzr_Constant_Sqrt::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads,
                                     u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads, cap, min_io);
    swap_figures f{cap};
    mul_peak(e, 0, e.n, f);
    output_term_S(e, 0, e.n, f);
    f.store(memory, disk);
    return true;
}

void qzr_Constant_Sqrt::run_B(i32, qz_job* job) {
    qzf_Sqrt_B(*job);
}

void qzr_Constant_Sqrt::run_S(i32, qz_job* job) {
    qzf_Sqrt_S(*job);
}

qzr_Constant_GoldenRatio::qzr_Constant_GoldenRatio() : qzr_Constant_Sqrt(0) {}

std::string qzr_Constant_GoldenRatio::get_name() const {
    return "Golden Ratio";
}

void qzr_Constant_GoldenRatio::run_B(i32, qz_job* job) {
    qzf_GoldenRatio_B(*job);
}

void qzr_Constant_GoldenRatio::run_S(i32, qz_job* job) {
    qzf_GoldenRatio_S(*job);
}
