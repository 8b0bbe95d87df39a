// e by the Taylor series of exp(1) or of exp(-1): names, texts, estimates.
#include <algorithm>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "series/series_classes.h"

using namespace constants;

qzr_Constant_E::qzr_Constant_E() {
    count = 2;
}

std::string qzr_Constant_E::get_name() const {
    return "e";
}

std::string qzr_Constant_E::get_algorithm_short_name(i32 alg, u64) const {
    return pick_text(alg, "exp(1)", "exp(-1)");
}

std::string qzr_Constant_E::get_algorithm_name(i32 alg, u64) const {
    return pick_text(alg, "Taylor Series of exp(1)", "Taylor Series of exp(-1)");
}

std::string qzr_Constant_E::get_algorithm_description(i32 alg, u64) const {
    return pick_text(alg, "Taylor Series of exp(1)", "Taylor Series of exp(-1)   (same speed)");
}

// The series split in one piece (three numbers of W words, B bytes of
// scratch), or the quotient with P and Q beside it; then the output.
bool qzr_Constant_E::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads);
    const Series_E_Taylor series;
    u64 W, B;
    series.memory_of_range(e.n, 1, e.t, &W, &B);
    const u64 divide = add_capped(mul_bytes(e, (words + 110) / 2),
                                  16 * W + 8 * (division_words(e.n) + words + 102));
    *bytes = output_term_B(e, e.n, std::max(B + 24 * W, divide));
    return true;
}

bool qzr_Constant_E::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads,
                                  u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads, cap, min_io);
    swap_figures f{cap};
    const u64 h = e.n / 2 + 4;
    swap_product(e, h, 64 * h, f);
    div_peak(e, 0, e.n, f);
    output_term_S(e, 0, e.n, f);
    f.store(memory, disk);
    return true;
}

void qzr_Constant_E::run_B(i32 alg, qz_job* job) {
    qzf_E_Taylor_B(*job, alg == 1 ? 1 : 0);
}

void qzr_Constant_E::run_S(i32 alg, qz_job* job) {
    qzf_E_Taylor_S(*job, alg == 1 ? 1 : 0);
}
