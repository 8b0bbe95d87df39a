// Pieces shared by the swap-mode series code: the end step's re-attempts,
// the layout of numbers in the context's work buffer, and the status
// segments of a block.
#pragma once
#include "arith_num/num_GFP_swap.h"
#include "series/internal/bsr.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/status.h"

namespace series {

inline u64 round_up16(u64 bytes) {
    return (bytes + 15) & ~u64(15);
}

// The room the end step needs for [a, b): the range's words w, n words per
// number and m bytes of multiplication scratch (memory_of_range at depth 1),
// m and 8n rounded up to 16 (m16, s).
struct end_room {
    u64 w, n, m, m16, s;
    end_room(const qz_BSS& series, u64 a, u64 b, u64 threads) {
        w = series.range_words(a, b);
        series.memory_of_range(w, 1, threads, &n, &m);
        m16 = round_up16(m);
        s = round_up16(8 * n);
    }
    // The bytes each family's end step needs.
    u64 bytes_p2b3() const { return m16 + 4 * s; }
    u64 bytes_bbp() const { return m16 + 4 * s; }
    u64 bytes_e() const { return m16 + 3 * s; }
    u64 bytes_bm_ab() const { return m + 48 * n; }
    // False when the range must be split; the stop when it cannot be (at
    // most 9 words).
    bool fits(u64 bytes, u64 need, const char* stop) const {
        if (need <= bytes) return true;
        if (w <= 9) qm_fatal(stop);
        return false;
    }
};

// Runs compute() until it reports success (0) and check() passes: a failed
// product is logged ("Multiplication Failure") and reported in red, a failed
// modular check has reported itself; both are computed again, without limit.
// Every other exception passes.
template <class Compute, class Check>
void until_checked(qz_EventLog* log, Compute&& compute, Check&& check) {
    for (;;) {
        if (compute() != 0) {
            qz_EventLog::append(log, "Multiplication Failure");
            qm_print_error("Multiplication Failure Re-attempting current block...\n");
            continue;
        }
        try {
            check();
        } catch (const qz_BSRModularCheckFailed&) {
            continue;
        }
        return;
    }
}

// Exact numbers of n words laid back to back in the work buffer from byte
// `at` on, each `stride` bytes apart.
template <int K> void lay_out(qob_cdi_EFPh (&x)[K], void* buffer, u64 at, u64 stride, u64 n) {
    for (int i = 0; i < K; ++i)
        x[i] = number_at<qob_cdi_EFPh>(byte_offset(buffer, at + i * stride), n);
}

// Runs one step of a swap-mode merge with its label on the status line
// (colour letter T, refresh 1) for the step's duration.
template <class F> void labelled(qm_status* status, const char* label, F&& step) {
    qm_status_scope scope(status);
    scope.append_text(label, 'T', 1);
    step();
}

// The three products of a BBP merge (p = 0, exact) or join (products kept
// to their top p + 2 words): tA = P1 Q0, Q = Q0 Q1, tB = Q1 P0, the whole
// operands transformed once each into the merge's files, with the labels
// "0M - MA-" to "2M - MI-".
void bbp_products(qz_swap_context* ctx, const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                  const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1, u64 p, qof_cdi_GFP_RAII& tA,
                  qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& tB);

} // namespace series
