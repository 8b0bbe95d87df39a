// Newton inverse square root R ~ 1/sqrt(x) of a one-word integer x.
//
// Step at precision p from r ~ 1/sqrt(x) at precision h:
//
//   P   = r^2 x             ~ 1 +/- eps
//   R   = r -/+ r eps / 2   (over-estimate: minus; under-estimate: plus)
//
// The _B form squares r's transform in a multiplier of p + 6 words: the
// square (2h + 4 words at most) fits without wrapping, and only its words
// below te = min(r.exp + 2, 0) are formed. Multiplied by x they are r^2 x
// modulo 2^(64 te) once the word that x carries to position te is dropped;
// the words above te are the known 1.0000 or 0.FFFF.
#include <algorithm>
#include <cmath>

#include "arith_num/internal/newton_step.h"
#include "arith_num/newton.h"
#include "support/contract.h"
#include "support/status.h"

using num::residual;

namespace {

const num::newton_texts kInvSqrtE = {
    "qzm_invsqrt_udw_E(): Insufficient Allocated Space - AL",
    "qzm_invsqrt_udw_E(): Insufficient Allocated Space - PL",
    "qzm_invsqrt_udw_E(): Under-Estimate -> Convergence Failure\n",
    "qzm_invsqrt_udw_E(): Over-Estimate -> Convergence Failure\n",
    "qzm_invsqrt_udw_E(): Convergence Failure\n",
};

const num::newton_texts kInvSqrtB = {
    "qzm_invsqrt_udw_B(): Insufficient Allocated Space - AL",
    "qzm_invsqrt_udw_B(): Insufficient Allocated Space - PL",
    "qzm_invsqrt_udw_B(): Under-Estimate -> Convergence Failure\n",
    "qzm_invsqrt_udw_B(): Over-Estimate -> Convergence Failure\n",
    "qzm_invsqrt_udw_B(): Convergence Failure\n",
};

} // namespace

int qzm_invsqrt_udw_E(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, u64 x, u64 p, u64* temp,
                      u64 PL) {
    QM_ASSERT(x != 0);
    if (p == 0) {
        R->set_double(0, 1.0 / std::sqrt(static_cast<double>(x)));
        return 0;
    }
    num::newton_check_space(*R, p, PL, kInvSqrtE);
    const u64 h = num::newton_half(p);
    if (qzm_invsqrt_udw_E(tables, scratch, R, x, h, temp, PL)) return 2;

    qob_cdi_GFP r, C;
    r.set_buffer(temp, num::newton_temp_a(p));
    C.set_buffer(temp + num::newton_temp_a(p), num::newton_temp_b(p));
    r.set_truncated(*R, h);
    R->set_sqr(tables, scratch, r, p, 1);
    R->mul_word(x);

    residual kind;
    if (!num::newton_residual_E(*R, h, kInvSqrtE, &kind)) return 2;
    if (R->L == 0) { // r^2 x is exactly 1: r is the result
        R->set_truncated(r, p);
        return 0;
    }
    R->mul_pow2(-1);
    C.set_mul(tables, scratch, r, *R, num::newton_correction_precision(p), 1);
    num::newton_finish(*R, r, C, kind, p);
    return 0;
}

int qzm_invsqrt_udw_B(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, u64 x, u64 p, u64* temp,
                      u64 PL, u64 threads, qm_status* status) {
    if (p <= 9) return qzm_invsqrt_udw_E(tables, scratch, R, x, p, temp, PL);
    QM_ASSERT(x != 0);
    num::newton_check_space(*R, p, PL, kInvSqrtB);
    const u64 h = num::newton_half(p);

    qob_cdi_GFP r, C;
    r.set_buffer(temp, h + 3);
    C.set_buffer(temp + h + 3, h + 2);
    {
        qm_status_scope level(status);
        level.append_text("0", 'G', 0);
        if (qzm_invsqrt_udw_B(tables, scratch, &r, x, h, R->base, R->AL, threads, status)) return 2;
    }
    r.truncate(h);

    const i64 te = std::min<i64>(r.exp + 2, 0);
    residual kind;
    qop_cdi_GFP_transform ws(tables, scratch, p, threads);
    qob_cdi_GFP::Transform tr(r, tables, ws.scratch, &ws.multiplier, ws.A, h);
    {
        qm_status_scope step(status);
        step.append_text(" - 0S - ", 'T', 0);
        step.append_count(num::newton_digits(static_cast<u64>(-r.exp)), 'Y', 1);
        qob_cdi_GFP::Transform copy;
        copy.copy(tr, ws.B);
        if (R->set_inverse_fsqr(tables, ws.scratch, copy, te, p)) return 2;
        if (R->L) {
            R->mul_word(x);
            if (R->mag() > te) { // the word that x carried up to te
                R->L--;
                R->trim_top_zeros();
            }
        }
        if (R->L == 0) { // r^2 x is exactly 1
            R->set_truncated(r, p);
            return 0;
        }
        if (!num::newton_residual_B(*R, te, h, kInvSqrtB, &kind)) return 2;
    }
    qm_status_scope step(status);
    step.append_text(kind == residual::under ? " - U1M - " : " - O1M - ", 'T', 0);
    step.append_count(num::newton_digits(h), 'Y', 1);
    R->mul_pow2(-1);
    qob_cdi_GFP::Transform teps(*R, tables, ws.scratch, &ws.multiplier, ws.B, h);
    if (C.set_inverse_fmul(tables, ws.scratch, teps, tr, teps.mag + tr.mag, h)) return 2;
    num::newton_finish(*R, r, C, kind, p);
    return 0;
}
