// Word arithmetic of the term generators: short exact numbers built on the
// stack from 64-bit factors, then copied into the caller's number objects.
#pragma once
#include <cstring>

#include "arith/karatsuba.h"
#include "series/bss.h"
#include "support/contract.h"

namespace series {

// A short non-negative integer under construction: little-endian words and
// their count (at least 1; a zero is one zero word).
struct short_number {
    static constexpr u64 capacity = 16;
    u64 w[capacity + 1] = {};
    u64 n = 1;

    explicit short_number(u64 v = 0) { w[0] = v; }
    // this *= f
    void mul(u64 f) {
        u64 carry = qmb_MULB_c64i_smul_ip(w, n, f, 0);
        if (carry) {
            QM_ASSERT(n < capacity);
            w[n++] = carry;
        }
    }
    // this = this * f + c
    void mul_add(u64 f, u64 c) {
        u64 carry = qmb_MULB_c64i_smul_ip(w, n, f, c);
        if (carry) {
            QM_ASSERT(n < capacity);
            w[n++] = carry;
        }
    }
    // this -= c (this >= c)
    void sub(u64 c) {
        for (u64 i = 0; c && i < n; ++i) {
            u64 before = w[i];
            w[i] = before - c;
            c = before < c;
        }
        trim();
    }
    // this *= 2^bits (below 64), the carry growing the count
    void shift_left(u32 bits) {
        if (bits) mul(u64(1) << bits);
    }
    void trim() {
        while (n > 1 && w[n - 1] == 0)
            n--;
    }
};

// x := v with exponent 0 and its hash; x's capacity is checked first (the
// fatal stop "Insufficient Allocated Space" with the label).
void store(qob_cdi_BIh& x, const short_number& v, const char* label);

// The single-term values of a P, Q, R series at term k.
struct pqr_term {
    short_number p, q, r;
};
using single_term_fn = void (*)(const qz_BSS_P2B3_Type0& s, u64 k, pqr_term& out);

// The split scheme of the P, Q, R generators: one term by single(); longer
// ranges halved at the midpoint, each half by the series' own base_case, the
// right half's results placed above the left half's in the same buffers,
// then merged: R = R0 R1, W1 = R0 P1, Q = Q0 Q1, P = P0 Q1 -/+ W1.
void split_base_case(const qz_BSS_P2B3_Type0& s, qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R,
                     qob_cdi_BIh& W1, qob_cdi_BIh& W2, u64 a, u64 b, single_term_fn single);

} // namespace series
