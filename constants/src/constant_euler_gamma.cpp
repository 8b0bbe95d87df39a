// The Euler-Mascheroni constant by the Brent-McMillan method: the class with
// a given parameter k (ID 10) and the one that derives k from the precision
// (ID 9), their texts, estimates and the parameter check.
#include <cmath>

#include <algorithm>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "series/block_plan.h"
#include "series/series_classes.h"
#include "support/console.h"

using namespace constants;

namespace {

// n = 2^k' of an algorithm: k - 1 for the refined one (0), k for the plain.
i32 series_k(u32 k, i32 alg) {
    // The refined algorithm takes one less: for k = 12, index 0 gives 11 and index 1 gives 12. The
    // estimates, names and drivers take this value, while the parameter check takes k itself.
    return static_cast<i32>(k) - (alg == 0 ? 1 : 0);
}

} // namespace

// k is the least exponent from 3 up with 2^k >= 16 ln 2 * words + 10, so 4 * 2^k exceeds 64 ln 2 *
// words. Example: 100 words give x = 1119.04; 2^10 = 1024 falls short and 2^11 = 2048 does not, so
// k = 11.
u32 constants::euler_gamma_k(u64 words) {
    const double x = static_cast<double>(words) * 11.090354888959125 + 10; // 16 ln 2
    u32 k = 2;
    if (x > 4) {
        k = 3;
        while (std::ldexp(1.0, static_cast<int>(k)) < x)
            ++k;
    }
    return k;
}

qzr_Constant_BrentMcMillan::qzr_Constant_BrentMcMillan(u32 k_) : k(k_) {
    count = 2;
}

char qzr_Constant_BrentMcMillan::get_colour() const {
    return 'B';
}

std::string qzr_Constant_BrentMcMillan::get_name() const {
    return "Euler's Constant";
}

std::string qzr_Constant_BrentMcMillan::get_full_name() const {
    return "Euler-Mascheroni Constant (parameter override)";
}

std::string qzr_Constant_BrentMcMillan::get_algorithm_short_name(i32 alg, u64) const {
    return pick_text(alg, "Brent-McMillan (Refined)", "Brent-McMillan");
}

// Unknown indices get the empty text, as with pick_text; k = 12 with index 0 reads "Brent-McMillan
// with Refinement ( n = 2^11 )".
std::string qzr_Constant_BrentMcMillan::get_algorithm_name(i32 alg, u64) const {
    if (alg != 0 && alg != 1) return "";
    const std::string head =
        alg == 0 ? "Brent-McMillan with Refinement ( n = 2^" : "Brent-McMillan ( n = 2^";
    return head + std::to_string(series_k(k, alg)) + " )";
}

// The A/B block sum (three sums and three work numbers), or the square,
// product and division that finish it; then the output.
bool qzr_Constant_BrentMcMillan::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads,
                                              u64* bytes) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads);
    u64 x, y, z;
    // The first block of the A/B series sizes the summing stage. The finish is a half-size product
    // beside 16z bytes and a division of n words, and the output is counted above n words of
    // result.
    first_block_memory(Series_EulerGamma_BM_AB(series_k(k, alg)), e, &x, &y, &z);
    const u64 finish = add_capped(mul_bytes(e, (words + 110) / 2),
                                  16 * z + 8 * (division_words(e.n) + words + 102));
    *bytes = output_term_B(e, e.n, std::max(x + 24 * y + 48 * z, finish));
    return true;
}

bool qzr_Constant_BrentMcMillan::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io,
                                              u64 threads, u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads, cap, min_io);
    swap_figures f{cap};
    const Series_EulerGamma_BM_AB series(series_k(k, alg));
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(series, words, 1.0);
    const qz_BSS_block& first = plan.rows.front();
    // plan.rows is read at its front and back, so the plan must hold at least one block. The first
    // block's product carries 48 bytes per word of that block plus n words of disk beside it.
    swap_product(e, (first.size + first.precision_at_end) / 2, 48 * (first.size + e.n), f);
    u64 x, y, z;
    series.memory_for_blocks(plan, plan.rows.size() - 1, e.t, &x, &y, &z);
    f.memory = std::max(f.memory, x + 24 * y + 48 * z);
    div_peak(e, 0, e.n, f);
    // The output is counted with 8n bytes of disk still held, the n words of the result.
    output_term_S(e, 8 * e.n, e.n, f);
    f.store(memory, disk);
    return true;
}

void qzr_Constant_BrentMcMillan::run_B(i32 alg, qz_job* job) {
    // The check only warns and waits for ENTER; the run goes on with the given k either way.
    qzr_BrentMcMillan_check_parameter(k, job->p);
    if (alg == 0)
        qzf_EulerGamma_BMR_B(*job, series_k(k, alg));
    else
        qzf_EulerGamma_BM_B(*job, series_k(k, alg));
}

void qzr_Constant_BrentMcMillan::run_S(i32 alg, qz_job* job) {
    qzr_BrentMcMillan_check_parameter(k, job->p);
    if (alg == 0)
        qzf_EulerGamma_BMR_S(*job, series_k(k, alg));
    else if (alg == 1)
        qzf_EulerGamma_BM_S(*job, series_k(k, alg));
}

// Starts from k = 0 and derives k at once. Inside this constructor's body, set_precision resolves
// to this class's override.
qzr_Constant_EulerGamma::qzr_Constant_EulerGamma(u64 words) : qzr_Constant_BrentMcMillan(0) {
    set_precision(words);
}

std::string qzr_Constant_EulerGamma::get_full_name() const {
    return "Euler-Mascheroni Constant";
}

void qzr_Constant_EulerGamma::set_precision(u64 words) {
    k = euler_gamma_k(words);
}

// Both sides are in natural-log units; 0.4342944819032518 = 1/ln 10 turns them into decimal
// digits. Example: k = 10 gives a limit of 4096, printed as 1778 digits.
void qzr_BrentMcMillan_check_parameter(u32 k, u64 words) {
    const double target = static_cast<double>(words) * nats_per_word;
    const double limit = 4 * std::ldexp(1.0, static_cast<int>(k));
    if (target <= limit) return;
    qm_color_red(true);
    qm_print("Warning:\n");
    qm_print("The current parameter is too small to meet the target precision.\n");
    qm_print("Target: ");
    qm_print_u64_grouped(static_cast<u64>(target * 0.4342944819032518), 0);
    qm_print("\n");
    qm_print("Limit : ");
    qm_print_u64_grouped(static_cast<u64>(limit * 0.4342944819032518), 0);
    qm_print("\n\n");
    qm_color_default();
    qm_read_int(L"Press ENTER to continue . . .", 0, ~u64{0});
    qm_print("\n");
}
