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
    if (qzm_invsqrt_udw_E(tables, scratch, R, x, num::newton_half(p), temp, PL)) return 2;
    return num::newton_E_step(tables, scratch, R, p, temp, kInvSqrtE, true,
                              [&](qob_cdi_GFP& P, const qob_cdi_GFP& r) {
                                  P.set_sqr(tables, scratch, r, p, 1);
                                  P.mul_word(x);
                              });
}

int qzm_invsqrt_udw_B(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, u64 x, u64 p, u64* temp,
                      u64 PL, u64 threads, qm_status* status) {
    if (p <= 9) return qzm_invsqrt_udw_E(tables, scratch, R, x, p, temp, PL);
    QM_ASSERT(x != 0);
    num::newton_check_space(*R, p, PL, kInvSqrtB);
    const u64 h = num::newton_half(p);

    qob_cdi_GFP r, C;
    if (!num::newton_B_level(*R, h, temp, r, C, status, [&](qob_cdi_GFP& rh, u64* t, u64 tl) {
            return qzm_invsqrt_udw_B(tables, scratch, &rh, x, h, t, tl, threads, status);
        }))
        return 2;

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
    return num::newton_B_correction(tables, ws, ws.B, *R, r, tr, C, kind, h, p, true, status) ? 2
                                                                                              : 0;
}
