// The named FFT kernels (SSE backend). All work in place on blocks of complex
// points in the point layout {re_2i, re_2i+1, im_2i, im_2i+1}, 16-byte
// aligned, allocate nothing, apply no scale and never reorder into natural
// frequency order. `table` is the set's 2^L table, table3/table5 its 3*2^L
// and 5*2^L tables. Forms: names ending in _quarter are cyclic (values at the
// n-th roots of unity), the others negacyclic (at the roots of X^n + 1).
// Forward kernels leave the spectrum order that the inverse, square and
// multiply kernels of the same size and form take; those return natural order
// multiplied by n. Square kernels square each point first; multiply kernels
// multiply by b at the same position (b only read). Kernels check nothing in
// the release build: the level must be within the table (level n for the
// cyclic forms, n + 1 for the negacyclic ones), n >= 4, the data 16-byte
// aligned; debug builds assert all three.
#pragma once
#include "fft/fft.h"

// ---- forward, 2^n points --------------------------------------------------
void qm_FFT_forward_rec(double* data, i32 n, const qm_FFT_twiddle_table* table);
void qm_FFT_forward_rec_quarter(double* data, i32 n, const qm_FFT_twiddle_table* table);
void qm_FFT_forward_leaf16(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_forward_leaf16_quarter(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_forward_leaf32(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_forward_leaf32_quarter(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_forward_leaf64(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_forward_leaf64_quarter(double* data, const qm_FFT_twiddle_table* table);
// ---- forward, 48 / 80 / 3*2^k points ------------------------------------------
void qm_FFT_forward_r3_quarter(double* data, const qm_FFT_twiddle_table* table,
                               const qm_FFT_twiddle_table* table3);
void qm_FFT_forward_r3(double* data, const qm_FFT_twiddle_table* table,
                       const qm_FFT_twiddle_table* table3);
// Negacyclic 3*2^k points, k >= 4 (k = 4 is qm_FFT_forward_r3).
void qm_FFT_forward_r3_rec(double* data, i32 k, const qm_FFT_twiddle_table* table,
                           const qm_FFT_twiddle_table* table3);
void qm_FFT_forward_r5_quarter(double* data, const qm_FFT_twiddle_table* table,
                               const qm_FFT_twiddle_table* table5);
void qm_FFT_forward_radix5_twisted(double* data, const qm_FFT_twiddle_table* table,
                                   const qm_FFT_twiddle_table* table5);

// ---- inverse ------------------------------------------------------------------
void qm_FFT_inverse_rec(double* data, i32 n, const qm_FFT_twiddle_table* table);
void qm_FFT_inverse_rec_quarter(double* data, i32 n, const qm_FFT_twiddle_table* table);
void qm_FFT_inverse_leaf16(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_inverse_leaf16_quarter(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_inverse_leaf32(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_inverse_leaf32_quarter(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_inverse_leaf64(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_inverse_leaf64_quarter(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_inverse_r3_quarter(double* data, const qm_FFT_twiddle_table* table,
                               const qm_FFT_twiddle_table* table3);
void qm_FFT_inverse_r3(double* data, const qm_FFT_twiddle_table* table,
                       const qm_FFT_twiddle_table* table3);
void qm_FFT_inverse_r5_quarter(double* data, const qm_FFT_twiddle_table* table,
                               const qm_FFT_twiddle_table* table5);
void qm_FFT_inverse_radix5_twisted(double* data, const qm_FFT_twiddle_table* table,
                                   const qm_FFT_twiddle_table* table5);

// ---- fused square ---------------------------------------------------------------
void qm_FFT_square_rec(double* data, i32 level, const qm_FFT_twiddle_table* table);
void qm_FFT_square_rec_quarter(double* data, i32 level, const qm_FFT_twiddle_table* table);
void qm_FFT_square_leaf16(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_square_leaf16_quarter(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_square_leaf32(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_square_leaf32_quarter(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_square_leaf64(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_square_leaf64_quarter(double* data, const qm_FFT_twiddle_table* table);
void qm_FFT_square_r3(double* data, const qm_FFT_twiddle_table* table,
                      const qm_FFT_twiddle_table* table3);
void qm_FFT_square_r3_quarter(double* data, const qm_FFT_twiddle_table* table,
                              const qm_FFT_twiddle_table* table3);
void qm_FFT_square_radix5(double* data, const qm_FFT_twiddle_table* table,
                          const qm_FFT_twiddle_table* table5);
void qm_FFT_square_radix5_twisted(double* data, const qm_FFT_twiddle_table* table,
                                  const qm_FFT_twiddle_table* table5);

// ---- fused multiply (result in a, b only read) ---------------------------------------
void qm_FFT_multiply_rec(double* a, const double* b, i32 level, const qm_FFT_twiddle_table* table);
void qm_FFT_multiply_rec_quarter(double* a, const double* b, i32 level,
                                 const qm_FFT_twiddle_table* table);
void qm_FFT_multiply_leaf16(double* a, const double* b, const qm_FFT_twiddle_table* table);
void qm_FFT_multiply_leaf16_quarter(double* a, const double* b, const qm_FFT_twiddle_table* table);
void qm_FFT_multiply_leaf32(double* a, const double* b, const qm_FFT_twiddle_table* table);
void qm_FFT_multiply_leaf32_quarter(double* a, const double* b, const qm_FFT_twiddle_table* table);
void qm_FFT_multiply_leaf64(double* a, const double* b, const qm_FFT_twiddle_table* table);
void qm_FFT_multiply_leaf64_quarter(double* a, const double* b, const qm_FFT_twiddle_table* table);
void qm_FFT_multiply_r3(double* a, const double* b, const qm_FFT_twiddle_table* table,
                        const qm_FFT_twiddle_table* table3);
void qm_FFT_multiply_r3_quarter(double* a, const double* b, const qm_FFT_twiddle_table* table,
                                const qm_FFT_twiddle_table* table3);
void qm_FFT_multiply_radix5(double* a, const double* b, const qm_FFT_twiddle_table* table,
                            const qm_FFT_twiddle_table* table5);
void qm_FFT_multiply_radix5_twisted(double* a, const double* b, const qm_FFT_twiddle_table* table,
                                    const qm_FFT_twiddle_table* table5);
