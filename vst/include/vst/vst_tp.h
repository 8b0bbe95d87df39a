// The in-memory VST parameter object: products from 2^38 bits, built in place
// by the multiplication front-end (and by the VST self-test at any size).
//
// Plan for p, m, s, k, the table scale sk and a thread count:
//   L = qm_VST_twiddle_levels(sk, p, m); threads at most 2^(k >> 1);
//   ck = 4, or the largest value from 5 up to min(L, k - (k >> 1)) whose
//        2^ck elements of residue doubles fit 1.5 MiB (the in-cache level);
//   inner = min(ck, k >> 1) column levels; threads at most 2^(k - inner);
//   thread_bits = the least e with 2^e >= threads (0 for one thread).
// Every table row has k >= 8, so inner >= 4 and k - inner >= 4.
//
// Scratch of one operation (scratch_bytes), in this order:
//   S  threads work areas of 2^ck + 1 elements (element_scratch_bytes),
//   A  threads x two elements of operand scratch (block_buffer_bytes),
//   D  threads outer-twiddle tables of 5 vectors per pair and element of a
//      work area (twiddle_scratch_bytes),
//   the writer's carry records (carry_bytes), cleared before each inverse.
// A transform takes transform_bytes = 2^k packed elements; transforms and
// scratch are 16-byte aligned.
//
// An operand (or the end of a window) beyond the capacity is the fatal stop
// "VST: Out of Range" with the bit count and the capacity. A product whose
// recombined points exceed their bound prints "VST Redundancy Check Failed:  "
// with the check value and the bound and throws qm_exception code 1 after the
// window has been written (its words are then wrong).
#pragma once
#include "arith/mul_params.h"
#include "vst/params.h"

class qmp_VST_tp final : public qmb_MULv3_tp, public qmb_VST_tp {
  public:
    u32 ck = 0;          // in-cache level: a work area holds 2^ck + 1 elements
    u32 inner = 0;       // column levels d of the transform
    u32 thread_bits = 0; // e: the least e with 2^e >= threads
    u64 threads = 0;     // threads a transform may use
    u64 block_bytes = 0; // one element of residue doubles: p * m * 8 * 2^s
    u64 packed_block_bytes = 0;
    u64 element_scratch_bytes = 0; // S
    u64 twiddle_scratch_bytes = 0; // D
    u64 block_buffer_bytes = 0;    // A
    u64 carry_bytes = 0;           // the writer's records: (p/2 + 1) * 8 * 2^(e + d)

    qmp_VST_tp() = default;

    // The plan above for the record's p, m, s, k (0 threads: one).
    void plan(u32 sk, u64 threads);
    // The sizes of the plan: block, packed block, S, D, A, carry bytes,
    // transform_bytes and scratch_bytes.
    void compute_sizes();

    void nop() override {}
    // T: transform_bytes; scratch: scratch_bytes; both 16-byte aligned and
    // apart from each other and from the operand.
    void forward_c32(void* T, const u32* A, u64 n, void* scratch) const override;
    // Words [lo, hi) of the square into R[0, hi - lo); T is consumed.
    void sqr_inverse_c32(void* T, u32* R, u64 lo, u64 hi, void* scratch) const override;
    // Words [lo, hi) of the product into R; TA is consumed, TB only read.
    void mul_inverse_c32(void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                         void* scratch) const override;
    void forward_c64(void* T, const u64* A, u64 n, void* scratch) const override;
    void sqr_inverse_c64(void* T, u64* R, u64 lo, u64 hi, void* scratch) const override;
    void mul_inverse_c64(void* TA, const void* TB, u64* R, u64 lo, u64 hi,
                         void* scratch) const override;
    // Both VST objects with equal p, m, s and k.
    bool same_params(const qmb_MULv3_tp& other) const override;
};

// The object for a product of `bits` bits, built in place in `storage`:
// the first table row that holds the bits, planned with sk = 76 for
// `threads`. qm_exception -4 (the size limit) beyond the table.
qmp_VST_tp* qm_VST_params_for_bits(void* storage, u64 bits, u64 threads, qm_MUL_tables* tables);
// The same for explicit parameters, without tables or capacity.
qmp_VST_tp* qm_VST_params_explicit(void* storage, i32 p, i32 m, i32 s, i32 k, u64 threads);

// The largest 2 * transform_bytes + scratch_bytes over the table rows from
// row 0 up to the first row that holds `bits`, each planned for `threads`;
// all ones beyond the table.
u64 qm_VST_memory(u64 bits, u64 threads);
