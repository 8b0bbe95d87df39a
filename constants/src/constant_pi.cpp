// Pi by the Chudnovsky or the Ramanujan series: names, texts, estimates.
#include <algorithm>

#include "constants/constant.h"
#include "constants/drivers.h"
#include "constants/internal/memory_terms.h"
#include "series/series_classes.h"

using namespace constants;

namespace {

// The series of an algorithm, as the driver builds it.
const qz_BSS_P2B3_Type0& pi_series(i32 alg) {
    // These function-local statics are built once, on the first call. The references returned stay
    // valid for the whole run.
    static const Series_Pi_Chudnovsky chudnovsky;
    static const Series_Pi_Ramanujan ramanujan;
    // alg 1 maps to Ramanujan and every other value to Chudnovsky, matching the text order and
    // run_B.
    if (alg == 1) return ramanujan;
    return chudnovsky;
}

} // namespace

qzr_Constant_Pi::qzr_Constant_Pi() {
    count = 2;
}

std::string qzr_Constant_Pi::get_name() const {
    return "Pi";
}

std::string qzr_Constant_Pi::get_algorithm_short_name(i32 alg, u64) const {
    return pick_text(alg, "Chudnovsky", "Ramanujan");
}

std::string qzr_Constant_Pi::get_algorithm_name(i32 alg, u64) const {
    return pick_text(alg, "Chudnovsky Formula", "Ramanujan's Formula");
}

std::string qzr_Constant_Pi::get_algorithm_description(i32 alg, u64) const {
    return pick_text(alg, "Chudnovsky Formula      (fastest)\n",
                     "Ramanujan's Formula     (~40% slower)\n");
}

// The block-wise sum, its finishing and division, the inverse square root
// beside the quotient, and the final product (checked: no algorithm for it
// is a fatal stop); then the output.
bool qzr_Constant_Pi::get_memory_B(i32 alg, u64 words, u64 dec, u64 threads, u64* bytes) const {
    // With words == 0 this only checks the algorithm; *bytes is not written.
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads);
    u64 x, y, z;
    first_block_memory(pi_series(alg), e, &x, &y, &z);
    // The inverse square root's fixed part is 16 bytes per word plus 1640. For example, words =
    // 1000 gives 17640.
    const u64 root = 16 * words + 1640;
    // The peak is the largest of four phases: the block sum (x + 16y + 32z), the division, the
    // inverse square root's product beside the quotient, and the final product. The final product
    // is sized with mul_bytes_checked.
    const u64 need = std::max(
        {x + 16 * y + 32 * z,
         add_capped(mul_bytes(e, (words + 110) / 2), 16 * (y + z) + 8 * division_words(e.n)),
         add_capped(mul_bytes(e, (words + 101) / 2 + 2), root + 8 * (words + 106)),
         add_capped(root, mul_bytes_checked(e, e.n))});
    *bytes = output_term_B(e, e.n, need);
    return true;
}

bool qzr_Constant_Pi::get_memory_S(i32 alg, u64 words, u64 dec, u64 cap, u64 min_io, u64 threads,
                                   u64* memory, u64* disk) const {
    if (words == 0) return valid_algorithm(alg);
    const estimate_sizes e(words, dec, threads, cap, min_io);
    swap_figures f{cap};
    // The four calls accumulate their memory and disk peaks into f in phase order.
    series_term_S(pi_series(alg), e, f);
    mul_peak(e, 8 * e.n, e.n, f);
    swap_product(e, e.n, 32 * e.n, f);
    output_term_S(e, 8 * e.n, e.n, f);
    f.store(memory, disk);
    return true;
}

void qzr_Constant_Pi::run_B(i32 alg, qz_job* job) {
    // param is cleared before either driver runs.
    job->param = 0;
    // The third argument is 0 for Ramanujan and 1 for Chudnovsky. Each series travels with its own
    // three constants, and run_S repeats the same pairing.
    if (alg == 1)
        qzf_Pi_B(Series_Pi_Ramanujan(), *job, 0, 1103, 9801, 8);
    else
        qzf_Pi_B(Series_Pi_Chudnovsky(), *job, 1, 13591409, 4270934400, 10005);
}

void qzr_Constant_Pi::run_S(i32 alg, qz_job* job) {
    job->param = 0;
    if (alg == 1)
        qzf_Pi_S(Series_Pi_Ramanujan(), *job, false, 1103, 9801, 8);
    else
        qzf_Pi_S(Series_Pi_Chudnovsky(), *job, true, 13591409, 4270934400, 10005);
}
