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
// larger one serves both and X is transformed once. The pair runs in two
// steps, so that two pairs can run side by side: start() transforms X and
// Y1, finish() forms D1, transforms what D2 needs and forms D2.
class shared_pair {
  public:
    shared_pair(qm_MUL_tables* tables, void* scratch, u64 threads, const qob_cdi_EFPh& X,
                const qob_cdi_EFPh& Y1, qob_cdi_EFPh& D1, bool ext, i64 E1, const qob_cdi_EFPh& Y2,
                qob_cdi_EFPh& D2)
        : tables_(tables), A_(tables, scratch, X.L + Y1.L, threads),
          B_(tables, scratch, X.L + Y2.L, threads), X_(X), Y1_(Y1), Y2_(Y2), D1_(D1), D2_(D2),
          ext_(ext), E1_(E1), same_(qm_MULv3_same_params(&A_.multiplier, &B_.multiplier)),
          first_(same_ && X.L + Y1.L < X.L + Y2.L ? &B_ : &A_) {}

    // The bytes of scratch the pair takes.
    u64 bytes() const {
        const u64 a = series::workspace_bytes(first_->multiplier);
        return same_ ? a : std::max(a, series::workspace_bytes(B_.multiplier));
    }
    void start(u64 area) {
        series::fit_workspace(first_->multiplier, area, kMerge);
        TX_ = series::forward(*first_, first_->B, X_);
        TY_ = series::forward(*first_, first_->A, Y1_);
    }
    void finish(u64 area) {
        if (ext_)
            D1_.set_inverse_fmul_ext(tables_, first_->scratch, TY_, TX_, E1_);
        else
            D1_.set_inverse_fmul(tables_, first_->scratch, TY_, TX_);
        series::efp_workspace& W = same_ ? *first_ : B_;
        if (!same_) {
            series::fit_workspace(B_.multiplier, area, kMerge);
            TX_ = series::forward(B_, B_.B, X_);
        }
        TY_ = series::forward(W, W.A, Y2_);
        D2_.set_inverse_fmul(tables_, W.scratch, TY_, TX_);
    }

  private:
    qm_MUL_tables* tables_;
    series::efp_workspace A_, B_;
    const qob_cdi_EFPh &X_, &Y1_, &Y2_;
    qob_cdi_EFPh &D1_, &D2_;
    bool ext_;
    i64 E1_;
    bool same_;
    series::efp_workspace* first_;
    qob_cdi_EFPh::Transform TX_, TY_;
};

// The merge into P, Q, R (which may be P0, Q0, R0 themselves): the pair T :=
// P1 R0, R := R1 R0, then the pair P := P0 Q1, Q := Q0 Q1, then P +/- T.
// With two threads or more and room in the scratch area for both pairs at
// once, the pairs run side by side, each on half the threads in its own part
// of the area: first both pairs' first transforms, then their products. P1,
// which the first pair reads, lies in P's buffer, which the second pair
// writes: it is in transform form before either pair forms a product.
i32 merge(qm_MUL_tables* tables, void* scratch, u64 bytes, qob_cdi_EFPh& P, qob_cdi_EFPh& Q,
          qob_cdi_EFPh& R, qob_cdi_EFPh& T, const qob_cdi_EFPh& P0, const qob_cdi_EFPh& Q0,
          const qob_cdi_EFPh& R0, const qob_cdi_EFPh& P1, const qob_cdi_EFPh& Q1,
          const qob_cdi_EFPh& R1, u32 s, u64 threads) {
    if (threads >= 2 && P0.L + Q1.L >= series::side_by_side_min_words) {
        shared_pair r(tables, scratch, threads - threads / 2, R0, P1, T, false, 0, R1, R);
        const u64 at = (r.bytes() + 15) & ~u64(15);
        if (at < bytes) {
            shared_pair q(tables, series::byte_offset(scratch, at), threads / 2, Q1, P0, P, true, 0,
                          Q0, Q);
            if (q.bytes() <= bytes - at) {
                series::side_by_side([&] { r.start(at); }, [&] { q.start(bytes - at); });
                series::side_by_side(
                    [&] {
                        r.finish(at);
                        R.strip_zeros();
                    },
                    [&] {
                        q.finish(bytes - at);
                        Q.strip_zeros();
                    });
                if (s)
                    P.sub(T);
                else
                    P.add(T);
                return 0;
            }
        }
    }
    shared_pair r(tables, scratch, threads, R0, P1, T, false, 0, R1, R);
    r.start(bytes);
    r.finish(bytes);
    R.strip_zeros();
    shared_pair q(tables, scratch, threads, Q1, P0, P, true, 0, Q0, Q);
    q.start(bytes);
    q.finish(bytes);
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
    if (series::splits_over_threads(*this, a, b, t))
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
