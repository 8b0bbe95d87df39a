// Radix-4 and radix-8 kernels of the VST: one butterfly step on 4 or 8
// elements given by their addresses, for every pair and point, in place
// (output k over input element k).
//
// Elements: pair_count runs of block_points residue vectors (prime_set.h),
// 16-byte aligned. Forward kernels are decimations in frequency with outputs
// in bit-reversed order; each inverse kernel undoes its forward twin up to
// the radix (forward then inverse leaves 4 x or 8 x). Nothing divides by the
// length.
//
// Variants, by where their twiddles come from:
//   low     the step directly above the base blocks (points at level 2 or 3,
//           offset 0);
//   points  a step of a transform of 2^level elements whose points form one
//           sequence (root root[s + level]), butterfly at element `offset`;
//           per-point twiddles with the signed exponents 0, 2, 1, -1
//           (radix 8: 0, 4, 2, -2, 1, -3, 3, -1) times the point index;
//   blocks  a step of a column transform (root root[level]^m, order
//           2^level): one twiddle per output and call, the true powers;
//   blocks_reduced  (radix 4) blocks with every output reduced;
//   outer   the butterfly without table twiddles, output (inverse: input) k
//           times the running twiddles of outer row `row` + k, which each
//           call advances by block_points points and writes back.
//
// Outer rows (vst_kernels/transforms.h builds them): the power table `rows`
// holds, for row q and pair i, four vectors at vector (q * pair_count + i) * 4;
// the step table `steps` one vector at q * pair_count + i. Only `rows` is
// written.
//
// Requirements (not checked in release builds): level >= 2 (radix 8: >= 3),
// offset < 2^(level - 2) (radix 8: 2^(level - 3)), and the pairs' tables
// reach level s + level (points, low: s + 2 or s + 3) or level (blocks).
// Output ranges, for a consumer: forward low and points reduce output 0 and
// leave products; forward blocks leaves outputs 0 and 2 (radix 4) as sums,
// radix-8 blocks reduces the even outputs; outer outputs are products;
// inverse outputs are sums of at most eight reduced values or products.
#pragma once
#include "vst_kernels/prime_set.h"

// ---- radix 4 ------------------------------------------------------------------------
void qm_VST_radix4_forward_low(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                               double* e3);
void qm_VST_radix4_inverse_low(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                               double* e3);
void qm_VST_radix4_forward_points(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, u32 level, u64 offset);
void qm_VST_radix4_inverse_points(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, u32 level, u64 offset);
void qm_VST_radix4_forward_blocks(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, u32 level, u64 offset);
void qm_VST_radix4_inverse_blocks(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, u32 level, u64 offset);
void qm_VST_radix4_forward_blocks_reduced(const qm_VST::PrimeSet* set, double* e0, double* e1,
                                          double* e2, double* e3, u32 level, u64 offset);
void qm_VST_radix4_inverse_blocks_reduced(const qm_VST::PrimeSet* set, double* e0, double* e1,
                                          double* e2, double* e3, u32 level, u64 offset);
void qm_VST_radix4_forward_outer(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                 double* e3, vst::residue_pair* rows,
                                 const vst::residue_pair* steps, u64 row);
void qm_VST_radix4_inverse_outer(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                 double* e3, vst::residue_pair* rows,
                                 const vst::residue_pair* steps, u64 row);

// ---- radix 8 ------------------------------------------------------------------------
void qm_VST_radix8_forward_low(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                               double* e3, double* e4, double* e5, double* e6, double* e7);
void qm_VST_radix8_inverse_low(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                               double* e3, double* e4, double* e5, double* e6, double* e7);
void qm_VST_radix8_forward_points(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, double* e4, double* e5, double* e6, double* e7,
                                  u32 level, u64 offset);
void qm_VST_radix8_inverse_points(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                  double* e3, double* e4, double* e5, double* e6, double* e7,
                                  u32 level, u64 offset);
// `elements`: the eight addresses, which the kernel uses as its running
// pointers: on return each has moved pair_count * block_points vectors on.
void qm_VST_radix8_forward_blocks(const qm_VST::PrimeSet* set, double** elements, u32 level,
                                  u64 offset);
void qm_VST_radix8_inverse_blocks(const qm_VST::PrimeSet* set, double** elements, u32 level,
                                  u64 offset);
void qm_VST_radix8_forward_outer(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                 double* e3, double* e4, double* e5, double* e6, double* e7,
                                 vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);
void qm_VST_radix8_inverse_outer(const qm_VST::PrimeSet* set, double* e0, double* e1, double* e2,
                                 double* e3, double* e4, double* e5, double* e6, double* e7,
                                 vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);
