// Default operations of the in-memory multiplication parameter object: the
// whole and windowed squares and products over the engine's forward and fused
// inverse transforms, and the 64-bit forms over the 32-bit ones.
#include "arith/mul_params.h"

namespace {

unsigned char* at(void* buffer, u64 bytes) {
    return static_cast<unsigned char*>(buffer) + bytes;
}

// The windowed square and product of one word size W over its forward and
// inverse steps (virtual calls, so an engine's own steps are used). The
// buffer holds the transforms first, then the scratch of one step.
template <class W> using forward_step = void (qmb_MULv3_tp::*)(void*, const W*, u64, void*) const;

template <class W>
void sqr_slice(const qmb_MULv3_tp& tp, forward_step<W> forward,
               void (qmb_MULv3_tp::*sqr_inverse)(void*, W*, u64, u64, void*) const, W* R, u64 lo,
               u64 hi, const W* A, u64 n, void* buffer) {
    void* T = buffer;
    void* scratch = at(buffer, tp.transform_bytes);
    (tp.*forward)(T, A, n, scratch);
    (tp.*sqr_inverse)(T, R, lo, hi, scratch);
}

template <class W>
void mul_slice(const qmb_MULv3_tp& tp, forward_step<W> forward,
               void (qmb_MULv3_tp::*mul_inverse)(void*, const void*, W*, u64, u64, void*) const,
               W* R, u64 lo, u64 hi, const W* A, u64 na, const W* B, u64 nb, void* buffer) {
    void* TA = buffer;
    void* TB = at(buffer, tp.transform_bytes);
    void* scratch = at(buffer, 2 * tp.transform_bytes);
    (tp.*forward)(TA, A, na, scratch);
    (tp.*forward)(TB, B, nb, scratch);
    (tp.*mul_inverse)(TA, TB, R, lo, hi, scratch);
}

} // namespace

void qmb_MULv3_tp::sqr_c32(u32* R, const u32* A, u64 n, void* buffer) const {
    sqr_c32_slice(R, 0, 2 * n, A, n, buffer);
}

void qmb_MULv3_tp::mul_c32(u32* R, const u32* A, u64 na, const u32* B, u64 nb, void* buffer) const {
    mul_c32_slice(R, 0, na + nb, A, na, B, nb, buffer);
}

void qmb_MULv3_tp::sqr_c64(u64* R, const u64* A, u64 n, void* buffer) const {
    sqr_c64_slice(R, 0, 2 * n, A, n, buffer);
}

void qmb_MULv3_tp::mul_c64(u64* R, const u64* A, u64 na, const u64* B, u64 nb, void* buffer) const {
    mul_c64_slice(R, 0, na + nb, A, na, B, nb, buffer);
}

void qmb_MULv3_tp::sqr_c32_slice(u32* R, u64 lo, u64 hi, const u32* A, u64 n, void* buffer) const {
    sqr_slice(*this, &qmb_MULv3_tp::forward_c32, &qmb_MULv3_tp::sqr_inverse_c32, R, lo, hi, A, n,
              buffer);
}

void qmb_MULv3_tp::mul_c32_slice(u32* R, u64 lo, u64 hi, const u32* A, u64 na, const u32* B, u64 nb,
                                 void* buffer) const {
    mul_slice(*this, &qmb_MULv3_tp::forward_c32, &qmb_MULv3_tp::mul_inverse_c32, R, lo, hi, A, na,
              B, nb, buffer);
}

void qmb_MULv3_tp::sqr_c64_slice(u64* R, u64 lo, u64 hi, const u64* A, u64 n, void* buffer) const {
    sqr_slice(*this, &qmb_MULv3_tp::forward_c64, &qmb_MULv3_tp::sqr_inverse_c64, R, lo, hi, A, n,
              buffer);
}

void qmb_MULv3_tp::mul_c64_slice(u64* R, u64 lo, u64 hi, const u64* A, u64 na, const u64* B, u64 nb,
                                 void* buffer) const {
    mul_slice(*this, &qmb_MULv3_tp::forward_c64, &qmb_MULv3_tp::mul_inverse_c64, R, lo, hi, A, na,
              B, nb, buffer);
}

void qmb_MULv3_tp::forward_c64(void* T, const u64* A, u64 n, void* scratch) const {
    forward_c32(T, reinterpret_cast<const u32*>(A), 2 * n, scratch);
}

void qmb_MULv3_tp::sqr_inverse_c64(void* T, u64* R, u64 lo, u64 hi, void* scratch) const {
    sqr_inverse_c32(T, reinterpret_cast<u32*>(R), 2 * lo, 2 * hi, scratch);
}

void qmb_MULv3_tp::mul_inverse_c64(void* TA, const void* TB, u64* R, u64 lo, u64 hi,
                                   void* scratch) const {
    mul_inverse_c32(TA, TB, reinterpret_cast<u32*>(R), 2 * lo, 2 * hi, scratch);
}
