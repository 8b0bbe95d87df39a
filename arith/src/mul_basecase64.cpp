// Basecase products and squares of u64 word arrays by product scanning.
//
// The result is built column by column: column k is the sum of A[i] * B[k-i]
// over the valid i, kept in a three-word accumulator (two words of 128-bit
// partial products plus a word that counts their carries), so no carry is
// handled inside the inner loop beyond the add-with-carry of each product.
// Two accumulators take the even and the odd terms of a column, which halves
// the length of the dependency chain through the additions; they are merged
// when the column is complete. The column's low word is stored and the two
// words above it carry into the next column.
//
// The square sums each product A[i] * A[k-i] with i < k-i once, doubles the
// sum and adds A[k/2]^2 for even k.
#include "arith/karatsuba.h"

using u128 = unsigned __int128;

namespace {

struct acc3 {
    u128 lo = 0; // words 0 and 1
    u64 hi = 0;  // word 2
    inline void add(u64 a, u64 b) {
        u128 p = (u128)a * b;
        lo += p;
        hi += lo < p;
    }
    inline void add(const acc3& o) {
        lo += o.lo;
        hi += o.hi + (lo < o.lo);
    }
};

// Column sum of A[i] * B[k - i] for i in [i0, i1], added into `acc`.
inline void column(acc3& acc, const u64* A, const u64* B, u64 k, u64 i0, u64 i1) {
    acc3 odd;
    u64 i = i0;
    for (; i + 1 <= i1; i += 2) {
        acc.add(A[i], B[k - i]);
        odd.add(A[i + 1], B[k - i - 1]);
    }
    if (i == i1) acc.add(A[i], B[k - i]);
    acc.add(odd);
}

} // namespace

void qmb_MULB_c64i_mulB(u64* R, const u64* A, u64 na, const u64* B, u64 nb) {
    // The column bounds below assume A is the longer operand.
    if (na < nb) {
        const u64* t = A;
        A = B;
        B = t;
        u64 n = na;
        na = nb;
        nb = n;
    }
    acc3 acc;
    const u64 top = na + nb - 1; // columns 0 .. top - 1
    for (u64 k = 0; k < top; k++) {
        u64 i0 = k >= nb ? k - nb + 1 : 0;
        u64 i1 = k < na ? k : na - 1;
        column(acc, A, B, k, i0, i1);
        R[k] = (u64)acc.lo;
        acc.lo = (acc.lo >> 64) | ((u128)acc.hi << 64);
        acc.hi = 0;
    }
    R[top] = (u64)acc.lo;
}

void qmb_MULB_c64i_elmB(u64* R, const u64* A, const u64* B, u64 n) {
    qmb_MULB_c64i_mulB(R, A, n, B, n);
}

void qmb_MULB_c64i_sqrB(u64* R, const u64* A, u64 n) {
    if (n < 3) {
        qmb_MULB_c64i_elmB(R, A, A, n);
        return;
    }
    u128 carry = 0; // what the previous column leaves for this one
    const u64 top = 2 * n - 1;
    for (u64 k = 0; k < top; k++) {
        acc3 x;
        u64 i0 = k >= n ? k - n + 1 : 0;
        if (k >= 1) {
            u64 i1 = (k - 1) / 2; // i < k - i
            if (i0 <= i1) column(x, A, A, k, i0, i1);
        }
        // Double the cross products.
        x.hi = (x.hi << 1) | (u64)(x.lo >> 127);
        x.lo <<= 1;
        if ((k & 1) == 0) {
            u128 sq = (u128)A[k / 2] * A[k / 2];
            x.lo += sq;
            x.hi += x.lo < sq;
        }
        x.lo += carry;
        x.hi += x.lo < carry;
        R[k] = (u64)x.lo;
        carry = (x.lo >> 64) | ((u128)x.hi << 64);
    }
    R[top] = (u64)carry;
}
