// Backend-selectable entries of the FFT, for tests: the SSE build that the
// public functions use and its scalar twin of the same operation order.
#pragma once
#include "fft/fft.h"

enum class fft_backend { sse, scalar };
enum class fft_op { none, sqr, mul };

// Top level: the forward transform (half = qm_FFT_forward_half) and the
// inverse frame with pointwise step `op` (B is read only for fft_op::mul).
void fft_forward_b(fft_backend be, const u32* points, double* T, i32 code,
                   const qm_FFT_twiddle_set* set, bool half);
i32 fft_inverse_b(fft_backend be, fft_op op, u32* out, double* A, const double* B, i32 code,
                  u32 bits, const qm_FFT_twiddle_set* set, bool wrap);

// Power-of-two kernels on 2^L points (L >= 4), cyclic or negacyclic form.
void fft_pow2_forward_b(fft_backend be, bool negacyclic, double* x, int L,
                        const qm_FFT_twiddle_table* t2);
void fft_pow2_inverse_b(fft_backend be, fft_op op, bool negacyclic, double* x, const double* b,
                        int L, const qm_FFT_twiddle_table* t2);

// A half of m*M points (m = 3 or 5): the radix pass and the cyclic blocks.
void fft_radix_forward_b(fft_backend be, int m, bool twisted, double* x, long M,
                         const qm_FFT_twiddle_table* t2, const qm_FFT_twiddle_table* tm);
void fft_radix_inverse_b(fft_backend be, fft_op op, int m, bool twisted, double* x, const double* b,
                         long M, const qm_FFT_twiddle_table* t2, const qm_FFT_twiddle_table* tm);
