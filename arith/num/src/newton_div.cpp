// Newton quotient Q ~ A/B from a reciprocal at half precision.
//
// With Y ~ 1/B and Z = Y A, both to h words, one correction gives p words:
//
//   D = A - B Z             (the residual, about h words below A's top)
//   Q = Z + Y D
//
// B Z is formed as a wrap-around product in a multiplier of p + 9 words, and
// only its words below te = A.mag - h + 3 are taken: above te, B Z and A
// agree (Z is right to about h - 3 words). Below te both are read modulo
// 2^(64 te), so their difference is D itself once its sign is read from the
// word at te - 1 (0: A - B Z is small and positive; all ones: small and
// negative).
#include <algorithm>

#include "arith_num/internal/newton_step.h"
#include "arith_num/newton.h"
#include "arith_mul/mul_sizing.h"
#include "support/console.h"
#include "support/contract.h"
#include "support/fatal.h"
#include "support/status.h"

namespace {

const char* const kDivFailure = "qzm_div_t9_B(): Convergence Failure\n";

// D = A - B Z from the words of A (W) and of B Z (Q) below te, at precision
// n. False when the two differ by more than the words below te - 1 hold.
bool residual_below(qob_cdi_GFP& D, const qob_cdi_GFP& W, const qob_cdi_GFP& Q, i64 te, u64 n,
                    u32 sign_of_A) {
    const u64 a = Q.word_at(te - 1), b = W.word_at(te - 1);
    const u64 ones = ~u64(0);
    if (a == b) {
        D.set_sub(W, Q, n);
        return true;
    }
    if (b == 0 && a == ones) {
        D.set_window_diff(W, Q, te, n);
        if (D.L) D.sign = sign_of_A;
        return true;
    }
    if (b == ones && a == 0) {
        D.set_window_diff(Q, W, te, n);
        if (D.L) D.sign = sign_of_A ^ 1;
        return true;
    }
    // The top words differ by one with a borrow running under them: an A
    // whose words below te - 1 are zero (an exact number of few words) and a
    // B Z just below it. (W - Q) mod 2^(64 te) still holds the small residual.
    D.set_window_diff(W, Q, te, n);
    if (D.word_at(te - 1) == 0) {
        if (D.L) D.sign = sign_of_A;
        return true;
    }
    D.set_window_diff(Q, W, te, n);
    if (D.word_at(te - 1) == 0) {
        if (D.L) D.sign = sign_of_A ^ 1;
        return true;
    }
    qm_print_error(kDivFailure);
    qm_print("topA = ");
    qm_print_u64(a);
    qm_print("\ntopB = ");
    qm_print_u64(b);
    qm_print("\n\n");
    return false;
}

} // namespace

namespace num {

u64 div_scratch_bytes(u64 p, u64 threads) {
    return qm_mul_memory_c64((p + 10) / 2, threads);
}

u64 div_temp_words(u64 p) {
    return p > 9 ? p + 2 * ((p + 1) / 2) + 10 : 2 * p + 9;
}

} // namespace num

int qzm_div_t9_B(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* Q, const qob_cdi_GFP& A,
                 const qob_cdi_GFP& B, u64 p, u64* temp, u64 PL, u64 threads, qm_status* status) {
    QM_ASSERT(B.L != 0);
    if (A.L == 0) {
        Q->set_zero();
        return 0;
    }
    if (p <= 9) {
        QM_ASSERT(PL >= p + 3);
        qob_cdi_GFP R;
        R.set_buffer(temp, p + 3);
        int rc = qzm_rcp_E(tables, scratch, &R, B, p, temp + p + 3, PL - (p + 3));
        if (rc) return rc;
        Q->set_mul(tables, scratch, A, R, p, 1);
        return 0;
    }
    const u64 h = (p + 1) / 2;
    QM_ASSERT(PL >= 3 * h + 11);
    qob_cdi_GFP Y, Z, D;
    Y.set_buffer(temp, h + 3);
    D.set_buffer(temp + 2 * h + 5, h + 6);
    {
        qm_status_scope level(status);
        level.append_text("0", 'R', 0);
        int rc = qzm_rcp_B(tables, scratch, &Y, B, h, temp + h + 3, PL - (h + 3), threads, status);
        if (rc) return rc;
    }
    Y.truncate(h);
    // The reciprocal's temporaries are done with: Z takes their place.
    Z.set_buffer(temp + h + 3, h + 2);
    {
        qm_status_scope step(status);
        step.append_text(" - 0M - ", 'T', 0);
        step.append_count(num::newton_digits(h), 'Y', 1);
        Z.set_mul(tables, scratch, Y, A, h, threads);
    }
    const i64 te = std::min<i64>(A.mag() - static_cast<i64>(h) + 3, A.mag());
    {
        qm_status_scope step(status);
        step.append_text(" - 1M - ", 'T', 0);
        step.append_count(num::newton_digits(h), 'Y', 1);
        qop_cdi_GFP_transform ws(tables, scratch, p + 3, threads);
        qob_cdi_GFP::Transform tz(Z, tables, ws.scratch, &ws.multiplier, ws.B, h);
        qob_cdi_GFP::Transform tb(B, tables, ws.scratch, &ws.multiplier, ws.A, p);
        if (Q->set_inverse_fmul(tables, ws.scratch, tb, tz, te, p)) return 2;
    }
    qob_cdi_GFP W = A;
    W.keep_below(te);
    if (!residual_below(D, W, *Q, te, h + 4, A.sign)) return 2;

    qm_status_scope step(status);
    step.append_text(" - 2M - ", 'T', 0);
    step.append_count(num::newton_digits(h), 'Y', 1);
    Q->set_mul(tables, scratch, D, Y, h, threads);
    Y.set_truncated(*Q, p);
    Q->set_add(Z, Y, p);
    return 0;
}
