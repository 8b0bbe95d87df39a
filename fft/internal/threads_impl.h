// The FFT on several threads: the same kernels, each stage's independent
// parts spread by fork-join halving (support/fork_join.h).
//
// Forward: the weighting pass cut into ranges of positions; the two halves
// side by side; in each half the first radix-4 step (or the radix-3/5 pass)
// cut into ranges of positions, then its quarters (or 3 or 5 blocks) side by
// side, each quarter on as many threads as are left for it, and so on down.
// Inverse: the mirror (blocks first, then their step or pass), then the
// output stage's two registers of carry chains (Q1 with Q3, Q2 with Q4) on
// two threads, which meet only in the ripples that join the chains.
//
// Every point goes through the same operations in the same order as on one
// thread (a range of a loop or a block of the recursion is never computed
// differently), so the words are the same for any thread count. A part
// smaller than `thread_min_points` complex points stays on its thread: below
// it the thread's start (0.05 to 0.3 ms here) costs about as much as the
// part, so only the largest transforms of the FFT's range split at all,
// their halves and output registers on two threads.
#pragma once
#include <type_traits>

#include "fft/internal/frame_impl.h"
#include "support/fork_join.h"

namespace fftk {

inline constexpr long thread_min_points = 32768;

// body(lo, hi) over [lo, hi), halved onto two threads while `depth` allows
// and the range is longer than `least`; cuts fall on multiples of `unit`.
template <class F> struct span_task {
    const F* body;
    long lo, hi, unit, least;
    u32 depth;
    unsigned char* scratch; // the fork-join's slices; the kernels need none
};

template <class F> u64 span_entry(qm_thread* th) {
    auto* R = static_cast<span_task<F>*>(th->param);
    const long n = R->hi - R->lo;
    if (R->depth > 0 && n > R->least && n >= 2 * R->unit) {
        qm_fork_join(span_entry<F>, *R, 0, [R, n](span_task<F>& a, span_task<F>& b) {
            const long mid = R->lo + (n / 2) / R->unit * R->unit;
            a.hi = mid;
            b.lo = mid;
        });
    } else {
        (*R->body)(R->lo, R->hi);
    }
    th->finished = 1;
    return 0;
}

template <class F>
void par_span(long lo, long hi, long unit, long least, u32 depth, const F& body) {
    span_task<F> R{&body, lo, hi, unit, least, depth, nullptr};
    qm_thread_run_inline(span_entry<F>, &R);
}

// body(i, d) for every item i in [lo, hi): the items halved onto two
// threads while `depth` allows; an item alone gets the depth left (d) for
// its own parts.
template <class F> struct items_task {
    const F* body;
    long lo, hi;
    u32 depth;
    unsigned char* scratch;
};

template <class F> u64 items_entry(qm_thread* th) {
    auto* R = static_cast<items_task<F>*>(th->param);
    if (R->hi - R->lo == 1) {
        (*R->body)(R->lo, R->depth);
    } else if (R->depth == 0) {
        for (long i = R->lo; i < R->hi; ++i)
            (*R->body)(i, 0u);
    } else {
        qm_fork_join(items_entry<F>, *R, 0, [R](items_task<F>& a, items_task<F>& b) {
            const long mid = R->lo + (R->hi - R->lo) / 2;
            a.hi = mid;
            b.lo = mid;
        });
    }
    th->finished = 1;
    return 0;
}

template <class F> void par_items(long n, u32 depth, const F& body) {
    items_task<F> R{&body, 0, n, depth, nullptr};
    qm_thread_run_inline(items_entry<F>, &R);
}

// A pass over columns of `points_per_column` complex points is cut while
// both parts keep at least thread_min_points points.
inline long least_columns(long points_per_column) {
    return 2 * thread_min_points / points_per_column;
}

// ---- power-of-two blocks of 2^L complex points ----------------------------------
template <class V> void fwd_neg_par(double* x, int L, const qm_FFT_twiddle_table* t, u32 depth);

template <class V> void fwd_cyc_par(double* x, int L, const qm_FFT_twiddle_table* t, u32 depth) {
    if (depth == 0 || L <= 6 || (1L << L) < 2 * thread_min_points) return fwd_cyc<V>(x, L, t);
    const long qs = 1L << (L - 1);
    const double* lv = t->level[L];
    // A position range [o0, o1) of a quarter (in doubles) touches 2 (o1 - o0)
    // points of the block.
    par_span(0, qs, 8, thread_min_points, depth,
             [&](long o0, long o1) { fwd_step_cyc_part<V>(x, qs, lv, o0, o1); });
    par_items(4, depth, [&](long i, u32 d) {
        if (i == 1)
            fwd_neg_par<V>(x + qs, L - 2, t, d);
        else
            fwd_cyc_par<V>(x + i * qs, L - 2, t, d);
    });
}

template <class V> void fwd_neg_par(double* x, int L, const qm_FFT_twiddle_table* t, u32 depth) {
    if (depth == 0 || L <= 6 || (1L << L) < 2 * thread_min_points) return fwd_neg<V>(x, L, t);
    const long qs = 1L << (L - 1);
    const double* lv = t->level[L + 1];
    par_span(0, qs, 8, thread_min_points, depth,
             [&](long o0, long o1) { fwd_step_neg_part<V>(x, qs, lv, o0, o1); });
    par_items(4, depth, [&](long i, u32 d) {
        if (i & 1)
            fwd_neg_par<V>(x + i * qs, L - 2, t, d);
        else
            fwd_cyc_par<V>(x + i * qs, L - 2, t, d);
    });
}

template <class V, class Op>
void inv_neg_par(double* x, const double* b, int L, const qm_FFT_twiddle_table* t, u32 depth);

template <class V, class Op>
void inv_cyc_par(double* x, const double* b, int L, const qm_FFT_twiddle_table* t, u32 depth) {
    if (depth == 0 || L <= 6 || (1L << L) < 2 * thread_min_points)
        return inv_cyc<V, Op>(x, b, L, t);
    const long qs = 1L << (L - 1);
    par_items(4, depth, [&](long i, u32 d) {
        if (i == 1)
            inv_neg_par<V, Op>(x + qs, b + qs, L - 2, t, d);
        else
            inv_cyc_par<V, Op>(x + i * qs, b + i * qs, L - 2, t, d);
    });
    const double* lv = t->level[L];
    par_span(0, qs, 8, thread_min_points, depth,
             [&](long o0, long o1) { inv_step_cyc_part<V>(x, qs, lv, o0, o1); });
}

template <class V, class Op>
void inv_neg_par(double* x, const double* b, int L, const qm_FFT_twiddle_table* t, u32 depth) {
    if (depth == 0 || L <= 6 || (1L << L) < 2 * thread_min_points)
        return inv_neg<V, Op>(x, b, L, t);
    const long qs = 1L << (L - 1);
    par_items(4, depth, [&](long i, u32 d) {
        if (i & 1)
            inv_neg_par<V, Op>(x + i * qs, b + i * qs, L - 2, t, d);
        else
            inv_cyc_par<V, Op>(x + i * qs, b + i * qs, L - 2, t, d);
    });
    const double* lv = t->level[L + 1];
    par_span(0, qs, 8, thread_min_points, depth,
             [&](long o0, long o1) { inv_step_neg_part<V>(x, qs, lv, o0, o1); });
}

// ---- halves of m*M points (m = 3 or 5) ------------------------------------------
template <class V>
void half_fwd_radix_par(int m, double* x, long M, bool twisted, const qm_FFT_twiddle_table* t2,
                        const qm_FFT_twiddle_table* tm, u32 depth) {
    par_span(0, M, 8, least_columns(m), depth, [&](long j0, long j1) {
        if (m == 3)
            twisted ? r3_fwd_tw<V>(x, M, tm, j0, j1) : r3_fwd_cyc<V>(x, M, tm, j0, j1);
        else
            twisted ? r5_fwd_tw<V>(x, M, tm, j0, j1) : r5_fwd_cyc<V>(x, M, tm, j0, j1);
    });
    par_items(m, depth, [&](long q, u32 d) { fwd_cyc_par<V>(x + q * 2 * M, log2_of(M), t2, d); });
}

template <class V, class Op>
void half_inv_radix_par(int m, double* x, const double* b, long M, bool twisted,
                        const qm_FFT_twiddle_table* t2, const qm_FFT_twiddle_table* tm, u32 depth) {
    par_items(m, depth, [&](long q, u32 d) {
        inv_cyc_par<V, Op>(x + q * 2 * M, b + q * 2 * M, log2_of(M), t2, d);
    });
    par_span(0, M, 8, least_columns(m), depth, [&](long j0, long j1) {
        if (m == 3)
            twisted ? r3_inv_tw<V>(x, M, tm, j0, j1) : r3_inv_cyc<V>(x, M, tm, j0, j1);
        else
            twisted ? r5_inv_tw<V>(x, M, tm, j0, j1) : r5_inv_cyc<V>(x, M, tm, j0, j1);
    });
}

// ---- frames ---------------------------------------------------------------------
template <class V>
void forward_frame_par(const u32* pts, double* T, i32 code, const qm_FFT_twiddle_set* set,
                       bool half, u32 depth) {
    family f = check_code(code, set);
    QM_ASSERT(QM_ALIGNED(T, 16));
    QM_ASSERT(!QM_OVERLAP(pts, half ? f.N / 2 : f.N, T, f.N));
    const long Q = f.N / 4;
    par_span(0, Q, 8, least_columns(2), depth,
             [&](long m0, long m1) { weight_part<V>(pts, T, f, half, m0, m1); });
    const int L = f.e - 2;
    par_items(2, depth, [&](long h, u32 d) {
        double* x = T + 2 * Q * h;
        if (f.m == 1)
            h ? fwd_neg_par<V>(x, L, f.t2, d) : fwd_cyc_par<V>(x, L, f.t2, d);
        else
            half_fwd_radix_par<V>(f.m, x, 1L << L, h == 1, f.t2, f.fam, d);
    });
}

// The plain inverse (a product that fits the points; the wrap-around forms
// serve the HNT's element products, which run one to a thread).
template <class V, class Op>
void inverse_frame_par(u32* out, double* A, const double* B, i32 code, u32 bits,
                       const qm_FFT_twiddle_set* set, u32 depth) {
    static_assert(std::is_same_v<V, vsse>, "the threaded output stage is the SSE form");
    family f = check_code(code, set);
    QM_ASSERT(QM_ALIGNED(A, 16) && QM_ALIGNED(B ? B : A, 16));
    QM_ASSERT(!QM_OVERLAP(out, f.N, A, f.N));
    QM_ASSERT(B == nullptr || !QM_OVERLAP(out, f.N, B, f.N));
    QM_ASSERT(bits >= 1 && bits < 32);
    if (!B) B = A; // read only by op_mul
    const long off = f.N / 2;
    const int L = f.e - 2;
    par_items(2, depth, [&](long h, u32 d) {
        double* x = A + off * h;
        const double* b = B + off * h;
        if (f.m == 1)
            h ? inv_neg_par<V, Op>(x, b, L, f.t2, d) : inv_cyc_par<V, Op>(x, b, L, f.t2, d);
        else
            half_inv_radix_par<V, Op>(f.m, x, b, 1L << L, h == 1, f.t2, f.fam, d);
    });
    // acc: the accumulators of Q1, Q3 (pair 0) and of Q2, Q4 (pair 1).
    u64 acc[4];
    par_items(2, depth, [&](long pair, u32) {
        output_pair_sse<false>(out, A, f, bits, int(pair), acc + 2 * pair);
    });
    output_ripples<false>(out, f, bits, i64(acc[0] >> bits), i64(acc[2] >> bits),
                          i64(acc[1] >> bits), i64(acc[3] >> bits));
}

} // namespace fftk
