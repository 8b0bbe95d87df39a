// The block loop of the BBP-type series (Catalan by Huvent): as for the
// P, Q, R series (psr_p2b3.cpp), with two products per block and the join
//
//     P = P_k Q +/- P Q_k        Q = Q_k Q        (to precision p_i)
//
// in one workspace whose multiplier serves the three products:
//
//     first buffer  | Q_k ---------------------> | P_k -->
//     second buffer | P --> | Q ------------------------->
//     products        W2 = P Q_k   Q = Q_k Q   W1 = P_k Q
//
// (Q's transform is formed before Q is overwritten and serves the last
// product.) Block i lies in the work buffers as W1 | P_k | Q_k |, W2 | T |;
// W2 is written only once the block's temporary is free, W1 once P_k and
// Q_k are in transform form. There are no ASR blocks.
#include "series/block_plan.h"
#include "series/internal/bsr.h"
#include "series/modular_check.h"
#include "support/fatal.h"

namespace {

const char* const kJoin = "qz_BSS_P2B2_BBP::B_PSR()";

// The join of block products P_k, Q_k to the running P, Q at precision p.
int join(qm_MUL_tables* tables, void* scratch, u64 bytes, u64 threads, qob_cdi_GFP& P_k,
         qob_cdi_GFP& Q_k, qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& W1, qob_cdi_GFP& W2, u32 s,
         u64 p) {
    using series::cut;
    using series::forward;
    p = std::min(p, series::precision_cap);
    const u64 n =
        std::max({cut(Q, p) + cut(Q_k, p), cut(Q, p) + cut(P_k, p), cut(Q_k, p) + cut(P, p)});
    series::gfp_workspace W(tables, scratch, n, threads);
    series::fit_workspace(W.multiplier, bytes, kJoin);
    qob_cdi_GFP::Transform TQk = forward(tables, W, W.A, Q_k, p);
    qob_cdi_GFP::Transform TP = forward(tables, W, W.B, P, p);
    if (int rc = W2.set_inverse_fmul_top(tables, W.scratch, TP, TQk, p)) return rc;
    qob_cdi_GFP::Transform TQ = forward(tables, W, W.B, Q, p);
    if (int rc = Q.set_inverse_fmul_top(tables, W.scratch, TQk, TQ, p)) return rc;
    qob_cdi_GFP::Transform TPk = forward(tables, W, W.A, P_k, p);
    if (int rc = W1.set_inverse_fmul_top(tables, W.scratch, TPk, TQ, p)) return rc;
    if (s)
        P.set_sub(W1, W2, p);
    else
        P.set_add(W1, W2, p);
    return 0;
}

} // namespace

i32 qz_BSS_P2B2_BBP::B_PSR(qz_EventLog* log, qm_MUL_tables* tables, void* scratch,
                           const qz_BSS_block_plan& plan, u64 s, qob_cdi_GFP& P, qob_cdi_GFP& Q,
                           qob_cdi_GFP& W1, qob_cdi_GFP& W2, u64 threads, qm_status* status) const {
    using series::number_at;
    auto block = [&](bool last, const qz_BSS_block& row, const series::block_memory& m, u64 area,
                     qm_status_scope& scope) -> i32 {
        // The last block starts the running sum in P's and Q's own buffers.
        const u64 w = last ? m.words : m.words & ~u64(1);
        if (!last && (W1.AL < 2 * w || W2.AL < w)) qm_invalid_parameters_fail();
        qob_cdi_EFPh eP = last ? number_at<qob_cdi_EFPh>(P.base, P.AL)
                               : number_at<qob_cdi_EFPh>(W1.base, w),
                     eQ = last ? number_at<qob_cdi_EFPh>(Q.base, Q.AL)
                               : number_at<qob_cdi_EFPh>(W1.base + w, w),
                     eT = last ? number_at<qob_cdi_EFPh>(W1.base, W1.AL)
                               : number_at<qob_cdi_EFPh>(W2.base, w);
        if (i32 rc = B_BSR(tables, scratch, m.bytes, eP, eQ, eT, row.a, row.b, w, m.depth, threads,
                           status))
            return rc;
        qz_BSR_modular_check2(log, row.a, row.b, eP, eQ);
        if (last) {
            P.set_EFPh(eP);
            Q.set_EFPh(eQ);
            return 0;
        }
        qob_cdi_GFP P_k, Q_k;
        P_k.set_EFPh(eP);
        Q_k.set_EFPh(eQ);
        scope.append_text("  ", 'Y', 0);
        scope.append_count(series::words_to_digits(P.L), 'Y', 1);
        qob_cdi_GFP U = number_at<qob_cdi_GFP>(W1.base, W1.AL),
                    S = number_at<qob_cdi_GFP>(W2.base, W2.AL);
        return join(tables, scratch, area, threads, P_k, Q_k, P, Q, U, S,
                    series::merge_sign(*this, row.a, row.b), row.precision);
    };
    return series::for_each_block(*this, plan, s, threads, log, "Series: ", status, block);
}
