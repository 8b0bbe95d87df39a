// The operand reader and writer interfaces through which the transform
// passes read operand blocks and store product blocks. The framework (vst/)
// implements them for 32-bit and 64-bit words and 4 or 8 primes; the kernels
// only call them (and the carry propagation reads the writer's fields).
#pragma once
#include "vst_kernels/prime_set.h"

namespace qm_VST {

// Reads base blocks of one operand as residues. Immutable after set(): any
// number of threads may call load_block at once, each with its own element
// and scratch.
class RawOperandIn {
  public:
    const PrimeSet* prime_set = nullptr; // the set of the transform's (p, m)

    // Points the reader at `operand` of `bytes` bytes (whole words only).
    virtual void set(const void* operand, u64 bytes) = 0;
    // Writes the residues of base block `block` into `element` (16-byte
    // aligned, element_vectors vectors). `scratch` holds the block's limbs:
    // 2 (4 primes) or 4 (8 primes) words per point, 16-byte aligned. A block
    // past the operand's end reads as zero.
    virtual void load_block(double* element, u64 block, u64* scratch) const = 0;

  protected:
    RawOperandIn() = default;
    RawOperandIn(const RawOperandIn&) = default;
    RawOperandIn& operator=(const RawOperandIn&) = default;
    ~RawOperandIn() = default;
};

// Turns inverse-transformed blocks into product words, four at a time, with
// the running carries of each carry group in the caller's records.
//
// Product words [first_word, end_word) are written at out[0 ..]. The 2^levels
// blocks form 2^carry_group_log carry groups of consecutive blocks; record r
// (48 bytes with 4 primes, 80 with 8: signed entries, lane L's entry i at
// position 2i + L) holds the carry of group r in lane 0 and of group
// r + 2^(carry_group_log - 1) in lane 1.
class RawOperandOut {
  public:
    const PrimeSet* prime_set = nullptr;
    void* out = nullptr;          // receives product word first_word
    u64 first_word = 0;           // the window [first_word, end_word)
    u64 end_word = 0;             //
    u32 levels = 0;               // k: the writer receives blocks 0 .. 2^k - 1
    u32 length_log = 0;           // s + k: level of the 1/N scale and the check bound
    u64 m = 0;                    // the transform's length factor
    u32 thread_level = 0;         // e: thread levels of the output pass
    u32 split_level = 0;          // d: column levels of the output pass
    u32 carry_group_log = 0;      // d + e
    i64* carry_records = nullptr; // 2^(d+e-1) records, zeroed by the owner

    // Sets out, end_word = bytes / word size, levels, split_level,
    // thread_level and carry_group_log.
    virtual void set_window(void* out, u64 bytes, u32 levels, u32 split_level,
                            u32 thread_level) = 0;
    // Sets out and end_word only.
    virtual void set(void* out, u64 bytes) = 0;
    // Scales, recombines and stores the blocks b0 .. b3 (b1 = b0 + 2^(k-2),
    // b2 = b0 + 2^(k-1), b3 = b1 + 2^(k-1)); returns the OR of their check
    // values. The elements are used as scratch. `scratch`: words per block
    // (twice that for 64-bit words), for blocks that cross the window.
    virtual u64 store_blocks(u64 b0, double* e0, u64 b1, double* e1, u64 b2, double* e2, u64 b3,
                             double* e3, void* scratch) = 0;
    // After every block is stored: each group's carry into the next group.
    virtual void propagate_carries() = 0;
    // The disk-backed path: each stripe's carries within the stripe, the
    // stripe's carry left in its first record.
    virtual void propagate_split_carries() = 0;

  protected:
    RawOperandOut() = default;
    RawOperandOut(const RawOperandOut&) = default;
    RawOperandOut& operator=(const RawOperandOut&) = default;
    ~RawOperandOut() = default;
};

} // namespace qm_VST
