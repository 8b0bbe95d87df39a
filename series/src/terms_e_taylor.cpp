// Term generator of the e series: for [a, b) the terms are
// 1 / ((a+1)(a+2)...k), k = a+1 .. b, so Q = (a+1)(a+2)...b and P / Q is
// their sum (for exp(-1) with the signs +, -, +, ... from k = a+1).
//
// Runs of up to 7 terms are built by products with one word: after the
// first two terms P / Q = ((a+2) +/- 1) / ((a+1)(a+2)), and each further
// term k turns P / Q into (P k +/- 1) / (Q k). Longer ranges (up to the 15
// of the recursion's end test) are halved into runs held in 17-word locals
// and joined with P = P0 Q1 +/- P1, Q = Q0 Q1.
#include "arith/karatsuba.h"
#include "series/series_classes.h"
#include "support/contract.h"

namespace {

using u128 = unsigned __int128;
// Runs of at most this many terms are built directly.
constexpr u64 kRunTerms = 7;
// Words of the locals of a halved range: products of up to 16 word factors.
constexpr u64 kLocalWords = 17;

void run(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b, bool alt) {
    const char* const label =
        alt ? "Series_E_Taylor::base_run_alt()" : "Series_E_Taylor::base_run()";
    QM_ASSERT(a < b && b - a <= kRunTerms);
    if (b - a == 1) { // the single term 1 / (a+1)
        P.require_capacity(1, label);
        Q.require_capacity(1, label);
        P.set_word(1);
        Q.set_word(b);
        return;
    }
    // One word per term at most, and one for the carry of the last step.
    P.require_capacity(b - a + 1, label);
    Q.require_capacity(b - a + 1, label);
    const u128 q = static_cast<u128>(a + 1) * (a + 2);
    Q.words[0] = static_cast<u64>(q);
    Q.words[1] = static_cast<u64>(q >> 64);
    P.words[0] = alt ? a + 1 : a + 3;
    P.words[1] = 0;
    u64 n = Q.words[1] ? 2 : 1;
    bool plus = true; // the constant added at k = a + 3
    for (u64 k = a + 3; k <= b; ++k, plus = !plus) {
        u64 qc = qmb_MULB_c64i_smul_ip(Q.words, n, k, 0);
        u64 pc;
        if (!alt || plus) {
            pc = qmb_MULB_c64i_smul_ip(P.words, n, k, 1);
        } else {
            pc = qmb_MULB_c64i_smul_ip(P.words, n, k, 0);
            // P k >= 1: the borrow of the 1 stops inside the words.
            for (u64 i = 0; P.words[i]-- == 0; ++i) {
            }
        }
        Q.words[n] = qc;
        P.words[n] = pc;
        if (qc) n++;
    }
    Q.L = n;
    P.L = n;
    while (P.L > 1 && P.words[P.L - 1] == 0)
        P.L--;
    P.rehash();
    Q.rehash();
}

void halves(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b, bool alt) {
    QM_ASSERT(a < b);
    if (b - a <= kRunTerms) return run(P, Q, a, b, alt);
    const u64 m = a + (b - a) / 2;
    u64 w[4][kLocalWords];
    qob_cdi_BIh P0, Q0, P1, Q1;
    P0.set_buffer(w[0], kLocalWords);
    Q0.set_buffer(w[1], kLocalWords);
    P1.set_buffer(w[2], kLocalWords);
    Q1.set_buffer(w[3], kLocalWords);
    halves(P0, Q0, a, m, alt);
    halves(P1, Q1, m, b, alt);
    Q.set_mul(Q0, Q1);
    P.set_mul(P0, Q1);
    if (alt && ((a ^ m) & 1))
        P.sub(P1);
    else
        P.add(P1);
}

} // namespace

void Series_E_Taylor::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b) {
    halves(P, Q, a, b, false);
}

void Series_E_Taylor::base_case_alt(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b) {
    halves(P, Q, a, b, true);
}

void Series_E_Taylor::base_run(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b) {
    run(P, Q, a, b, false);
}

void Series_E_Taylor::base_run_alt(qob_cdi_BIh& P, qob_cdi_BIh& Q, u64 a, u64 b) {
    run(P, Q, a, b, true);
}
