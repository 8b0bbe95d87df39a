// The row drivers: rows of 2^L packed elements, forward down to the leaves
// or from the pointwise step back up, spread over threads.
//
// R rows on t threads split into a first part (R1 rows, t1 threads, a new
// thread) and a second part (R0 rows, t0 threads, the calling thread):
//   t even:          t1 = t0 = t/2,                 R0 = R/2, R1 = R - R0;
//   t odd, R <= t:   R0 = R/2, R1 = R - R0,         t1 = ceil(t/R) R1, t0 = t - t1;
//   t odd, R > t:    t0 = t/2, t1 = t - t0,         R1 = ceil(R/t) t1, R0 = R - R1,
// so odd thread counts are shared in proportion to the rows, or the rows in
// proportion to the threads. One row on several threads is itself split when
// it is longer than the cache level and the tables: columns of
// a = min(L/2, ck) levels over its 2^(L-a) column groups, then its 2^a
// sub-rows (the inverse mirrored). That is the four-step split the row
// kernel makes on one thread, so a transform's layout does not depend on the
// thread count and transforms made with different counts combine. A row
// within the tables is transformed in cache, in another order of its points
// than a four-step split would leave, so it stays on one thread. The disk
// object's chunk tasks split such rows too (longer than the cache level is
// enough): they finish the transform they start, so its order never leaves
// them.
#include "support/fatal.h"
#include "vst/internal/fork.h"
#include "vst/internal/rows.h"
#include "vst/threaded.h"
#include "vst_kernels/transforms.h"

using qm_VST::PrimeSet;

using vst::rows_kind;

namespace {

struct row_args {
    const PrimeSet* set;
    u64 B;
    u32 L;
    void* data;
    const void* other;
    void* S;
    u32 ck;
    u64 rows;
    void* D;
    u64 threads;
    bool split_in_tables;
};

void run_rows(rows_kind kind, const row_args& a);

void row_kernel(rows_kind kind, const row_args& a, u64 r) {
    const u64 at = 16 * r * (a.B << a.L);
    void* data = vst::bytes_after(a.data, at);
    auto* work = static_cast<double*>(a.S);
    auto* tw = static_cast<vst::residue_pair*>(a.D);
    switch (kind) {
    case rows_kind::forward:
        return qm_VST_forward_out(a.set, a.B, i32(a.L), data, work, i32(a.ck), tw);
    case rows_kind::square:
        return qm_VST_square_out(a.set, a.B, i32(a.L), data, work, i32(a.ck), tw);
    case rows_kind::multiply:
        return qm_VST_multiply_out(a.set, a.B, i32(a.L), data, vst::bytes_after(a.other, at), work,
                                   i32(a.ck), tw);
    }
}

// One row on a.threads >= 2 threads.
void shared_row(rows_kind kind, const row_args& a) {
    if (a.L <= a.ck || (!a.split_in_tables && i64(a.L) <= a.set->cutoff_level))
        return row_kernel(kind, a, 0);
    const u32 half = a.L / 2;
    const u32 c = half < a.ck ? half : a.ck, b = a.L - c;
    const u64 cols = u64(1) << b;
    row_args sub = a;
    sub.L = b;
    sub.rows = u64(1) << c;
    if (kind == rows_kind::forward) {
        qm_VST_columns_forward_mt(a.set, a.B, cols, c, a.data, a.S, a.ck, a.L, 0, cols, a.D,
                                  a.threads);
        run_rows(kind, sub);
    } else {
        run_rows(kind, sub);
        qm_VST_columns_inverse_mt(a.set, a.B, cols, c, a.data, a.S, a.ck, a.L, 0, cols, a.D,
                                  a.threads);
    }
}

void run_rows(rows_kind kind, const row_args& a) {
    if (a.rows == 0) return;
    if (a.threads < 2) {
        for (u64 r = 0; r < a.rows; ++r)
            row_kernel(kind, a, r);
        return;
    }
    if (a.rows == 1) return shared_row(kind, a);
    const u64 R = a.rows, t = a.threads;
    u64 R0, R1, t0, t1;
    if (t % 2 == 0) {
        t1 = t0 = t / 2;
        R0 = R / 2;
        R1 = R - R0;
    } else if (R <= t) {
        R0 = R / 2;
        R1 = R - R0;
        t1 = (t + R - 1) / R * R1;
        if (t1 >= t) t1 = t - 1; // never reached: ceil(t/R) ceil(R/2) < t for odd t >= R
        t0 = t - t1;
    } else {
        t0 = t / 2;
        t1 = t - t0;
        R1 = (R + t - 1) / t * t1;
        if (R1 > R) R1 = R;
        R0 = R - R1;
    }
    row_args first = a, second = a;
    first.rows = R1;
    first.threads = t1;
    second.rows = R0;
    second.threads = t0;
    const u64 skip = 16 * R1 * (a.B << a.L);
    second.data = vst::bytes_after(a.data, skip);
    second.other = vst::bytes_after(a.other, skip);
    second.S = vst::bytes_after(a.S, t1 * qm_VST_work_slot_bytes(a.set, a.ck));
    second.D = vst::bytes_after(a.D, t1 * 16 * qm_VST_thread_scratch_size(a.set, a.ck));
    vst::fork([&] { run_rows(kind, first); }, [&] { run_rows(kind, second); });
}

} // namespace

void vst::rows_mt(rows_kind kind, const PrimeSet* set, u64 B, u32 L, void* data, const void* other,
                  void* S, u32 ck, u64 rows, void* D, u64 threads, bool split_in_tables) {
    if (L < 2) qm_invalid_parameters_fail();
    run_rows(kind, {set, B, L, data, other, S, ck, rows, D, threads, split_in_tables});
}

void qm_VST_forward_rows_mt(const PrimeSet* set, u64 B, u32 L, void* data, void* S, u32 ck,
                            u64 rows_, void* D, u64 threads) {
    vst::rows_mt(rows_kind::forward, set, B, L, data, nullptr, S, ck, rows_, D, threads, false);
}

void qm_VST_square_rows_mt(const PrimeSet* set, u64 B, u32 L, void* data, void* S, u32 ck,
                           u64 rows_, void* D, u64 threads) {
    vst::rows_mt(rows_kind::square, set, B, L, data, nullptr, S, ck, rows_, D, threads, false);
}

void qm_VST_multiply_rows_mt(const PrimeSet* set, u64 B, u32 L, void* data, const void* other,
                             void* S, u32 ck, u64 rows_, void* D, u64 threads) {
    vst::rows_mt(rows_kind::multiply, set, B, L, data, other, S, ck, rows_, D, threads, false);
}
