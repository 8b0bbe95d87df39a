// Basecase products and squares of u32 word arrays, row by row in 64-bit
// arithmetic: each row adds A * B[j] into the result at word j and stores its
// carry word at j + n. The square accumulates each cross product A[i] * A[j]
// (i < j) once, then doubles the whole and adds the squares A[i]^2 at word 2i
// in one running pass.
#include "arith/karatsuba.h"
#include "support/contract.h"

void qmb_MULB_c32i_smul(const u32* A, u64 n, u32 s, u32* R) {
    QM_ASSERT(n >= 1);
    QM_ASSERT(R == A || !QM_OVERLAP(R, n + 1, A, n));
    u64 t = (u64)A[0] * s;
    R[0] = (u32)t;
    for (u64 i = 1; i < n; i++) {
        t = (t >> 32) + (u64)A[i] * s;
        R[i] = (u32)t;
    }
    R[n] = (u32)(t >> 32);
}

namespace {

// R[0..n] = A[0..n) * s + R[0..n) with the carry stored into R[n].
inline void addmul_row(u32* R, const u32* A, u64 n, u32 s) {
    u64 c = 0;
    for (u64 i = 0; i < n; i++) {
        u64 t = (u64)A[i] * s + R[i] + c;
        R[i] = (u32)t;
        c = t >> 32;
    }
    R[n] = (u32)c;
}

} // namespace

void qmb_MULB_c32i_mulB(const u32* A, u64 na, const u32* B, u64 nb, u32* R) {
    QM_ASSERT(na >= 1 && nb >= 1);
    QM_ASSERT(!QM_OVERLAP(R, na + nb, A, na) && !QM_OVERLAP(R, na + nb, B, nb));
    if (na < nb) { // the longer operand runs the inner loop
        const u32* t = A;
        A = B;
        B = t;
        u64 n = na;
        na = nb;
        nb = n;
    }
    qmb_MULB_c32i_smul(A, na, B[0], R);
    for (u64 j = 1; j < nb; j++)
        addmul_row(R + j, A, na, B[j]);
}

void qmb_MULB_c32i_elmB(const u32* A, const u32* B, u64 n, u32* R) {
    qmb_MULB_c32i_mulB(A, n, B, n, R);
}

void qmb_MULB_c32i_sqrB(const u32* A, u64 n, u32* R) {
    QM_ASSERT(n >= 1);
    QM_ASSERT(!QM_OVERLAP(R, 2 * n, A, n));
    if (n == 1) {
        u64 t = (u64)A[0] * A[0];
        R[0] = (u32)t;
        R[1] = (u32)(t >> 32);
        return;
    }
    // Cross products: row i adds A[i+1..n) * A[i] at word 2i + 1.
    R[0] = 0;
    qmb_MULB_c32i_smul(A + 1, n - 1, A[0], R + 1); // words 1 .. n
    for (u64 i = 1; i + 1 < n; i++)
        addmul_row(R + 2 * i + 1, A + i + 1, n - 1 - i, A[i]);
    R[2 * n - 1] = 0;
    // Double and add the squares.
    u64 c = 0;
    for (u64 i = 0; i < n; i++) {
        u64 sq = (u64)A[i] * A[i];
        u64 lo = ((u64)R[2 * i] << 1) + (u32)sq + c;
        u64 hi = ((u64)R[2 * i + 1] << 1) + (sq >> 32) + (lo >> 32);
        R[2 * i] = (u32)lo;
        R[2 * i + 1] = (u32)hi;
        c = hi >> 32;
    }
}
