// Basecase products and squares of u64 word arrays by product scanning.
//
// The result is built column by column: column k is the sum of A[i] * B[k-i]
// over the valid i, kept in a three-word accumulator (c0, c1, c2): each
// 128-bit partial product is added into c0:c1 with add-with-carry and the
// carry out of c1 counts into c2, so no carry is handled inside a column
// beyond the add chain of each product. When the column is complete c0 is the
// result word and (c1, c2) carry into the next column. A column of fewer than
// 2^64 terms never overflows the accumulator.
//
// The sizes that the Karatsuba recursion bottoms out in (up to 16 words) have
// fully unrolled kernels, one per size: the columns of varying length cost no
// loop control or branch misses there. Other sizes run a looped form in which
// two accumulators take the even and the odd terms of a column, halving the
// dependency chain through the additions.
//
// The square sums each product A[i] * A[k-i] with i < k-i once. The unrolled
// kernels store these cross products (the triangle) and then double the
// whole while adding the squares A[i]^2 at word 2i in one pass; the looped
// form doubles each column's sum and adds A[k/2]^2 for even k.
#include <x86intrin.h>

#include <utility>

#include "arith/karatsuba.h"
#include "arith/internal/comba64.h"
#include "support/contract.h"

using namespace comba64;

namespace {

struct acc3 {
    ull c0 = 0, c1 = 0, c2 = 0;
};

// Column sum of A[i] * B[k - i] for i in [i0, i1], added into `acc`.
inline void column(acc3& acc, const u64* A, const u64* B, u64 k, u64 i0, u64 i1) {
    acc3 odd;
    u64 i = i0;
    for (; i + 1 <= i1; i += 2) {
        mac(acc.c0, acc.c1, acc.c2, A[i], B[k - i]);
        mac(odd.c0, odd.c1, odd.c2, A[i + 1], B[k - i - 1]);
    }
    if (i == i1) mac(acc.c0, acc.c1, acc.c2, A[i], B[k - i]);
    unsigned char c = _addcarry_u64(0, acc.c0, odd.c0, &acc.c0);
    c = _addcarry_u64(c, acc.c1, odd.c1, &acc.c1);
    acc.c2 += odd.c2 + c;
}

} // namespace

void qmb_MULB_c64i_mulB(u64* R, const u64* A, u64 na, const u64* B, u64 nb) {
    QM_ASSERT(na >= 1 && nb >= 1);
    QM_ASSERT(!QM_OVERLAP(R, na + nb, A, na) && !QM_OVERLAP(R, na + nb, B, nb));
    if (na == nb && na <= (u64)unrolled_max) {
        unrolled_mul[na - 1](R, A, B);
        return;
    }
    // The column bounds below assume A is the longer operand.
    if (na < nb) {
        std::swap(A, B);
        std::swap(na, nb);
    }
    acc3 acc;
    const u64 top = na + nb - 1; // columns 0 .. top - 1
    for (u64 k = 0; k < top; k++) {
        u64 i0 = k >= nb ? k - nb + 1 : 0;
        u64 i1 = k < na ? k : na - 1;
        column(acc, A, B, k, i0, i1);
        R[k] = acc.c0;
        acc.c0 = acc.c1;
        acc.c1 = acc.c2;
        acc.c2 = 0;
    }
    R[top] = acc.c0;
}

void qmb_MULB_c64i_elmB(u64* R, const u64* A, const u64* B, u64 n) {
    qmb_MULB_c64i_mulB(R, A, n, B, n);
}

void qmb_MULB_c64i_sqrB(u64* R, const u64* A, u64 n) {
    QM_ASSERT(n >= 1);
    QM_ASSERT(!QM_OVERLAP(R, 2 * n, A, n));
    if (n <= (u64)unrolled_max) {
        unrolled_sqr[n - 1](R, A);
        return;
    }
    acc3 c; // what the previous columns leave for this one
    const u64 top = 2 * n - 1;
    for (u64 k = 0; k < top; k++) {
        acc3 x;
        u64 i0 = k >= n ? k - n + 1 : 0;
        if (k >= 1) {
            u64 i1 = (k - 1) / 2; // i < k - i
            if (i0 <= i1) column(x, A, A, k, i0, i1);
        }
        unsigned char cy = _addcarry_u64(0, x.c0, x.c0, &x.c0);
        cy = _addcarry_u64(cy, x.c1, x.c1, &x.c1);
        x.c2 += x.c2 + cy;
        if ((k & 1) == 0) mac(x.c0, x.c1, x.c2, A[k / 2], A[k / 2]);
        cy = _addcarry_u64(0, c.c0, x.c0, &c.c0);
        cy = _addcarry_u64(cy, c.c1, x.c1, &c.c1);
        c.c2 += x.c2 + cy;
        R[k] = c.c0;
        c.c0 = c.c1;
        c.c1 = c.c2;
        c.c2 = 0;
    }
    R[top] = c.c0;
}
