// The whole-element operations of the VST: packing, the leaf loops and the
// 1/N scaling, the conversion of operand limbs into residues and of residues
// into product words, and the carry propagation of the operand writers.
//
// Elements are laid out as in vst_kernels/prime_set.h (pair runs of
// block_points residue vectors, 16-byte aligned). None of these allocates,
// locks or fails; threads call them at once on different elements.
#pragma once
#include "vst_kernels/prime_set.h"

namespace qm_VST {
class RawOperandOut;
}

// ---- packed 48-bit residues ----------------------------------------------------
//
// Each residue is reduced to its symmetric representative R (|R| <= (q-1)/2,
// or +-(q+1)/2 when the estimate of x/q lands across a half-way point) and
// stored as the 48-bit value R + 2^47, 6 bytes little-endian, in the order of
// the doubles: eight residues (four vectors) in 48 bytes. A packed element is
// 12 * element_vectors bytes. The reduction is exact while |x| < 16q.

// Packs one element (16-byte aligned) into `packed` (16-byte aligned) with
// streaming stores. The element is only read.
void qm_VST_pack48(const qm_VST::PrimeSet* set, const double* element, void* packed);
// Unpacks a packed element into reduced residue doubles: 2^27 + V * 2^-25
// made from the bits, minus 2^27 + 2^22.
void qm_VST_unpack48(const qm_VST::PrimeSet* set, double* element, const void* packed);

// ---- leaf loops and scaling ----------------------------------------------------
//
// For pair i = 0 .. pair_count - 1 in order, the set's leaf kernel on pair i's
// run (element + i * block_points vectors); multiply hands both elements' runs
// at the same offset and leaves `other` as it is.
void qm_VST_leaf_forward_each(const qm_VST::PrimeSet* set, double* element);
void qm_VST_leaf_square_each(const qm_VST::PrimeSet* set, double* element);
void qm_VST_leaf_multiply_each(const qm_VST::PrimeSet* set, double* element, const double* other);
// Multiplies every residue of pair i's run by the pair's scale[level],
// (m * 2^level)^-1, with the modular product; results in product range.
// level <= the pairs' max_level.
void qm_VST_scale_each(const qm_VST::PrimeSet* set, double* element, u32 level);

// ---- input residues ------------------------------------------------------------
//
// limbs: block_points points, point-major, two 64-bit words per point with 4
// primes (48 and 24 bits: v = l0 + l1 * 2^48), four with 8 primes (48, 48, 48,
// 24 bits). Writes v modulo every prime of the set, as the balanced residue
// (|X| <= (q-1)/2), into the element.
void qm_VST_input_residues_p4(const qm_VST::PrimeSet* set, double* element, const u64* limbs);
void qm_VST_input_residues_p8(const qm_VST::PrimeSet* set, double* element, const u64* limbs);

// ---- recombination -------------------------------------------------------------
//
// Replaces, in place, the residues of every point (product range, as the
// scaling leaves them) by the point's integer Y' = Y modulo Q as n loose
// digits D_0 .. D_(n-1) of weight 2^(48k), each stored as D * 2^-24: for
// points (j, j + 1), j even, vector j of run r holds digit 2r of both points
// and vector j + 1 digit 2r + 1. Y' lies in [-Q/4, 3Q/4) (window false) or
// [0, Q) (window true); a Y within 0.14 Q of the window's edge may come out
// shifted by Q. |D_k| < 2^51 below the top digit, |D_(n-1)| < 2^47.
void qm_VST_crt_p4(const qm_VST::PrimeSet* set, double* element, bool window);
void qm_VST_crt_p8(const qm_VST::PrimeSet* set, double* element, bool window);

// ---- block output words --------------------------------------------------------
//
// From a recombined element and a carry lane (i64 entries at lane[0],
// lane[2], ..: 3 with 4 primes, 5 with 8 primes, of weights 2^(48i)): the block
// integer W = lane + sum over points p and digits k of D_k(p) * 2^(b*p + 48k),
// b = 72 (4 primes) or 168 (8 primes). Writes W mod 2^(b * block_points) as
// 9 * block_points / 4 (or 21 * block_points / 4) 32-bit words, or half as many
// 64-bit words, and leaves floor(W / 2^(b * block_points)) in the lane: the
// lower entries in [0, 2^48), the top one signed. Returns the check value: the
// OR over points of D_(n-1) (or ~D_(n-1) when negative). Touches no word past
// the block's and only reads the element.
u64 qm_VST_block_words_c32_p4(const qm_VST::PrimeSet* set, u32* words, const double* element,
                              i64* lane);
u64 qm_VST_block_words_c64_p4_single(const qm_VST::PrimeSet* set, u64* words, const double* element,
                                     i64* lane);
u64 qm_VST_block_words_c32_p8(const qm_VST::PrimeSet* set, u32* words, const double* element,
                              i64* lane);
u64 qm_VST_block_words_c64_p8_single(const qm_VST::PrimeSet* set, u64* words, const double* element,
                                     i64* lane);
// Two blocks at once: A with lane 0 of `record` (record[0], record[2], ..), B
// with lane 1 (record[1], record[3], ..); the OR of both check values.
u64 qm_VST_block_words_c64_p4(const qm_VST::PrimeSet* set, u64* words_a, const double* element_a,
                              u64* words_b, const double* element_b, i64* record);
u64 qm_VST_block_words_c64_p8(const qm_VST::PrimeSet* set, u64* words_a, const double* element_a,
                              u64* words_b, const double* element_b, i64* record);

// ---- carry propagation ---------------------------------------------------------
//
// The body of the writers' propagate_carries: with g = carry_group_log,
// R = 2^(g-1) records and G words per group (words per block * 2^(levels-g)),
// adds record r's lane 0 at global word (r + 1) * G for r < R and lane 1 at
// (R + r + 1) * G for r < R - 1, each as a normalised signed field of 192 (4
// primes) or 256 bits, then ripples a carry word by word. Words outside
// [first_word, end_word) count as zero and are not stored; nothing at or past
// end_word is touched. g = 0 does nothing. The records are left as they are.
namespace vst {
// The field of one carry lane (entries lane[0], lane[2], .., `entries` = 3 or
// 5), with `extra` added to entry 0: each entry but the top cut to its low 48
// bits, its excess (arithmetic shift) added to the next; the top entry signed,
// sign-extended to 192 bits (3 entries) or filling bits 192..255 (5 entries).
// Writes the 6 or 8 32-bit words of that two's-complement field.
void carry_field(const i64* lane, u32 entries, i64 extra, u32* words);

void propagate_carries_c32_p4(const qm_VST::RawOperandOut& writer);
void propagate_carries_c64_p4(const qm_VST::RawOperandOut& writer);
void propagate_carries_c32_p8(const qm_VST::RawOperandOut& writer);
void propagate_carries_c64_p8(const qm_VST::RawOperandOut& writer);
} // namespace vst
