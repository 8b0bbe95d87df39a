// Default operations of the in-memory multiplication parameter object: the
// whole and windowed squares and products over the engine's forward and fused
// inverse transforms, and the 64-bit forms over the 32-bit ones.
#include "arith/mul_params.h"

namespace {

unsigned char* at(void* buffer, u64 bytes) {
    return static_cast<unsigned char*>(buffer) + bytes;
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
    void* T = buffer;
    void* scratch = at(buffer, transform_bytes);
    forward_c32(T, A, n, scratch);
    sqr_inverse_c32(T, R, lo, hi, scratch);
}

void qmb_MULv3_tp::mul_c32_slice(u32* R, u64 lo, u64 hi, const u32* A, u64 na, const u32* B, u64 nb,
                                 void* buffer) const {
    void* TA = buffer;
    void* TB = at(buffer, transform_bytes);
    void* scratch = at(buffer, 2 * transform_bytes);
    forward_c32(TA, A, na, scratch);
    forward_c32(TB, B, nb, scratch);
    mul_inverse_c32(TA, TB, R, lo, hi, scratch);
}

void qmb_MULv3_tp::sqr_c64_slice(u64* R, u64 lo, u64 hi, const u64* A, u64 n, void* buffer) const {
    void* T = buffer;
    void* scratch = at(buffer, transform_bytes);
    forward_c64(T, A, n, scratch);
    sqr_inverse_c64(T, R, lo, hi, scratch);
}

void qmb_MULv3_tp::mul_c64_slice(u64* R, u64 lo, u64 hi, const u64* A, u64 na, const u64* B, u64 nb,
                                 void* buffer) const {
    void* TA = buffer;
    void* TB = at(buffer, transform_bytes);
    void* scratch = at(buffer, 2 * transform_bytes);
    forward_c64(TA, A, na, scratch);
    forward_c64(TB, B, nb, scratch);
    mul_inverse_c64(TA, TB, R, lo, hi, scratch);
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
