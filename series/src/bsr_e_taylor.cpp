// The exact in-memory binary splitting of the e series: P / Q of [a, b) is
// the sum of a!/k! for k = a+1 .. b (signs alternating for exp(-1)), and
//
//     P = P0 Q1 +/- P1      Q = Q0 Q1
//
// since the right half's terms carry the left half's Q0 = (a+1)...m as a
// factor. Ranges of at most 15 terms go to the term generator
// (terms_e_taylor.cpp).
//
// Serial placement: the left results at the start of P's and Q's buffers;
// the right half's P in T, its Q in Q's buffer and its temporary in P's
// buffer, both from off = max(L(P0), L(Q0)) words past the left results:
//
//     P's buffer  | P0 | (off) | right half's temporary ...
//     Q's buffer  | Q0 | (off) | Q1 ...
//     T           | P1 ...
//
// Parallel placement (h = words / 2, even): left P in P[0, h), Q in
// P[h, 2h), temporary in Q[0, h); right P in T[0, h), Q in T[h, 2h),
// temporary in Q[h, 2h). Either way Q's buffer holds nothing but Q0 and Q1
// (or temporaries) when Q = Q0 Q1 is written, and P's buffer nothing the
// merge still needs once P0 is transformed.
#include "series/internal/bsr.h"
#include "series/series_classes.h"

namespace {

const char* const kMerge = "Series_E_Taylor::B_BSR_serial()";
const char* const kParallel = "Series_E_Taylor::B_BSR_parallel()";
// Ranges of at most this many terms are one call of the term generator.
constexpr u64 kGeneratorTerms = 15;

using half_task = series::half_task<Series_E_Taylor, qob_cdi_EFPh, 3>;

} // namespace

namespace series {

i32 e_merge(qm_MUL_tables* tables, void* scratch, u64 bytes, u64 threads, const char* routine,
            qob_cdi_EFPh& P, qob_cdi_EFPh& Q, const qob_cdi_EFPh& P0, const qob_cdi_EFPh& Q0,
            const qob_cdi_EFPh& P1, const qob_cdi_EFPh& Q1, u32 s) {
    efp_workspace W(tables, scratch, std::max(Q0.L, P0.L) + Q1.L, threads);
    fit_workspace(W.multiplier, bytes, routine);
    qob_cdi_EFPh::Transform TQ1 = forward(W, W.B, Q1);
    qob_cdi_EFPh::Transform TQ0 = forward(W, W.A, Q0);
    Q.set_inverse_fmul(tables, W.scratch, TQ0, TQ1);
    Q.strip_zeros();
    qob_cdi_EFPh::Transform TP0 = forward(W, W.A, P0);
    P.set_inverse_fmul_ext(tables, W.scratch, TP0, TQ1, 0);
    if (s)
        P.sub(P1);
    else
        P.add(P1);
    return 0;
}

} // namespace series

i32 Series_E_Taylor::B_BSR_dispatch(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                    qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b,
                                    u64 words, u64 t, u64 c) const {
    if (series::splits_over_threads(*this, a, b, t))
        return B_BSR_parallel(tables, scratch, scratch_bytes, P, Q, T, a, b, words, t, c);
    return B_BSR_serial(tables, scratch, scratch_bytes, P, Q, T, a, b);
}

i32 Series_E_Taylor::B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                  qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a,
                                  u64 b) const {
    QM_ASSERT(a < b);
    if (b - a <= kGeneratorTerms) {
        qob_cdi_BIh p, q;
        p.set_buffer(P.base, P.AL);
        q.set_buffer(Q.base, Q.AL);
        if (alternating)
            base_case_alt(p, q, a, b);
        else
            base_case(p, q, a, b);
        P.set_BIh(p);
        Q.set_BIh(q);
        return 0;
    }
    const u64 m = series::serial_split(*this, a, b);
    if (i32 rc = B_BSR_serial(tables, scratch, scratch_bytes, P, Q, T, a, m)) return rc;
    const u64 off = std::max(P.L, Q.L);
    qob_cdi_EFPh P1 = series::number_at<qob_cdi_EFPh>(T.base, T.AL);
    qob_cdi_EFPh Q1 = series::past(Q, off), T1 = series::past(P, off);
    if (i32 rc = B_BSR_serial(tables, scratch, scratch_bytes, P1, Q1, T1, m, b)) return rc;
    return series::e_merge(tables, scratch, scratch_bytes, 1, kMerge, P, Q, P, Q, P1, Q1,
                           series::merge_sign(*this, a, m));
}

u64 Series_E_Taylor::B_BSR_thread(qm_thread* th) {
    return series::run_task<half_task>(th, [](half_task& h) {
        return h.series->B_BSR_dispatch(h.tables, h.scratch, h.bytes, h.x[0], h.x[1], h.x[2], h.a,
                                        h.b, h.words, h.t, h.c);
    });
}

i32 Series_E_Taylor::B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                    qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b,
                                    u64 words, u64 t, u64 c) const {
    const u64 m = balanced_split(a, b);
    QM_ASSERT(a < m && m < b);
    half_task left, right;
    series::split_tasks(left, right, this, tables, scratch, scratch_bytes, a, m, b, words, t, c);
    // Halves of P, T and Q; each half's P, Q, temporary from them crosswise.
    qob_cdi_EFPh lo[3], hi[3];
    series::halve(lo, hi, {&P, &T, &Q}, left.words, kParallel);
    left.x[0] = lo[0], left.x[1] = hi[0], left.x[2] = lo[2];
    right.x[0] = lo[1], right.x[1] = hi[1], right.x[2] = hi[2];
    if (i32 rc = series::run_halves(B_BSR_thread, left, right)) return rc;
    return series::e_merge(tables, scratch, scratch_bytes, std::min(t, c), kParallel, P, Q,
                           left.x[0], left.x[1], right.x[0], right.x[1],
                           series::merge_sign(*this, a, m));
}
