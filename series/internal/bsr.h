// Pieces shared by the in-memory recursions, merges and block loops: split
// points and halvings, placing a number behind another in one buffer,
// transform workspaces checked against the scratch area they are carved
// from, and the fork-join of two halves.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <type_traits>

#include "arith_num/num_EFPh.h"
#include "arith_num/num_GFP.h"
#include "series/block_plan.h"
#include "series/bss.h"
#include "support/contract.h"
#include "support/status.h"
#include "support/thread.h"
#include "support/thread_profile.h"

namespace series {

// Ranges of more than this many terms are split over two threads (when the
// thread budget allows) and split one after the other at the top levels.
inline constexpr u64 parallel_min_terms = 1000;
// ... and, to be split over threads, results of at least this many words:
// a range of 1000 terms of a slowly converging series (31 words of
// Catalan's) costs less than the thread that would take half of it; a
// range of 1024 words takes some milliseconds.
inline constexpr u64 parallel_min_words = 1024;
// Ranges of more than this many terms split at the cost-balanced point in
// the serial recursions; shorter ones at the midpoint.
inline constexpr u64 balanced_min_terms = 101;
// Precisions are capped here before a merge.
inline constexpr u64 precision_cap = u64(1) << 63;

// Whether the parallel recursion splits [a, b) over two threads with a
// thread budget of t.
inline bool splits_over_threads(const qz_BSS& series, u64 a, u64 b, u64 t) {
    return b - a >= parallel_min_terms && t >= 2 && series.range_words(a, b) >= parallel_min_words;
}
// Whether a range driver splits [a, b) at its top levels, `depth` of them
// left.
inline bool splits_in_turn(u64 a, u64 b, u32 depth) {
    return b - a >= parallel_min_terms && depth != 0;
}

// s of a merge of [a, m) and [m, b).
inline u32 merge_sign(const qz_BSS& series, u64 a, u64 m) {
    return series.alternating ? static_cast<u32>((m ^ a) & 1) : 0;
}
inline u64 serial_split(const qz_BSS& series, u64 a, u64 b) {
    return b - a >= balanced_min_terms ? series.balanced_split(a, b) : a + (b - a) / 2;
}
// Half of a buffer, rounded down to an even count of words; half of a
// scratch area, rounded down to a multiple of 16 bytes.
inline u64 half_words(u64 words) {
    return (words / 2) & ~u64(1);
}
inline u64 half_bytes(u64 bytes) {
    return (bytes / 2) & ~u64(15);
}
inline u64* byte_offset(void* p, u64 bytes) {
    return reinterpret_cast<u64*>(static_cast<unsigned char*>(p) + bytes);
}
// Entry thread budget and merge cap for a job of t threads.
inline u64 thread_budget(u64 t) {
    return t >= 2 ? 2 * t : t;
}

// x over `cap` words from `at`.
template <class N> N number_at(u64* at, u64 cap) {
    N x;
    x.set_buffer(at, cap);
    return x;
}
// A number over the rest of x's buffer behind x's words: the place of a
// right half's result in the serial recursions.
template <class N> N behind(const N& x) {
    u64* at = x.words + x.L;
    u64* end = x.base + x.AL;
    return number_at<N>(at, at < end ? static_cast<u64>(end - at) : 0);
}
// A number over the rest of x's buffer from `off` words past x's words.
template <class N> N past(const N& x, u64 off) {
    u64* at = x.words + off;
    u64* end = x.base + x.AL;
    return number_at<N>(at, at < end ? static_cast<u64>(end - at) : 0);
}

// The fatal stop of a buffer or area too small for what it is given:
// needed and available counts, the routine, "Insufficient Allocated Space".
[[noreturn]] void short_area(u64 available, u64 needed, const char* routine);
inline void require_room(u64 available, u64 needed, const char* routine) {
    if (needed > available) short_area(available, needed, routine);
}
// Bytes a workspace of M takes: two transforms and the scratch.
u64 workspace_bytes(const qm_MULv3_multiplier& M);
// Stops (short_area) when M's workspace does not fit `bytes`.
inline void fit_workspace(const qm_MULv3_multiplier& M, u64 bytes, const char* routine) {
    require_room(bytes, workspace_bytes(M), routine);
}

// Workspaces laid on the scratch area. Built without a size test (two of
// them may share the area and only one is used); whoever uses one calls
// fit_workspace first.
struct efp_workspace : qop_cdi_EFPh_transform {
    efp_workspace(qm_MUL_tables* tables, void* scratch, u64 product_words, u64 threads)
        : qop_cdi_EFPh_transform(tables, scratch, ~u64(0), product_words, threads) {}
};
// For products of at most product_words + 6 words.
struct gfp_workspace : qop_cdi_GFP_transform {
    gfp_workspace(qm_MUL_tables* tables, void* scratch, u64 product_words, u64 threads)
        : qop_cdi_GFP_transform(tables, scratch, product_words, threads) {}
};

// The term generator of a P, Q, R series on the start of P's, Q's and R's
// buffers; T and the start of the scratch area (no more than it holds) are
// its scratch numbers. The results have exponent 0 and the generator's
// lengths; exact numbers take its hashes, truncated ones a positive sign.
template <class N>
void generate(const qz_BSS_P2B3_Type0& s, N& P, N& Q, N& R, N& T, void* scratch, u64 scratch_bytes,
              u64 a, u64 b) {
    qm_profile_region region("series terms");
    qob_cdi_BIh p, q, r, w1, w2;
    p.set_buffer(P.base, P.AL);
    q.set_buffer(Q.base, Q.AL);
    r.set_buffer(R.base, R.AL);
    w1.set_buffer(T.base, T.AL);
    w2.set_buffer(static_cast<u64*>(scratch), std::min(T.AL, scratch_bytes / 8));
    s.base_case(p, q, r, w1, w2, a, b);
    N* x[] = {&P, &Q, &R};
    const qob_cdi_BIh* y[] = {&p, &q, &r};
    for (int i = 0; i < 3; ++i) {
        x[i]->words = x[i]->base;
        x[i]->exp = 0;
        x[i]->L = y[i]->L;
        if constexpr (std::is_same_v<N, qob_cdi_EFPh>)
            x[i]->hash = y[i]->hash;
        else
            x[i]->sign = 1;
    }
}

// The forward transform of an exact number into `buffer` of ws.
qob_cdi_EFPh::Transform forward(qop_cdi_EFPh_transform& ws, void* buffer, const qob_cdi_EFPh& x);
// The forward transform of x's top p + 2 words.
inline qob_cdi_GFP::Transform forward(qm_MUL_tables* tables, qop_cdi_GFP_transform& ws,
                                      void* buffer, const qob_cdi_GFP& x, u64 p) {
    return qob_cdi_GFP::Transform(x, tables, ws.scratch, &ws.multiplier, buffer, p);
}
// Words of x that a transform at precision p takes.
inline u64 cut(const qob_cdi_GFP& x, u64 p) {
    return std::min(x.L, p + 2);
}

// One half of a parallel split, the context its thread entry reads: the
// series, the tables, its slice of the scratch area, its K numbers, its
// range, words, thread budget and merge cap (and for the truncated
// recursion its precision p and the sum's precision e); the entry stores
// the half's result code.
template <class S, class N, int K> struct half_task {
    const S* series = nullptr;
    qm_MUL_tables* tables = nullptr;
    void* scratch = nullptr;
    u64 bytes = 0;
    u64 a = 0, b = 0, words = 0, t = 0, c = 0;
    u64 p = 0, e = 0;
    N x[K];
    i32 code = 0;
};

// The two halves of [a, b) split at m: the left half [a, m) with budget
// t - t/2 and the first half of the scratch area, the right half [m, b)
// with t/2 and the second; words halved (rounded down to even) for both.
// The caller places the numbers (x) and, for truncated halves, p and e.
template <class H, class S>
void split_tasks(H& left, H& right, const S* series, qm_MUL_tables* tables, void* scratch,
                 u64 bytes, u64 a, u64 m, u64 b, u64 words, u64 t, u64 c) {
    const u64 h = half_words(words), hb = half_bytes(bytes);
    for (H* x : {&left, &right}) {
        x->series = series;
        x->tables = tables;
        x->words = h;
        x->bytes = hb;
        x->c = c;
    }
    left.scratch = scratch;
    right.scratch = byte_offset(scratch, hb);
    left.a = a;
    left.b = right.a = m;
    right.b = b;
    left.t = t - t / 2;
    right.t = t / 2;
}

// The body of a thread entry of the parallel split: the half's task from
// th, its result code from run(task); th is marked finished.
template <class H, class Run> u64 run_task(qm_thread* th, Run&& run) {
    auto* h = static_cast<H*>(th->param);
    h->code = run(*h);
    th->finished = 1;
    return 0;
}

// Runs `entry` on `left` in a new thread (inline after a warning when none
// can be made) and on `right` in the calling thread, joins, and returns the
// left half's code when it is not 0, else the right half's.
template <class H> i32 run_halves(qm_thread_entry entry, H& left, H& right) {
    qm_thread th;
    qm_thread_start(&th, entry, &left);
    qm_thread_run_inline(entry, &right);
    qm_thread_join_or_run(&th);
    return left.code ? left.code : right.code;
}

// Products of a merge or join run side by side (each pair on half the
// threads) only from this many product words on: a pair of smaller products
// takes less than a millisecond, and the thread would cost a good part of
// it.
inline constexpr u64 side_by_side_min_words = 8192;

// Runs a() on a new thread (inline after a warning when none can be made)
// and b() in the calling thread, and joins: two independent steps side by
// side, which meet only at the join.
template <class A> u64 call_entry(qm_thread* th) {
    (*static_cast<A*>(th->param))();
    th->finished = 1;
    return 0;
}
template <class A, class B> void side_by_side(A&& a, B&& b) {
    using F = std::remove_reference_t<A>;
    qm_thread th;
    qm_thread_start(&th, call_entry<F>, &a);
    b();
    qm_thread_join_or_run(&th);
}

// Each number's first h words for the left half, the next h for the right;
// stops (short_area) unless every buffer holds both.
template <class N, int K>
void halve(N (&left)[K], N (&right)[K], const N* const (&whole)[K], u64 h, const char* routine) {
    for (int i = 0; i < K; ++i) {
        require_room(whole[i]->AL, 2 * h, routine);
        left[i] = number_at<N>(whole[i]->base, h);
        right[i] = number_at<N>(whole[i]->base + h, h);
    }
}

} // namespace series

namespace series {

// Decimal digits of n words, for the status line.
inline i64 words_to_digits(u64 n) {
    return static_cast<i64>(static_cast<double>(n) * digits_per_word + 1.0);
}

// The top levels of a range driver: the two halves one after the other,
// labelled "0" and "1" on the status line while they run, then the merge
// behind "-  " and the size of the left result in digits. A non-zero code
// of a half is returned at once.
template <class Left, class Right, class Digits, class Merge>
i32 split_in_turn(qm_status* status, Left&& left, Right&& right, Digits&& digits, Merge&& merge) {
    {
        qm_status_scope scope(status);
        scope.append_text("0", 'G', 0);
        if (i32 rc = left()) return rc;
    }
    {
        qm_status_scope scope(status);
        scope.append_text("1", 'G', 0);
        if (i32 rc = right()) return rc;
    }
    qm_status_scope scope(status);
    scope.append_text("-  ", 'G', 0);
    scope.append_count(digits(), 'Y', 1);
    return merge();
}

// A range below the top levels: " -> " and its estimated size in digits,
// then the parallel recursion.
template <class Dispatch> i32 hand_down(qm_status* status, u64 digits, Dispatch&& dispatch) {
    qm_status_scope scope(status);
    scope.append_text(" -> ", 'B', 0);
    scope.append_count(static_cast<i64>(digits), 'Y', 1);
    return dispatch();
}

} // namespace series

namespace series {

// The merges of the two-result families, into P, Q (which may be the left
// operands themselves), with `threads` for every product; a workspace too
// large for the scratch area is the stop naming `routine`.
// BBP: T := P1 Q0, Q := Q0 Q1, P := P0 Q1 (exponent at most T's), P +/- T.
i32 bbp_merge(qm_MUL_tables* tables, void* scratch, u64 bytes, u64 threads, const char* routine,
              qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& T, const qob_cdi_EFPh& P0,
              const qob_cdi_EFPh& Q0, const qob_cdi_EFPh& P1, const qob_cdi_EFPh& Q1, u32 s);
// e: Q := Q0 Q1 (stripped), P := P0 Q1 (exponent 0), P +/- P1.
i32 e_merge(qm_MUL_tables* tables, void* scratch, u64 bytes, u64 threads, const char* routine,
            qob_cdi_EFPh& P, qob_cdi_EFPh& Q, const qob_cdi_EFPh& P0, const qob_cdi_EFPh& Q0,
            const qob_cdi_EFPh& P1, const qob_cdi_EFPh& Q1, u32 s);

} // namespace series

namespace series {

// Stops (short_area) when a front-end product with operands of at most n
// words would need more scratch than `bytes`.
void require_mul_scratch(u64 bytes, u64 n, u64 threads, const char* routine);

} // namespace series

namespace series {

// The pair of truncated products that share X: D1 := Y1 X keeping k1 + 2
// words, then D2 := Y2 X keeping k2 + 2 words. Y1 is cut to k1 and Y2 to
// k2; X is transformed once (cut to k2) when one multiplier serves both
// products, else cut to k1 for the first and k2 for the second.
//
// In four steps, so that a caller can run the pair beside other work and
// know when each operand has been read: the transforms of X and Y1, the
// first product, the transform of Y2 (and of X again when the multipliers
// differ), the second product. The workspaces lie at `scratch`; every step
// that transforms checks them against `area` bytes (the stop names
// `routine`). The products return 0 or their status.
class gfp_pair {
  public:
    gfp_pair(qm_MUL_tables* tables, void* scratch, u64 threads, const char* routine,
             const qob_cdi_GFP& X, const qob_cdi_GFP& Y1, qob_cdi_GFP& D1, u64 k1,
             const qob_cdi_GFP& Y2, qob_cdi_GFP& D2, u64 k2);
    gfp_pair(const gfp_pair&) = delete;
    gfp_pair& operator=(const gfp_pair&) = delete;
    // The bytes of scratch the pair takes.
    u64 bytes() const;
    void transform_first(u64 area);
    int product_first();
    void transform_second(u64 area);
    int product_second();
    // All four steps.
    int run(u64 area);

  private:
    qm_MUL_tables* tables_;
    const char* routine_;
    u64 kx_, k1_, k2_;
    gfp_workspace A_, B_;
    const qob_cdi_GFP &X_, &Y1_, &Y2_;
    qob_cdi_GFP &D1_, &D2_;
    bool same_;
    gfp_workspace* first_;
    qob_cdi_GFP::Transform TX_, TY_;
};

// The pair run whole in the scratch area.
inline int gfp_shared_pair(qm_MUL_tables* tables, void* scratch, u64 bytes, u64 threads,
                           const char* routine, const qob_cdi_GFP& X, const qob_cdi_GFP& Y1,
                           qob_cdi_GFP& D1, u64 k1, const qob_cdi_GFP& Y2, qob_cdi_GFP& D2,
                           u64 k2) {
    gfp_pair pair(tables, scratch, threads, routine, X, Y1, D1, k1, Y2, D2, k2);
    return pair.run(bytes);
}

} // namespace series

namespace series {

// What a block loop needs to run row i of a plan summed from row s: the
// depth of its top levels (1 when row s is at most twice row i's size), the
// words of each of its results (memory_of_range) and the scratch bytes its
// range driver is told: the whole area the caller has (memory_for_blocks of
// row s), which holds the estimate of every block from row s on. A block
// smaller than the largest thus finds room for the two pairs of products of
// its merges to run side by side; every workspace check compares with
// memory that exists.
struct block_memory {
    u32 depth;
    u64 words;
    u64 bytes;
};
block_memory memory_of_block(const qz_BSS& series, const qz_BSS_block_plan& plan, u64 s, u64 i,
                             u64 threads, u64 area);

// Progress of block i: the event "<label> ( i ) <done>%" and, on the scope,
// the share of terms after the block, "  ", "( i )" and " ".
void show_block(qz_EventLog* log, const char* label, qm_status_scope& scope, u64 i, u64 terms,
                u64 b);

// The walk of a block loop over the rows s .. last of a plan, from the last
// to s: for each row its memory and, on a status scope of its own, its
// progress; then block(last, row, memory, area, scope), which computes the
// block (and joins it unless it is the last). area: the scratch bytes of
// memory_for_blocks(plan, s, threads), which the caller's scratch holds. A
// non-zero code of a block ends the walk and is returned.
template <class Block>
i32 for_each_block(const qz_BSS& series, const qz_BSS_block_plan& plan, u64 s, u64 threads,
                   qz_EventLog* log, const char* label, qm_status* status, Block&& block) {
    u64 area, sum_words, block_words;
    series.memory_for_blocks(plan, s, threads, &area, &sum_words, &block_words);
    const u64 last = plan.rows.size() - 1;
    for (u64 i = last + 1; i-- > s;) {
        const block_memory m = memory_of_block(series, plan, s, i, threads, area);
        qm_status_scope scope(status);
        show_block(log, label, scope, i, plan.terms, plan.rows[i].b);
        if (i32 rc = block(i == last, plan.rows[i], m, area, scope)) return rc;
    }
    return 0;
}

} // namespace series
