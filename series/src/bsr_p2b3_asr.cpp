// The truncated in-memory binary splitting of the P, Q, R series (the ASR
// blocks of the refined Brent-McMillan series C).
//
// Same shape as the exact recursion (bsr_p2b3.cpp): split point, placement
// of the halves, thread split and the two pairs of products that share R0
// and Q1. The numbers are signed floating numbers kept to a precision: a
// range [a, b) keeps p words, and at each split the right half [m, b) gets
// p_m = PrecisionAtIndex(m, e), the precision its smaller terms still need.
// Every operand is cut to its top p + 2 words as it is transformed and every
// product keeps its top p + 2 words:
//
//     T  = P1 R0   to p1 + 2 words    R0 = R1 R0   to p0 + 2 words
//     P0 = P0 Q1   to p0 + 2 words    Q0 = Q0 Q1   to p0 + 2 words
//     P0 = copy(P0) +/- T   to precision p0
//
// The copy of P0 lies at the start of the scratch area (a sum may not write
// over its operands); the workspaces are done with by then. Truncated
// numbers carry no hash, so every workspace and the copy are compared with
// the area they are given before anything is written there.
#include "series/internal/bsr.h"

namespace {

const char* const kMerge = "qz_BSS_P2B3_Type0::B_ASR_merge()";
const char* const kParallel = "qz_BSS_P2B3_Type0::B_ASR_parallel()";

using half_task = series::half_task<qz_BSS_P2B3_Type0, qob_cdi_GFP, 4>;

i32 merge(qm_MUL_tables* tables, void* scratch, u64 bytes, qob_cdi_GFP& P, qob_cdi_GFP& Q,
          qob_cdi_GFP& R, qob_cdi_GFP& T, const qob_cdi_GFP& P0, const qob_cdi_GFP& Q0,
          const qob_cdi_GFP& R0, const qob_cdi_GFP& P1, const qob_cdi_GFP& Q1,
          const qob_cdi_GFP& R1, u64 p0, u64 p1, u32 s, u64 threads) {
    p0 = std::min(p0, series::precision_cap);
    p1 = std::min(p1, series::precision_cap);
    if (int rc = series::gfp_shared_pair(tables, scratch, bytes, threads, kMerge, R0, P1, T, p1, R1,
                                         R, p0))
        return rc;
    R.strip_zeros();
    if (int rc = series::gfp_shared_pair(tables, scratch, bytes, threads, kMerge, Q1, P0, P, p0, Q0,
                                         Q, p0))
        return rc;
    Q.strip_zeros();
    series::require_room(bytes / 8, P.L, kMerge);
    qob_cdi_GFP copy = series::number_at<qob_cdi_GFP>(static_cast<u64*>(scratch), P.L);
    copy.set_truncated(P, p0);
    if (s)
        P.set_sub(copy, T, p0);
    else
        P.set_add(copy, T, p0);
    return 0;
}

} // namespace

i32 qz_BSS_P2B3_Type0::B_ASR_dispatch(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                      qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& R,
                                      qob_cdi_GFP& T, u64 a, u64 b, u64 words, u64 p, u64 e, u64 t,
                                      u64 c) const {
    if (series::splits_over_threads(*this, a, b, t))
        return B_ASR_parallel(tables, scratch, scratch_bytes, P, Q, R, T, a, b, words, p, e, t, c);
    return B_ASR_serial(tables, scratch, scratch_bytes, P, Q, R, T, a, b, p, e);
}

i32 qz_BSS_P2B3_Type0::B_ASR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                    qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& R, qob_cdi_GFP& T,
                                    u64 a, u64 b, u64 p, u64 e) const {
    QM_ASSERT(a < b);
    if (b - a < std::max<u64>(bsr_end_threshold, 2)) {
        series::generate(*this, P, Q, R, T, scratch, scratch_bytes, a, b);
        return 0;
    }
    const u64 m = series::serial_split(*this, a, b);
    const u64 pm = PrecisionAtIndex(m, e);
    if (i32 rc = B_ASR_serial(tables, scratch, scratch_bytes, P, Q, R, T, a, m, p, e)) return rc;
    qob_cdi_GFP P1 = series::behind(P), Q1 = series::behind(Q), R1 = series::behind(R);
    if (i32 rc = B_ASR_serial(tables, scratch, scratch_bytes, P1, Q1, R1, T, m, b, pm, e))
        return rc;
    return B_ASR_merge(tables, scratch, scratch_bytes, P, Q, R, P1, Q1, R1, T, p, pm,
                       series::merge_sign(*this, a, m));
}

u64 qz_BSS_P2B3_Type0::B_ASR_thread(qm_thread* th) {
    return series::run_task<half_task>(th, [](half_task& h) {
        return h.series->B_ASR_dispatch(h.tables, h.scratch, h.bytes, h.x[0], h.x[1], h.x[2],
                                        h.x[3], h.a, h.b, h.words, h.p, h.e, h.t, h.c);
    });
}

i32 qz_BSS_P2B3_Type0::B_ASR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                      qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& R,
                                      qob_cdi_GFP& T, u64 a, u64 b, u64 words, u64 p, u64 e, u64 t,
                                      u64 c) const {
    const u64 m = balanced_split(a, b);
    QM_ASSERT(a < m && m < b);
    const u64 pm = PrecisionAtIndex(m, e);
    half_task left, right;
    series::split_tasks(left, right, this, tables, scratch, scratch_bytes, a, m, b, words, t, c);
    series::halve(left.x, right.x, {&P, &Q, &R, &T}, left.words, kParallel);
    left.p = p;
    right.p = pm;
    left.e = right.e = e;
    if (i32 rc = series::run_halves(B_ASR_thread, left, right)) return rc;
    return B_ASR_merge_mt(tables, scratch, scratch_bytes, P, Q, R, T, left.x[0], left.x[1],
                          left.x[2], right.x[0], right.x[1], right.x[2], p, pm,
                          series::merge_sign(*this, a, m), std::min(t, c));
}

i32 qz_BSS_P2B3_Type0::B_ASR_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                   qob_cdi_GFP& P0, qob_cdi_GFP& Q0, qob_cdi_GFP& R0,
                                   qob_cdi_GFP& P1, qob_cdi_GFP& Q1, qob_cdi_GFP& R1,
                                   qob_cdi_GFP& T, u64 p0, u64 p1, u32 s) const {
    return merge(tables, scratch, scratch_bytes, P0, Q0, R0, T, P0, Q0, R0, P1, Q1, R1, p0, p1, s,
                 1);
}

i32 qz_BSS_P2B3_Type0::B_ASR_merge_mt(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                      qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& R,
                                      qob_cdi_GFP& T, qob_cdi_GFP& P0, qob_cdi_GFP& Q0,
                                      qob_cdi_GFP& R0, qob_cdi_GFP& P1, qob_cdi_GFP& Q1,
                                      qob_cdi_GFP& R1, u64 p0, u64 p1, u32 s, u64 threads) const {
    return merge(tables, scratch, scratch_bytes, P, Q, R, T, P0, Q0, R0, P1, Q1, R1, p0, p1, s,
                 threads);
}
