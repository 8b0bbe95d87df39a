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

// One half of a parallel split: its arguments and its result code.
struct half_task {
    const qz_BSS_P2B3_Type0* series;
    qm_MUL_tables* tables;
    void* scratch;
    u64 bytes;
    qob_cdi_EFPh P, Q, R, T;
    u64 a, b, words, t, c;
    i32 code = 0;
};

// The term generator on the start of P's, Q's and R's buffers; T and the
// start of the scratch area are its scratch numbers.
void generate(const qz_BSS_P2B3_Type0& s, qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
              qob_cdi_EFPh& T, void* scratch, u64 scratch_bytes, u64 a, u64 b) {
    qob_cdi_BIh p, q, r, w1, w2;
    p.set_buffer(P.base, P.AL);
    q.set_buffer(Q.base, Q.AL);
    r.set_buffer(R.base, R.AL);
    w1.set_buffer(T.base, T.AL);
    w2.set_buffer(static_cast<u64*>(scratch), std::min(T.AL, scratch_bytes / 8));
    s.base_case(p, q, r, w1, w2, a, b);
    for (auto [x, y] : {std::pair<qob_cdi_EFPh*, qob_cdi_BIh*>{&P, &p}, {&Q, &q}, {&R, &r}}) {
        x->words = x->base;
        x->exp = 0;
        x->L = y->L;
        x->hash = y->hash;
    }
}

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
    if (b - a >= series::parallel_min_terms && t >= 2)
        return B_BSR_parallel(tables, scratch, scratch_bytes, P, Q, R, T, a, b, words, t, c);
    return B_BSR_serial(tables, scratch, scratch_bytes, P, Q, R, T, a, b);
}

i32 qz_BSS_P2B3_Type0::B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                    qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                    qob_cdi_EFPh& T, u64 a, u64 b) const {
    QM_ASSERT(a < b);
    if (b - a < std::max<u64>(bsr_end_threshold, 2)) {
        generate(*this, P, Q, R, T, scratch, scratch_bytes, a, b);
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
    auto* h = static_cast<half_task*>(th->param);
    h->code = h->series->B_BSR_dispatch(h->tables, h->scratch, h->bytes, h->P, h->Q, h->R, h->T,
                                        h->a, h->b, h->words, h->t, h->c);
    th->finished = 1;
    return 0;
}

i32 qz_BSS_P2B3_Type0::B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                      qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                      qob_cdi_EFPh& T, u64 a, u64 b, u64 words, u64 t,
                                      u64 c) const {
    const u64 m = balanced_split(a, b);
    QM_ASSERT(a < m && m < b);
    const u64 h = series::half_words(words), hb = series::half_bytes(scratch_bytes);
    for (const qob_cdi_EFPh* x : {&P, &Q, &R, &T})
        series::require_room(x->AL, 2 * h, kParallel);
    using series::number_at;
    half_task left{this,
                   tables,
                   scratch,
                   hb,
                   number_at<qob_cdi_EFPh>(P.base, h),
                   number_at<qob_cdi_EFPh>(Q.base, h),
                   number_at<qob_cdi_EFPh>(R.base, h),
                   number_at<qob_cdi_EFPh>(T.base, h),
                   a,
                   m,
                   h,
                   t - t / 2,
                   c};
    half_task right{this,
                    tables,
                    series::byte_offset(scratch, hb),
                    hb,
                    number_at<qob_cdi_EFPh>(P.base + h, h),
                    number_at<qob_cdi_EFPh>(Q.base + h, h),
                    number_at<qob_cdi_EFPh>(R.base + h, h),
                    number_at<qob_cdi_EFPh>(T.base + h, h),
                    m,
                    b,
                    h,
                    t / 2,
                    c};
    series::fork_join(B_BSR_thread, left, right);
    if (left.code) return left.code;
    if (right.code) return right.code;
    return B_merge_mt(tables, scratch, scratch_bytes, P, Q, R, T, left.P, left.Q, left.R, right.P,
                      right.Q, right.R, series::merge_sign(*this, a, m), std::min(t, c));
}

i32 qz_BSS_P2B3_Type0::B_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                               qob_cdi_EFPh& P0, qob_cdi_EFPh& Q0, qob_cdi_EFPh& R0,
                               qob_cdi_EFPh& P1, qob_cdi_EFPh& Q1, qob_cdi_EFPh& R1,
                               qob_cdi_EFPh& T, u32 s) const {
    return merge(tables, scratch, scratch_bytes, P0, Q0, R0, T, P0, Q0, R0, P1, Q1, R1, s, 1);
}

i32 qz_BSS_P2B3_Type0::B_merge_mt(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes,
                                  qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                  qob_cdi_EFPh& T, qob_cdi_EFPh& P0, qob_cdi_EFPh& Q0,
                                  qob_cdi_EFPh& R0, qob_cdi_EFPh& P1, qob_cdi_EFPh& Q1,
                                  qob_cdi_EFPh& R1, u32 s, u64 threads) const {
    return merge(tables, scratch, scratch_bytes, P, Q, R, T, P0, Q0, R0, P1, Q1, R1, s, threads);
}
