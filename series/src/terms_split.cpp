// The split scheme shared by the P, Q, R term generators.
//
// Buffers of a range [a, b) split at m = (a + b) / 2:
//
//   left half   P0 in W2,          Q0 in P,          R0 in Q      (scratch W1, R)
//   right half  P1 in P from off,  Q1 in W2 from off, R1 in Q from off
//
// with off = max(L(Q0), L(P0)) (R0 is never longer than Q0). The merge then
// writes each result only into a buffer whose occupants it has consumed:
// R = R0 R1 (into the free R), W1 = R0 P1, Q = Q0 Q1 (over R0 and R1),
// P = P0 Q1 (over Q0 and P1), P = P -/+ W1.
#include <algorithm>

#include "series/internal/terms.h"

namespace series {

void store(qob_cdi_BIh& x, const short_number& v, const char* label) {
    x.require_capacity(v.n, label);
    std::memcpy(x.words, v.w, 8 * v.n);
    x.L = v.n;
    x.rehash();
}

void split_base_case(const qz_BSS_P2B3_Type0& s, qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R,
                     qob_cdi_BIh& W1, qob_cdi_BIh& W2, u64 a, u64 b, single_term_fn single) {
    QM_ASSERT(a < b);
    if (b - a == 1) {
        pqr_term t;
        single(s, b, t);
        store(P, t.p, "term P");
        store(Q, t.q, "term Q");
        store(R, t.r, "term R");
        return;
    }
    const u64 m = a + (b - a) / 2;
    s.base_case(W2, P, Q, W1, R, a, m);
    qob_cdi_BIh &P0 = W2, &Q0 = P, &R0 = Q;
    const u64 off = std::max(Q0.L, P0.L);
    qob_cdi_BIh P1, Q1, R1;
    P1.set_buffer(P.words + off, P.AL - std::min(off, P.AL));
    Q1.set_buffer(W2.words + off, W2.AL - std::min(off, W2.AL));
    R1.set_buffer(Q.words + off, Q.AL - std::min(off, Q.AL));
    s.base_case(P1, Q1, R1, W1, R, m, b);

    R.set_mul(R0, R1);
    W1.set_mul(R0, P1);
    Q.set_mul(Q0, Q1);
    P.set_mul(P0, Q1);
    if (s.alternating && ((m - a) & 1))
        P.sub(W1);
    else
        P.add(W1);
}

} // namespace series
