// The passes of the VST transform above the radix kernels (radix.h):
// appliers and recursive transforms on the work area, block passes joined to
// the packing, passes fused with the leaf kernels, and passes through the
// operand reader and writer.
//
// Names list their steps in order (qm_VST_unpack_r4b_pack_forward unpacks,
// runs the radix-4 points kernel and packs) and the kernel variant as a
// letter: a low, b points, c blocks, d reduced blocks, e outer (radix.h).
//
// Common arguments:
//   work         element 0 of the caller's work area of unpacked elements;
//                element i lies at vector i * element_stride + (i >> 2)
//                (a spare vector after every four elements). first and step
//                are element indices, not addresses.
//   packed       packed 48-bit elements (kernels.h): packed element j at
//                packed + 16 * j * packed_stride bytes; packed elements of
//                one call do not overlap.
//   level, offset  the twiddle context of the points, blocks and reduced-
//                blocks kernels: the butterfly with first input `offset` of a
//                step of a transform of 2^level elements; level >= l and
//                offset < 2^(level - l) for a transform of 2^l elements.
//   rows, steps, row  the outer-twiddle tables (transforms.h) and the row of
//                element 0; element r takes row `row` + r; the rows used are
//                advanced by one element.
// Nothing here checks its arguments in release builds, allocates or fails.
#pragma once
#include "vst_kernels/operand_io.h"
#include "vst_kernels/prime_set.h"

// ---- appliers: one kernel on work elements first + j * step ---------------------------
void qm_VST_apply_r4b_forward(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r4b_inverse(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r4c_forward(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r4c_inverse(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r4d_forward(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r4d_inverse(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r4e_forward(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);
void qm_VST_apply_r4e_inverse(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);
void qm_VST_apply_r8b_forward(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r8b_inverse(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r8c_forward(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r8c_inverse(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              u32 level, u64 offset);
void qm_VST_apply_r8e_forward(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);
void qm_VST_apply_r8e_inverse(const qm_VST::PrimeSet* set, double* work, u64 first, u64 step,
                              vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);

// ---- recursive transforms of 2^l work elements first + i * step (l >= 2) ------------
// Forward then inverse with the same arguments leaves 2^l times the input.
// b: the points kernels; cd: blocks and reduced blocks (column transforms:
// output r holds frequency rev_l(r)); ce: a cd transform whose last step
// applies outer row `row` + r to element r.
void qm_VST_recursive_b_forward(const qm_VST::PrimeSet* set, double* work, u32 l, u64 first,
                                u64 step, u32 level, u64 offset);
void qm_VST_recursive_b_inverse(const qm_VST::PrimeSet* set, double* work, u32 l, u64 first,
                                u64 step, u32 level, u64 offset);
void qm_VST_recursive_cd_forward(const qm_VST::PrimeSet* set, double* work, u32 l, u64 first,
                                 u64 step, u32 level, u64 offset);
void qm_VST_recursive_cd_inverse(const qm_VST::PrimeSet* set, double* work, u32 l, u64 first,
                                 u64 step, u32 level, u64 offset);
void qm_VST_recursive_ce_forward(const qm_VST::PrimeSet* set, double* work, u32 l, u64 first,
                                 u64 step, vst::residue_pair* rows, const vst::residue_pair* steps,
                                 u64 row);
void qm_VST_recursive_ce_inverse(const qm_VST::PrimeSet* set, double* work, u32 l, u64 first,
                                 u64 step, vst::residue_pair* rows, const vst::residue_pair* steps,
                                 u64 row);

// ---- block passes -----------------------------------------------------------------
// Unpack first (forward: unpack, kernel; inverse: kernel, pack) and pack last
// (forward: kernel, pack; inverse: unpack, kernel): packed element j <-> work
// element first + j * step. In place (unpack, kernel, pack back): packed
// element j <-> work element j, whose former content is lost.
void qm_VST_unpack_r4b_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r4b_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r4c_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r4c_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r4d_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r4d_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r4e_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, vst::residue_pair* rows,
                               const vst::residue_pair* steps, u64 row);
void qm_VST_r4e_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, vst::residue_pair* rows,
                             const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_r8b_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r8b_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r8c_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r8c_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r8e_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, vst::residue_pair* rows,
                               const vst::residue_pair* steps, u64 row);
void qm_VST_r8e_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, vst::residue_pair* rows,
                             const vst::residue_pair* steps, u64 row);
void qm_VST_r4b_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r4b_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r4c_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r4d_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r4e_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, vst::residue_pair* rows,
                             const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_r4e_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, vst::residue_pair* rows,
                               const vst::residue_pair* steps, u64 row);
void qm_VST_r8b_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r8b_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r8c_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_r8c_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_r8e_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                             double* work, u64 first, u64 step, vst::residue_pair* rows,
                             const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_r8e_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                               double* work, u64 first, u64 step, vst::residue_pair* rows,
                               const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_r4b_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset);
void qm_VST_unpack_r4b_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset);
void qm_VST_unpack_r4c_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset);
void qm_VST_unpack_r4c_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset);
void qm_VST_unpack_r4e_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, vst::residue_pair* rows,
                                    const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_r4e_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, vst::residue_pair* rows,
                                    const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_r8b_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset);
void qm_VST_unpack_r8b_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset);
void qm_VST_unpack_r8c_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset);
void qm_VST_unpack_r8c_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, u32 level, u64 offset);
void qm_VST_unpack_r8e_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, vst::residue_pair* rows,
                                    const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_r8e_pack_inverse(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                    double* work, vst::residue_pair* rows,
                                    const vst::residue_pair* steps, u64 row);

// ---- passes fused with the leaf kernels ---------------------------------------------
// Forward: the low (a) or outer (e) kernel, then per element the forward leaf
// and the pack. Square and multiply: per element the unpack and the square
// or multiply leaf (the product of packed and packed2 into the first), then
// the inverse kernel. Work-area members use work elements first + j and
// leave the square or product there; the multiply members place the second
// operand of element j in element j + 1 and that of the last element in the
// element_stride vectors after it, so the work area must reach one element
// past the group. In-place members go through work elements 0 .. n - 1
// (scratch) and pack the result back into packed; packed2 is only read.
void qm_VST_r4a_leaf_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                  double* work, u64 first);
void qm_VST_unpack_leaf_r4a_square(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                   double* work, u64 first);
void qm_VST_unpack_leaf_r4a_multiply(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                     const void* packed2, double* work, u64 first);
void qm_VST_r4e_leaf_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                  double* work, u64 first, vst::residue_pair* rows,
                                  const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_leaf_r4e_square(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                   double* work, u64 first, vst::residue_pair* rows,
                                   const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_leaf_r4e_multiply(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                     const void* packed2, double* work, u64 first,
                                     vst::residue_pair* rows, const vst::residue_pair* steps,
                                     u64 row);
void qm_VST_r8a_leaf_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                  double* work, u64 first);
void qm_VST_unpack_leaf_r8a_square(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                   double* work, u64 first);
void qm_VST_unpack_leaf_r8a_multiply(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                     const void* packed2, double* work, u64 first);
void qm_VST_r8e_leaf_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                  double* work, u64 first, vst::residue_pair* rows,
                                  const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_leaf_r8e_square(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                   double* work, u64 first, vst::residue_pair* rows,
                                   const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_leaf_r8e_multiply(const qm_VST::PrimeSet* set, u64 packed_stride, void* packed,
                                     const void* packed2, double* work, u64 first,
                                     vst::residue_pair* rows, const vst::residue_pair* steps,
                                     u64 row);
void qm_VST_unpack_r4a_leaf_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride,
                                         void* packed, double* work);
void qm_VST_unpack_leaf_r4a_pack_square(const qm_VST::PrimeSet* set, u64 packed_stride,
                                        void* packed, double* work);
void qm_VST_unpack_leaf_r4a_pack_multiply(const qm_VST::PrimeSet* set, u64 packed_stride,
                                          void* packed, const void* packed2, double* work);
void qm_VST_unpack_r4e_leaf_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride,
                                         void* packed, double* work, vst::residue_pair* rows,
                                         const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_leaf_r4e_pack_square(const qm_VST::PrimeSet* set, u64 packed_stride,
                                        void* packed, double* work, vst::residue_pair* rows,
                                        const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_leaf_r4e_pack_multiply(const qm_VST::PrimeSet* set, u64 packed_stride,
                                          void* packed, const void* packed2, double* work,
                                          vst::residue_pair* rows, const vst::residue_pair* steps,
                                          u64 row);
void qm_VST_unpack_r8a_leaf_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride,
                                         void* packed, double* work);
void qm_VST_unpack_leaf_r8a_pack_square(const qm_VST::PrimeSet* set, u64 packed_stride,
                                        void* packed, double* work);
void qm_VST_unpack_leaf_r8a_pack_multiply(const qm_VST::PrimeSet* set, u64 packed_stride,
                                          void* packed, const void* packed2, double* work);
void qm_VST_unpack_r8e_leaf_pack_forward(const qm_VST::PrimeSet* set, u64 packed_stride,
                                         void* packed, double* work, vst::residue_pair* rows,
                                         const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_leaf_r8e_pack_square(const qm_VST::PrimeSet* set, u64 packed_stride,
                                        void* packed, double* work, vst::residue_pair* rows,
                                        const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_leaf_r8e_pack_multiply(const qm_VST::PrimeSet* set, u64 packed_stride,
                                          void* packed, const void* packed2, double* work,
                                          vst::residue_pair* rows, const vst::residue_pair* steps,
                                          u64 row);

// ---- passes through the operand reader and writer --------------------------------------
// Element j is operand block first_block + j * block_step. Strided members
// use work elements first + j * step; packing and leaf members work elements
// 0 .. n - 1. Forward members load, run the kernel (leaf members: then the
// forward leaves) and pack (not the strided ones); inverse members unpack
// (not the strided ones; leaf members: and run the square or multiply
// leaves), run the inverse kernel and hand the elements to the writer, four
// blocks a call (radix 8: the even elements, then the odd), returning the OR
// of the writer's check values. operand_scratch goes to every load_block and
// store_blocks call unchanged.
void qm_VST_load_r4b_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
u64 qm_VST_r4b_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
void qm_VST_load_r4c_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
u64 qm_VST_r4c_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
void qm_VST_load_r4d_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
u64 qm_VST_r4d_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
void qm_VST_load_r8b_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
u64 qm_VST_r8b_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
void qm_VST_load_r8c_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
u64 qm_VST_r8c_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                             u64 first_block, u64 block_step, void* operand_scratch, double* work,
                             u64 first, u64 step, u32 level, u64 offset);
void qm_VST_load_r4b_pack_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work, u32 level,
                                  u64 offset);
u64 qm_VST_unpack_r4b_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work, u32 level,
                                    u64 offset);
void qm_VST_load_r4d_pack_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work, u32 level,
                                  u64 offset);
u64 qm_VST_unpack_r4d_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work, u32 level,
                                    u64 offset);
void qm_VST_load_r4e_pack_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work,
                                  vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);
u64 qm_VST_unpack_r4e_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work,
                                    vst::residue_pair* rows, const vst::residue_pair* steps,
                                    u64 row);
void qm_VST_load_r8b_pack_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work, u32 level,
                                  u64 offset);
u64 qm_VST_unpack_r8b_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work, u32 level,
                                    u64 offset);
void qm_VST_load_r8c_pack_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work, u32 level,
                                  u64 offset);
u64 qm_VST_unpack_r8c_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work, u32 level,
                                    u64 offset);
void qm_VST_load_r8e_pack_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                                  u64 first_block, u64 block_step, void* operand_scratch,
                                  u64 packed_stride, void* packed, double* work,
                                  vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);
u64 qm_VST_unpack_r8e_store_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                    u64 first_block, u64 block_step, void* operand_scratch,
                                    u64 packed_stride, void* packed, double* work,
                                    vst::residue_pair* rows, const vst::residue_pair* steps,
                                    u64 row);
void qm_VST_load_r4a_leaf_pack_forward(const qm_VST::PrimeSet* set,
                                       const qm_VST::RawOperandIn* reader, u64 first_block,
                                       u64 block_step, void* operand_scratch, u64 packed_stride,
                                       void* packed, double* work);
u64 qm_VST_unpack_leaf_r4a_store_square(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                        u64 first_block, u64 block_step, void* operand_scratch,
                                        u64 packed_stride, void* packed, double* work);
u64 qm_VST_unpack_leaf_r4a_store_multiply(const qm_VST::PrimeSet* set,
                                          qm_VST::RawOperandOut* writer, u64 first_block,
                                          u64 block_step, void* operand_scratch, u64 packed_stride,
                                          void* packed, const void* packed2, double* work);
void qm_VST_load_r8a_leaf_pack_forward(const qm_VST::PrimeSet* set,
                                       const qm_VST::RawOperandIn* reader, u64 first_block,
                                       u64 block_step, void* operand_scratch, u64 packed_stride,
                                       void* packed, double* work);
u64 qm_VST_unpack_leaf_r8a_store_square(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                        u64 first_block, u64 block_step, void* operand_scratch,
                                        u64 packed_stride, void* packed, double* work);
u64 qm_VST_unpack_leaf_r8a_store_multiply(const qm_VST::PrimeSet* set,
                                          qm_VST::RawOperandOut* writer, u64 first_block,
                                          u64 block_step, void* operand_scratch, u64 packed_stride,
                                          void* packed, const void* packed2, double* work);
