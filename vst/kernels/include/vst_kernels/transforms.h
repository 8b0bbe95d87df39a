// Whole VST transforms and their levels: the per-level drivers, the
// leaf-fused drivers and in-cache transforms, the out-of-cache levels with
// their outer twiddles, the input and output passes of the column groups and
// the serial tops.
//
// A transform of block_points * 2^k points works on 2^k elements (base
// blocks). Forward: element levels first (decimation in frequency), the leaf
// kernels last, fused with the last element level; square and product: the
// leaf kernels fused with the pointwise step first, then the element levels
// mirrored. Nothing divides by the length; the writer scales each block by
// 1 / (m 2^(s + k)). Between passes every element rests packed (48-bit
// residues, kernels.h); a pass unpacks only the elements it works on, in the
// work area.
//
// Common arguments (see also passes.h):
//   stride, packed_stride  vectors from one packed element to the next;
//   work          the work area: room for max(2^cache_level, 8) + 1
//                 unpacked elements in the padded layout (the product passes
//                 use the element after the last as scratch; a radix-8 pass
//                 in place uses eight elements at any cache level);
//   cache_level   transforms of at most 2^cache_level elements run wholly in
//                 the work area; longer ones split at min(l >> 1, cache_level);
//   first_block, block_step  position q is operand block first_block + q *
//                 block_step of the reader or writer (the tops: 0 and 1);
//   operand_scratch  handed to the reader's load_block and the writer's
//                 store_blocks: room for two unpacked elements;
//   twiddle_scratch  the outer-twiddle tables of the largest split:
//                 5 * pair_count * 2^max(cache_level, column_level) vectors.
// The inverse members that store return the OR of the writer's check values.
// Only the serial tops and the out-of-cache levels check their arguments:
// they stop with "Invalid Function Parameters:   " (qm_assert_fail).
#pragma once
#include "vst_kernels/operand_io.h"
#include "vst_kernels/prime_set.h"

// ---- per-level drivers: transforms of 2^l positions (l >= 2) -----------------------------
// Position q: packed + q * stride vectors, work element first + q * step,
// operand block first_block + q * block_step. The groups: b points kernels,
// cd blocks and reduced blocks (column transforms), ce cd with the outer
// twiddles in the last step (position q takes row `row` + q). Forward then
// inverse on the same positions and context leaves 2^l times the input.
//
// U (forward: unpack first, result in the work area; inverse: from the work
// area, pack last) and P (forward: from the work area, pack last; inverse:
// unpack first, result in the work area): 2^l <= the work area.
void qm_VST_unpack_transform_b_forward(const qm_VST::PrimeSet* set, u64 stride, u32 l, void* packed,
                                       double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_transform_pack_b_inverse(const qm_VST::PrimeSet* set, u64 stride, u32 l, void* packed,
                                     double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_transform_cd_forward(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                        void* packed, double* work, u64 first, u64 step, u32 level,
                                        u64 offset);
void qm_VST_transform_pack_cd_inverse(const qm_VST::PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_transform_ce_forward(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                        void* packed, double* work, u64 first, u64 step,
                                        vst::residue_pair* rows, const vst::residue_pair* steps,
                                        u64 row);
void qm_VST_transform_pack_ce_inverse(const qm_VST::PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, vst::residue_pair* rows,
                                      const vst::residue_pair* steps, u64 row);
void qm_VST_transform_pack_b_forward(const qm_VST::PrimeSet* set, u64 stride, u32 l, void* packed,
                                     double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_transform_b_inverse(const qm_VST::PrimeSet* set, u64 stride, u32 l, void* packed,
                                       double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_transform_pack_cd_forward(const qm_VST::PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, u32 level, u64 offset);
void qm_VST_unpack_transform_cd_inverse(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                        void* packed, double* work, u64 first, u64 step, u32 level,
                                        u64 offset);
void qm_VST_transform_pack_ce_forward(const qm_VST::PrimeSet* set, u64 stride, u32 l, void* packed,
                                      double* work, u64 first, u64 step, vst::residue_pair* rows,
                                      const vst::residue_pair* steps, u64 row);
void qm_VST_unpack_transform_ce_inverse(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                        void* packed, double* work, u64 first, u64 step,
                                        vst::residue_pair* rows, const vst::residue_pair* steps,
                                        u64 row);
// PP: positions in packed, transformed in place, of any length.
void qm_VST_packed_transform_b_forward(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed,
                                       double* work, i32 cache_level, u32 level, u64 offset);
void qm_VST_packed_transform_b_inverse(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed,
                                       double* work, i32 cache_level, u32 level, u64 offset);
void qm_VST_packed_transform_cd_forward(const qm_VST::PrimeSet* set, u64 stride, i32 l,
                                        void* packed, double* work, i32 cache_level, u32 level,
                                        u64 offset);
void qm_VST_packed_transform_cd_inverse(const qm_VST::PrimeSet* set, u64 stride, i32 l,
                                        void* packed, double* work, i32 cache_level, u32 level,
                                        u64 offset);
// LD: the reader into the work area / the work area to the writer.
void qm_VST_load_transform_b_forward(const qm_VST::PrimeSet* set,
                                     const qm_VST::RawOperandIn* reader, u64 first_block,
                                     u64 block_step, void* operand_scratch, double* work, i32 l,
                                     u64 first, u64 step, u32 level, u64 offset);
u64 qm_VST_transform_store_b_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                     u64 first_block, u64 block_step, void* operand_scratch,
                                     double* work, i32 l, u64 first, u64 step, u32 level,
                                     u64 offset);
void qm_VST_load_transform_cd_forward(const qm_VST::PrimeSet* set,
                                      const qm_VST::RawOperandIn* reader, u64 first_block,
                                      u64 block_step, void* operand_scratch, double* work, i32 l,
                                      u64 first, u64 step, u32 level, u64 offset);
u64 qm_VST_transform_store_cd_inverse(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                                      u64 first_block, u64 block_step, void* operand_scratch,
                                      double* work, i32 l, u64 first, u64 step, u32 level,
                                      u64 offset);
// LDP: the reader into packed / packed to the writer, of any length.
void qm_VST_load_transform_pack_b_forward(const qm_VST::PrimeSet* set,
                                          const qm_VST::RawOperandIn* reader, u64 first_block,
                                          u64 block_step, void* operand_scratch, u64 stride, i32 l,
                                          void* packed, double* work, i32 cache_level, u32 level,
                                          u64 offset);
u64 qm_VST_unpack_transform_store_b_inverse(const qm_VST::PrimeSet* set,
                                            qm_VST::RawOperandOut* writer, u64 first_block,
                                            u64 block_step, void* operand_scratch, u64 stride,
                                            i32 l, void* packed, double* work, i32 cache_level,
                                            u32 level, u64 offset);
void qm_VST_load_transform_pack_cd_forward(const qm_VST::PrimeSet* set,
                                           const qm_VST::RawOperandIn* reader, u64 first_block,
                                           u64 block_step, void* operand_scratch, u64 stride, i32 l,
                                           void* packed, double* work, i32 cache_level, u32 level,
                                           u64 offset);
u64 qm_VST_unpack_transform_store_cd_inverse(const qm_VST::PrimeSet* set,
                                             qm_VST::RawOperandOut* writer, u64 first_block,
                                             u64 block_step, void* operand_scratch, u64 stride,
                                             i32 l, void* packed, double* work, i32 cache_level,
                                             u32 level, u64 offset);

// ---- leaf-fused drivers and in-cache transforms -------------------------------------------
// LP: work elements first + q (2^l <= the work area), the last forward step
// fused with the forward leaves and the pack into packed + q * stride; the
// square and multiply members start from packed (and packed2) with the leaf
// kernels and leave the inverse-transformed elements unpacked in the work
// area. In cache: a whole row of 2^l packed elements, forward (element
// levels and leaves) or square or product and inverse, in place in packed
// (packed2 only read); l <= cutoff_level. The ce members apply the outer
// rows as their family's outer kernels do.
void qm_VST_transform_leaf_pack_b_forward(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                          void* packed, double* work, u64 first);
void qm_VST_unpack_leaf_transform_b_square(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                           void* packed, double* work, u64 first);
void qm_VST_unpack_leaf_transform_b_multiply(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                             void* packed, const void* packed2, double* work,
                                             u64 first);
void qm_VST_transform_leaf_pack_ce_forward(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                           void* packed, double* work, u64 first,
                                           vst::residue_pair* rows, const vst::residue_pair* steps,
                                           u64 row);
void qm_VST_unpack_leaf_transform_ce_square(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                            void* packed, double* work, u64 first,
                                            vst::residue_pair* rows, const vst::residue_pair* steps,
                                            u64 row);
void qm_VST_unpack_leaf_transform_ce_multiply(const qm_VST::PrimeSet* set, u64 stride, u32 l,
                                              void* packed, const void* packed2, double* work,
                                              u64 first, vst::residue_pair* rows,
                                              const vst::residue_pair* steps, u64 row);
void qm_VST_forward_in(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                       i32 cache_level);
void qm_VST_square_in(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                      i32 cache_level);
void qm_VST_multiply_in(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed,
                        const void* packed2, double* work, i32 cache_level);
void qm_VST_forward_in_ce(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed,
                          double* work, i32 cache_level, vst::residue_pair* rows,
                          const vst::residue_pair* steps, u64 row);
void qm_VST_square_in_ce(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed, double* work,
                         i32 cache_level, vst::residue_pair* rows, const vst::residue_pair* steps,
                         u64 row);
void qm_VST_multiply_in_ce(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed,
                           const void* packed2, double* work, i32 cache_level,
                           vst::residue_pair* rows, const vst::residue_pair* steps, u64 row);

// ---- out-of-cache levels and outer twiddles -------------------------------------------------
// Outer twiddles of a split of a transform of 2^l elements into columns of
// 2^a (n = l + s, w = root[n], j = rev_a(r) the frequency of column position
// r): steps, row r, pair i at vector r * pair_count + i: w^(4j); rows, row r,
// pair i, vectors (r * pair_count + i) * 4 + v: w^(j (c0 * block_points + v)),
// v = 0..3 (the inverse: w^-1). Row 0 is exactly the residue 1. 1 <= a,
// l + s <= the pairs' max_level. The outer kernels advance the rows by one
// column per element, so the column passes of one table run in ascending
// column order from c0.
void qm_VST_outer_twiddles_fwd(const qm_VST::PrimeSet* set, vst::residue_pair* rows,
                               vst::residue_pair* steps, u32 l, u32 a, u64 c0);
void qm_VST_outer_twiddles_inv(const qm_VST::PrimeSet* set, vst::residue_pair* rows,
                               vst::residue_pair* steps, u32 l, u32 a, u64 c0);
// A column of 2^l packed elements packed + q * stride, in place, the output
// at position q times outer row `row` + q (inverse: the input first).
void qm_VST_columns_forward(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed,
                            double* work, i32 cache_level, vst::residue_pair* rows,
                            const vst::residue_pair* steps, u64 row);
void qm_VST_columns_inverse(const qm_VST::PrimeSet* set, u64 stride, i32 l, void* packed,
                            double* work, i32 cache_level, vst::residue_pair* rows,
                            const vst::residue_pair* steps, u64 row);
// A row of 2^l consecutive packed elements of any length: in cache while l <=
// cutoff_level, else split four-step with outer twiddles built in
// twiddle_scratch (5 * pair_count * 2^min(l >> 1, cache_level) vectors).
// Stops when l <= 1 or cache_level > cutoff_level.
void qm_VST_forward_out(const qm_VST::PrimeSet* set, u64 packed_stride, i32 l, void* packed,
                        double* work, i32 cache_level, vst::residue_pair* twiddle_scratch);
void qm_VST_square_out(const qm_VST::PrimeSet* set, u64 packed_stride, i32 l, void* packed,
                       double* work, i32 cache_level, vst::residue_pair* twiddle_scratch);
void qm_VST_multiply_out(const qm_VST::PrimeSet* set, u64 packed_stride, i32 l, void* packed,
                         const void* packed2, double* work, i32 cache_level,
                         vst::residue_pair* twiddle_scratch);

// ---- input and output passes of the column groups --------------------------------------------
// Column group of 2^l positions: packed + q * stride vectors, operand block
// first_block + q * block_step, outer row `row` + q; l <= cache_level. The
// input pass loads, transforms with the outer twiddles in its last step and
// packs; the output pass unpacks, transforms back with the inverse outer
// twiddles in its first step and stores. Both advance the outer rows by one
// column.
void qm_VST_input_pass(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                       u64 first_block, u64 block_step, void* operand_scratch, u64 stride, i32 l,
                       void* packed, double* work, i32 cache_level, vst::residue_pair* rows,
                       const vst::residue_pair* steps, u64 row);
u64 qm_VST_output_pass(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                       u64 block_step, void* operand_scratch, u64 stride, i32 l, void* packed,
                       double* work, i32 cache_level, vst::residue_pair* rows,
                       const vst::residue_pair* steps, u64 row);

// ---- serial tops and small transforms -------------------------------------------------------
// One whole pass on the calling thread: the forward transform of the
// reader's operand into packed (2^k packed elements, packed_stride vectors
// apart), or the square of packed (the product of packed and packed2, formed
// in packed) followed by the inverse transform into the writer. The tops
// stop unless k > 3, column_level > 1 and k - column_level > 1; k <=
// cutoff_level takes the small transform (column transforms of
// 2^column_level elements, rows in cache), a longer k the four-step split
// with columns of 2^column_level (column_level <= cache_level <=
// cutoff_level).
void qm_VST_forward_serial(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                           u64 first_block, u64 block_step, void* operand_scratch,
                           u64 packed_stride, i32 k, i32 column_level, void* packed, double* work,
                           i32 cache_level, vst::residue_pair* twiddle_scratch);
u64 qm_VST_square_serial(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                         u64 first_block, u64 block_step, void* operand_scratch, u64 packed_stride,
                         i32 k, i32 column_level, void* packed, double* work, i32 cache_level,
                         vst::residue_pair* twiddle_scratch);
u64 qm_VST_multiply_serial(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                           u64 first_block, u64 block_step, void* operand_scratch,
                           u64 packed_stride, i32 k, i32 column_level, void* packed,
                           const void* packed2, double* work, i32 cache_level,
                           vst::residue_pair* twiddle_scratch);
void qm_VST_forward_small(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                          u64 first_block, u64 block_step, void* operand_scratch, u64 packed_stride,
                          i32 l, i32 column_level, void* packed, double* work, i32 cache_level);
u64 qm_VST_square_small(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                        u64 block_step, void* operand_scratch, u64 packed_stride, i32 l,
                        i32 column_level, void* packed, double* work, i32 cache_level);
u64 qm_VST_multiply_small(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                          u64 first_block, u64 block_step, void* operand_scratch, u64 packed_stride,
                          i32 l, i32 column_level, void* packed, const void* packed2, double* work,
                          i32 cache_level);
