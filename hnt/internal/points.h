// The two ends of the HNT transform: operand pieces loaded into elements,
// and elements stored back as scaled, checked and overlap-added product
// points in a window of the product.
//
// Product point i covers product words [i*P, i*P + E): its low P words are
// final once the carried part of point i-1 has been added; its upper E - P
// words are the carried part that point i+1 adds in. A stored element keeps
// that carried part in its first E - P words until the next point used it.
#pragma once
#include "support/types.h"

// The operand for the loads (read only).
struct qm_HNT_input_ctx {
    const u32* src; // operand words
    u64 length;     // operand words
    u64 P;          // words per piece
    u32 s;          // log2 of the transform length
    u64 E;          // element words
};

// The product window for the stores.
//
// With `below` set (and lo > 0), product word lo - 1 is stored there as if it
// were part of the window: the stores and the run-boundary additions then
// carry into word lo exactly, and what is left out (the carries of points
// wholly below lo - 1 and of boundary parts cut at lo - 1) weighs less than
// two units of word lo - 1: word lo misses a carry only when the product's
// words below it are that small. Without it, a boundary part cut at lo loses
// its carry into word lo whatever lies below, and on top of what a window
// reduction drops that can make two units.
struct qm_HNT_output_ctx {
    u32* out;             // points at product word lo
    u64 hi;               // end of the window (exclusive), in product words
    u64 lo;               // first product word kept
    u64 P;                // words per point
    u32 s;                // log2 of the transform length
    u64 E;                // element words
    u64 stride;           // words between elements of the transform array
    u32* below = nullptr; // product word lo - 1, or null: nothing below lo
};

// x[0, E] := operand words [i*P, i*P + P) that lie below `length`, then
// zeros up to and including word E.
void qm_HNT_load_piece(const qm_HNT_input_ctx* in, u32* x, u64 i);

// Pieces of P words of src[0, length) go to the elements T, T + step, ...
// (each zero-filled to E+1 words); after the last piece every word up to
// T + count*step is zero. At most `count` pieces are written; step >= E+1.
void qm_HNT_load_strided(u32* T, u64 E, u64 step, u64 count, const u32* src, u64 length, u64 P);

// v := x * 2^-s (E+1 words), then plus the carried part of the point before
// (E - P words at prev; null: none) with the carry rippled upward. Returns 1,
// adding nothing, when the scaled point exceeds the bound of a correct
// product (word E-1 or E nonzero), else 0. v overlaps neither x nor prev.
u32 qm_HNT_scale_point(const qm_HNT_output_ctx* o, const u32* x, const u32* prev, u32* v);

// Stores element x as product point i: scales it by 2^-s, checks that words
// E-1 and E of the scaled value are zero, adds the carried part of point
// i-1 (the element `back` words before x; back = 0: no predecessor in this
// pass), writes the point's words inside [lo, hi) and leaves its carried
// part in x. Returns 0, or 1 when the check failed (then nothing is written).
// Scratch: E+1 words, overlapping neither x nor the predecessor.
u32 qm_HNT_store_point(const qm_HNT_output_ctx* o, u32* x, u64 i, u64 back, u32* scratch);

// The n elements data, data + S, ... stored as points first, first + pstep,
// ...; with `chained` nonzero each takes its predecessor from one array
// stride back (o->stride), else back = 0. Returns the OR of the results.
u32 qm_HNT_store_points(const qm_HNT_output_ctx* o, u64 first, u64 pstep, u32 chained, u32* data,
                        u64 S, u64 n, u32* scratch);

// The points came in 2^r runs of R = 2^(s-r) consecutive points, each run's
// first point stored with back = 0: adds the carried part of the last point
// of each run into the window at the next run's first word, rippling the
// carry upward until it dies out or reaches hi. T is the transform array.
void qm_HNT_add_pieces(const qm_HNT_output_ctx* o, u32* T, u32 r);
