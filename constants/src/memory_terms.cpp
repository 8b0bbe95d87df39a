// Building blocks of the memory estimates: the series, product, division and
// output terms that every constant's estimate is made of.
#include "constants/internal/memory_terms.h"

#include <algorithm>

#include "arith_mul/mul_sizing.h"
#include "constants/constant.h"
#include "digits/digit_output.h"
#include "digits/radix_check.h"
#include "digits/radix_plan.h"
#include "digits/radix_swap.h"
#include "series/block_plan.h"
#include "support/contract.h"

namespace constants {

// For k above 9, (k + 1) & ~1 rounds k up to even, so k = 11 gives 11 + 12 + 10 = 33 and k = 10
// gives 30; k = 9 gives 2 * 9 + 9 = 27.
u64 division_words(u64 k) {
    return k > 9 ? k + ((k + 1) & ~u64{1}) + 10 : 2 * k + 9;
}

u64 mul_bytes(const estimate_sizes& e, u64 k) {
    return qm_mul_memory_c64(k, e.t);
}

u64 mul_bytes_checked(const estimate_sizes& e, u64 k) {
    return qm_mul_memory_checked_c64(k, e.t);
}

void first_block_memory(const qz_BSS& S, const estimate_sizes& e, u64* x, u64* y, u64* z) {
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(S, e.p, 1.0);
    S.memory_for_blocks(plan, 0, e.t, x, y, z);
}

// The estimate is the larger of two peaks: the first block's figures, weighted as x + 16y + 32z
// bytes, and the finish, a product of (p + 110) / 2 words beside the y and z buffers and a
// division of n words, summed with add_capped.
u64 series_term_B(const qz_BSS& S, const estimate_sizes& e) {
    u64 x, y, z;
    first_block_memory(S, e, &x, &y, &z);
    const u64 finish =
        add_capped(mul_bytes(e, (e.p + 110) / 2), 16 * (y + z) + 8 * division_words(e.n));
    return std::max(x + 16 * y + 32 * z, finish);
}

bool output_unplanned(const estimate_sizes& e) {
    return qmp_CBRv2_ci_btrf_memory(qzr_radix_r10, e.L, e.t) == size_exceeded ||
           qmp_CBRv2_ci_check_memory(qzr_radix_r10, e.L, e.t) == size_exceeded;
}

// When either the conversion or the check has no size, the series bytes are returned unchanged.
// Otherwise the conversion is counted beside w + L words and the check beside w words, 8 bytes
// each.
u64 output_term_B(const estimate_sizes& e, u64 w, u64 bytes) {
    const u64 convert = qmp_CBRv2_ci_btrf_memory(qzr_radix_r10, e.L, e.t);
    const u64 check = qmp_CBRv2_ci_check_memory(qzr_radix_r10, e.L, e.t);
    if (convert == size_exceeded || check == size_exceeded) return bytes;
    return std::max({bytes, add_capped(convert, 8 * (w + e.L)), add_capped(check, 8 * w)});
}

u64 series_constant_B(const qz_BSS& S, const estimate_sizes& e) {
    return output_term_B(e, e.p, series_term_B(S, e));
}

// Memory takes the product's own peak, and disk takes the product's disk plus the bytes already
// held beside it.
void swap_product(const estimate_sizes& e, u64 k, u64 disk_beside, swap_figures& f) {
    u64 m, d;
    qmf_mul_memory_or_fail(k, e.io, e.t, &m, &d);
    f.memory = std::max(f.memory, m);
    f.disk = std::max(f.disk, add_capped(d, disk_beside));
}

void mul_peak(const estimate_sizes& e, u64 a, u64 k, swap_figures& f) {
    qmf_mul_memory_peak(a, k, e.io, e.t, &f.memory, &f.disk);
}

void div_peak(const estimate_sizes& e, u64 a, u64 k, swap_figures& f) {
    qmf_div_memory_peak(a, k, e.io, e.t, &f.memory, &f.disk);
}

// The assertion guards front(). The first block's product is half of its size plus its end
// precision, with 3n + 5 size words beside it on disk; memory also covers the last block's buffers
// and a division of n words.
void series_term_S(const qz_BSS& S, const estimate_sizes& e, swap_figures& f) {
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(S, e.p, 1.0);
    QM_ASSERT(!plan.rows.empty());
    const qz_BSS_block& first = plan.rows.front();
    swap_product(e, (first.size + first.precision_at_end) / 2, 8 * (3 * e.n + 5 * first.size), f);
    u64 x, y, z;
    S.memory_for_blocks(plan, plan.rows.size() - 1, e.t, &x, &y, &z);
    f.memory = std::max(f.memory, x + 16 * y + 32 * z);
    div_peak(e, 0, e.n, f);
}

// If either sizing call fails, f keeps its earlier figures. Otherwise a bytes already on disk are
// added to the w or w + L words held beside each step.
void output_term_S(const estimate_sizes& e, u64 a, u64 w, swap_figures& f) {
    u64 convert_memory, convert_disk, check_memory, check_disk;
    if (qmd_CBRv2_ci_btrf_memory(qzr_radix_r10, e.L, e.cap, e.io, e.t, &convert_memory,
                                 &convert_disk) != 0 ||
        qmd_CBRv2_ci_check_memory(qzr_radix_r10, e.L, e.cap, e.io, e.t, &check_memory,
                                  &check_disk) != 0)
        return;
    f.memory = std::max({f.memory, convert_memory, check_memory});
    f.disk = std::max(
        {f.disk, add_capped(a + 8 * w, check_disk), add_capped(a + 8 * (w + e.L), convert_disk)});
}

void series_constant_S(const qz_BSS& S, const estimate_sizes& e, u64* memory, u64* disk) {
    swap_figures f{e.cap};
    series_term_S(S, e, f);
    output_term_S(e, 0, e.p, f);
    f.store(memory, disk);
}

} // namespace constants

// An error message is returned when the byte estimate overflowed or the output cannot be sized at
// all for these digits and threads; otherwise nullptr.
const char* constants::memory_estimate_error(u64 dec, u64 threads, u64 bytes) {
    const estimate_sizes e(1, dec, threads);
    if (bytes == size_exceeded || output_unplanned(e))
        return "Internal Error: Maximum Size Exceeded";
    return nullptr;
}
