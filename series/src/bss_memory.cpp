// Memory estimates of the binary splitting: words of the results and bytes
// of the multiplications, for a range split in levels and for a block plan.
//
// A range of `size` words is halved level by level; each half's results are
// about half the size plus the series' overhead words. The top d levels run
// one after the other (their results are held while the lower levels run);
// below them the levels run in parallel, 2^level ranges at a time, each
// product with its share of the threads.
#include <algorithm>

#include "arith_mul/mul_sizing.h"
#include "series/block_plan.h"
#include "series/bss.h"
#include "series/series_classes.h"

namespace {

u64 mul(u64 words, u64 t) {
    return qm_mul_memory_checked_c64(words, t);
}

} // namespace

void qz_BSS::memory_of_levels(u64 size, u64 c, u64 t, u64* words, u64* mul_bytes) const {
    const u64 ov = bsr_memory_overhead;
    t = std::min(t, c);
    u64 s = size / 2 + ov;
    u64 level = 0;
    u64 M = mul(s, t);
    while (c > 1) {
        s = s / 2 + ov;
        level++;
        M = std::max(M, (mul(s, std::min(t, c)) + 16) << level);
        c = (c + 1) / 2;
    }
    u64 total = s;
    for (int i = 0; i < 64; ++i) {
        s = s / 2 + ov;
        total += s;
    }
    *words = total << level;
    *mul_bytes = M;
}

void qz_BSS::memory_of_range(u64 size, u32 d, u64 t, u64* words, u64* mul_bytes) const {
    if (t <= 1) return memory_of_levels(size, t, t, words, mul_bytes);
    if (d == 0) return memory_of_levels(size, 2 * t, t, words, mul_bytes);
    const u64 ov = bsr_memory_overhead;
    u64 s = size / 2 + ov;
    u64 M = mul(s, t);
    u64 acc = s;
    for (u32 i = 1; i < d; ++i) {
        s = s / 2 + ov;
        acc += s;
    }
    u64 w2, m2;
    memory_of_levels(s, 2 * t, t, &w2, &m2);
    *words = acc + w2;
    *mul_bytes = std::max(M, m2);
}

namespace {

// The common walk over the blocks i .. last; first_scratch is the product
// that joins block i to the running sum.
void blocks_memory(const qz_BSS& s, const qz_BSS_block_plan& plan, u64 i, u64 t, u64 first_scratch,
                   u64* scratch_bytes, u64* sum_words, u64* block_words) {
    const auto& rows = plan.rows;
    u64 sum = s.bsr_memory_overhead + rows[i].precision;
    u64 scratch = first_scratch, block = 0, w, m;
    for (u64 j = i; j < rows.size(); ++j) {
        s.memory_of_range(rows[j].size, 1, t, &w, &m);
        scratch = std::max(scratch, m);
        block = std::max(block, w);
    }
    s.memory_of_range(rows.back().size, 1, t, &w, &m);
    sum = std::max(sum, 2 * w);
    scratch = std::max(scratch, m);
    *scratch_bytes = scratch;
    *sum_words = sum;
    *block_words = block;
}

} // namespace

void qz_BSS::memory_for_blocks(const qz_BSS_block_plan& plan, u64 i, u64 t, u64* scratch_bytes,
                               u64* sum_words, u64* block_words) const {
    const qz_BSS_block& row = plan.rows[i];
    u64 first = mul(bsr_memory_overhead + (row.size + row.precision_at_end) / 2, t);
    // A sum that starts below the plan's first row (the swap-mode tail sum)
    // joins its blocks to a running sum whose last block is exact and can
    // be longer than the precision left at the row's end; every join cuts
    // its operands to p_i + 2 words.
    if (i > 0) first = std::max(first, mul(bsr_memory_overhead + row.precision + 2, t));
    blocks_memory(*this, plan, i, t, first, scratch_bytes, sum_words, block_words);
}

void Series_EulerGamma_BM_AB::memory_for_blocks(const qz_BSS_block_plan& plan, u64 i, u64 t,
                                                u64* scratch_bytes, u64* sum_words,
                                                u64* block_words) const {
    u64 first = mul(bsr_memory_overhead + plan.rows[i].precision, t);
    blocks_memory(*this, plan, i, t, first, scratch_bytes, sum_words, block_words);
    *block_words = std::max(*block_words, *sum_words);
}
