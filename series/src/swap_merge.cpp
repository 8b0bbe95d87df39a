// The swap-mode merges of two halves (exact): the saved halves [a, m) and
// [m, b) joined into the term products of [a, b) on swap files.
//
//   P, Q, R:  P = P0 Q1 +/- R0 P1, Q = Q0 Q1, R = R0 R1
//   BBP:      P = P0 Q1 +/- P1 Q0, Q = Q0 Q1
//   e:        P = P0 Q1 +/- P1,    Q = Q0 Q1
//   A/B:      P = P0 Q1 + P1 Q0, Q = Q0 Q1, R = R0 Q1^2 + R1,
//             T = T0 Q1^3 + R1 P0 Q1 + T1 Q0
//
// Each operand is transformed once per group of products that share a
// transform size, into a swap file of its own; at most two transforms (the
// slots) exist at a time. A product consumes its first transform, so the
// slot that held it is always the next one assigned or deleted. Every
// temporary is released as soon as it is consumed; an exception deletes the
// slots' files and the temporaries on its way, and the operands are never
// written, so a resumed frame merges again from the same saved numbers.
// Each step shows its label ("0M - MA-" ...) on the context's status line.
#include "series/internal/swap.h"
#include "series/series_classes.h"
#include "support/status.h"

namespace {

using Transform = qof_cdi_GFP::Transform;

// The larger of two forward objects for two products, when they are the
// same transform; null when they are not.
qof_cdi_GFP_forward* shared(qof_cdi_GFP_forward& A, u64 a_words, qof_cdi_GFP_forward& B,
                            u64 b_words) {
    if (!qm_MULv3_tp_same_params(A.multiplier.tp, B.multiplier.tp)) return nullptr;
    return a_words < b_words ? &B : &A;
}

} // namespace

void qz_BSS_P2B3_Type0::S_BSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                                    qof_cdi_GFP_RAII& R, const qof_cdi_GFP& P0,
                                    const qof_cdi_GFP& Q0, const qof_cdi_GFP& R0,
                                    const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1,
                                    const qof_cdi_GFP& R1, u32 s) const {
    qm_status* st = ctx->status;
    qm_status_scope outer(st);
    outer.append_text("- ", 'G', 0);
    outer.append_count(series::words_to_digits(P0.L), 'Y', 0);
    outer.append_text(" ", 'G', 1);
    Transform slot1, slot2;
    qof_cdi_GFP_RAII t1, t2;

    // R0 P1 and R0 R1, R0 transformed once when one size serves both.
    {
        qof_cdi_GFP_forward A(ctx, R0.L + P1.L), B(ctx, R0.L + R1.L);
        if (qof_cdi_GFP_forward* F = shared(A, R0.L + P1.L, B, R0.L + R1.L)) {
            series::labelled(st, "0M - MA-", [&] { slot1 = Transform(R0, *F, L"qzr_TR0.sf", 0); });
            series::labelled(st, "0M - MB-", [&] { slot2 = Transform(P1, *F, L"qzr_TP1.sf", 0); });
            series::labelled(st, "0M - MI-",
                             [&] { t1 = Transform::inverse_fmul_all(slot2, slot1, nullptr); });
            series::labelled(st, "1M - MA-", [&] { slot2 = Transform(R1, *F, L"qzr_TP0.sf", 0); });
            series::labelled(st, "1M - MI-",
                             [&] { R = Transform::inverse_fmul_all(slot2, slot1, nullptr); });
        } else {
            series::labelled(st, "0M - ", [&] { t1 = qof_cdi_GFP::mul(P1, ctx, nullptr, R0, 0); });
            series::labelled(st, "1M - ", [&] { R = qof_cdi_GFP::mul(R0, ctx, nullptr, R1, 0); });
        }
    }
    // Q0 Q1 and P0 Q1, Q1 transformed once when one size serves both.
    {
        qof_cdi_GFP_forward A(ctx, Q1.L + P0.L), B(ctx, Q1.L + Q0.L);
        if (qof_cdi_GFP_forward* F = shared(A, Q1.L + P0.L, B, Q1.L + Q0.L)) {
            series::labelled(st, "2M - MA-", [&] { slot1 = Transform(Q1, *F, L"qzr_TQ1.sf", 0); });
            series::labelled(st, "2M - MB-", [&] { slot2 = Transform(Q0, *F, L"qzr_TQ0.sf", 0); });
            series::labelled(st, "2M - MI-",
                             [&] { Q = Transform::inverse_fmul_all(slot2, slot1, nullptr); });
            series::labelled(st, "3M - MA-", [&] { slot2 = Transform(P0, *F, L"qzr_TP0.sf", 0); });
            series::labelled(st, "3M - MI-", [&] {
                t2 = Transform::inverse_fmul_all(slot2, slot1, L"qzr_P0Q1.sf");
            });
            slot1.release();
        } else {
            series::labelled(st, "2M - ",
                             [&] { t2 = qof_cdi_GFP::mul(P0, ctx, L"qzr_P0Q1.sf", Q1, 0); });
            series::labelled(st, "3M - ", [&] { Q = qof_cdi_GFP::mul(Q0, ctx, nullptr, Q1, 0); });
        }
    }
    outer.append_text("4A - ", 'T', 1);
    P = s ? qof_cdi_GFP::sub(t2, ctx, nullptr, t1, 0) : qof_cdi_GFP::add(t2, ctx, nullptr, t1, 0);
}

void series::bbp_products(qz_swap_context* ctx, const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                          const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1, u64 p, qof_cdi_GFP_RAII& tA,
                          qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& tB) {
    qm_status* st = ctx->status;
    qof_cdi_GFP_forward F(ctx, std::max({Q1.L + Q0.L, Q1.L + P0.L, Q0.L + P1.L}));
    Transform slot1, slot2;
    auto product = [p](Transform& TA, const Transform& TB) {
        return p ? Transform::inverse_fmul_top(TA, TB, nullptr, p)
                 : Transform::inverse_fmul_all(TA, TB, nullptr);
    };
    series::labelled(st, "0M - MA-", [&] { slot1 = Transform(Q0, F, L"qzr_TQ0.sf", 0); });
    series::labelled(st, "0M - MB-", [&] { slot2 = Transform(P1, F, L"qzr_TP1.sf", 0); });
    series::labelled(st, "0M - MI-", [&] { tA = product(slot2, slot1); });
    series::labelled(st, "1M - MA-", [&] { slot2 = Transform(Q1, F, L"qzr_TQ1.sf", 0); });
    series::labelled(st, "1M - MI-", [&] { Q = product(slot1, slot2); });
    series::labelled(st, "2M - MA-", [&] { slot1 = Transform(P0, F, L"qzr_TP0.sf", 0); });
    series::labelled(st, "2M - MI-", [&] { tB = product(slot1, slot2); });
}

void qz_BSS_P2B2_BBP::S_BSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                                  const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                                  const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1, u32 s) const {
    qm_status_scope outer(ctx->status);
    outer.append_text("- ", 'G', 0);
    outer.append_count(series::words_to_digits(P0.L), 'Y', 0);
    outer.append_text(" ", 'G', 1);
    qof_cdi_GFP_RAII tA, tB;
    series::bbp_products(ctx, P0, Q0, P1, Q1, 0, tA, Q, tB);
    outer.append_text("3A - ", 'T', 1);
    P = s ? qof_cdi_GFP::sub(tB, ctx, nullptr, tA, 0) : qof_cdi_GFP::add(tB, ctx, nullptr, tA, 0);
}

void Series_E_Taylor::S_BSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                                  const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                                  const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1, u32 s) const {
    qm_status* st = ctx->status;
    qm_status_scope outer(st);
    outer.append_text("- ", 'G', 0);
    qof_cdi_GFP_forward F(ctx, std::max(Q0.L, P0.L) + Q1.L);
    Transform slot1, slot2;
    qof_cdi_GFP_RAII t;
    // A group of products: its label and the size of P0 above its steps.
    auto group = [&](const char* label, auto&& steps) {
        qm_status_scope middle(st);
        middle.append_text(label, 'T', 0);
        middle.append_count(series::words_to_digits(P0.L), 'Y', 0);
        steps();
    };
    group("0M - ", [&] {
        series::labelled(st, "  MA-", [&] { slot1 = Transform(Q0, F, L"qzr_TQ0.sf", 0); });
        series::labelled(st, "  MB-", [&] { slot2 = Transform(Q1, F, L"qzr_TQ1.sf", 0); });
        series::labelled(st, "  MI-",
                         [&] { Q = Transform::inverse_fmul_all(slot1, slot2, nullptr); });
    });
    group("1M - ", [&] {
        series::labelled(st, "  MA-", [&] { slot1 = Transform(P0, F, L"qzr_TP0.sf", 0); });
        series::labelled(st, "  MI-",
                         [&] { t = Transform::inverse_fmul_all(slot1, slot2, nullptr); });
    });
    outer.append_text("2A - ", 'T', 0);
    outer.append_count(series::words_to_digits(static_cast<u64>(t.mag())), 'Y', 0);
    outer.append_text("  ", 'T', 0);
    P = s ? qof_cdi_GFP::sub(t, ctx, nullptr, P1, 0) : qof_cdi_GFP::add(t, ctx, nullptr, P1, 0);
}

void Series_EulerGamma_BM_AB::S_BSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P,
                                          qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R,
                                          qof_cdi_GFP_RAII& T, const qof_cdi_GFP& P0,
                                          const qof_cdi_GFP& Q0, const qof_cdi_GFP& R0,
                                          const qof_cdi_GFP& T0, const qof_cdi_GFP& P1,
                                          const qof_cdi_GFP& Q1, const qof_cdi_GFP& R1,
                                          const qof_cdi_GFP& T1) const {
    using N = qof_cdi_GFP;
    qm_status* st = ctx->status;
    qm_status_scope outer(st);
    outer.append_text("- ", 'Y', 0);
    outer.append_count(series::words_to_digits(T1.L), 'Y', 0);
    outer.append_text("  ", 'Y', 0);
    auto step = [&](const char* label, auto&& f) { series::labelled(st, label, f); };
    qof_cdi_GFP_RAII tA, tB, tC, tD, tE, tF, tG, tH, tI;
    step("0M - ", [&] { tA = N::mul(T1, ctx, nullptr, Q0, 0); });
    qof_cdi_GFP_forward F(ctx, std::max({Q0.L + Q1.L, Q1.L + P0.L, Q0.L + P1.L, 2 * Q1.L}));
    {
        Transform slot1, slot2;
        step("1M - MA-", [&] { slot1 = Transform(Q0, F, nullptr, 0); });
        step("1M - MB-", [&] { slot2 = Transform(P1, F, nullptr, 0); });
        step("1M - MI-", [&] { tB = Transform::inverse_fmul_all(slot2, slot1, nullptr); });
        step("2M - MA-", [&] { slot2 = Transform(Q1, F, nullptr, 0); });
        step("2M - MI-", [&] { Q = Transform::inverse_fmul_all(slot1, slot2, nullptr); });
        step("3M - MA-", [&] { slot1 = Transform(P0, F, nullptr, 0); });
        step("3M - MI-", [&] { tC = Transform::inverse_fmul_all(slot1, slot2, nullptr); });
        step("4S - MI-", [&] { tD = Transform::inverse_fsqr_all(slot2, nullptr, false); });
    }
    step("5A - ", [&] { P = N::add(tC, ctx, nullptr, tB, 0); });
    tB.release();
    step("6M - ", [&] { tE = N::mul(R1, ctx, nullptr, tC, 0); });
    tC.release();
    step("7M - ", [&] { tF = N::mul(R0, ctx, nullptr, tD, 0); });
    step("8A - ", [&] { R = N::add(tF, ctx, nullptr, R1, 0); });
    tF.release();
    step("9M - ", [&] { tG = N::add(tE, ctx, nullptr, tA, 0); });
    tE.release();
    tA.release();
    step("10M - ", [&] { tH = N::mul(Q1, ctx, nullptr, tD, 0); });
    tD.release();
    step("11M - ", [&] { tI = N::mul(T0, ctx, nullptr, tH, 0); });
    tH.release();
    step("12A - ", [&] { T = N::add(tI, ctx, nullptr, tG, 0); });
}
