// Operations on a multiplier: equality, sizes, and the forward transform and
// products of transformed operands, with the Karatsuba stand-in of mode 0.
#include "arith/mul_multiplier.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "arith/karatsuba.h"
#include "arith/mul_window.h"
#include "support/fatal.h"
#include "support/thread_profile.h"

bool qm_MULv3_same_params(const qm_MULv3_multiplier* M1, const qm_MULv3_multiplier* M2) {
    if (M1 == M2) return true;
    if (M1->mode != M2->mode) return false;
    if (M1->mode == qm_MUL_mode_karatsuba) return M1->product_bits == M2->product_bits;
    if (M1->tp == M2->tp) return true;
    if (typeid(*M1->tp) != typeid(*M2->tp)) return false;
    return M1->tp->same_params(*M2->tp);
}

bool qm_MULv3_tp_same_params(const qmf_MULv3_tp* a, const qmf_MULv3_tp* b) {
    if (a == b) return true;
    if (typeid(*a) != typeid(*b)) return false;
    return a->same_params(*b);
}

// Mode 0: a transform is the length word and at most w - 1 operand words. The
// scratch covers a window of any two such operands, also when their product
// is longer than the multiplier (the wrap-around products of the floating
// numbers ask for that); the formula of the product size alone (two operands
// of h words) is kept as a floor.
void qm_MULv3_sizes_c32(const qm_MULv3_multiplier* M, u64* transform_bytes, u64* scratch_bytes) {
    if (M->mode != qm_MUL_mode_karatsuba) {
        *transform_bytes = M->tp->transform_bytes;
        *scratch_bytes = M->tp->scratch_bytes;
        return;
    }
    u64 w = (M->product_bits >> 5) + 1, h = w >> 1;
    u64 s = 16 * qm_karatsuba_scratch_count(h, qmb_MULB_c32_sqr_threshold);
    if (h >= qmb_MULB_c32_mul_threshold)
        s = std::max(s, 16 * (qm_karatsuba_scratch_count(h, qmb_MULB_c32_mul_threshold) + 2 * h));
    *transform_bytes = 4 * w;
    *scratch_bytes =
        std::max(s + 12 * h + 4, 4 * qm_karatsuba_window_words_c32(w - 1, w - 1, w - 1));
}

void qm_MULv3_sizes_c64(const qm_MULv3_multiplier* M, u64* transform_bytes, u64* scratch_bytes) {
    if (M->mode != qm_MUL_mode_karatsuba) {
        *transform_bytes = M->tp->transform_bytes;
        *scratch_bytes = M->tp->scratch_bytes;
        return;
    }
    u64 w = (M->product_bits >> 6) + 1, h = w >> 1;
    u64 s = 8 * qm_karatsuba_scratch_count(h, qmb_MULB_c64_sqr_threshold);
    if (h >= qmb_MULB_c64_mul_threshold)
        s = std::max(s, 16 * h + 8 * qm_karatsuba_scratch_count(h, qmb_MULB_c64_mul_threshold));
    *transform_bytes = 8 * w;
    *scratch_bytes =
        std::max(s + 24 * h + 8, 8 * qm_karatsuba_window_words_c64(w - 1, w - 1, w - 1));
}

// A mode-0 transform holds at most w - 1 words (w of the sizes above); a
// longer operand would overrun its buffer, so it is refused.
namespace {
// Small products stay in their caller's region: the profile's clock costs
// more than they do.
const char* const fwd_names[] = {nullptr, nullptr, "fwd hnt", "fwd vst"};
const char* const inv_names[] = {nullptr, nullptr, "inv hnt", "inv vst"};
// FFT products from 16k words on (a millisecond and more) get their own.
inline const char* fwd_name(const qm_MULv3_multiplier* M) {
    return M->mode == qm_MUL_mode_fft && M->product_bits >= (u64(1) << 20) ? "fwd fft (16k+)"
                                                                           : fwd_names[M->mode & 3];
}
inline const char* inv_name(const qm_MULv3_multiplier* M) {
    return M->mode == qm_MUL_mode_fft && M->product_bits >= (u64(1) << 20) ? "inv fft (16k+)"
                                                                           : inv_names[M->mode & 3];
}
} // namespace

void qm_MULv3_forward_c32(const qm_MULv3_multiplier* M, void* T, const u32* A, u64 n,
                          void* scratch) {
    qm_profile_region region(fwd_name(M));
    if (M->mode != qm_MUL_mode_karatsuba) return M->tp->forward_c32(T, A, n, scratch);
    if (n > (M->product_bits >> 5)) qm_invalid_parameters_fail();
    u32* t = static_cast<u32*>(T);
    t[0] = static_cast<u32>(n);
    if (n) std::memcpy(t + 1, A, n * sizeof(u32));
}

void qm_MULv3_forward_c64(const qm_MULv3_multiplier* M, void* T, const u64* A, u64 n,
                          void* scratch) {
    qm_profile_region region(fwd_name(M));
    if (M->mode != qm_MUL_mode_karatsuba) return M->tp->forward_c64(T, A, n, scratch);
    if (n > (M->product_bits >> 6)) qm_invalid_parameters_fail();
    u64* t = static_cast<u64*>(T);
    t[0] = n;
    if (n) std::memcpy(t + 1, A, n * sizeof(u64));
}

int qm_MULv3_sqr_c32(const qm_MULv3_multiplier* M, void* T, u32* R, u64 lo, u64 hi, void* scratch) {
    qm_profile_region region(inv_name(M));
    if (M->mode != qm_MUL_mode_karatsuba) {
        M->tp->sqr_inverse_c32(T, R, lo, hi, scratch);
        return 0;
    }
    const u32* t = static_cast<const u32*>(T);
    if (t[0] == 0) return 0; // the square of an empty operand writes nothing
    qm_karatsuba_sqr_window_c32(R, lo, hi, t + 1, t[0], static_cast<u32*>(scratch));
    return 0;
}

int qm_MULv3_sqr_c64(const qm_MULv3_multiplier* M, void* T, u64* R, u64 lo, u64 hi, void* scratch) {
    qm_profile_region region(inv_name(M));
    if (M->mode != qm_MUL_mode_karatsuba) {
        M->tp->sqr_inverse_c64(T, R, lo, hi, scratch);
        return 0;
    }
    const u64* t = static_cast<const u64*>(T);
    if (t[0] == 0) return 0;
    qm_karatsuba_sqr_window_c64(R, lo, hi, t + 1, t[0], static_cast<u64*>(scratch));
    return 0;
}

int qm_MULv3_mul_c32(const qm_MULv3_multiplier* M, void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                     void* scratch) {
    qm_profile_region region(inv_name(M));
    if (M->mode != qm_MUL_mode_karatsuba) {
        M->tp->mul_inverse_c32(TA, TB, R, lo, hi, scratch);
        return 0;
    }
    const u32* a = static_cast<const u32*>(TA);
    const u32* b = static_cast<const u32*>(TB);
    qm_karatsuba_mul_window_c32(R, lo, hi, a + 1, a[0], b + 1, b[0], static_cast<u32*>(scratch));
    return 0;
}

int qm_MULv3_mul_c64(const qm_MULv3_multiplier* M, void* TA, const void* TB, u64* R, u64 lo, u64 hi,
                     void* scratch) {
    qm_profile_region region(inv_name(M));
    if (M->mode != qm_MUL_mode_karatsuba) {
        M->tp->mul_inverse_c64(TA, TB, R, lo, hi, scratch);
        return 0;
    }
    const u64* a = static_cast<const u64*>(TA);
    const u64* b = static_cast<const u64*>(TB);
    qm_karatsuba_mul_window_c64(R, lo, hi, a + 1, a[0], b + 1, b[0], static_cast<u64*>(scratch));
    return 0;
}
