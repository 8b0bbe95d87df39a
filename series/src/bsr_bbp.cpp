// The exact in-memory binary splitting of the BBP-type series (two results,
// P carrying a negative power of two in its exponent).
//
//     P = P0 Q1 +/- P1 Q0      Q = Q0 Q1
//
// Halves, thread split and buffers as for the P, Q, R series
// (bsr_p2b3.cpp): serially the right results lie behind the left ones in P's
// and Q's buffers and T is shared; in parallel each buffer is halved. One
// multiplier serves the three products, and both Q's are transformed once:
//
//     first buffer  | Q0 -----------------> | P0 -------->
//     second buffer | P1 --> | Q1 ---------------------->
//     products        T = P1 Q0   Q = Q0 Q1   P = P0 Q1
//
// P is written with an exponent of at most T's (zero words below it), so
// that T lies inside P's word range for the final sum. No low zero words are
// stripped.
#include "series/internal/bsr.h"

namespace {

const char* const kMerge = "qz_BSS_P2B2_BBP::B_BSR_serial()";
const char* const kParallel = "qz_BSS_P2B2_BBP::B_BSR_parallel()";

using half_task = series::half_task<qz_BSS_P2B2_BBP, qob_cdi_EFPh, 3>;

} // namespace

namespace series {

// The BBP merge into P, Q (which may be P0, Q0 themselves), T := P1 Q0.
i32 bbp_merge(qm_MUL_tables* tables, void* scratch, u64 bytes, u64 threads, const char* routine,
              qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& T, const qob_cdi_EFPh& P0,
              const qob_cdi_EFPh& Q0, const qob_cdi_EFPh& P1, const qob_cdi_EFPh& Q1, u32 s) {
    const u64 n = std::max({Q1.L + P0.L, Q1.L + Q0.L, Q0.L + P1.L});
    efp_workspace W(tables, scratch, n, threads);
    fit_workspace(W.multiplier, bytes, routine);
    qob_cdi_EFPh::Transform TQ0 = forward(W, W.A, Q0);
    qob_cdi_EFPh::Transform TP1 = forward(W, W.B, P1);
    T.set_inverse_fmul(tables, W.scratch, TP1, TQ0);
    qob_cdi_EFPh::Transform TQ1 = forward(W, W.B, Q1);
    Q.set_inverse_fmul(tables, W.scratch, TQ0, TQ1);
    qob_cdi_EFPh::Transform TP0 = forward(W, W.A, P0);
    P.set_inverse_fmul_ext(tables, W.scratch, TP0, TQ1, T.exp);
    if (s)
        P.sub(T);
    else
        P.add(T);
    return 0;
}

} // namespace series

i32 qz_BSS_P2B2_BBP::B_BSR_dispatch(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                    qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b,
                                    u64 words, u64 t, u64 c) const {
    if (series::splits_over_threads(*this, a, b, t))
        return B_BSR_parallel(tables, scratch, scratch_bytes, P, Q, T, a, b, words, t, c);
    return B_BSR_serial(tables, scratch, scratch_bytes, P, Q, T, a, b);
}

i32 qz_BSS_P2B2_BBP::B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                  qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a,
                                  u64 b) const {
    QM_ASSERT(a < b);
    if (b - a < std::max<u64>(bsr_end_threshold, 2)) {
        base_case(P, Q, T, a, b);
        return 0;
    }
    const u64 m = series::serial_split(*this, a, b);
    if (i32 rc = B_BSR_serial(tables, scratch, scratch_bytes, P, Q, T, a, m)) return rc;
    qob_cdi_EFPh P1 = series::behind(P), Q1 = series::behind(Q);
    if (i32 rc = B_BSR_serial(tables, scratch, scratch_bytes, P1, Q1, T, m, b)) return rc;
    return series::bbp_merge(tables, scratch, scratch_bytes, 1, kMerge, P, Q, T, P, Q, P1, Q1,
                             series::merge_sign(*this, a, m));
}

u64 qz_BSS_P2B2_BBP::B_BSR_thread(qm_thread* th) {
    return series::run_task<half_task>(th, [](half_task& h) {
        return h.series->B_BSR_dispatch(h.tables, h.scratch, h.bytes, h.x[0], h.x[1], h.x[2], h.a,
                                        h.b, h.words, h.t, h.c);
    });
}

i32 qz_BSS_P2B2_BBP::B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                    qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b,
                                    u64 words, u64 t, u64 c) const {
    const u64 m = balanced_split(a, b);
    QM_ASSERT(a < m && m < b);
    half_task left, right;
    series::split_tasks(left, right, this, tables, scratch, scratch_bytes, a, m, b, words, t, c);
    series::halve(left.x, right.x, {&P, &Q, &T}, left.words, kParallel);
    if (i32 rc = series::run_halves(B_BSR_thread, left, right)) return rc;
    return series::bbp_merge(tables, scratch, scratch_bytes, std::min(t, c), kParallel, P, Q, T,
                             left.x[0], left.x[1], right.x[0], right.x[1],
                             series::merge_sign(*this, a, m));
}
