// Newton inverse square root of a word, R ~ 1/sqrt(x), in swap files.
//
// A level at precision p either fits the work buffer and runs
// qzm_invsqrt_udw_B in memory, or is the _B step on files:
//
//   r    = the root at h = (p + 1) / 2, cut to h + 2 words
//   S    = the words of r^2 below te = min(r.exp + 2, 0), times x, the word
//          x carries up to te dropped       (r's transform, kept for later)
//   eps  = S isolated, then halved
//   R    = r -/+ r eps / 2
#include <algorithm>

#include "arith_num/internal/newton_swap.h"
#include "arith_num/newton.h"
#include "arith_num/newton_swap.h"
#include "support/fatal.h"

namespace {

const num::swap_newton_texts kInvSqrt = {
    "qzm_invsqrt_udw_S(): Insufficient Allocated Space",
    "qzf_invsqrt_udw_S(): Operation Failed",
    "qzm_invsqrt_udw_S(): Under-Estimate -> Convergence Failure\n",
    "qzm_invsqrt_udw_S(): Over-Estimate -> Convergence Failure\n",
    "qzm_invsqrt_udw_S(): Under-Estimate -> Convergence Failure",
    "qzm_invsqrt_udw_S(): Over-Estimate -> Convergence Failure",
    "qzm_invsqrt_udw_S(): Convergence Failure\n\n",
    "qzm_invsqrt_udw_S(): Convergence Failure",
    'T',
};

const num::swap_correction kInvSqrtStep = {
    " - U2N - ",
    {" - U3S - ", " - O2S - "},
    {" - U4M - ", " - O3M - "},
    {" - U5A - ", " - O4A - "},
    L"qzr_Tb.sf",
    L"qzr_invsqrt_W.sf",
    L"qzr_invsqrt_T.sf",
};

} // namespace

qof_cdi_GFP_RAII qzm_invsqrt_udw_S(qz_swap_context* ctx, const wchar_t* name, u64 x, u64 p) {
    const u64 K = num::swap_leaf_scratch(num::newton_half(p), ctx->threads);
    const u64 Rb = num::down16(8 * p + 39), Wb = num::down16(8 * p + 63);
    if (K + Rb + Wb <= ctx->buffer_bytes) {
        unsigned char* base = reinterpret_cast<unsigned char*>(ctx->buffer);
        qob_cdi_GFP R;
        R.set_buffer(reinterpret_cast<u64*>(base + K), Rb / 8);
        u64* W = reinterpret_cast<u64*>(base + K + Rb);
        return num::swap_leaf(ctx, name, R, kInvSqrt.leaf_failed, [&] {
            return qzm_invsqrt_udw_B(ctx->tables, base, &R, x, p, W, Wb / 8, ctx->threads,
                                     ctx->status);
        });
    }
    if (p <= 9) qm_fatal(kInvSqrt.no_space);

    const u64 h = (p + 1) / 2;
    qof_cdi_GFP_RAII r =
        num::swap_level_below(ctx, [&] { return qzm_invsqrt_udw_S(ctx, name, x, h); });
    r.truncate(h);
    const i64 te = std::min<i64>(r.exp + 2, 0);
    qof_cdi_GFP_forward F(ctx, p);
    qof_cdi_GFP::Transform Ta;
    qof_cdi_GFP_RAII S;
    {
        qm_status_scope step(ctx->status);
        num::swap_step_label(step, " - 0S - ", static_cast<u64>(-r.exp), kInvSqrt.spacer);
        Ta = qof_cdi_GFP::Transform(r, F, L"qzr_Ta.sf", h);
        S = qof_cdi_GFP::Transform::inverse_fsqr(Ta, L"qzr_invsqrt_S.sf", true, te, p);
    }
    if (S.L != 0) {
        qm_status_scope step(ctx->status);
        num::swap_step_label(step, " - 1M - ", 0, kInvSqrt.spacer);
        S.mul_word(ctx, x);
        if (S.mag() > te) { // the word that x carried up to te
            S.L--;
            S.trim_top_zeros(ctx->buffer, ctx->buffer_bytes);
        }
    }
    if (S.L == 0) return r; // r^2 x is exactly 1
    num::residual kind = num::swap_residual(ctx, S, te, h, kInvSqrt, kInvSqrtStep);
    return num::swap_correct(ctx, name, std::move(r), std::move(S), Ta, F, kind, h, p, kInvSqrt,
                             kInvSqrtStep);
}
