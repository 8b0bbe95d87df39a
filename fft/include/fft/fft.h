// Floating-point FFT multiplication: size codes, twiddle tables and the
// top-level transforms.
//
// A product by FFT: cut each operand into N points of b bits
// (qm_FFT_split_points), transform forward (qm_FFT_forward or
// qm_FFT_forward_half), then one fused pointwise-and-inverse call
// (qm_FFT_sqr_inverse / qm_FFT_mul_inverse, or their _wrap forms for products
// modulo 2^(N*b)+1) leaves N points of b bits, which qm_FFT_merge_points packs
// into words. The qm_FFT_*_words functions below do the whole sequence for an
// operand of 32-bit words and a slice [lo, hi) of product words.
//
// Size code c = 4k + t names the transform length N (real points):
//   t = 0: 2^k, t = 1: 5*2^(k-2), t = 2: 3*2^(k-1), t = 3: 7*2^(k-2) (no transform).
// A transform of code c takes 8*N bytes (N/2 complex doubles in 32-byte groups
// {re_j, re_j+1, im_j, im_j+1}), 16-byte aligned.
//
// Every transform reads one qm_FFT_twiddle_set, built once by
// qm_FFT_build_twiddles for a code at least four above every code it serves
// and read-only afterwards, so any number of threads may share it.
#pragma once
#include "support/types.h"

// ---------------------------------------------------------------------------
// Twiddle tables

// One table of roots of unity for lengths m*2^L (m = 1, 3, 5, 7). Level l
// (3 <= l <= top_level) holds the first quarter circle of the (m*2^l)-th roots
// in the point layout; levels 0..2 are null, levels above top_level unset.
// The buffer's first 4m doubles are a header: zero, except the radix-3 and
// radix-5 constants of m = 3 and m = 5 tables.
struct qm_FFT_twiddle_table {
    double* base;
    double* level[64];
    u32 top_level;
};

// The twiddle tables of one computation: 2^L, 3*2^L, 5*2^L and (never built)
// 7*2^L. 2128 bytes once rounded up to 16.
struct qm_FFT_twiddle_set {
    u32 code;
    qm_FFT_twiddle_table table[4];
};

// Fills one table for multiplier m and requested top level L (raised to 3)
// into buffer, which must hold m*2^max(L,3) doubles, 16-byte aligned.
void qm_FFT_twiddle_table_init(qm_FFT_twiddle_table* table, double* buffer, i32 m, i32 L);
void qm_FFT_twiddle_table_init_k1(qm_FFT_twiddle_table* table, double* buffer, i32 L);
// m = 3, then the header holds sin(pi/6) twice and cos(pi/6) twice (doubles 2-5),
// copied from the table's own level-3 roots.
void qm_FFT_twiddle_table_init_k3(qm_FFT_twiddle_table* table, double* buffer, i32 L);
// m = 5, then doubles 2-9 hold cos 72, sin 72, cos 144, sin 144 (each twice),
// copied from level-3 roots.
void qm_FFT_twiddle_table_init_k5(qm_FFT_twiddle_table* table, double* buffer, i32 L);
void qm_FFT_twiddle_table_init_k7(qm_FFT_twiddle_table* table, double* buffer, i32 L);

// Bytes that qm_FFT_build_twiddles(set, buffer, code) fills.
u64 qm_FFT_twiddle_bytes(u32 code);
// Builds the set for `code` into buffer (qm_FFT_twiddle_bytes(code) bytes,
// 16-byte aligned). A set built for c + 4 serves every code up to c.
void qm_FFT_build_twiddles(qm_FFT_twiddle_set* set, void* buffer, i32 code);

// ---------------------------------------------------------------------------
// Size codes and parameter tables

struct qm_FFT_size_row {
    u64 capacity; // N * bits
    u64 code;
    u64 bits;
};

inline constexpr u32 qm_FFT_smallest_code = 24;       // N = 64
inline constexpr u32 qm_FFT_largest_code = 124;       // N = 2^31
inline constexpr u64 qm_FFT_smallest_capacity = 1344; // code 24 at 21 bits
inline constexpr u64 qm_FFT_max_bits_rows = 73;
inline constexpr u64 qm_FFT_all_bits_rows = 385;

// Rows sorted by increasing capacity (generated data, size_tables_data.cpp).
extern const qm_FFT_size_row qm_FFT_max_bits_table[qm_FFT_max_bits_rows];
extern const qm_FFT_size_row qm_FFT_all_bits_table[qm_FFT_all_bits_rows];

u64 qm_FFT_length(i32 code);   // N, real points
u64 qm_FFT_bytes(u32 code);    // 8*N, bytes of one transform
i32 qm_FFT_max_bits(i32 code); // largest bits per point at that length
u64 qm_FFT_capacity(u32 code); // N * qm_FFT_max_bits(code)

// Size choice for a product of `bits` bits: the smallest configuration of the
// maximum-bits table that holds it. Throws qm_exception
// qm_MUL_size_limit (arith/mul_params.h) above the table.
qm_FFT_size_row qm_FFT_choose_for_bits(u64 bits);
// The all-bits row whose capacity is exactly `bits`; throws qm_exception
// qm_MUL_no_exact_capacity when there is none.
qm_FFT_size_row qm_FFT_choose_for_capacity(u64 bits);
// Largest code among the all-bits rows of capacity at most `bits`.
i32 qm_FFT_max_code(u64 bits);

// ---------------------------------------------------------------------------
// Points

// Cuts nwords words (one little-endian bit string) into b-bit points and
// zero-fills up to `count` points. 7 <= b <= 21, count * b >= 32 * nwords.
// No overlap.
void qm_FFT_split_points(u32* points, u64 count, const u32* words, u64 nwords, u32 b);
// Packs points (each below 2^b) into exactly nwords words; reads only the
// points those words need (at most `count`). Never carries. No overlap; a b
// outside 7..21 writes nothing.
void qm_FFT_merge_points(const u32* points, u64 count, u32* words, u64 nwords, i32 b);
// The same on up to 2^levels threads (runs of whole 32-point groups side by
// side); the same points and words.
void qm_FFT_split_points_threads(u32* points, u64 count, const u32* words, u64 nwords, u32 b,
                                 u32 levels);
void qm_FFT_merge_points_threads(const u32* points, u64 count, u32* words, u64 nwords, i32 b,
                                 u32 levels);

// ---------------------------------------------------------------------------
// Top-level transforms. `code` must be served by the set (else the fatal stop
// "Invalid Function Parameters:   "); 7*2^e codes are rejected the same way.

// N points (read as signed 32-bit) into the transform T (8*N bytes, 16-byte
// aligned, overlapping no point read).
void qm_FFT_forward(const u32* points, double* T, i32 code, const qm_FFT_twiddle_set* set);
// The same for points whose upper N/2 values are zero; reads points [0, N/2).
void qm_FFT_forward_half(const u32* points, double* T, i32 code, const qm_FFT_twiddle_set* set);

// Inverse of T into N points of `bits` bits with carries (plain output: the
// product must fit in the N points). T is consumed. out must not overlap T
// (or B below); transforms are 16-byte aligned.
void qm_FFT_inverse(u32* out, double* T, i32 code, u32 bits, const qm_FFT_twiddle_set* set);
void qm_FFT_sqr_inverse(u32* out, double* T, i32 code, u32 bits, const qm_FFT_twiddle_set* set);
// Pointwise product of A (consumed) and B (only read), then the inverse.
void qm_FFT_mul_inverse(u32* out, double* A, const double* B, i32 code, u32 bits,
                        const qm_FFT_twiddle_set* set);
// Wrap-around forms: the result modulo 2^(N*bits)+1 as N points plus the
// returned top word (0 or 1; 1 only with every point zero).
i32 qm_FFT_inverse_wrap(u32* out, double* T, i32 code, u32 bits, const qm_FFT_twiddle_set* set);
i32 qm_FFT_sqr_inverse_wrap(u32* out, double* T, i32 code, u32 bits, const qm_FFT_twiddle_set* set);
i32 qm_FFT_mul_inverse_wrap(u32* out, double* A, const double* B, i32 code, u32 bits,
                            const qm_FFT_twiddle_set* set);

// The plain forward (half: qm_FFT_forward_half), square and product on up
// to 2^levels threads: every stage's independent parts side by side
// (internal/threads_impl.h). Each point goes through the same operations in
// the same order as on one thread, so the results are the same bits.
void qm_FFT_forward_threads(const u32* points, double* T, i32 code, const qm_FFT_twiddle_set* set,
                            bool half, u32 levels);
void qm_FFT_sqr_inverse_threads(u32* out, double* T, i32 code, u32 bits,
                                const qm_FFT_twiddle_set* set, u32 levels);
void qm_FFT_mul_inverse_threads(u32* out, double* A, const double* B, i32 code, u32 bits,
                                const qm_FFT_twiddle_set* set, u32 levels);
// Thread levels of a transform of `threads` threads: the smallest k with
// 2^k >= threads (0 for one thread).
u32 qm_FFT_thread_levels(u64 threads);

// Second wrap of a product modulo 2^(n*b)+1: feeds -carry (carry = +1 or -1)
// into the lowest words; returns the element's top word (0 or 1). The words
// are b-bit values read as signed; mask = 2^b - 1. A negative fed value walks
// at most min(32, n) words.
i32 qm_FFT_carry_release(u32* first, u32* end, i64 carry, u32 b, u32 mask);

// ---------------------------------------------------------------------------
// Word-level products (the body of the parameter object's slots).
// T: transform (8*N bytes); S: point scratch (4*N bytes, 16-byte aligned).
// Operands, outputs, transforms and scratch do not overlap.

// Transforms the n-word operand A into T: the half path when b*(N/2) > 32*n.
// Needs 32*n <= N*bits.
void qm_FFT_forward_words(double* T, const u32* A, u64 n, i32 code, u32 bits,
                          const qm_FFT_twiddle_set* set, u32* S);
// Squares transform T and writes product words [lo, hi) to out[0, hi - lo).
// Needs 32*hi <= N*bits. T is consumed (used as word scratch when lo > 0).
void qm_FFT_sqr_inverse_words(double* T, u32* out, u64 lo, u64 hi, i32 code, u32 bits,
                              const qm_FFT_twiddle_set* set, u32* S);
// The same for the product of T1 (consumed) and T2 (only read).
void qm_FFT_mul_inverse_words(double* T1, const double* T2, u32* out, u64 lo, u64 hi, i32 code,
                              u32 bits, const qm_FFT_twiddle_set* set, u32* S);
// The three on up to 2^levels threads (levels 0: the forms above); the same
// words for any level.
void qm_FFT_forward_words_threads(double* T, const u32* A, u64 n, i32 code, u32 bits,
                                  const qm_FFT_twiddle_set* set, u32* S, u32 levels);
void qm_FFT_sqr_inverse_words_threads(double* T, u32* out, u64 lo, u64 hi, i32 code, u32 bits,
                                      const qm_FFT_twiddle_set* set, u32* S, u32 levels);
void qm_FFT_mul_inverse_words_threads(double* T1, const double* T2, u32* out, u64 lo, u64 hi,
                                      i32 code, u32 bits, const qm_FFT_twiddle_set* set, u32* S,
                                      u32 levels);
