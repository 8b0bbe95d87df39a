// The block plan: a series of N terms cut into consecutive blocks, left to
// right, each block's product about as large as the precision still needed
// at its start (early terms carry the whole precision, later ones less, so
// later blocks hold more terms). The block sums split each block and fold it
// into the running sum from the last block to the first.
//
// The ASR plan (series C of the refined Brent-McMillan method) switches, once
// a block fits a memory cap, to blocks of equal product size whose partial
// results are truncated to the precision their position needs
// (PrecisionAtIndex).
#pragma once
#include <vector>

#include "series/bss.h"

// One block [a, b) of a plan.
struct qz_BSS_block {
    u64 precision = 0;        // words needed from a to the end: range_precision(a, N) in words
    u64 size = 0;             // words of the block's product: range_words(a, b)
    u64 precision_at_end = 0; // the same from b on; 0 in an appended last row
    u64 a = 0;
    u64 b = 0;
    u8 ASR = 0; // 1: cut by equal size and summed on truncated numbers
};

struct qz_BSS_block_plan {
    std::vector<qz_BSS_block> rows; // in term order; row i's b is row i+1's a
    u64 precision = 0;              // W, the words the plan was made for
    u64 second_count = 0;           // 0 from both builders; shown by print
    u64 terms = 0;                  // N = terms_for_words(W)

    // The counts, a header and one line per row (diagnostic).
    void print() const;
};

// Cuts [0, N) for W words. weight is 1.0, or 0.5 for a smaller first block
// (less memory).
qz_BSS_block_plan qz_BSS_make_block_plan(const qz_BSS& series, u64 W, double weight);
// The same, switching to ASR blocks once a block's memory (memory_of_range at
// depth 0 with t threads, plus 40 bytes per result word and 16 per precision
// word) fits below cap bytes; cap 0 switches at the second block.
qz_BSS_block_plan qz_BSS_make_block_plan_ASR(const qz_BSS& series, u64 W, u64 cap, u64 threads,
                                             double weight);
