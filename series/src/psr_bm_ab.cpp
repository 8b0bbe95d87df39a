// The block loop of the Brent-McMillan A/B series: blocks summed from the
// last to the first, each joined as the left part to the running sums Q, R,
// T of the blocks to its right (P of the running sum is never needed):
//
//     Q = Q_k Q      R = R_k Q^2 + R      T = T_k Q^3 + P_k R Q + Q_k T
//
// at the block's precision p = p_i, in eight products of which the powers
// of Q share one transform. Block i and the join's temporaries lie in the
// three work buffers (w = the block's words, even; q_w = w/2 rounded down
// to even; pw = p + 3 rounded down to even; mx = max(w, pw)):
//
//     W1 | P_k [0, q_w) | Q_k [q_w, 2 q_w) | U1 [w, 2w) ... | M_a [mx, mx + pw)
//     W2 | R_k [0, w)                       | U2 [w, 2w) ... | M_b [mx, mx + pw)
//     W3 | T_k [0, w) -> its join result to mx words       | M_c [mx, mx + pw)
//
// U1 to U3 are the range driver's temporaries, free once the block is
// computed; T_k may then grow into them. Every work buffer must hold
// max(2w, mx + pw) words: when the precision outgrows the block (pw > w)
// the temporaries M reach to 2 pw.
#include <algorithm>

#include "arith_mul/mul_sizing.h"
#include "series/block_plan.h"
#include "series/internal/bsr.h"
#include "series/modular_check.h"
#include "series/series_classes.h"
#include "support/fatal.h"

namespace {

const char* const kJoin = "Series_EulerGamma_BM_AB::B_PSR_merge()";

// join_in_two_steps's answer when neither step's sides fit the area together.
constexpr i32 no_room = -1;

// Runs left(area, bytes, threads) and right(...) side by side, each on half
// the threads in its own part of the scratch area, when the bytes each needs
// with its threads (need_left, need_right) fit the area together; else one
// after the other on all threads in the whole area. Returns the left's
// status if not 0, else the right's.
template <class NL, class NR, class L, class R>
int two_sides(void* scratch, u64 bytes, u64 threads, NL&& need_left, NR&& need_right, L&& left,
              R&& right) {
    const u64 tl = threads - threads / 2, tr = threads / 2;
    const u64 at = (need_left(tl) + 15) & ~u64(15);
    int rc1 = 0, rc2 = 0;
    if (at < bytes && need_right(tr) <= bytes - at) {
        series::side_by_side(
            [&] { rc1 = left(scratch, at, tl); },
            [&] { rc2 = right(series::byte_offset(scratch, at), bytes - at, tr); });
    } else {
        rc1 = left(scratch, bytes, threads);
        if (!rc1) rc2 = right(scratch, bytes, threads);
    }
    return rc1 ? rc1 : rc2;
}

// The join in two steps of two sides each:
//
//     left                          right
//     M_a := R P_k, M_a := M_a Q     M_b := Q^2, M_c := Q^3, T_k := T_k Q^3
//     M_c := T_k + M_a
//     M_a := R_k Q^2, R := M_a + R   X := Q_k T, Q := Q Q_k    (X in T_k's buffer)
//     T := X + M_c
//
// The same products of the same operands at the same precision as the join
// one product after the other, so the sums are the same to the word. The
// sides of a step read nothing the other side writes (Q, read by both in
// the first step, is written in the second by the right side alone), so
// each step runs side by side where its sides fit the area together (the
// first costs one transform of Q more than the join in order). Returns
// no_room, with nothing written, when neither step would.
i32 join_in_two_steps(qm_MUL_tables* tables, void* scratch, u64 bytes, qob_cdi_GFP& P_k,
                      qob_cdi_GFP& Q_k, qob_cdi_GFP& R_k, qob_cdi_GFP& T_k, qob_cdi_GFP& Q,
                      qob_cdi_GFP& R, qob_cdi_GFP& T, qob_cdi_GFP& M_a, qob_cdi_GFP& M_b,
                      qob_cdi_GFP& M_c, u64 p, u64 threads) {
    using series::cut;
    using series::forward;
    using series::gfp_workspace;
    auto ws_bytes = [&](u64 product_words, u64 t) {
        return series::workspace_bytes(gfp_workspace(tables, scratch, product_words, t).multiplier);
    };
    auto need1l = [&](u64 t) {
        return std::max(ws_bytes(2 * p, t),
                        qm_mul_scratch_c64(std::max(cut(R, p), cut(P_k, p)), t));
    };
    auto need1r = [&](u64 t) { return ws_bytes(2 * p, t); };
    // Q^2 keeps at most p + 2 words.
    auto need2l = [&](u64 t) { return qm_mul_scratch_c64(std::max(cut(R_k, p), p + 2), t); };
    auto need2r = [&](u64 t) { return ws_bytes(cut(T, p) + Q_k.L, t); };
    auto fits = [&](auto& nl, auto& nr) {
        const u64 tl = threads - threads / 2, tr = threads / 2;
        const u64 at = (nl(tl) + 15) & ~u64(15);
        return at < bytes && nr(tr) <= bytes - at;
    };
    if (!fits(need1l, need1r) && !fits(need2l, need2r)) return no_room;

    int rc = two_sides(
        scratch, bytes, threads, need1l, need1r,
        [&](void* area, u64 n, u64 t) {
            series::require_mul_scratch(n, std::max(cut(R, p), cut(P_k, p)), t, kJoin);
            M_a.set_mul(tables, area, R, P_k, p, t);
            gfp_workspace W(tables, area, 2 * p, t);
            series::fit_workspace(W.multiplier, n, kJoin);
            qob_cdi_GFP::Transform TQ = forward(tables, W, W.A, Q, p);
            qob_cdi_GFP::Transform TM = forward(tables, W, W.B, M_a, p);
            return M_a.set_inverse_fmul_top(tables, W.scratch, TM, TQ, p);
        },
        [&](void* area, u64 n, u64 t) {
            gfp_workspace W(tables, area, 2 * p, t);
            series::fit_workspace(W.multiplier, n, kJoin);
            qob_cdi_GFP::Transform TQ = forward(tables, W, W.A, Q, p);
            qob_cdi_GFP::Transform TM;
            TM.copy(TQ, W.B);
            if (int rc = M_b.set_inverse_fsqr_top(tables, W.scratch, TM, p)) return rc;
            TM = forward(tables, W, W.B, M_b, p);
            if (int rc = M_c.set_inverse_fmul_top(tables, W.scratch, TM, TQ, p)) return rc;
            qob_cdi_GFP::Transform TT = forward(tables, W, W.A, T_k, p);
            TM = forward(tables, W, W.B, M_c, p);
            return T_k.set_inverse_fmul_top(tables, W.scratch, TT, TM, p);
        });
    if (rc) return rc;
    M_c.set_add(T_k, M_a, p);
    qob_cdi_GFP X = series::number_at<qob_cdi_GFP>(T_k.base, T_k.AL);
    rc = two_sides(
        scratch, bytes, threads, need2l, need2r,
        [&](void* area, u64 n, u64 t) {
            series::require_mul_scratch(n, std::max(cut(R_k, p), cut(M_b, p)), t, kJoin);
            M_a.set_mul(tables, area, R_k, M_b, p, t);
            M_b.set_truncated(R, p);
            R.set_add(M_a, M_b, p);
            return 0;
        },
        [&](void* area, u64 n, u64 t) {
            gfp_workspace W(tables, area, cut(T, p) + Q_k.L, t);
            series::fit_workspace(W.multiplier, n, kJoin);
            qob_cdi_GFP::Transform TT = forward(tables, W, W.A, T, p);
            qob_cdi_GFP::Transform TQk = forward(tables, W, W.B, Q_k, Q_k.L);
            if (int rc = X.set_inverse_fmul_top(tables, W.scratch, TT, TQk, p)) return rc;
            qob_cdi_GFP::Transform TQ = forward(tables, W, W.A, Q, p);
            return Q.set_inverse_fmul_top(tables, W.scratch, TQ, TQk, p);
        });
    if (rc) return rc;
    T.set_add(X, M_c, p);
    return 0;
}

} // namespace

i32 Series_EulerGamma_BM_AB::B_PSR(qz_EventLog* log, qm_MUL_tables* tables, void* scratch,
                                   const qz_BSS_block_plan& plan, u64 s, qob_cdi_GFP& Q,
                                   qob_cdi_GFP& R, qob_cdi_GFP& T, qob_cdi_GFP& W1, qob_cdi_GFP& W2,
                                   qob_cdi_GFP& W3, u64 threads, qm_status* status) const {
    using series::number_at;
    auto block = [&](bool last, const qz_BSS_block& row, const series::block_memory& m, u64 area,
                     qm_status_scope& scope) -> i32 {
        const u64 w = m.words & ~u64(1);
        if (last) {
            // The running sums start in their own buffers; P is not kept.
            if (W1.AL < 2 * w) qm_invalid_parameters_fail();
            qob_cdi_EFPh eP = number_at<qob_cdi_EFPh>(W1.base + w, w),
                         eQ = number_at<qob_cdi_EFPh>(Q.base, Q.AL),
                         eR = number_at<qob_cdi_EFPh>(R.base, R.AL),
                         eT = number_at<qob_cdi_EFPh>(T.base, T.AL),
                         U1 = number_at<qob_cdi_EFPh>(W1.base, w),
                         U2 = number_at<qob_cdi_EFPh>(W2.base, W2.AL),
                         U3 = number_at<qob_cdi_EFPh>(W3.base, W3.AL);
            if (i32 rc = B_BSR(tables, scratch, m.bytes, eP, eQ, eR, eT, U1, U2, U3, row.a, row.b,
                               m.words, m.depth, threads, status))
                return rc;
            qz_BSR_modular_check3(log, row.a, row.b, eQ, eR, eT);
            Q.set_EFPh(eQ);
            R.set_EFPh(eR);
            T.set_EFPh(eT);
            return 0;
        }
        const u64 p = std::min(row.precision, series::precision_cap);
        const u64 qw = series::half_words(m.words), pw = (p + 3) & ~u64(1), mx = std::max(w, pw);
        for (const qob_cdi_GFP* x : {&W1, &W2, &W3})
            if (x->AL < std::max(2 * w, mx + pw)) qm_invalid_parameters_fail();
        qob_cdi_EFPh eP = number_at<qob_cdi_EFPh>(W1.base, qw),
                     eQ = number_at<qob_cdi_EFPh>(W1.base + qw, qw),
                     eR = number_at<qob_cdi_EFPh>(W2.base, w),
                     eT = number_at<qob_cdi_EFPh>(W3.base, w),
                     U1 = number_at<qob_cdi_EFPh>(W1.base + w, w),
                     U2 = number_at<qob_cdi_EFPh>(W2.base + w, w),
                     U3 = number_at<qob_cdi_EFPh>(W3.base + w, w);
        if (i32 rc = B_BSR(tables, scratch, m.bytes, eP, eQ, eR, eT, U1, U2, U3, row.a, row.b, w,
                           m.depth, threads, status))
            return rc;
        qz_BSR_modular_check4(log, row.a, row.b, eP, eQ, eR, eT);
        qob_cdi_GFP P_k, Q_k, R_k, T_k;
        P_k.set_EFPh(eP);
        Q_k.set_EFPh(eQ);
        R_k.set_EFPh(eR);
        T_k.set_EFPh(eT);
        T_k.AL = mx;
        scope.append_text("  ", 'Y', 0);
        scope.append_count(series::words_to_digits(T.L), 'Y', 1);
        qob_cdi_GFP M_a = number_at<qob_cdi_GFP>(W1.base + mx, pw),
                    M_b = number_at<qob_cdi_GFP>(W2.base + mx, pw),
                    M_c = number_at<qob_cdi_GFP>(W3.base + mx, pw);
        return B_PSR_merge(tables, scratch, area, P_k, Q_k, R_k, T_k, Q, R, T, M_a, M_b, M_c, p,
                           threads);
    };
    return series::for_each_block(*this, plan, s, threads, log, "Series A and B: ", status, block);
}

i32 Series_EulerGamma_BM_AB::B_PSR_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                         qob_cdi_GFP& P_k, qob_cdi_GFP& Q_k, qob_cdi_GFP& R_k,
                                         qob_cdi_GFP& T_k, qob_cdi_GFP& Q, qob_cdi_GFP& R,
                                         qob_cdi_GFP& T, qob_cdi_GFP& M_a, qob_cdi_GFP& M_b,
                                         qob_cdi_GFP& M_c, u64 p_i, u64 threads) const {
    qm_profile_region region("A/B join");
    using series::cut;
    using series::forward;
    const u64 p = std::min(p_i, series::precision_cap);
    if (threads >= 2 && 2 * p >= series::side_by_side_min_words) {
        const i32 rc = join_in_two_steps(tables, scratch, scratch_bytes, P_k, Q_k, R_k, T_k, Q, R,
                                         T, M_a, M_b, M_c, p, threads);
        if (rc != no_room) return rc;
    }
    series::require_mul_scratch(scratch_bytes, std::max(cut(R, p), cut(P_k, p)), threads, kJoin);
    M_a.set_mul(tables, scratch, R, P_k, p, threads);
    {
        // M_a := M_a Q, M_b := Q^2, M_c := Q M_b = Q^3, one transform of Q.
        series::gfp_workspace W(tables, scratch, 2 * p, threads);
        series::fit_workspace(W.multiplier, scratch_bytes, kJoin);
        qob_cdi_GFP::Transform TQ = forward(tables, W, W.A, Q, p);
        qob_cdi_GFP::Transform TM = forward(tables, W, W.B, M_a, p);
        if (int rc = M_a.set_inverse_fmul_top(tables, W.scratch, TM, TQ, p)) return rc;
        TM.copy(TQ, W.B);
        if (int rc = M_b.set_inverse_fsqr_top(tables, W.scratch, TM, p)) return rc;
        TM = forward(tables, W, W.B, M_b, p);
        if (int rc = M_c.set_inverse_fmul_top(tables, W.scratch, TM, TQ, p)) return rc;
    }
    {
        series::gfp_workspace W(tables, scratch, 2 * p, threads);
        series::fit_workspace(W.multiplier, scratch_bytes, kJoin);
        qob_cdi_GFP::Transform TT = forward(tables, W, W.A, T_k, p);
        qob_cdi_GFP::Transform TM = forward(tables, W, W.B, M_c, p);
        if (int rc = T_k.set_inverse_fmul_top(tables, W.scratch, TT, TM, p)) return rc;
    }
    M_c.set_add(T_k, M_a, p);
    series::require_mul_scratch(scratch_bytes, std::max(cut(R_k, p), cut(M_b, p)), threads, kJoin);
    M_a.set_mul(tables, scratch, R_k, M_b, p, threads);
    M_b.set_truncated(R, p);
    R.set_add(M_a, M_b, p);
    {
        // M_a := Q_k T, Q := Q Q_k, one transform of the whole Q_k.
        series::gfp_workspace W(tables, scratch, cut(T, p) + Q_k.L, threads);
        series::fit_workspace(W.multiplier, scratch_bytes, kJoin);
        qob_cdi_GFP::Transform TT = forward(tables, W, W.A, T, p);
        qob_cdi_GFP::Transform TQk = forward(tables, W, W.B, Q_k, Q_k.L);
        if (int rc = M_a.set_inverse_fmul_top(tables, W.scratch, TT, TQk, p)) return rc;
        qob_cdi_GFP::Transform TQ = forward(tables, W, W.A, Q, p);
        if (int rc = Q.set_inverse_fmul_top(tables, W.scratch, TQ, TQk, p)) return rc;
    }
    T.set_add(M_a, M_c, p);
    return 0;
}
