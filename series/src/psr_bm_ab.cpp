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
#include "series/block_plan.h"
#include "series/internal/bsr.h"
#include "series/modular_check.h"
#include "series/series_classes.h"
#include "support/fatal.h"

namespace {

const char* const kJoin = "Series_EulerGamma_BM_AB::B_PSR_merge()";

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
