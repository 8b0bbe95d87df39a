// The FFT parameter object: the floating-point FFT behind the in-memory
// multiplication interface (arith/mul_params.h).
//
// One object knows one transform: its size code, bits per point b and length
// N in real points. A transformed operand takes 8N bytes (transform_bytes),
// and every forward or inverse step needs N 32-bit points of scratch (4N
// bytes, scratch_bytes). The object owns nothing: buffers are the caller's,
// the twiddle set is the run's (tables->fft).
//
// A product must fit the object: 32 * hi <= N * b, and both operands together
// within the capacity. Beyond it the product comes back reduced modulo
// 2^(N*b) + 1 (a negacyclic wrap), of which only the words above the folded
// part and its slack word are the true product's (arith/mul_params.h).
#pragma once
#include "arith/mul_params.h"

class qmb_FFTv2_tp final : public qmb_MULv3_tp {
  public:
    u32 code = 0;   // size code
    u32 bits = 0;   // bits per point, b
    u64 length = 0; // N, real points
    // Fork-join levels of its transforms (0: one thread). The words are the
    // same for any value; the front-end sets it from its thread count.
    u32 thread_levels = 0;

    void nop() override {}
    // Transforms the n-word operand A into T (half path when the operand needs
    // fewer than half the points).
    void forward_c32(void* T, const u32* A, u64 n, void* scratch) const override;
    // Squares T pointwise, inverts, writes words [lo, hi) to R. T is destroyed.
    void sqr_inverse_c32(void* T, u32* R, u64 lo, u64 hi, void* scratch) const override;
    // The same for TA x TB; TA is destroyed, TB is only read.
    void mul_inverse_c32(void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                         void* scratch) const override;
    // Equal size codes (the size choice has one bits value per code).
    bool same_params(const qmb_MULv3_tp& other) const override;
};

// Constructors in caller storage (at least sizeof(qmb_FFTv2_tp) bytes,
// suitably aligned); each returns the object.
// For a product of `bits` bits: the smallest row of the maximum-bits table
// that holds it (code 24 at 21 bits up to 1,344 bits); qm_exception qm_MUL_size_limit above
// the table. tables may be null for an object built only to read sizes.
qmb_FFTv2_tp* qm_FFT_params_for_bits(void* storage, u64 bits, qm_MUL_tables* tables);
// The all-bits row of exactly this capacity (qm_exception qm_MUL_no_exact_capacity
// when none);
// no tables.
qmb_FFTv2_tp* qm_FFT_params_for_capacity(void* storage, u64 capacity);
qmb_FFTv2_tp* qm_FFT_params_explicit(void* storage, u32 code, u32 bits, qm_MUL_tables* tables);
