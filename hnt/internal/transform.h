// The HNT transform driver: whole forward and inverse transforms between
// operand words, the transform array and a window of product words, split
// recursively into cache-sized blocks and spread over threads.
//
// The array holds N = 2^s elements, element n at word n*stride (stride >=
// E+1). The forward transform is a cyclic radix-2 decimation in frequency
// with root sqrt(2)^m, m = 128E/2^s: natural order in (element n := operand
// piece n of P words), bit-reversed order out. The inverse is its mirror,
// unscaled; the stores scale every point by 2^-s.
//
// Scratch: two spare elements per thread. With t thread levels a call takes
// 2(E+1)*2^t words of scratch; t is lowered to s first.
//
// Thread splits are the fork-join halvings of support/fork_join.h: the first
// half on a new thread with the region's scratch start, the second half in
// the calling thread with the scratch advanced by 2(E+1)*2^(t-1) words; no
// locks.
#pragma once
#include "support/types.h"

// Work threshold (element-word-levels) below which a task of blocks or
// columns stays on its thread: a task halves onto a new thread while the
// work of all its blocks together exceeds it, so that many small blocks
// spread over the threads as well as a few large ones. Each half then has
// at least 2^21 element-word-levels, about 0.8 ms: starting a thread costs
// 0.05 to 0.3 ms here, more when the machine is busy.
inline constexpr u64 qm_HNT_task_split_work = (u64(1) << 22) - 1;
// A single block of fewer levels stays on its thread whatever its work
// (it is not cut into columns and rows for threads).
inline constexpr u32 qm_HNT_task_split_levels = 5;
// Whole transforms of at most this many levels skip the column split: one
// kernel on the whole array, loads and stores on their own.
inline constexpr u32 qm_HNT_whole_levels = 4;
// A block of 2^d elements plus a thread's two spare elements fits in this.
inline constexpr u64 qm_HNT_cache_block_bytes = 0x300000;
// Blocks of fewer levels are transformed by one in-cache call.
inline constexpr u32 qm_HNT_in_cache_levels = 9;

// Levels of the column stage when a transform of s >= 4 levels is split into
// columns and rows. s < 4 is a fatal parameter stop.
u32 qm_HNT_split_depth(u32 s, u64 E);

struct qm_HNT_element_ctx;

// The pointwise square or product that an inverse may take over: A (the
// transform the inverse runs on) := A^2 (B null) or A * B, element by
// element, each element just before the inverse's first butterfly reads it.
struct qm_HNT_pointwise_fusion {
    const u32* B;                  // second transform (same layout), or null
    const qm_HNT_element_ctx* ctx; // element product context
    u8* scratch;                   // 2^t slices of `slice` bytes, 16-byte aligned
    u64 slice;                     // bytes of one thread's element scratch
};

// Forward transform of src[0, length) (pieces of P words) into T.
void qm_HNT_forward(const u32* src, u64 length, u64 P, u32* T, u64 E, u64 stride, u32 s,
                    u32* scratch, u32 t);
// Inverse transform of T (destroyed) into product words [lo, hi), out
// pointing at word lo. Returns 0 when every point passed its check, nonzero
// otherwise (failed points write nothing; the others are still stored).
// A window from word 0 is exact; one above it is exact or one unit short in
// its lowest word (the window contract of arith/mul_params.h): word lo - 1 is
// formed too and dropped, so only carries from below lo - 1 are left out.
u32 qm_HNT_inverse(u32* out, u64 hi, u64 lo, u64 P, u32* T, u64 E, u64 stride, u32 s, u32* scratch,
                   u32 t);

// The pointwise pass of `pw` and then qm_HNT_inverse, in one sweep: the
// inverse's rows reach every element first in blocks of consecutive
// elements (its leaf rows, which stay in cache), and each such block is
// multiplied just before its first butterflies. The threads of the rows
// stage run the products of their blocks, so the pass takes the rows'
// split instead of its own.
u32 qm_HNT_inverse_fused(u32* out, u64 hi, u64 lo, u64 P, u32* T, u64 E, u64 stride, u32 s,
                         u32* scratch, u32 t, const qm_HNT_pointwise_fusion* pw);
// How many threads the rows stage of the inverse of 2^s elements runs on
// with t thread levels (at most 2^t): the inverse_fused products run on as
// many.
u64 qm_HNT_inverse_row_threads(u32 s, u64 E, u32 t);

// count consecutive blocks of 2^L elements (block j at element j*2^L): the
// plain forward (inverse) transform of L levels on each.
void qm_HNT_forward_blocks(u32* T, u64 E, u64 stride, u32 L, u32* scratch, u64 count, u32 t);
void qm_HNT_inverse_blocks(u32* T, u64 E, u64 stride, u32 L, u32* scratch, u64 count, u32 t);

// The recursion: one group of 2^L elements at stride S, plain or with offset o.
void qm_HNT_forward_rec(u32* T, u64 E, u64 S, u32 L, u32* scratch);
void qm_HNT_forward_rec_twisted(u32* T, u64 E, u64 S, u32 L, u64 o, u32* scratch);
void qm_HNT_inverse_rec(u32* T, u64 E, u64 S, u32 L, u32* scratch);
void qm_HNT_inverse_rec_twisted(u32* T, u64 E, u64 S, u32 L, u64 o, u32* scratch);

// count blocks of 2^L elements at stride S (block j at T + j*2^L*S), plain,
// with at most t thread levels. count = 0 is a fatal parameter stop.
void qm_HNT_forward_rows(u32* T, u64 E, u64 S, u32 L, u32* scratch, u64 count, u32 t);
void qm_HNT_inverse_rows(u32* T, u64 E, u64 S, u32 L, u32* scratch, u64 count, u32 t);
// qm_HNT_inverse_rows with the products of `pw` taken in its leaf rows; T is
// the transform the products write (element 0 of both transforms' layout).
void qm_HNT_inverse_rows_fused(u32* T, u64 E, u64 S, u32 L, u32* scratch, u64 count, u32 t,
                               const qm_HNT_pointwise_fusion* pw);
// count columns of d levels, column c at T + c*step with group stride S2 and
// offset o + c*ostep.
void qm_HNT_forward_columns(u32* T, u64 E, u64 step, u64 S2, u32 d, u64 o, u64 ostep, u64 count,
                            u32* scratch, u32 t);
void qm_HNT_inverse_columns(u32* T, u64 E, u64 step, u64 S2, u32 d, u64 o, u64 ostep, u64 count,
                            u32* scratch, u32 t);
