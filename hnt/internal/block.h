// In-cache block transforms of the HNT: the transform of a group of 2^L
// elements at stride S words, forward and inverse, without and with an outer
// twiddle offset, and the edge kernels that fuse the first forward stage
// with loading operand pieces and the last inverse stage with storing
// product points.
//
// Offsets and exponents count half bits (powers of sqrt(2), order 128E).
// step_L = 128E / 2^L; omega_L = sqrt(2)^step_L. Every call with an offset
// keeps 0 <= o < step_L.
//   forward, offset o:  y_p = sqrt(2)^(o q) * sum_n x_n omega_L^(n q),
//                       q = bitrev_L(p) (natural order in, bit-reversed out)
//   inverse, offset o:  x_n := sum_p y_p sqrt(2)^(-o q) omega_L^(-n q);
//                       after the forward with the same o this is 2^L x_n.
// scratch: two spare elements, 2(E+1) words, private to the calling thread.
// E is a multiple of 4; the 16-point edge kernels need a multiple of 8.
#pragma once
#include "hnt/internal/points.h"
#include "support/types.h"

// step_L in half bits, L >= 2.
inline u64 qm_HNT_step(u64 E, u32 L) {
    return (32 * E) >> (L - 2);
}

void qm_HNT_forward_small(u32* data, u64 E, u64 S, u32 L, u32* scratch);        // L >= 1, offset 0
void qm_HNT_inverse_small(u32* data, u64 E, u64 S, u32 L, u32* scratch);        // L >= 1, offset 0
void qm_HNT_forward_block(u32* data, u64 E, u64 S, u32 L, u64 o, u32* scratch); // L >= 2
void qm_HNT_inverse_block(u32* data, u64 E, u64 S, u32 L, u64 o, u32* scratch); // L >= 2

// Element k of the group := operand piece first + k*pstep (as
// qm_HNT_load_piece loads it), then the 8- or 16-point forward transform
// (offset 0, or o for the twiddled forms).
void qm_HNT_forward_load8(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 E, u64 S,
                          u32* scratch);
void qm_HNT_forward_load8_twiddled(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data,
                                   u64 E, u64 S, u64 o, u32* scratch);
void qm_HNT_forward_load16(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data, u64 E,
                           u64 S, u32* scratch);
void qm_HNT_forward_load16_twiddled(const qm_HNT_input_ctx* in, u64 first, u64 pstep, u32* data,
                                    u64 E, u64 S, u64 o, u32* scratch);

// The 8- or 16-point inverse transform, then element k stored as product
// point first + k*pstep by qm_HNT_store_point; with `chained` nonzero every
// store takes its predecessor's carried part from one array stride back
// (the output context's `stride`), else the run-boundary pass adds it
// later. Every point is stored; returns the OR of the store results.
u32 qm_HNT_inverse_store8(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                          u32* data, u64 E, u64 S, u32* scratch);
u32 qm_HNT_inverse_store8_twiddled(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                                   u32* data, u64 E, u64 S, u64 o, u32* scratch);
u32 qm_HNT_inverse_store16(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                           u32* data, u64 E, u64 S, u32* scratch);
u32 qm_HNT_inverse_store16_twiddled(const qm_HNT_output_ctx* out, u64 first, u64 pstep, u32 chained,
                                    u32* data, u64 E, u64 S, u64 o, u32* scratch);
