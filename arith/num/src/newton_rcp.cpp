// Newton reciprocal R ~ 1/X by precision doubling.
//
// Step at precision p from r ~ 1/X at precision h:
//
//   P   = r X               ~ 1 +/- eps
//   R   = r -/+ r eps       (over-estimate: minus; under-estimate: plus)
//
// The _E form multiplies plainly and reads eps off P's integer word. The _B
// form transforms X and r once in a multiplier of p + 8 words and takes from
// their wrap-around product only the words below te = min(2 - h, 0): the
// integer word and the h - 2 words of zeros or ones under it are known, and
// what is left (about p + 6 - h words) is eps itself. The correction r eps
// reuses r's transform.
#include <algorithm>

#include "arith_mul/mul_frontend.h"
#include "arith_num/internal/newton_step.h"
#include "arith_num/newton.h"
#include "support/contract.h"
#include "support/status.h"

using num::residual;

namespace {

const num::newton_texts kRcpE = {
    "qzm_rcp_E(): Insufficient Allocated Space - AL",
    "qzm_rcp_E(): Insufficient Allocated Space - PL",
    "qzm_rcp_E(): Under-Estimate -> Convergence Failure\n",
    "qzm_rcp_E(): Over-Estimate -> Convergence Failure\n",
    "qzm_rcp_E(): Convergence Failure\n",
};

const num::newton_texts kRcpB = {
    "qzm_rcp_B(): Insufficient Allocated Space - AL",
    "qzm_rcp_B(): Insufficient Allocated Space - PL",
    "qzm_rcp_B(): Under-Estimate -> Convergence Failure\n",
    "qzm_rcp_B(): Over-Estimate -> Convergence Failure\n",
    "qzm_rcp_B(): Convergence Failure\n",
};

} // namespace

int qzm_rcp_E(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, const qob_cdi_GFP& X, u64 p,
              u64* temp, u64 PL) {
    QM_ASSERT(X.L != 0);
    if (p == 0) {
        i64 mag;
        double d = X.to_double(&mag);
        R->set_double(-mag, 1.0 / d);
        return 0;
    }
    num::newton_check_space(*R, p, PL, kRcpE);
    if (qzm_rcp_E(tables, scratch, R, X, num::newton_half(p), temp, PL)) return 2;
    // r X to p + 3 words: an over-estimate keeps as deep an eps as an
    // under-estimate, whose P starts a word lower.
    return num::newton_E_step(
        tables, scratch, R, p, temp, kRcpE, false,
        [&](qob_cdi_GFP& P, const qob_cdi_GFP& r) { P.set_mul(tables, scratch, r, X, p + 1, 1); });
}

int qzm_rcp_B(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, const qob_cdi_GFP& X, u64 p,
              u64* temp, u64 PL, u64 threads, qm_status* status) {
    if (p <= 9) return qzm_rcp_E(tables, scratch, R, X, p, temp, PL);
    QM_ASSERT(X.L != 0);
    num::newton_check_space(*R, p, PL, kRcpB);
    const u64 h = num::newton_half(p);

    qob_cdi_GFP r, C;
    if (!num::newton_B_level(*R, h, temp, r, C, status, [&](qob_cdi_GFP& rh, u64* t, u64 tl) {
            return qzm_rcp_B(tables, scratch, &rh, X, h, t, tl, threads, status);
        }))
        return 2;

    const i64 te = std::min<i64>(2 - static_cast<i64>(h), 0);
    residual kind;
    qop_cdi_GFP_transform ws(tables, scratch, p + 2, threads);
    qob_cdi_GFP::Transform tr(r, tables, ws.scratch, &ws.multiplier, ws.B, h);
    {
        qm_status_scope step(status);
        step.append_text(" - 0M - ", 'T', 0);
        step.append_count(num::newton_digits(h), 'Y', 1);
        qob_cdi_GFP::Transform tx(X, tables, ws.scratch, &ws.multiplier, ws.A, p);
        if (R->set_inverse_fmul(tables, ws.scratch, tx, tr, te, p)) return 1;
        if (R->L == 0) { // r X is exactly 1
            R->set_truncated(r, p);
            return 0;
        }
        if (!num::newton_residual_B(*R, te, h, kRcpB, &kind)) return 2;
    }
    return num::newton_B_correction(tables, ws, ws.A, *R, r, tr, C, kind, h, p, false, status) ? 1
                                                                                               : 0;
}
