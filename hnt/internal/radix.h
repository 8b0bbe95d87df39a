// Radix-4, radix-8 and radix-16 kernels of the HNT: two, three or four
// levels of the radix-2 decimation-in-frequency network on a group of
// N = 4, 8 or 16 elements at a fixed stride, with the group's outer twiddle
// merged into the last level.
//
// p is group element 0, element k starts k*S words later; E is the element
// size (a multiple of 4, of 8 for the 16-point kernels); scratch holds two
// spare elements, 2(E+1) words, overlapping nothing of the group. All work is
// in place.
//
// Forward: y_j = omega^q * X_q, q = bitrev(j), X_q = sum_n x_n W_N^(nq),
// W_N = sqrt(2)^(128E/N), omega = sqrt(2)^e (natural order in, bit-reversed
// out). Inverse: element n := sum_j y_j omega^(-q) W_N^(-nq); after the
// forward kernel with the same e this is N * x_n. Limits on the outer
// exponent: e < 32E (radix 4), 16E (radix 8), 8E (radix 16).
#pragma once
#include "hnt/internal/points.h"
#include "support/types.h"

// Where the forward kernels' loading forms take their inputs: group element
// k is operand piece first + k*pstep, loaded just before the first butterfly
// that reads it. A null `in` means the group already holds its inputs.
struct qm_HNT_piece_source {
    const qm_HNT_input_ctx* in;
    u64 first;
    u64 pstep;
};

void qm_HNT_radix4_fwd(u32* p, u64 E, u64 S, u64 e, u32* scratch);
void qm_HNT_radix4_inv(u32* p, u64 E, u64 S, u64 e, u32* scratch);
void qm_HNT_forward8(u32* p, u64 E, u64 S, u32* scratch);
void qm_HNT_inverse8(u32* p, u64 E, u64 S, u32* scratch);
void qm_HNT_radix8_fwd(u32* p, u64 E, u64 S, u64 e, u32* scratch);
void qm_HNT_radix8_inv(u32* p, u64 E, u64 S, u64 e, u32* scratch);
void qm_HNT_forward16(u32* p, u64 E, u64 S, u32* scratch);
void qm_HNT_inverse16(u32* p, u64 E, u64 S, u32* scratch);
void qm_HNT_radix16_fwd(u32* p, u64 E, u64 S, u64 e, u32* scratch);
void qm_HNT_radix16_inv(u32* p, u64 E, u64 S, u64 e, u32* scratch);

// The forward kernels with their loads fused in (see qm_HNT_piece_source).
void qm_HNT_forward8_loading(u32* p, u64 E, u64 S, u32* scratch, const qm_HNT_piece_source& src);
void qm_HNT_radix8_fwd_loading(u32* p, u64 E, u64 S, u64 e, u32* scratch,
                               const qm_HNT_piece_source& src);
void qm_HNT_forward16_loading(u32* p, u64 E, u64 S, u32* scratch, const qm_HNT_piece_source& src);
void qm_HNT_radix16_fwd_loading(u32* p, u64 E, u64 S, u64 e, u32* scratch,
                                const qm_HNT_piece_source& src);
