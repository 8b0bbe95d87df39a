// Karatsuba squaring and products of u32 word arrays (the c32 family); the
// algorithm and its layout are described in internal/karatsuba_impl.h. Each
// half product is itself a Karatsuba call, which falls back to the basecase
// below its own threshold.
#include "arith/karatsuba.h"
#include "arith/internal/karatsuba_impl.h"
#include "support/contract.h"

namespace {

// Traits that bind the karatsuba templates to u32 words: thresholds, recursion gates and the
// basecase kernels they fall back to.
struct c32 {
    using W = u32;
    static constexpr u64 sqr_threshold = qmb_MULB_c32_sqr_threshold;
    static constexpr u64 mul_threshold = qmb_MULB_c32_mul_threshold;
    static constexpr bool fixed_levels = false;
    // Both gates accept every size, so unlike c64 only the thresholds decide where recursion
    // stops.
    static bool sqr_gate(u64) { return true; }
    static bool mul_gate(u64) { return true; }
    // The c32 basecase takes operands first and the result last; these wrappers put R first, as
    // the templates call them.
    static void bsqr(u32* R, const u32* A, u64 n) { qmb_MULB_c32i_sqrB(A, n, R); }
    static void bmul(u32* R, const u32* A, u64 na, const u32* B, u64 nb) {
        qmb_MULB_c32i_mulB(A, na, B, nb, R);
    }
    // There is no separate equal-length kernel here; the general basecase runs with na = nb = n.
    static void bmul_eq(u32* R, const u32* A, const u32* B, u64 n) {
        qmb_MULB_c32i_mulB(A, n, B, n, R);
    }
    static void bsqr_eq(u32* R, const u32* A, u64 n) { qmb_MULB_c32i_sqrB(A, n, R); }
};

} // namespace

void qmb_MULB_c32i_sqr(const u32* A, u64 n, u32* R, u32* T) {
    QM_ASSERT(n >= 1);
    // R holds 2n words and must share memory neither with A nor with the scratch range sized by
    // qmb_MULB_c32i_sqr_scratch.
    QM_ASSERT(!QM_OVERLAP(R, 2 * n, A, n) &&
              !QM_OVERLAP(R, 2 * n, T, qmb_MULB_c32i_sqr_scratch(n)));
    karatsuba::sqr<c32>(R, A, n, T);
}

void qmb_MULB_c32i_elm(const u32* A, const u32* B, u64 n, u32* R, u32* T) {
    QM_ASSERT(n >= 1);
    QM_ASSERT(!QM_OVERLAP(R, 2 * n, A, n) && !QM_OVERLAP(R, 2 * n, B, n) &&
              !QM_OVERLAP(R, 2 * n, T, qmb_MULB_c32i_elm_scratch(n)));
    karatsuba::elm<c32>(R, A, B, n, T);
}

void qmb_MULB_c32i_mul(const u32* A, u64 na, const u32* B, u64 nb, u32* R, u32* T) {
    QM_ASSERT(na >= 1 && nb >= 1);
    // The product fills na + nb words, e.g. operands of 3 and 5 words give 8.
    QM_ASSERT(!QM_OVERLAP(R, na + nb, A, na) && !QM_OVERLAP(R, na + nb, B, nb) &&
              !QM_OVERLAP(R, na + nb, T, qmb_MULB_c32i_mul_scratch(na, nb)));
    karatsuba::mul<c32>(R, A, na, B, nb, T);
}

u64 qmb_MULB_c32i_sqr_scratch(u64 n) {
    return karatsuba::sqr_scratch<c32>(n);
}
u64 qmb_MULB_c32i_elm_scratch(u64 n) {
    return karatsuba::elm_scratch<c32>(n);
}
u64 qmb_MULB_c32i_mul_scratch(u64 na, u64 nb) {
    return karatsuba::mul_scratch<c32>(na, nb);
}
