// The exact in-memory binary splitting of the Brent-McMillan A/B series:
// four results P, Q, R, T of a range (series_classes.h) merge as
//
//     P = P0 Q1 + P1 Q0        Q = Q0 Q1
//     R = R0 Q1^2 + R1         T = T0 Q1^3 + P0 Q1 R1 + Q0 T1
//
// The series never alternates. One-term and two-term ranges come from the
// term generators (terms_bm_ab.cpp); split points are rounded down to even,
// so that the generators' pairs stay whole.
//
// Placement. P and Q of a range are about a third of its T, so they live in
// quarters where R and T live in halves, and the right half's P and Q cross
// over:
//
//     serial     P's buffer | P0 | Q1 ...     Q's buffer | Q0 | P1 ...
//                R's buffer | R0 | R1 ...     T's buffer | T0 | T1 ...
//     parallel   left  P[0, q) Q[0, q) R[0, h) T[0, h), U1..U3 first halves
//                right P in Q[q, 2q), Q in P[q, 2q), R[h, 2h), T[h, 2h),
//                U1..U3 second halves      (h = words/2, q = words/4, even)
//
// The merge (B_merge) places six temporaries in pairs at the starts of the
// three work numbers U1, U2, U3 and orders its steps so that every buffer is
// consumed before it is written: P1 (in Q's buffer) is transformed before Q
// is written, R1 (behind R0) is copied into T1's buffer (free once T1 Q0 is
// formed) before R is written, Q1 (in P's buffer) is last read before P is
// written, and T0 before T. The temporaries' sizes follow from the operands;
// they are compared with the work numbers before anything is written.
#include "series/internal/bsr.h"
#include "series/series_classes.h"

namespace {

const char* const kMerge = "Series_EulerGamma_BM_AB::B_merge()";
const char* const kParallel = "Series_EulerGamma_BM_AB::B_BSR_parallel()";

using half_task = series::half_task<Series_EulerGamma_BM_AB, qob_cdi_EFPh, 7>;

// The even split point of a range of at least three terms.
u64 split(const Series_EulerGamma_BM_AB& s, u64 a, u64 b, bool balanced) {
    u64 m = balanced ? s.balanced_split(a, b) : a + (b - a + 1) / 2;
    m &= ~u64(1);
    QM_ASSERT(a < m && m < b);
    return m;
}

} // namespace

i32 Series_EulerGamma_BM_AB::B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                          qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                          qob_cdi_EFPh& T, qob_cdi_EFPh& U1, qob_cdi_EFPh& U2,
                                          qob_cdi_EFPh& U3, u64 a, u64 b) const {
    QM_ASSERT(a < b);
    if (b - a == 1) {
        single_term(K, P, Q, R, T, b);
        return 0;
    }
    if (b - a == 2) {
        term_pair(K, P, Q, R, T, b);
        return 0;
    }
    const u64 m = split(*this, a, b, b - a >= series::balanced_min_terms);
    if (i32 rc = B_BSR_serial(tables, scratch, scratch_bytes, P, Q, R, T, U1, U2, U3, a, m))
        return rc;
    qob_cdi_EFPh P1 = series::behind(Q), Q1 = series::behind(P);
    qob_cdi_EFPh R1 = series::behind(R), T1 = series::behind(T);
    if (i32 rc = B_BSR_serial(tables, scratch, scratch_bytes, P1, Q1, R1, T1, U1, U2, U3, m, b))
        return rc;
    return B_merge(tables, scratch, scratch_bytes, P, Q, R, T, P, Q, R, T, P1, Q1, R1, T1, U1, U2,
                   U3, 1);
}

u64 Series_EulerGamma_BM_AB::B_BSR_thread(qm_thread* th) {
    return series::run_task<half_task>(th, [](half_task& h) {
        return h.series->B_BSR_parallel(h.tables, h.scratch, h.bytes, h.x[0], h.x[1], h.x[2],
                                        h.x[3], h.x[4], h.x[5], h.x[6], h.a, h.b, h.words, h.t,
                                        h.c);
    });
}

i32 Series_EulerGamma_BM_AB::B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                            qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                            qob_cdi_EFPh& T, qob_cdi_EFPh& U1, qob_cdi_EFPh& U2,
                                            qob_cdi_EFPh& U3, u64 a, u64 b, u64 words, u64 t,
                                            u64 c) const {
    if (!series::splits_over_threads(*this, a, b, t))
        return B_BSR_serial(tables, scratch, scratch_bytes, P, Q, R, T, U1, U2, U3, a, b);
    const u64 m = split(*this, a, b, true);
    half_task left, right;
    series::split_tasks(left, right, this, tables, scratch, scratch_bytes, a, m, b, words, t, c);
    const u64 h = left.words, q = series::half_words(h);
    // P and Q in quarters, crosswise for the right half; R, T in halves.
    qob_cdi_EFPh lo[2], hi[2];
    series::halve(lo, hi, {&P, &Q}, q, kParallel);
    left.x[0] = lo[0], left.x[1] = lo[1], right.x[0] = hi[1], right.x[1] = hi[0];
    series::halve(lo, hi, {&R, &T}, h, kParallel);
    left.x[2] = lo[0], left.x[3] = lo[1], right.x[2] = hi[0], right.x[3] = hi[1];
    // The work numbers in halves of their own size.
    const qob_cdi_EFPh* work[] = {&U1, &U2, &U3};
    for (int i = 0; i < 3; ++i) {
        const u64 hu = series::half_words(work[i]->AL);
        left.x[4 + i] = series::number_at<qob_cdi_EFPh>(work[i]->base, hu);
        right.x[4 + i] = series::number_at<qob_cdi_EFPh>(work[i]->base + hu, hu);
    }
    if (i32 rc = series::run_halves(B_BSR_thread, left, right)) return rc;
    return B_merge(tables, scratch, scratch_bytes, P, Q, R, T, left.x[0], left.x[1], left.x[2],
                   left.x[3], right.x[0], right.x[1], right.x[2], right.x[3], U1, U2, U3,
                   std::min(t, c));
}

i32 Series_EulerGamma_BM_AB::B_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                     qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                     qob_cdi_EFPh& T, qob_cdi_EFPh& P0, qob_cdi_EFPh& Q0,
                                     qob_cdi_EFPh& R0, qob_cdi_EFPh& T0, qob_cdi_EFPh& P1,
                                     qob_cdi_EFPh& Q1, qob_cdi_EFPh& R1, qob_cdi_EFPh& T1,
                                     qob_cdi_EFPh& U1, qob_cdi_EFPh& U2, qob_cdi_EFPh& U3,
                                     u64 threads) const {
    qm_profile_region region(threads > 1 ? "A/B merge threaded" : "A/B merge serial");
    using series::number_at;
    using series::require_room;
    // The temporaries: M1, M2 in U1; M3, M4 in U2; M5, M6 in U3.
    const i64 e_rpq = R1.exp + P0.exp + Q1.exp, e_tq = T1.exp + Q0.exp;
    const i64 hi = std::max(e_rpq + static_cast<i64>(R1.L + P0.L + Q1.L),
                            e_tq + static_cast<i64>(T1.L + Q0.L));
    const i64 lo = std::min(e_rpq, e_tq);
    const u64 c1 = std::max(Q1.L + P0.L + R1.L, 3 * Q1.L), c2 = Q0.L + P1.L;
    const u64 c3 = std::max(static_cast<u64>(hi - lo) + 1, 2 * Q1.L + R0.L), c4 = Q1.L + P0.L;
    const u64 c5 = Q0.L + T1.L, c6 = 2 * Q1.L;
    require_room(U1.AL, c1 + c2, kMerge);
    require_room(U2.AL, c3 + c4, kMerge);
    require_room(U3.AL, std::max(c5 + c6, T0.L + 3 * Q1.L), kMerge);
    require_room(T1.AL, R1.L, kMerge);
    qob_cdi_EFPh M1 = number_at<qob_cdi_EFPh>(U1.base, c1),
                 M2 = number_at<qob_cdi_EFPh>(U1.base + c1, c2);
    qob_cdi_EFPh M3 = number_at<qob_cdi_EFPh>(U2.base, c3),
                 M4 = number_at<qob_cdi_EFPh>(U2.base + c3, c4);
    qob_cdi_EFPh M5 = number_at<qob_cdi_EFPh>(U3.base, c5),
                 M6 = number_at<qob_cdi_EFPh>(U3.base + c5, c6);

    series::require_mul_scratch(scratch_bytes, std::max(T1.L, Q0.L), threads, kMerge);
    M5.set_mul(tables, scratch, T1, Q0, threads);

    using series::forward;
    series::efp_workspace W(tables, scratch,
                            std::max({Q1.L + P0.L, Q1.L + Q0.L, Q0.L + P1.L, 2 * Q1.L}), threads);
    series::fit_workspace(W.multiplier, scratch_bytes, kMerge);
    qob_cdi_EFPh::Transform TQ0 = forward(W, W.A, Q0);
    qob_cdi_EFPh::Transform TP1 = forward(W, W.B, P1);
    M2.set_inverse_fmul(tables, W.scratch, TP1, TQ0);
    qob_cdi_EFPh::Transform TQ1 = forward(W, W.B, Q1);
    Q.set_inverse_fmul(tables, W.scratch, TQ0, TQ1);
    Q.strip_zeros();
    qob_cdi_EFPh::Transform TP0 = forward(W, W.A, P0);
    M4.set_inverse_fmul(tables, W.scratch, TP0, TQ1);
    M6.set_inverse_fsqr(tables, W.scratch, TQ1);

    series::require_mul_scratch(scratch_bytes, std::max({R1.L, M4.L, R0.L, M6.L}), threads, kMerge);
    M1.set_mul(tables, scratch, R1, M4, threads);
    M3.set_mul(tables, scratch, R0, M6, threads);
    T1.set(R1);
    R.set_add(M3, T1);
    R.strip_zeros();
    M3.set_add(M1, M5);
    series::require_mul_scratch(scratch_bytes, std::max({Q1.L, M6.L, T0.L, 3 * Q1.L}), threads,
                                kMerge);
    M1.set_mul(tables, scratch, Q1, M6, threads);
    qob_cdi_EFPh V3 = number_at<qob_cdi_EFPh>(U3.base, U3.AL);
    V3.set_mul(tables, scratch, T0, M1, threads);
    T.set_add(V3, M3);
    T.strip_zeros();
    P.set_add(M4, M2);
    return 0;
}
