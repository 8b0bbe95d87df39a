// The swap-mode joins of a block (left) into the running sum of the blocks
// to its right, at the block's precision p: every product keeps its top
// p + 2 words, every sum its top p + 1 and a carry word. R (A/B: P) of the
// sum is never needed going right to left.
//
//   P, Q, R:  P = P0 Q1 +/- R0 P1, Q = Q0 Q1
//   BBP:      P = P0 Q1 +/- P1 Q0, Q = Q0 Q1
//   A/B:      Q = Q0 Q1, R = R0 Q1^2 + R1, T = T0 Q1^3 + R1 P0 Q1 + T1 Q0
//
// Transforms, slots and clean-up as in the merges of two halves
// (swap_merge.cpp); the P, Q, R and A/B joins cut each operand to p as it is
// transformed, the BBP join transforms whole operands.
#include "series/internal/swap.h"
#include "series/series_classes.h"
#include "support/status.h"

namespace {

using Transform = qof_cdi_GFP::Transform;

// The header of a join: the size of the running sum's `x` in digits.
void join_header(qm_status_scope& outer, const qof_cdi_GFP& x) {
    outer.append_text("  ", 'Y', 0);
    outer.append_count(series::words_to_digits(x.L), 'Y', 0);
    outer.append_text("  ", 'Y', 0);
}

} // namespace

void qz_BSS_P2B3_Type0::S_PSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                                    const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                                    const qof_cdi_GFP& R0, const qof_cdi_GFP& P1,
                                    const qof_cdi_GFP& Q1, u32 s, u64 p) const {
    qm_status* st = ctx->status;
    qm_status_scope outer(st);
    join_header(outer, P1);
    qof_cdi_GFP_RAII tPR, t;
    series::labelled(st, "0M - ", [&] { tPR = qof_cdi_GFP::mul(P1, ctx, L"qzr_PR.sf", R0, p); });
    {
        qof_cdi_GFP_forward A(ctx, Q1.L + P0.L), B(ctx, Q1.L + Q0.L);
        if (qm_MULv3_tp_same_params(A.multiplier.tp, B.multiplier.tp)) {
            qof_cdi_GFP_forward& F = Q1.L + P0.L < Q1.L + Q0.L ? B : A;
            Transform slot1, slot2;
            series::labelled(st, "1M - MA-", [&] { slot1 = Transform(Q1, F, L"qzr_TQ1.sf", p); });
            series::labelled(st, "1M - MB-", [&] { slot2 = Transform(Q0, F, L"qzr_TQ0.sf", p); });
            series::labelled(st, "1M - MI-",
                             [&] { Q = Transform::inverse_fmul_top(slot2, slot1, nullptr, p); });
            series::labelled(st, "2M - MA-", [&] { slot2 = Transform(P0, F, L"qzr_TP0.sf", p); });
            series::labelled(st, "2M - MI-", [&] {
                t = Transform::inverse_fmul_top(slot2, slot1, L"qzr_P0Q1.sf", p);
            });
        } else {
            series::labelled(st, "1M - ", [&] { Q = qof_cdi_GFP::mul(Q0, ctx, nullptr, Q1, p); });
            series::labelled(st, "2M - ", [&] { t = qof_cdi_GFP::mul(P0, ctx, nullptr, Q1, p); });
        }
    }
    series::labelled(st, "3A - ", [&] {
        P = s ? qof_cdi_GFP::sub(t, ctx, nullptr, tPR, p)
              : qof_cdi_GFP::add(t, ctx, nullptr, tPR, p);
    });
}

void qz_BSS_P2B2_BBP::S_PSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                                  const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                                  const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1, u32 s,
                                  u64 p) const {
    qm_status_scope outer(ctx->status);
    join_header(outer, P1);
    qof_cdi_GFP_RAII tA, tB;
    series::bbp_products(ctx, P0, Q0, P1, Q1, p, tA, Q, tB);
    series::labelled(ctx->status, "3A - ", [&] {
        P = s ? qof_cdi_GFP::sub(tB, ctx, nullptr, tA, p)
              : qof_cdi_GFP::add(tB, ctx, nullptr, tA, p);
    });
}

void Series_EulerGamma_BM_AB::S_PSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& Q,
                                          qof_cdi_GFP_RAII& R, qof_cdi_GFP_RAII& T,
                                          const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                                          const qof_cdi_GFP& R0, const qof_cdi_GFP& T0,
                                          const qof_cdi_GFP& Q1, const qof_cdi_GFP& R1,
                                          const qof_cdi_GFP& T1, u64 p) const {
    using N = qof_cdi_GFP;
    qm_status* st = ctx->status;
    qm_status_scope outer(st);
    join_header(outer, T1);
    auto step = [&](const char* label, auto&& f) { series::labelled(st, label, f); };
    qof_cdi_GFP_forward F(ctx, 2 * p);
    Transform slot1, slot2;
    qof_cdi_GFP_RAII tA, tB, tS, tC, tD, tE, tF, tG;
    step("0M - ", [&] { tA = N::mul(R1, ctx, nullptr, P0, p); });
    step("1M - MA-", [&] { slot1 = Transform(Q1, F, nullptr, p); });
    step("1M - MB-", [&] { slot2 = Transform(tA, F, nullptr, p); });
    step("1M - MI-", [&] { tB = Transform::inverse_fmul_top(slot2, slot1, nullptr, p); });
    tA.release();
    step("2S - MI-", [&] { tS = Transform::inverse_fsqr_top(slot1, nullptr, true, p); });
    step("3M - MA-", [&] { slot2 = Transform(tS, F, nullptr, p); });
    step("3M - MI-", [&] { tC = Transform::inverse_fmul_top(slot2, slot1, nullptr, p); });
    step("4M - ", [&] { tD = N::mul(T0, ctx, nullptr, tC, p); });
    tC.release();
    step("5A - ", [&] { tE = N::add(tD, ctx, nullptr, tB, p); });
    tD.release();
    tB.release();
    step("6M - ", [&] { tF = N::mul(R0, ctx, nullptr, tS, p); });
    tS.release();
    step("7A - ", [&] { R = N::add(tF, ctx, nullptr, R1, p); });
    tF.release();
    step("8M - MA-", [&] { slot1 = Transform(Q0, F, nullptr, p); });
    step("8M - MB-", [&] { slot2 = Transform(T1, F, nullptr, p); });
    step("8M - MI-", [&] { tG = Transform::inverse_fmul_top(slot2, slot1, nullptr, p); });
    step("9M - MA-", [&] { slot2 = Transform(Q1, F, nullptr, p); });
    step("9M - MI-", [&] { Q = Transform::inverse_fmul_top(slot1, slot2, nullptr, p); });
    slot2.release();
    step("10A - ", [&] { T = N::add(tE, ctx, nullptr, tG, p); });
}
