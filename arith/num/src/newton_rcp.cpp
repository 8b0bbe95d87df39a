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
    const u64 h = num::newton_half(p);
    if (qzm_rcp_E(tables, scratch, R, X, h, temp, PL)) return 2;

    qob_cdi_GFP r, C;
    r.set_buffer(temp, num::newton_temp_a(p));
    C.set_buffer(temp + num::newton_temp_a(p), num::newton_temp_b(p));
    r.set_truncated(*R, h);
    R->set_mul(tables, scratch, r, X, p + 1, 1);

    residual kind;
    if (!num::newton_residual_E(*R, h, kRcpE, &kind)) return 2;
    if (R->L == 0) { // r X is exactly 1
        R->set_truncated(r, p);
        return 0;
    }
    C.set_mul(tables, scratch, r, *R, num::newton_correction_precision(p), 1);
    num::newton_finish(*R, r, C, kind, p);
    return 0;
}

int qzm_rcp_B(qm_MUL_tables* tables, void* scratch, qob_cdi_GFP* R, const qob_cdi_GFP& X, u64 p,
              u64* temp, u64 PL, u64 threads, qm_status* status) {
    if (p <= 9) return qzm_rcp_E(tables, scratch, R, X, p, temp, PL);
    QM_ASSERT(X.L != 0);
    num::newton_check_space(*R, p, PL, kRcpB);
    const u64 h = num::newton_half(p);

    qob_cdi_GFP r, C;
    r.set_buffer(temp, h + 3);
    C.set_buffer(temp + h + 3, h + 2);
    {
        qm_status_scope level(status);
        level.append_text("0", 'G', 0);
        // The level below uses this result's allocation as its temporaries.
        if (qzm_rcp_B(tables, scratch, &r, X, h, R->base, R->AL, threads, status)) return 2;
    }
    r.truncate(h);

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
    qm_status_scope step(status);
    step.append_text(kind == residual::under ? " - U1M - " : " - O1M - ", 'T', 0);
    step.append_count(num::newton_digits(h), 'Y', 1);
    qob_cdi_GFP::Transform teps(*R, tables, ws.scratch, &ws.multiplier, ws.A, h);
    if (C.set_inverse_fmul(tables, ws.scratch, teps, tr, teps.mag + tr.mag, h)) return 1;
    num::newton_finish(*R, r, C, kind, p);
    return 0;
}
