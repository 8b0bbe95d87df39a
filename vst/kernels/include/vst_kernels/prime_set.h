// The records every VST kernel reads: prime pairs, prime sets, their
// recombination constants and the table block of a run.
//
// Residue doubles. A residue R modulo a set prime q is held as the double
// R * 2^-25 (the residue 1 is 2^-25); R need not be reduced. A residue pair is
// one 16-byte vector of two such doubles: lane 0 for the pair's first prime,
// lane 1 for its second. Pair i of a set holds the set's primes 2i and 2i + 1.
//
// Element. One base block of m * 2^s points for every pair of a set: pair 0's
// run of block_points residue pairs, then pair 1's run, and so on. In an
// element array, element i starts at vector i * element_stride +
// (i >> pad_shift) * pad_gap: a spare vector follows every four elements.
//
// The records are built once per run by the VST framework (vst/: the pair and
// set builders, the table block) and only read afterwards, by every thread.
// The leaf kernels are member functions of PrimePair and live here, with the
// kernels; PrimePair::init and PrimePair::build_tables are the framework's.
#pragma once
#include "support/types.h"

namespace vst {

// Two residue doubles of one point, lane 0 for the pair's first prime.
struct alignas(16) residue_pair {
    double lane[2];
};

} // namespace vst

namespace qm_VST {

struct PrimePair;

// Leaf kernels as stored in a prime set: forward and square take one run,
// multiply a run and the other operand's run (only read).
using LeafKernel = void (PrimePair::*)(double* run) const;
using LeafKernel2 = void (PrimePair::*)(double* run, const double* other) const;

// One pair of primes. Every residue field is a residue pair; the tables are
// filled up to the pair's max_level L (and the per-level tables up to
// table_level). Its layout is fixed: the table memory reserves
// sizeof(PrimePair) = 12,608 bytes per pair.
struct alignas(16) PrimePair {
    vst::residue_pair q;                // q' = q * 2^-25
    vst::residue_pair q_round;          // nearest(q') = q' - 2^-25
    vst::residue_pair neg_inv;          // -1 / q'
    vst::residue_pair neg_inv_scaled;   // -2^25 / q'
    u64 m;                              // the set's length factor
    i32 max_level;                      // L: root[L] has order m * 2^L
    u64 order;                          // m * 2^L
    vst::residue_pair r4[2];            // 1, w4 (w4 = w8^2)
    vst::residue_pair ir4[2];           // 1, w4^-1
    vst::residue_pair r8[4];            // 1, w8, w8^2, w8^3 (w8 = root[3]^m)
    vst::residue_pair ir8[4];           // 1, w8^-1, w8^-2, w8^-3
    vst::residue_pair root[64];         // root[j] of order m * 2^j, j = 0..L
    vst::residue_pair iroot[64];        // root[j]^-1
    vst::residue_pair r4_table[64][4];  // 1, root[j], root[j]^2, root[j]^3
    vst::residue_pair ir4_table[64][4]; // the same with iroot[j]
    vst::residue_pair scale[64];        // (m * 2^i)^-1, i = 0..L
    i32 table_level;                    // T: per-level tables built up to T (0: none)
    vst::residue_pair* fwd_tables[64];  // level j: powers root[j]^i (level 0: m of them,
                                        // level j >= 1: m * 2^(j-1), half a period)
    vst::residue_pair* inv_tables[64];  // the same with iroot[j]
    vst::residue_pair* fwd_memory;      // start of the forward tables (m * 2^T pairs)
    vst::residue_pair* inv_memory;      // start of the inverse tables

    // Builds the pair from two lanes of descriptor values (plain integers in
    // doubles): the primes, a root of order m * 2^L and -(q-1)/(2m). Throws
    // qm_exception code 1 "VST Algorithm : Error 1/2/3" when a root fails its
    // check. Defined by the framework (vst/).
    void init(u64 m, i32 L, const double q_lanes[2], const double root_lanes[2],
              const double half_inverse_lanes[2]);
    // Builds the per-level tables of levels 0 .. min(max(level, 1), L) into
    // `memory` (m * 32 * 2^T bytes, 16-byte aligned). Defined by the framework.
    void build_tables(void* memory, i32 level);

    // Leaf kernels: one pair run of one base block (m * 2^s residue pairs,
    // 16-byte aligned), in place. Forward: natural order in, leaf order out.
    // Square / multiply: leaf order in, the pointwise step, the unscaled
    // inverse, natural order out; multiply reads `other` and leaves it as it
    // is. The pair's tables must reach level s + 1.
    void forward_m1(double* run) const;
    void square_m1(double* run) const;
    void multiply_m1(double* run, const double* other) const;
    void forward_m3(double* run) const;
    void square_m3(double* run) const;
    void multiply_m3(double* run, const double* other) const;
    // The 48-point multiply leaf (m = 3, s = 4); no prime set installs it.
    void multiply_m3_s4(double* run, const double* other) const;
    void forward_m5(double* run) const;
    void square_m5(double* run) const;
    void multiply_m5(double* run, const double* other) const;
    void forward_m7(double* run) const;
    void square_m7(double* run) const;
    void multiply_m7(double* run, const double* other) const;
};
static_assert(sizeof(PrimePair) == 12608, "the table memory reserves 12,608 bytes per pair");

// The recombination constants of a set: every digit v of the basis and of the
// modulus split as v = hi * 2^24 + lo, hi = floor(v * 2^-24 + 1/2).
struct alignas(16) CombineConstants {
    double basis_lo[64];   // entry i * n + c: lo part of digit c of E_i
    double basis_hi[64];   // hi parts
    double modulus_lo[8];  // lo parts of the digits of Q
    double modulus_hi[8];  // hi parts
    double down[2];        // 2^-24, both lanes
    double up[2];          // 2^24, both lanes
    double quotient_scale; // D = -2^(48n+24) / Q
    u64 prime_count;       // n
};
static_assert(sizeof(CombineConstants) == 1200, "the table memory reserves 1,200 bytes");

// The context of one prime set (p primes, length factor m).
struct PrimeSet {
    u64 pair_count;      // p / 2
    u64 element_bytes;   // 16 * element_vectors
    u64 element_vectors; // pair_count * block_points
    i32 cutoff_level;    // smallest table_level of the pairs, minus s
    i32 s;               // base-block exponent
    u64 m;
    u64 block_points;   // m * 2^s: 64, 96, 80 or 112
    u64 element_stride; // vectors from one element to the next: element_vectors
    u32 pad_shift;      // 2
    u64 pad_gap;        // 1
    PrimePair* pairs[4];
    LeafKernel forward_leaf;
    LeafKernel square_leaf;
    LeafKernel2 multiply_leaf;
    CombineConstants* combine;
};

// The VST table block of a run: eight sets in the order p4m1, p4m3, p4m5,
// p4m7, p8m1, p8m3, p8m5, p8m7 (slots 8 to 11 stay empty). Built in line, its
// set memory starts table_header_bytes after the block.
struct TwiddleTables {
    i32 sk;        // the twiddle scale value the block was built for
    i32 level[12]; // twiddle level of each set
    PrimeSet sets[12];
};

} // namespace qm_VST

namespace vst {
// Bytes from a table block's start to its set memory when placed in line.
inline constexpr u64 table_header_bytes = 2272;
static_assert(sizeof(qm_VST::TwiddleTables) <= table_header_bytes);
} // namespace vst
