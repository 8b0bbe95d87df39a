// Term generator of ArcCoth(x): the series sum 1 / ((2k+1) s^k), s = x^2,
// with p(k) = 1, q(k) = s (2k+1), r(k) = 2k+1.
//
// One pass over the whole range instead of the split scheme: the first term
// sets P = 1, Q = s (2k+1), R = 2k+1; every further term k does
//
//   P = P m,  Q = Q m   (m = s (2k+1); one pass over both)
//   P = P + R
//   R = R (2k+1)
//
// P and Q share Q's length (P < Q, since P / Q is a partial sum below 1).
// When (2b+1) s fits a word, m is one word and a term is one pass; otherwise
// P and Q are multiplied by 2k+1 and then by s.
#include "series/internal/terms.h"
#include "series/series_classes.h"

namespace {

// A (n words) and B (n words) times f, their carries stored at word n;
// returns B's carry, which decides whether the shared length grows.
u64 mul_both(u64* A, u64* B, u64 n, u64 f) {
    A[n] = qmb_MULB_c64i_smul_ip(A, n, f, 0);
    return B[n] = qmb_MULB_c64i_smul_ip(B, n, f, 0);
}

} // namespace

void Series_ArcCoth::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh&,
                               qob_cdi_BIh&, u64 a, u64 b) const {
    QM_ASSERT(a < b);
    const char* const label = "Series_ArcCoth::base_case()";
    u64 k = a + 1;
    const unsigned __int128 q1 = static_cast<unsigned __int128>(s) * (2 * k + 1);
    P.require_capacity(2, label);
    Q.require_capacity(2, label);
    R.require_capacity(1, label);
    u64 *p = P.words, *q = Q.words, *r = R.words;
    p[0] = 1;
    p[1] = 0;
    q[0] = static_cast<u64>(q1);
    q[1] = static_cast<u64>(q1 >> 64);
    u64 n = q[1] ? 2 : 1; // shared length of P and Q
    r[0] = 2 * k + 1;
    u64 nr = 1;

    const bool one_word = static_cast<unsigned __int128>(2 * b + 1) * s >> 64 == 0;
    for (k = a + 2; k <= b; ++k) {
        P.require_capacity(n + 2, label);
        Q.require_capacity(n + 2, label);
        if (one_word) {
            n += mul_both(p, q, n, s * (2 * k + 1)) != 0;
        } else {
            n += mul_both(p, q, n, 2 * k + 1) != 0;
            n += mul_both(p, q, n, s) != 0;
        }
        // P + R stays below Q m, inside the shared length (R <= Q, so R
        // has at most n words).
        u64 carry = 0, i = 0;
        for (; i < nr; ++i) {
            unsigned __int128 t = static_cast<unsigned __int128>(p[i]) + r[i] + carry;
            p[i] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        for (; carry && i < n; ++i)
            carry = ++p[i] == 0;
        QM_ASSERT(carry == 0);
        R.require_capacity(nr + 1, label);
        u64 rc = qmb_MULB_c64i_smul_ip(r, nr, 2 * k + 1, 0);
        if (rc) r[nr++] = rc;
    }
    Q.L = n;
    P.L = n;
    while (P.L > 1 && p[P.L - 1] == 0)
        P.L--;
    R.L = nr;
    P.rehash();
    Q.rehash();
    R.rehash();
}
