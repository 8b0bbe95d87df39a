// The exact in-memory binary splitting of the P, Q, R series.
//
// A range [a, b) is halved at m; the halves' results are merged by
//
//     P = P0 Q1 +/- R0 P1      Q = Q0 Q1      R = R0 R1
//
// Serial recursion: the left results start at the beginning of the caller's
// buffers, the right ones directly behind them, and the merge replaces both
// in place:
//
//     P's buffer   | P0 | P1 | ...          T (temporary) | R0 P1 | ...
//     Q's buffer   | Q0 | Q1 | ...
//     R's buffer   | R0 | R1 | ...
//
// Every product writes its destination only once both of its operands are
// in transform form, so R0 R1 may cover R1 and P0 Q1 may cover P1. The four
// products come in two pairs that share an operand (R0, then Q1): when both
// products of a pair can use one multiplier, the shared operand is
// transformed once. P is written with exponent 0 (its low zero words spelled
// out) so that T = R0 P1 lies inside its word range for the final add;
// Q and R lose their low zero words into their exponents.
//
// Parallel split (more than 999 terms and a thread budget of 2 or more):
// the first half of every buffer and of the scratch area goes to the left
// half on a new thread, the second half to the right half in this thread;
// after the join the merge writes the full objects. Hashes follow every
// product and sum, so the results carry the hash their value must have,
// built only from the term generator's hashes; the caller's modular check
// compares it with the words.
#include "series/internal/bsr.h"

namespace {

const char* const kMerge = "qz_BSS_P2B3_Type0::B_merge()";
const char* const kParallel = "qz_BSS_P2B3_Type0::B_BSR_parallel()";

using half_task = series::half_task<qz_BSS_P2B3_Type0, qob_cdi_EFPh, 4>;

// D1 := Y1 X (with exponent at most E1 when ext), then D2 := Y2 X. The
// multipliers are chosen for the pair's product sizes; when they agree, the
// larger one serves both and X is transformed once.
void shared_pair(qm_MUL_tables* tables, void* scratch, u64 bytes, u64 threads,
                 const qob_cdi_EFPh& X, const qob_cdi_EFPh& Y1, qob_cdi_EFPh& D1, bool ext, i64 E1,
                 const qob_cdi_EFPh& Y2, qob_cdi_EFPh& D2) {
    using series::forward;
    series::efp_workspace A(tables, scratch, X.L + Y1.L, threads);
    series::efp_workspace B(tables, scratch, X.L + Y2.L, threads);
    auto first = [&](qop_cdi_EFPh_transform& ws, qob_cdi_EFPh::Transform& TX) {
        qob_cdi_EFPh::Transform TY = forward(ws, ws.A, Y1);
        if (ext)
            D1.set_inverse_fmul_ext(tables, ws.scratch, TY, TX, E1);
        else
            D1.set_inverse_fmul(tables, ws.scratch, TY, TX);
    };
    auto second = [&](qop_cdi_EFPh_transform& ws, qob_cdi_EFPh::Transform& TX) {
        qob_cdi_EFPh::Transform TY = forward(ws, ws.A, Y2);
        D2.set_inverse_fmul(tables, ws.scratch, TY, TX);
    };
    if (qm_MULv3_same_params(&A.multiplier, &B.multiplier)) {
        series::efp_workspace& W = X.L + Y1.L < X.L + Y2.L ? B : A;
        series::fit_workspace(W.multiplier, bytes, kMerge);
        qob_cdi_EFPh::Transform TX = forward(W, W.B, X);
        first(W, TX);
        second(W, TX);
    } else {
        series::fit_workspace(A.multiplier, bytes, kMerge);
        qob_cdi_EFPh::Transform TX = forward(A, A.B, X);
        first(A, TX);
        series::fit_workspace(B.multiplier, bytes, kMerge);
        TX = forward(B, B.B, X);
        second(B, TX);
    }
}

// The merge into P, Q, R (which may be P0, Q0, R0 themselves).
i32 merge(qm_MUL_tables* tables, void* scratch, u64 bytes, qob_cdi_EFPh& P, qob_cdi_EFPh& Q,
          qob_cdi_EFPh& R, qob_cdi_EFPh& T, const qob_cdi_EFPh& P0, const qob_cdi_EFPh& Q0,
          const qob_cdi_EFPh& R0, const qob_cdi_EFPh& P1, const qob_cdi_EFPh& Q1,
          const qob_cdi_EFPh& R1, u32 s, u64 threads) {
    shared_pair(tables, scratch, bytes, threads, R0, P1, T, false, 0, R1, R);
    R.strip_zeros();
    shared_pair(tables, scratch, bytes, threads, Q1, P0, P, true, 0, Q0, Q);
    Q.strip_zeros();
    if (s)
        P.sub(T);
    else
        P.add(T);
    return 0;
}

} // namespace

i32 qz_BSS_P2B3_Type0::B_BSR_dispatch(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                      qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                      qob_cdi_EFPh& T, u64 a, u64 b, u64 words, u64 t,
                                      u64 c) const {
    if (series::splits_over_threads(a, b, t))
        return B_BSR_parallel(tables, scratch, scratch_bytes, P, Q, R, T, a, b, words, t, c);
    return B_BSR_serial(tables, scratch, scratch_bytes, P, Q, R, T, a, b);
}

i32 qz_BSS_P2B3_Type0::B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                    qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                    qob_cdi_EFPh& T, u64 a, u64 b) const {
    QM_ASSERT(a < b);
    if (b - a < std::max<u64>(bsr_end_threshold, 2)) {
        series::generate(*this, P, Q, R, T, scratch, scratch_bytes, a, b);
        return 0;
    }
    const u64 m = series::serial_split(*this, a, b);
    if (i32 rc = B_BSR_serial(tables, scratch, scratch_bytes, P, Q, R, T, a, m)) return rc;
    qob_cdi_EFPh P1 = series::behind(P), Q1 = series::behind(Q), R1 = series::behind(R);
    if (i32 rc = B_BSR_serial(tables, scratch, scratch_bytes, P1, Q1, R1, T, m, b)) return rc;
    return B_merge(tables, scratch, scratch_bytes, P, Q, R, P1, Q1, R1, T,
                   series::merge_sign(*this, a, m));
}

u64 qz_BSS_P2B3_Type0::B_BSR_thread(qm_thread* th) {
    return series::run_task<half_task>(th, [](half_task& h) {
        return h.series->B_BSR_dispatch(h.tables, h.scratch, h.bytes, h.x[0], h.x[1], h.x[2],
                                        h.x[3], h.a, h.b, h.words, h.t, h.c);
    });
}

i32 qz_BSS_P2B3_Type0::B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                      qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                      qob_cdi_EFPh& T, u64 a, u64 b, u64 words, u64 t,
                                      u64 c) const {
    const u64 m = balanced_split(a, b);
    QM_ASSERT(a < m && m < b);
    half_task left, right;
    series::split_tasks(left, right, this, tables, scratch, scratch_bytes, a, m, b, words, t, c);
    series::halve(left.x, right.x, {&P, &Q, &R, &T}, left.words, kParallel);
    if (i32 rc = series::run_halves(B_BSR_thread, left, right)) return rc;
    return B_merge_mt(tables, scratch, scratch_bytes, P, Q, R, T, left.x[0], left.x[1], left.x[2],
                      right.x[0], right.x[1], right.x[2], series::merge_sign(*this, a, m),
                      std::min(t, c));
}

i32 qz_BSS_P2B3_Type0::B_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                               qob_cdi_EFPh& P0, qob_cdi_EFPh& Q0, qob_cdi_EFPh& R0,
                               qob_cdi_EFPh& P1, qob_cdi_EFPh& Q1, qob_cdi_EFPh& R1,
                               qob_cdi_EFPh& T, u32 s) const {
    qm_profile_region region("series merge serial");
    return merge(tables, scratch, scratch_bytes, P0, Q0, R0, T, P0, Q0, R0, P1, Q1, R1, s, 1);
}

i32 qz_BSS_P2B3_Type0::B_merge_mt(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                  qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                  qob_cdi_EFPh& T, qob_cdi_EFPh& P0, qob_cdi_EFPh& Q0,
                                  qob_cdi_EFPh& R0, qob_cdi_EFPh& P1, qob_cdi_EFPh& Q1,
                                  qob_cdi_EFPh& R1, u32 s, u64 threads) const {
    qm_profile_region region("series merge threaded");
    return merge(tables, scratch, scratch_bytes, P, Q, R, T, P0, Q0, R0, P1, Q1, R1, s, threads);
}
