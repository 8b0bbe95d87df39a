// VST prime sets and twiddle tables: the eight prime-set descriptors, the
// builders of prime pairs and prime sets, and the table block of a run.
//
// Sets, in slot order: p4m1, p4m3, p4m5, p4m7, p8m1, p8m3, p8m5, p8m7 (p
// primes, length factor m; s = 6, 5, 4, 4). Every prime is c * 2^e + 1 below
// 2^48 with e >= 37, and for every set m * 2^L * 2^(48(n-1)) < Q/2, so the
// recombination yields every point of a product the set may compute.
//
// Twiddle plan. For a scale value sk each set's table level is
// clamp(((sk + a) >> 2) - b, 0, L) with (a, b) = (0, 2), (2, 4), (3, 5),
// (1, 5), (0, 3), (2, 5), (3, 6), (1, 6); every four steps of sk add a level
// to every set. A run builds with sk = 76; a smaller sk is raised to 47, the
// smallest value at which every set's level exceeds s + 1.
//
// Block memory, in line 2272 bytes after the block's start, per set in order
// (16-byte aligned): its pair objects (12,608 bytes each), its
// CombineConstants (1,200 bytes), then each pair's tables
// (m * 32 * 2^max(T, 1) bytes, T the set's level).
#pragma once
#include "vst/params.h"
#include "vst_kernels/prime_set.h"

namespace vst {

// A prime set's constant description. The values follow from the primes:
// roots[i] = g^((q-1)/(m 2^L)) mod q centred (g the least primitive root),
// half_inverse[i] = -(q-1)/(2m) (congruent to 1/(2m)), basis row i = the
// centred E_i (1 mod q_i, 0 mod the others) in n radix-2^48 digits, least
// significant first, each in (-2^47, 2^47] but the top one, modulus = Q in the
// same form, quotient_scale = -2^(48n+24)/Q rounded to nearest.
struct descriptor {
    u32 prime_count; // n: 4 or 8
    u32 m;
    u32 max_level;    // L: the roots have order m * 2^L
    double primes[8]; // q_0 > q_1 > ..
    double roots[8];
    double half_inverse[8];
    double basis[64]; // row-major n x n
    double modulus[8];
    double quotient_scale;
};

// Slot of set (p, m) in a table block, or -1.
int set_slot(i32 p, i32 m);

} // namespace vst

// Writes sk and the eight set levels of the plan (out[0] = sk).
void qm_VST_twiddle_plan(i32 out[9], i32 sk);
// The level of set (p, m) by the plan's formula without the upper cap; 0 for
// an m outside 1, 3, 5, 7, and p other than 4 or 8 subtracts nothing.
i32 qm_VST_twiddle_levels(i32 sk, i32 p, i32 m);
// Bytes of a whole table block with its memory in line, for max(sk, 47).
u64 qm_VST_tables_bytes(i32 sk);
// Builds the block for max(sk, 47) with its set memory at `memory`, which
// holds qm_VST_tables_bytes(sk) - 2272 bytes plus up to 15 for alignment.
// Propagates the builders' exceptions (the block is then partly built).
void qm_VST_build_tables(qm_VST::TwiddleTables* block, void* memory, i32 sk);
// The same with the memory 2272 bytes after the block's start.
void qm_VST_build_tables_inline(qm_VST::TwiddleTables* block, i32 sk);
// The set of (params->p, params->m), or null for any other pair.
const qm_VST::PrimeSet* qm_VST_get_primeset(const qm_VST::TwiddleTables* block,
                                            const qmb_VST_tp* params);

// Builds one set at `memory` (rounded up to 16): its pairs with their tables
// at `level`, its recombination constants, its geometry, and the three leaf
// kernels. An odd prime count is the fatal stop "VST Multiplication: Error 4";
// the pair and set checks throw qm_exception code 1.
void qm_VST_primeset_init(qm_VST::PrimeSet* set, void* memory, const vst::descriptor* d, u32 s,
                          qm_VST::LeafKernel forward, qm_VST::LeafKernel square,
                          qm_VST::LeafKernel2 multiply, i32 level);
// Fills the set's geometry from its pairs; throws qm_exception code 1
// "VST Algorithm: wpb_t" when s + 1 is not below the smallest table_level and
// "VST Algorithm: pb" for a base block outside s <= 6, m in {1, 3, 5, 7},
// m * 2^s in {32, 48, 64, 80, 96, 112}, or pairs of different m.
void qm_VST_primeset_check(qm_VST::PrimeSet* set, u32 s, qm_VST::PrimePair* const pairs[],
                           u64 pair_count);
// Splits the n basis rows and n modulus digits into hi and lo halves.
void qm_VST_primeset_constants(qm_VST::CombineConstants* block, u32 n, const double* basis,
                               const double* modulus, double quotient_scale);
