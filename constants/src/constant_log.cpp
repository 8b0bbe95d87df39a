// Log(n) by Machin-like formulas of ArcCoth terms: the two formulas, rebuilt
// for each precision, their texts and the estimates, which the formula's
// smallest argument (its slowest, largest series) decides.
#include <algorithm>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/console.h"
#include "support/fatal.h"

using namespace constants;

namespace {

void build_formulas(qzr_Constant_Log& c, u64 words) {
    const double D = static_cast<double>(words) * nats_per_word;
    if (c.n < 2 || c.n > 2147483647) qm_fatal("Parameter out of range");
    if (const char* error = qz_LogFormula_generate_pair(c.primary, c.secondary, c.n, D)) {
        qm_print("Error: ");
        qm_print(error);
        qm_print("\n\n");
        qm_color_default();
        qm_fatal("Please report this as a bug.");
    }
}

// The series of the formula's first (smallest) argument.
Series_ArcCoth first_series(const qz_LogFormula& formula) {
    return Series_ArcCoth(formula.terms[0].key);
}

} // namespace

qzr_Constant_Log::qzr_Constant_Log(u64 n_, u64 words) : n(n_) {
    count = 2;
    build_formulas(*this, words);
}

void qzr_Constant_Log::set_precision(u64 words) {
    build_formulas(*this, words);
}

std::string qzr_Constant_Log::get_name() const {
    return "Log(" + std::to_string(n) + ")";
}

std::string qzr_Constant_Log::get_algorithm_short_name(i32 alg, u64) const {
    return pick_text(alg, "Machin 1", "Machin 2");
}

std::string qzr_Constant_Log::get_algorithm_name(i32 alg, u64) const {
    if (alg != 0 && alg != 1) return "";
    return std::string(alg == 0 ? "Primary" : "Secondary") + " Machin-like Formula (" +
           std::to_string(formula(alg).count) + " terms)";
}

std::string qzr_Constant_Log::get_algorithm_description(i32 alg, u64 words) const {
    if (alg != 0 && alg != 1) return "";
    return qz_LogFormula_to_text(n, formula(alg), words);
}

// The first term's block-wise sum beside the accumulator of n words, or its
// division with the accumulator; then the output.
bool qzr_Constant_Log::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads);
    u64 x, y, z;
    first_block_memory(first_series(formula(alg)), e, &x, &y, &z);
    const u64 divide =
        add_capped(mul_bytes(e, (words + 110) / 2), 16 * (y + z) + 8 * (division_words(e.n) + e.n));
    *bytes = output_term_B(e, e.n, std::max(x + 16 * y + 32 * z + 8 * e.n, divide));
    return true;
}

// The first block of the first term beside the accumulator, and the
// division; the later blocks are smaller.
bool qzr_Constant_Log::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads,
                                    u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads, cap, min_io);
    swap_figures f{cap};
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(first_series(formula(alg)), words, 1.0);
    const qz_BSS_block& first = plan.rows.front();
    swap_product(e, (first.size + first.precision_at_end) / 2,
                 8 * e.n + 8 * (3 * e.n + 5 * first.size), f);
    div_peak(e, 8 * e.n, e.n, f);
    output_term_S(e, 0, e.n, f);
    f.store(memory, disk);
    return true;
}

void qzr_Constant_Log::run_B(i32 alg, qz_job* job) {
    qzf_Log_Machin_B(*job, formula(alg));
}

void qzr_Constant_Log::run_S(i32 alg, qz_job* job) {
    qzf_Log_Machin_S(*job, formula(alg));
}
