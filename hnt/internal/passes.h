// The outer passes of the HNT: the first forward levels fused with loading
// the operand, and the last inverse levels fused with storing the product,
// over the columns of the whole transform array.
//
// The array of N = 2^s elements is seen as 2^(s-d) columns of 2^d elements:
// column c holds array elements c + k*2^(s-d) (k < 2^d), group stride
// stride*2^(s-d), and carries the outer twiddle offset c*m,
// m = (32E) >> (s-2). Array element n is loaded from operand piece n and
// stored as product point n.
//
// Argument names follow the block transforms: `data` is group element 0, S
// the group stride in words, `first`/`pstep` the piece or point index of
// group element 0 and its step, `o` the offset in half bits, `chained` as
// in the store kernels. scratch: two spare elements, 2(E+1) words.
// Preconditions (asserted in debug builds): 2 <= d <= s, E a multiple of 4.
#pragma once
#include "hnt/internal/points.h"
#include "support/types.h"

struct qm_thread;

// The work of one thread entry: columns [lo, hi) of an outer pass.
struct qm_HNT_column_range {
    const void* ctx; // qm_HNT_input_ctx (forward) or qm_HNT_output_ctx (inverse)
    u32* data;       // element 0 of the transform array
    u64 E;           // element words
    u64 stride;      // words between consecutive array elements
    u32 s;           // log2 of the transform length
    u32 d;           // levels of the pass (elements per column 2^d)
    u32* scratch;    // 2(E+1)*2^depth words, private to this range
    u64 lo;          // first column
    u64 hi;          // end of the range (exclusive)
    u32 depth;       // how many more times the range may be halved onto a thread
    u32 result;      // inverse: OR of the store results of the range
};

// The disk passes halve a range of rows onto a new thread only above this
// many element words of width.
inline constexpr u64 qm_HNT_column_split_words = 49999;
// An outer pass halves a range of columns onto a new thread while the
// range's work, (hi - lo) * E * 2^d * d element-word-levels, is above this
// (the threshold of the block tasks): a pass of few wide columns splits as
// well as one of many narrow ones.
inline constexpr u64 qm_HNT_column_split_work = (u64(1) << 22) - 1;

// Pieces first + k*pstep into group element k (k < 2^L), then the plain
// forward transform of L >= 1 levels.
void qm_HNT_forward_load_small(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 E,
                               u64 S, u32 L, u32* scratch);
// The same with 2^d pieces, d >= 2, and the forward transform with offset o.
void qm_HNT_forward_load_block(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 E,
                               u64 S, u32 d, u64 o, u32* scratch);
// Thread entry: the forward outer pass over the range in t->param.
u64 qm_HNT_forward_load_columns(qm_thread* t);

// The plain inverse of L >= 2 levels, then group element k stored as point
// first + k*pstep; returns the OR of the store results. Every point is stored.
u32 qm_HNT_inverse_store_small(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                               u32* data, u64 E, u64 S, u32 L, u32* scratch);
// The same with the inverse of d >= 2 levels and offset o.
u32 qm_HNT_inverse_store_block(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                               u32* data, u64 E, u64 S, u32 d, u64 o, u32* scratch);
// Thread entry: the inverse outer pass over the range in t->param; the OR
// of its stores goes to the range's `result`. The first column of every
// range that runs serially is stored unchained.
u64 qm_HNT_inverse_store_columns(qm_thread* t);

// Whether the column entries halve a range of n columns of d levels.
inline bool qm_HNT_column_splits(u64 n, u64 E, u32 d, u32 depth) {
    return n >= 2 && depth > 0 && n * E * ((u64)1 << d) * d > qm_HNT_column_split_work;
}
// How many times the column entries halve a range of n columns of d levels
// with the given depth (the run count of the inverse pass is 2^(2 + this)).
u32 qm_HNT_column_halvings(u64 n, u64 E, u32 d, u32 depth);
