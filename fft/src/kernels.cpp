// The named kernels: SSE instantiations of the kernel templates of
// internal/pow2_kernels_impl.h and internal/radix_passes_impl.h.
#include "fft/kernels.h"

#include "fft/internal/radix_passes_impl.h"

using namespace fftk;
using V = fftv::vsse;
using T = qm_FFT_twiddle_table;

// forward
void qm_FFT_forward_rec(double* d, i32 n, const T* t) {
    // The _rec entries take the length n at run time and run the negacyclic template fwd_neg. The
    // _quarter entries run the cyclic fwd_cyc on the same arguments.
    fwd_neg<V>(d, n, t);
}
void qm_FFT_forward_rec_quarter(double* d, i32 n, const T* t) {
    fwd_cyc<V>(d, n, t);
}
// The leaf templates take the log2 of the size as a compile-time argument: 4, 5 and 6 give the
// fixed 16, 32 and 64 sizes in the names, so no length is passed.
void qm_FFT_forward_leaf16(double* d, const T* t) {
    leaf_fwd_neg<V, 4>(d, t);
}
void qm_FFT_forward_leaf16_quarter(double* d, const T* t) {
    leaf_fwd_cyc<V, 4>(d, t);
}
void qm_FFT_forward_leaf32(double* d, const T* t) {
    leaf_fwd_neg<V, 5>(d, t);
}
void qm_FFT_forward_leaf32_quarter(double* d, const T* t) {
    leaf_fwd_cyc<V, 5>(d, t);
}
void qm_FFT_forward_leaf64(double* d, const T* t) {
    leaf_fwd_neg<V, 6>(d, t);
}
void qm_FFT_forward_leaf64_quarter(double* d, const T* t) {
    leaf_fwd_cyc<V, 6>(d, t);
}
// The radix-3 half transforms here use a fixed size of 16. The boolean is the twist flag: false
// for the quarter form and true for the plain one.
void qm_FFT_forward_r3_quarter(double* d, const T* t, const T* t3) {
    half_fwd_r3<V>(d, 16, false, t, t3);
}
void qm_FFT_forward_r3(double* d, const T* t, const T* t3) {
    half_fwd_r3<V>(d, 16, true, t, t3);
}
// The size is 2^k, so k = 6 runs the same radix-3 step over 64 instead of 16.
void qm_FFT_forward_r3_rec(double* d, i32 k, const T* t, const T* t3) {
    half_fwd_r3<V>(d, 1L << k, true, t, t3);
}
void qm_FFT_forward_r5_quarter(double* d, const T* t, const T* t5) {
    half_fwd_r5<V>(d, 16, false, t, t5);
}
// This passes the twist flag as true, the same as the plain radix-3 entry, while the quarter form
// passes false.
void qm_FFT_forward_radix5_twisted(double* d, const T* t, const T* t5) {
    half_fwd_r5<V>(d, 16, true, t, t5);
}

// inverse, square and multiply: one template, three pointwise steps
#define FFT_INV_FAMILY(NAME, OP, ARGS, B)                                                          \
    void qm_FFT_##NAME##_rec(ARGS, i32 n, const T* t) {                                            \
        inv_neg<V, OP>(d, B, n, t);                                                                \
    }                                                                                              \
    void qm_FFT_##NAME##_rec_quarter(ARGS, i32 n, const T* t) {                                    \
        inv_cyc<V, OP>(d, B, n, t);                                                                \
    }                                                                                              \
    void qm_FFT_##NAME##_leaf16(ARGS, const T* t) {                                                \
        leaf_inv_neg<V, OP, 4>(d, B, t);                                                           \
    }                                                                                              \
    void qm_FFT_##NAME##_leaf16_quarter(ARGS, const T* t) {                                        \
        leaf_inv_cyc<V, OP, 4>(d, B, t);                                                           \
    }                                                                                              \
    void qm_FFT_##NAME##_leaf32(ARGS, const T* t) {                                                \
        leaf_inv_neg<V, OP, 5>(d, B, t);                                                           \
    }                                                                                              \
    void qm_FFT_##NAME##_leaf32_quarter(ARGS, const T* t) {                                        \
        leaf_inv_cyc<V, OP, 5>(d, B, t);                                                           \
    }                                                                                              \
    void qm_FFT_##NAME##_leaf64(ARGS, const T* t) {                                                \
        leaf_inv_neg<V, OP, 6>(d, B, t);                                                           \
    }                                                                                              \
    void qm_FFT_##NAME##_leaf64_quarter(ARGS, const T* t) {                                        \
        leaf_inv_cyc<V, OP, 6>(d, B, t);                                                           \
    }                                                                                              \
    void qm_FFT_##NAME##_r3(ARGS, const T* t, const T* t3) {                                       \
        half_inv_r3<V, OP>(d, B, 16, true, t, t3);                                                 \
    }                                                                                              \
    void qm_FFT_##NAME##_r3_quarter(ARGS, const T* t, const T* t3) {                               \
        half_inv_r3<V, OP>(d, B, 16, false, t, t3);                                                \
    }

// FFT_ARGS_2 adds the second transform b. The B argument of the family names what the template
// reads as that operand: d itself for inverse and square, which have one input, and b for
// multiply.
#define FFT_ARGS_1 double* d
#define FFT_ARGS_2 double *d, const double *b
// Each expansion defines ten functions (two recursive, six leaves, two radix-3), thirty in all.
// Every function sends d and the chosen operand to the templates with its pointwise step fixed at
// compile time.
FFT_INV_FAMILY(inverse, op_none, FFT_ARGS_1, d)
FFT_INV_FAMILY(square, op_sqr, FFT_ARGS_1, d)
FFT_INV_FAMILY(multiply, op_mul, FFT_ARGS_2, b)

void qm_FFT_inverse_r5_quarter(double* d, const T* t, const T* t5) {
    // The radix-5 inverses are written out by hand. d is passed as both arrays because op_none
    // reads no second operand.
    half_inv_r5<V, op_none>(d, d, 16, false, t, t5);
}
void qm_FFT_inverse_radix5_twisted(double* d, const T* t, const T* t5) {
    half_inv_r5<V, op_none>(d, d, 16, true, t, t5);
}
// Squaring with radix 5 names its untwisted form square_radix5 rather than _quarter, but it passes
// the same false flag as qm_FFT_inverse_r5_quarter.
void qm_FFT_square_radix5(double* d, const T* t, const T* t5) {
    half_inv_r5<V, op_sqr>(d, d, 16, false, t, t5);
}
void qm_FFT_square_radix5_twisted(double* d, const T* t, const T* t5) {
    half_inv_r5<V, op_sqr>(d, d, 16, true, t, t5);
}
// Only the multiply forms read a separate b, which must hold a transform of the same size, 16
// here.
void qm_FFT_multiply_radix5(double* d, const double* b, const T* t, const T* t5) {
    half_inv_r5<V, op_mul>(d, b, 16, false, t, t5);
}
void qm_FFT_multiply_radix5_twisted(double* d, const double* b, const T* t, const T* t5) {
    half_inv_r5<V, op_mul>(d, b, 16, true, t, t5);
}
