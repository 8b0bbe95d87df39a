// Instantiates the transform templates for both backends and routes the
// backend-selectable entries of internal/backend.h to them.
#include "fft/internal/backend.h"
#include "fft/internal/frame_impl.h"
#include "fft/internal/threads_impl.h"

namespace {
using namespace fftk;

// This turns the run-time fft_op into the compile-time Op of inverse_frame. Any op other than none
// or sqr selects op_mul, so B is forwarded only for multiplication. The i32 from inverse_frame is
// returned as it is, whatever wrap is.
template <class V>
i32 inverse_op(fft_op op, u32* out, double* A, const double* B, i32 code, u32 bits,
               const qm_FFT_twiddle_set* set, bool wrap) {
    switch (op) {
    case fft_op::none:
        return inverse_frame<V, op_none>(out, A, nullptr, code, bits, set, wrap);
    case fft_op::sqr:
        return inverse_frame<V, op_sqr>(out, A, nullptr, code, bits, set, wrap);
    default:
        return inverse_frame<V, op_mul>(out, A, B, code, bits, set, wrap);
    }
}

template <class V, class Op>
void pow2_inv(bool neg, double* x, const double* b, int L, const qm_FFT_twiddle_table* t) {
    // The templates always read a second operand. For none and sqr the callers pass nullptr, so x
    // stands in as the operand.
    if (!b) b = x;
    if (neg)
        inv_neg<V, Op>(x, b, L, t);
    else
        inv_cyc<V, Op>(x, b, L, t);
}

// For none and sqr any given b is dropped in favour of nullptr, and pow2_inv replaces that with x.
template <class V>
void pow2_inv_op(fft_op op, bool neg, double* x, const double* b, int L,
                 const qm_FFT_twiddle_table* t) {
    switch (op) {
    case fft_op::none:
        return pow2_inv<V, op_none>(neg, x, nullptr, L, t);
    case fft_op::sqr:
        return pow2_inv<V, op_sqr>(neg, x, nullptr, L, t);
    default:
        return pow2_inv<V, op_mul>(neg, x, b, L, t);
    }
}

template <class V, class Op>
void radix_inv(int m, bool tw, double* x, const double* b, long M, const qm_FFT_twiddle_table* t2,
               const qm_FFT_twiddle_table* tm) {
    if (!b) b = x;
    // Only m == 3 picks radix 3; every other m runs the radix-5 step.
    if (m == 3)
        half_inv_r3<V, Op>(x, b, M, tw, t2, tm);
    else
        half_inv_r5<V, Op>(x, b, M, tw, t2, tm);
}

template <class V>
void radix_inv_op(fft_op op, int m, bool tw, double* x, const double* b, long M,
                  const qm_FFT_twiddle_table* t2, const qm_FFT_twiddle_table* tm) {
    switch (op) {
    case fft_op::none:
        return radix_inv<V, op_none>(m, tw, x, nullptr, M, t2, tm);
    case fft_op::sqr:
        return radix_inv<V, op_sqr>(m, tw, x, nullptr, M, t2, tm);
    default:
        return radix_inv<V, op_mul>(m, tw, x, b, M, t2, tm);
    }
}

} // namespace

// Any backend value other than sse falls back to the scalar templates; this holds for every _b
// router below.
void fft_forward_b(fft_backend be, const u32* points, double* T, i32 code,
                   const qm_FFT_twiddle_set* set, bool half) {
    if (be == fft_backend::sse)
        forward_frame<vsse>(points, T, code, set, half);
    else
        forward_frame<vscalar>(points, T, code, set, half);
}

i32 fft_inverse_b(fft_backend be, fft_op op, u32* out, double* A, const double* B, i32 code,
                  u32 bits, const qm_FFT_twiddle_set* set, bool wrap) {
    if (be == fft_backend::sse) return inverse_op<vsse>(op, out, A, B, code, bits, set, wrap);
    return inverse_op<vscalar>(op, out, A, B, code, bits, set, wrap);
}

// neg chooses the negacyclic fwd_neg, and otherwise the cyclic fwd_cyc runs, in place on x with
// length L.
void fft_pow2_forward_b(fft_backend be, bool neg, double* x, int L, const qm_FFT_twiddle_table* t) {
    if (be == fft_backend::sse)
        neg ? fwd_neg<vsse>(x, L, t) : fwd_cyc<vsse>(x, L, t);
    else
        neg ? fwd_neg<vscalar>(x, L, t) : fwd_cyc<vscalar>(x, L, t);
}

void fft_pow2_inverse_b(fft_backend be, fft_op op, bool neg, double* x, const double* b, int L,
                        const qm_FFT_twiddle_table* t) {
    if (be == fft_backend::sse)
        pow2_inv_op<vsse>(op, neg, x, b, L, t);
    else
        pow2_inv_op<vscalar>(op, neg, x, b, L, t);
}

void fft_radix_forward_b(fft_backend be, int m, bool tw, double* x, long M,
                         const qm_FFT_twiddle_table* t2, const qm_FFT_twiddle_table* tm) {
    // Here too only m == 3 is radix 3 and any other m takes radix 5, for both backends.
    if (be == fft_backend::sse) {
        if (m == 3)
            half_fwd_r3<vsse>(x, M, tw, t2, tm);
        else
            half_fwd_r5<vsse>(x, M, tw, t2, tm);
    } else {
        if (m == 3)
            half_fwd_r3<vscalar>(x, M, tw, t2, tm);
        else
            half_fwd_r5<vscalar>(x, M, tw, t2, tm);
    }
}

void fft_radix_inverse_b(fft_backend be, fft_op op, int m, bool tw, double* x, const double* b,
                         long M, const qm_FFT_twiddle_table* t2, const qm_FFT_twiddle_table* tm) {
    if (be == fft_backend::sse)
        radix_inv_op<vsse>(op, m, tw, x, b, M, t2, tm);
    else
        radix_inv_op<vscalar>(op, m, tw, x, b, M, t2, tm);
}

// ---- public top-level transforms (SSE backend) ------------------------------------
void qm_FFT_forward(const u32* points, double* T, i32 code, const qm_FFT_twiddle_set* set) {
    // The public entries always use SSE. half chooses between the full and the half forward frame.
    forward_frame<vsse>(points, T, code, set, false);
}
void qm_FFT_forward_half(const u32* points, double* T, i32 code, const qm_FFT_twiddle_set* set) {
    forward_frame<vsse>(points, T, code, set, true);
}
// The non-wrap inverses drop the frame's return value. The _wrap forms pass wrap = true and return
// the i32 that inverse_frame computes.
void qm_FFT_inverse(u32* out, double* T, i32 code, u32 bits, const qm_FFT_twiddle_set* set) {
    inverse_frame<vsse, op_none>(out, T, nullptr, code, bits, set, false);
}
i32 qm_FFT_inverse_wrap(u32* out, double* T, i32 code, u32 bits, const qm_FFT_twiddle_set* set) {
    return inverse_frame<vsse, op_none>(out, T, nullptr, code, bits, set, true);
}
void qm_FFT_sqr_inverse(u32* out, double* T, i32 code, u32 bits, const qm_FFT_twiddle_set* set) {
    inverse_frame<vsse, op_sqr>(out, T, nullptr, code, bits, set, false);
}
i32 qm_FFT_sqr_inverse_wrap(u32* out, double* T, i32 code, u32 bits,
                            const qm_FFT_twiddle_set* set) {
    return inverse_frame<vsse, op_sqr>(out, T, nullptr, code, bits, set, true);
}
void qm_FFT_mul_inverse(u32* out, double* A, const double* B, i32 code, u32 bits,
                        const qm_FFT_twiddle_set* set) {
    inverse_frame<vsse, op_mul>(out, A, B, code, bits, set, false);
}
i32 qm_FFT_mul_inverse_wrap(u32* out, double* A, const double* B, i32 code, u32 bits,
                            const qm_FFT_twiddle_set* set) {
    return inverse_frame<vsse, op_mul>(out, A, B, code, bits, set, true);
}

// ---- on several threads -------------------------------------------------------------
// A transform below thread_min_points complex points in each half has no
// part worth a thread: the one-thread frame serves it (the threaded output
// stage would read the transform twice for nothing).
namespace {
// Example: code 40 has 1024 real points, so 256 is compared with thread_min_points. levels = 0
// always runs on one thread.
bool threaded(i32 code, u32 levels) {
    return levels > 0 && qm_FFT_length(code) / 4 >= u64(fftk::thread_min_points);
}
} // namespace

void qm_FFT_forward_threads(const u32* points, double* T, i32 code, const qm_FFT_twiddle_set* set,
                            bool half, u32 levels) {
    // The one-thread frame gets the same arguments without levels, so a caller can pass any levels
    // value without checking the size.
    if (!threaded(code, levels)) return forward_frame<vsse>(points, T, code, set, half);
    forward_frame_par<vsse>(points, T, code, set, half, levels);
}
void qm_FFT_sqr_inverse_threads(u32* out, double* T, i32 code, u32 bits,
                                const qm_FFT_twiddle_set* set, u32 levels) {
    if (!threaded(code, levels)) {
        inverse_frame<vsse, op_sqr>(out, T, nullptr, code, bits, set, false);
        return;
    }
    inverse_frame_par<vsse, op_sqr>(out, T, nullptr, code, bits, set, levels);
}
void qm_FFT_mul_inverse_threads(u32* out, double* A, const double* B, i32 code, u32 bits,
                                const qm_FFT_twiddle_set* set, u32 levels) {
    if (!threaded(code, levels)) {
        inverse_frame<vsse, op_mul>(out, A, B, code, bits, set, false);
        return;
    }
    inverse_frame_par<vsse, op_mul>(out, A, B, code, bits, set, levels);
}

// This returns the smallest k with 2^k >= threads, capped at 63. For example 5 threads give 3
// (since 8 >= 5), 8 threads give 3, and 0 or 1 thread give 0, which keeps every threaded entry on
// one thread.
u32 qm_FFT_thread_levels(u64 threads) {
    u32 k = 0;
    while (k < 63 && (u64(1) << k) < threads)
        ++k;
    return k;
}
