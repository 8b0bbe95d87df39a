// The block loop of the P, Q, R series: a plan's blocks summed in RAM from
// the last to the first, each joined as the left part to the running sum of
// the blocks to its right.
//
// Block i = [a_i, b_i) with products P_k, Q_k, R_k, running sum P, Q:
//
//     P = P_k Q +/- R_k P        Q = Q_k Q        (to precision p_i)
//
// Going right to left, R of the running sum is never needed, so a join
// costs three products, and each join works at its block's precision p_i,
// which falls along the plan (the exact block products are cut to p_i + 2
// words as they are transformed). The last block starts the running sum in
// P's and Q's own buffers; the others are computed into the two work
// buffers
//
//     W1 | R_k (w words) | Q_k (w words) | ...
//     W2 | P_k (w words) | T   (w words) | ...
//
// and the join's temporaries S, U are W2 and W1 as whole numbers, written
// only once P_k and R_k are in transform form (Q_k is consumed first). An
// exact block is checked by its hashes before it is joined; the check's
// exception is not caught here: in RAM a failed block ends the computation.
// ASR rows (series C) are summed on truncated numbers.
#include "series/block_plan.h"
#include "series/internal/bsr.h"
#include "series/modular_check.h"
#include "support/fatal.h"

namespace {

const char* const kJoin = "qz_BSS_P2B3_Type0::B_PSR_merge()";

} // namespace

i32 qz_BSS_P2B3_Type0::B_PSR(qz_EventLog* log, qm_MUL_tables* tables, void* scratch,
                             const qz_BSS_block_plan& plan, u64 s, qob_cdi_GFP& P, qob_cdi_GFP& Q,
                             qob_cdi_GFP& W1, qob_cdi_GFP& W2, u64 threads,
                             qm_status* status) const {
    using series::number_at;
    const u64 p0 = plan.rows[0].precision;
    auto block = [&](bool last, const qz_BSS_block& row, const series::block_memory& m, u64 area,
                     qm_status_scope& scope) -> i32 {
        const u64 p_a = row.ASR ? PrecisionAtIndex(row.a, p0) : 0;
        if (last) {
            // The running sum starts in P's and Q's own buffers.
            if (row.ASR)
                return B_BSR_ASR(tables, scratch, m.bytes, P, Q, W1, W2, row.a, row.b, m.words, p_a,
                                 p0, m.depth, threads, status);
            qob_cdi_EFPh eP = number_at<qob_cdi_EFPh>(P.base, P.AL),
                         eQ = number_at<qob_cdi_EFPh>(Q.base, Q.AL),
                         eR = number_at<qob_cdi_EFPh>(W1.base, W1.AL),
                         eT = number_at<qob_cdi_EFPh>(W2.base, W2.AL);
            if (i32 rc = B_BSR(tables, scratch, m.bytes, eP, eQ, eR, eT, row.a, row.b, m.words,
                               m.depth, threads, status))
                return rc;
            qz_BSR_modular_check2(log, row.a, row.b, eP, eQ);
            P.set_EFPh(eP);
            Q.set_EFPh(eQ);
            return 0;
        }
        const u64 w = m.words & ~u64(1);
        if (W1.AL < 2 * w || W2.AL < 2 * w) qm_invalid_parameters_fail();
        qob_cdi_GFP R_k = number_at<qob_cdi_GFP>(W1.base, w),
                    Q_k = number_at<qob_cdi_GFP>(W1.base + w, w),
                    P_k = number_at<qob_cdi_GFP>(W2.base, w);
        if (row.ASR) {
            qob_cdi_GFP T = number_at<qob_cdi_GFP>(W2.base + w, w);
            if (i32 rc = B_BSR_ASR(tables, scratch, m.bytes, P_k, Q_k, R_k, T, row.a, row.b, w, p_a,
                                   p0, m.depth, threads, status))
                return rc;
        } else {
            qob_cdi_EFPh eP = number_at<qob_cdi_EFPh>(P_k.base, w),
                         eQ = number_at<qob_cdi_EFPh>(Q_k.base, w),
                         eR = number_at<qob_cdi_EFPh>(R_k.base, w),
                         eT = number_at<qob_cdi_EFPh>(W2.base + w, w);
            if (i32 rc = B_BSR(tables, scratch, m.bytes, eP, eQ, eR, eT, row.a, row.b, w, m.depth,
                               threads, status))
                return rc;
            qz_BSR_modular_check3(log, row.a, row.b, eP, eQ, eR);
            P_k.set_EFPh(eP);
            Q_k.set_EFPh(eQ);
            R_k.set_EFPh(eR);
        }
        scope.append_text("  ", 'Y', 0);
        scope.append_count(series::words_to_digits(P.L), 'Y', 1);
        qob_cdi_GFP U = number_at<qob_cdi_GFP>(W1.base, W1.AL),
                    S = number_at<qob_cdi_GFP>(W2.base, W2.AL);
        return B_PSR_merge(tables, scratch, area, P_k, Q_k, R_k, P, Q, U, S,
                           series::merge_sign(*this, row.a, row.b), row.precision, threads);
    };
    return series::for_each_block(*this, plan, s, threads, log, "Series: ", status, block);
}

i32 qz_BSS_P2B3_Type0::B_PSR_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                   qob_cdi_GFP& P_k, qob_cdi_GFP& Q_k, qob_cdi_GFP& R_k,
                                   qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& U, qob_cdi_GFP& S,
                                   u32 s_i, u64 p_i, u64 threads) const {
    qm_profile_region region("series join");
    using series::cut;
    const u64 p = std::min(p_i, series::precision_cap);
    auto sum = [&] {
        if (s_i)
            P.set_sub(S, U, p);
        else
            P.set_add(S, U, p);
        return 0;
    };
    const u64 third = cut(P, p) + cut(R_k, p); // the product words of U := R_k P
    // With room for both, the pair S = P_k Q, Q = Q_k Q and the product U =
    // R_k P run side by side, each on half the threads: first the pair up to
    // the transform of Q_k (which lies in W1, the buffer U fills) beside the
    // transforms of P and R_k, then the last two products.
    if (threads >= 2 && third >= series::side_by_side_min_words) {
        series::gfp_pair pair(tables, scratch, threads - threads / 2, kJoin, Q, P_k, S, p, Q_k, Q,
                              p);
        const u64 at = (pair.bytes() + 15) & ~u64(15);
        if (at < scratch_bytes) {
            series::gfp_workspace W(tables, series::byte_offset(scratch, at), third, threads / 2);
            if (series::workspace_bytes(W.multiplier) <= scratch_bytes - at) {
                qob_cdi_GFP::Transform TP, TR;
                int rc1 = 0, rc2 = 0;
                series::side_by_side(
                    [&] {
                        pair.transform_first(at);
                        rc1 = pair.product_first();
                        if (!rc1) pair.transform_second(at);
                    },
                    [&] {
                        TP = series::forward(tables, W, W.B, P, p);
                        TR = series::forward(tables, W, W.A, R_k, p);
                    });
                if (rc1) return rc1;
                series::side_by_side(
                    [&] { rc1 = pair.product_second(); },
                    [&] { rc2 = U.set_inverse_fmul_top(tables, W.scratch, TR, TP, p); });
                if (rc1) return rc1;
                if (rc2) return rc2;
                return sum();
            }
        }
    }
    // S = P_k Q, Q = Q_k Q, sharing Q's transform when they can.
    if (int rc = series::gfp_shared_pair(tables, scratch, scratch_bytes, threads, kJoin, Q, P_k, S,
                                         p, Q_k, Q, p))
        return rc;
    series::gfp_workspace W(tables, scratch, third, threads);
    series::fit_workspace(W.multiplier, scratch_bytes, kJoin);
    qob_cdi_GFP::Transform TP = series::forward(tables, W, W.B, P, p);
    qob_cdi_GFP::Transform TR = series::forward(tables, W, W.A, R_k, p);
    if (int rc = U.set_inverse_fmul_top(tables, W.scratch, TR, TP, p)) return rc;
    return sum();
}
