// The multiplier: a value object that holds the parameter object chosen for
// one product size (built in place by the front-end's selection) and the
// operations that the arithmetic uses on it.
//
// Mode 0 has no parameter object: products small enough for Karatsuba. Its
// "transform" of an operand is a length-prefixed copy (one word holding n,
// then the n words), and its square and product of transforms are the
// windowed Karatsuba products of qm_karatsuba_*_window_*.
//
// A caller transforms each operand once and may reuse a transform in several
// products of the same multiplier. Transforms of two multipliers may be
// combined only when qm_MULv3_same_params holds.
#pragma once
#include <cstddef>

#include "arith/mul_params.h"

enum : u32 {
    qm_MUL_mode_karatsuba = 0,
    qm_MUL_mode_fft = 1,
    qm_MUL_mode_hnt = 2,
    qm_MUL_mode_vst = 3,
};

// Room for the largest in-memory parameter object; each engine's selection
// checks at compile time that its object fits.
inline constexpr std::size_t qm_MULv3_storage_bytes = 512;

// The parameter object lives inside the multiplier, so the multiplier is not
// copied (a copy would point into the original); build one where it is used.
// It owns nothing on the heap and is dropped without clean-up.
struct qm_MULv3_multiplier {
    u32 mode = qm_MUL_mode_karatsuba;
    u64 product_bits = 0;       // 32 x words (c32) or 64 x words (c64) of the product
    qmb_MULv3_tp* tp = nullptr; // points into storage; null in mode 0
    alignas(16) unsigned char storage[qm_MULv3_storage_bytes];

    qm_MULv3_multiplier() = default;
    qm_MULv3_multiplier(const qm_MULv3_multiplier&) = delete;
    qm_MULv3_multiplier& operator=(const qm_MULv3_multiplier&) = delete;
};

// Equal: the same object; else same mode and, in mode 0, equal product bits;
// else the same parameter object, or objects of one dynamic type whose
// same_params holds.
bool qm_MULv3_same_params(const qm_MULv3_multiplier* M1, const qm_MULv3_multiplier* M2);

// Transform and scratch bytes of one operation. Mode 0, product bits P:
// c32: w = P/32 + 1, transform 4w, h = w/2,
//      scratch max(16 K(h,11), 16 (K(h,15) + 2h)) + 12h + 4 (product term from h >= 15);
// c64: w = P/64 + 1, transform 8w, h = w/2,
//      scratch max(8 K(h,13), 16h + 8 K(h,10)) + 24h + 8 (product term from h >= 10);
// in both, at least what a window of two operands of w - 1 words needs
// (qm_karatsuba_window_words_*), since a mode-0 transform holds that many and
// the product of two of them may be longer than P bits.
void qm_MULv3_sizes_c32(const qm_MULv3_multiplier* M, u64* transform_bytes, u64* scratch_bytes);
void qm_MULv3_sizes_c64(const qm_MULv3_multiplier* M, u64* transform_bytes, u64* scratch_bytes);

// Forward transform of the n-word operand A into T. In mode 0 an operand
// longer than w - 1 words (longer than P bits) is the fatal parameter stop.
void qm_MULv3_forward_c32(const qm_MULv3_multiplier* M, void* T, const u32* A, u64 n,
                          void* scratch);
void qm_MULv3_forward_c64(const qm_MULv3_multiplier* M, void* T, const u64* A, u64 n,
                          void* scratch);

// Words [lo, hi) of the square of a transformed operand into R[0, hi - lo),
// under the window contract of arith/mul_params.h (a product longer than the
// multiplier wraps around in modes 1 to 3; mode 0 forms the true product's
// words). A transform engine destroys T; mode 0 leaves it. Returns 0.
int qm_MULv3_sqr_c32(const qm_MULv3_multiplier* M, void* T, u32* R, u64 lo, u64 hi, void* scratch);
int qm_MULv3_sqr_c64(const qm_MULv3_multiplier* M, void* T, u64* R, u64 lo, u64 hi, void* scratch);
// Words [lo, hi) of the product of two transformed operands. TA is destroyed
// by a transform engine, TB is left. Returns 0.
int qm_MULv3_mul_c32(const qm_MULv3_multiplier* M, void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                     void* scratch);
int qm_MULv3_mul_c64(const qm_MULv3_multiplier* M, void* TA, const void* TB, u64* R, u64 lo, u64 hi,
                     void* scratch);
