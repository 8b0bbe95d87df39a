// Newton reciprocal of a swap-file number, R ~ 1/A.
//
// A level at precision p either fits the work buffer and runs qzm_rcp_B in
// memory, or is the _B step on files:
//
//   r    = the reciprocal at h = (p + 1) / 2, cut to h + 2 words
//   M    = the words of A r below te = min(2 - h, 0)        (transforms of
//          r and of A's top p + 2 words, a cyclic product of p + 8 words)
//   eps  = M isolated (over: 1.0000 xxxx, under: 0.FFFF yyyy)
//   R    = r -/+ r eps                                     (r's transform reused)
#include <algorithm>

#include "arith_num/internal/newton_swap.h"
#include "arith_num/newton.h"
#include "arith_num/newton_swap.h"
#include "support/fatal.h"

namespace {

const num::swap_newton_texts kRcp = {
    "qzm_rcp_S(): Insufficient Allocated Space",
    "qzf_rcp_S(): Computation Failed",
    "qzm_rcp_S(): Under-Estimate -> Convergence Failure\n",
    "qzm_rcp_S(): Over-Estimate -> Convergence Failure\n",
    "qzm_rcp_S(): Under-Estimate -> Convergence Failure",
    "qzm_rcp_S(): Over-Estimate -> Convergence Failure",
    "qzm_rcp_S(): Convergence Failure\n\n",
    "qzm_rcp_S(): Convergence Failure",
    'W',
};

const num::swap_correction kRcpStep = {
    " - U1N - ",
    {nullptr, nullptr},
    {" - U2M - ", " - O1M - "},
    {" - U3A - ", " - O2A - "},
    L"qzr_Ta.sf",
    L"qzr_rcp_W.sf",
    nullptr,
};

} // namespace

qof_cdi_GFP_RAII qzm_rcp_S(qz_swap_context* ctx, const wchar_t* name, const qof_cdi_GFP& A, u64 p) {
    // In memory: scratch, result, operand and work blocks from the buffer's start.
    const u64 K = num::swap_leaf_scratch(num::newton_half(p), ctx->threads);
    const u64 Rb = num::down16(8 * p + 39), Wb = num::down16(8 * p + 63);
    if (K + 2 * Rb + Wb <= ctx->buffer_bytes) {
        unsigned char* base = reinterpret_cast<unsigned char*>(ctx->buffer);
        qob_cdi_GFP R, X;
        R.set_buffer(reinterpret_cast<u64*>(base + K), Rb / 8);
        X.set_buffer(reinterpret_cast<u64*>(base + K + Rb), Rb / 8);
        A.load_top(X, p);
        u64* W = reinterpret_cast<u64*>(base + K + 2 * Rb);
        return num::swap_leaf(ctx, name, R, kRcp.leaf_failed, [&] {
            return qzm_rcp_B(ctx->tables, base, &R, X, p, W, Wb / 8, ctx->threads, ctx->status);
        });
    }
    if (p <= 9) qm_fatal(kRcp.no_space);

    const u64 h = (p + 1) / 2;
    qof_cdi_GFP_RAII r = num::swap_level_below(ctx, [&] { return qzm_rcp_S(ctx, name, A, h); });
    r.truncate(h);
    const i64 te = std::min<i64>(2 - static_cast<i64>(h), 0);
    qof_cdi_GFP_forward F(ctx, p + 2);
    qof_cdi_GFP::Transform Tt;
    qof_cdi_GFP_RAII M;
    {
        qm_status_scope step(ctx->status);
        num::swap_step_label(step, " - 0M - ", h, kRcp.spacer);
        Tt = qof_cdi_GFP::Transform(r, F, L"qzr_Tt.sf", h);
        qof_cdi_GFP::Transform Ta(A, F, L"qzr_Ta.sf", p);
        M = qof_cdi_GFP::Transform::inverse_fmul(Ta, Tt, L"qzr_rcp_M.sf", te, p);
    }
    if (M.L == 0) return r; // A r is exactly 1
    num::residual kind = num::swap_residual(ctx, M, te, h, kRcp, kRcpStep);
    return num::swap_correct(ctx, name, std::move(r), std::move(M), Tt, F, kind, h, p, kRcp,
                             kRcpStep);
}
