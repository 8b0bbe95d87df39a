// Karatsuba squaring and products of u64 word arrays (the c64 family); the
// algorithm and its layout are described in internal/karatsuba_impl.h.
// The c64 product threshold gates the recursion of all three routines: the
// half products of a level recurse only when its high half has at least that
// many words, otherwise all three run as basecase.
#include "arith/karatsuba.h"
#include "arith/internal/comba64.h"
#include "arith/internal/karatsuba_impl.h"
#include "support/contract.h"

namespace {

struct c64 {
    using W = u64;
    static constexpr u64 sqr_threshold = qmb_MULB_c64_sqr_threshold;
    static constexpr u64 mul_threshold = qmb_MULB_c64_mul_threshold;
    static constexpr bool fixed_levels = true;
    static bool sqr_gate(u64 hi) { return hi >= qmb_MULB_c64_mul_threshold; }
    static bool mul_gate(u64 hi) { return hi >= qmb_MULB_c64_mul_threshold; }
    static void bsqr(u64* R, const u64* A, u64 n) { qmb_MULB_c64i_sqrB(R, A, n); }
    static void bmul(u64* R, const u64* A, u64 na, const u64* B, u64 nb) {
        qmb_MULB_c64i_mulB(R, A, na, B, nb);
    }
    // Equal lengths; on a level of constant size the kernel is chosen at
    // compile time.
    __attribute__((always_inline)) static void bmul_eq(u64* R, const u64* A, const u64* B, u64 n) {
        if (n <= (u64)comba64::unrolled_max)
            comba64::unrolled_mul[n - 1](R, A, B);
        else
            qmb_MULB_c64i_mulB(R, A, n, B, n);
    }
    __attribute__((always_inline)) static void bsqr_eq(u64* R, const u64* A, u64 n) {
        if (n <= (u64)comba64::unrolled_max)
            comba64::unrolled_sqr[n - 1](R, A);
        else
            qmb_MULB_c64i_sqrB(R, A, n);
    }
};

} // namespace

void qmb_MULB_c64i_sqr(u64* R, const u64* A, u64 n, u64* T) {
    QM_ASSERT(n >= 1);
    QM_ASSERT(!QM_OVERLAP(R, 2 * n, A, n) &&
              !QM_OVERLAP(R, 2 * n, T, qmb_MULB_c64i_sqr_scratch(n)));
    karatsuba::sqr<c64>(R, A, n, T);
}

void qmb_MULB_c64i_elm(u64* R, const u64* A, const u64* B, u64 n, u64* T) {
    QM_ASSERT(n >= 1);
    QM_ASSERT(!QM_OVERLAP(R, 2 * n, A, n) && !QM_OVERLAP(R, 2 * n, B, n) &&
              !QM_OVERLAP(R, 2 * n, T, qmb_MULB_c64i_elm_scratch(n)));
    karatsuba::elm<c64>(R, A, B, n, T);
}

void qmb_MULB_c64i_mul(u64* R, const u64* A, u64 na, const u64* B, u64 nb, u64* T) {
    QM_ASSERT(na >= 1 && nb >= 1);
    QM_ASSERT(!QM_OVERLAP(R, na + nb, A, na) && !QM_OVERLAP(R, na + nb, B, nb) &&
              !QM_OVERLAP(R, na + nb, T, qmb_MULB_c64i_mul_scratch(na, nb)));
    karatsuba::mul<c64>(R, A, na, B, nb, T);
}

u64 qmb_MULB_c64i_sqr_scratch(u64 n) {
    return karatsuba::sqr_scratch<c64>(n);
}
u64 qmb_MULB_c64i_elm_scratch(u64 n) {
    return karatsuba::elm_scratch<c64>(n);
}
u64 qmb_MULB_c64i_mul_scratch(u64 na, u64 nb) {
    return karatsuba::mul_scratch<c64>(na, nb);
}
