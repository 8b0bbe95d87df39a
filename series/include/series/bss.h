// Binary-splitting series: the interface through which every series of the
// constants is described to the summation machinery.
//
// A series object answers size questions in nats (natural logarithms of
// magnitudes): how many terms a precision needs (terms_for_words), how large
// the product of the first x terms' denominators is (term_cost; only
// differences are used), how much precision a run of terms adds
// (range_precision), and, for the truncated ASR blocks, how much precision a
// partial result must keep at a term (PrecisionAtIndex). It also produces the
// exact integers of a short run of terms (base_case, term generators). The
// block plan, the recursions, the block sums and the memory estimates reach a
// series only through this interface, so a further series is one class.
//
// Ranges are half-open: [a, b) holds the terms a + 1 .. b; term 0 (the
// constant first term) is never produced here, the drivers add it. P, Q, R
// of a range: Q the product of the terms' denominators q(k), R the product of
// their numerator factors r(k), P / Q the range's partial sum. Adjacent
// ranges merge as P = P0 Q1 +/- R0 P1, Q = Q0 Q1, R = R0 R1, with minus when
// the series alternates and the left range holds an odd number of terms.
//
// Conversions: one 64-bit word is 64 ln 2 nats; n nats are
// trunc(n / (64 ln 2)) + 2 words and trunc(n / ln 10) + 1 decimal digits.
// Counts become doubles as unsigned values, and doubles become counts by
// truncation toward zero (series::to_u64).
#pragma once
#include "arith_num/num_BIh.h"
#include "arith_num/num_EFPh.h"
#include "arith_num/num_GFP.h"
#include "arith_num/num_GFP_swap.h"
#include "arith_num/num_job.h"
#include "support/event_log.h"
#include "support/types.h"

struct qz_BSS_block_plan;
struct qm_status;
struct qm_thread;

namespace series {

inline constexpr double nats_per_word = 44.3614195558365;     // 64 ln 2
inline constexpr double words_per_nat = 0.022542110013890053; // 1 / (64 ln 2)
inline constexpr double digits_per_nat = 0.4342944819032518;  // 1 / ln 10
inline constexpr double digits_per_word = 19.265919722494797; // 64 log10 2
inline constexpr double ln2 = 0.6931471805599453;
inline constexpr double ln_64_ln2 = 3.7923701627780075;         // ln(64 ln 2)
inline constexpr double stirling_constant = 1.4189385332046727; // 1/2 + ln sqrt(2 pi)

// S(x), the Stirling estimate of ln x!: 0 for x <= 1, else
// (x + 1/2)(ln x - 1) + 1/2 + ln sqrt(2 pi).
double stirling(double x);
// A count as a double (exact below 2^53, rounded above).
inline double to_f64(u64 n) {
    return static_cast<double>(n);
}
// A double truncated toward zero to a count; values from 2^63 on convert
// through the upper half, never as negative numbers; negative values and
// NaN give 0.
u64 to_u64(double x);

} // namespace series

class qz_BSS {
  public:
    u8 alternating = 0;          // consecutive terms alternate in sign
    u64 bsr_memory_overhead = 0; // words added per halving in the memory estimates
    u64 bsr_end_threshold = 0;   // ranges shorter than this go to the term generator

    virtual ~qz_BSS() = default;

    // Memory to sum the plan's blocks i to the end with t threads: scratch
    // bytes of the multiplications, words of the running sums, words of one
    // block's results.
    virtual void memory_for_blocks(const qz_BSS_block_plan& plan, u64 i, u64 t, u64* scratch_bytes,
                                   u64* sum_words, u64* block_words) const;
    // Terms N that a precision of W words needs.
    virtual u64 terms_for_words(u64 W) const = 0;
    // Nats of the product of the denominators of the first x terms.
    virtual double term_cost(double x) const = 0;
    // Nats of precision that the terms [a, b) add.
    virtual double range_precision(u64 a, u64 b) const = 0;
    // Words that partial results must keep at term i of a sum of W words
    // (ASR blocks). Without an override: qm_exception code 0, "qz_BSS::
    // PrecisionAtIndex() is required to use ASR.".
    virtual u64 PrecisionAtIndex(u64 i, u64 W) const;

    // Words of the product over [a, b): trunc(cost difference / (64 ln 2) + 2).
    u64 range_words(u64 a, u64 b) const;
    // Decimal digits of that product, for the status line.
    u64 range_digits(u64 a, u64 b) const;
    // The first m in (a, b] whose cost reaches the mean of the costs at a and
    // b: the product cost is halved there.
    u64 balanced_split(u64 a, u64 b) const;
    // Words and multiplication bytes to binary-split a range of `size` words
    // whose top d levels run one after the other on t threads.
    void memory_of_range(u64 size, u32 d, u64 t, u64* words, u64* mul_bytes) const;
    // The same for c parallel leaves (2^level of them at a time).
    void memory_of_levels(u64 size, u64 c, u64 t, u64* words, u64* mul_bytes) const;

    // Block cutters (found by bisection, at least one term): the first index
    // in (a, b] where the product since a reaches the smaller of target and
    // the precision that the terms after it still add; asr_block_end: where
    // it reaches the fixed step.
    u64 block_end(u64 a, u64 b, double target) const;
    u64 asr_block_end(u64 a, u64 b, double step) const;
};

// The in-memory summation of every family (members below and in
// series_classes.h) follows one contract:
//  - Numbers are the caller's: it sets each one's buffer and capacity (AL
//    words), the routines write exponent, length, hash (sign) in place.
//    Nothing is allocated; the caller's sizing (memory_of_range,
//    memory_for_blocks) is the only memory bound, and every buffer or
//    workspace handed out is compared with the room it is given: a short one
//    is the fatal stop "Insufficient Allocated Space" naming the routine.
//  - scratch, scratch_bytes: the multiplication area from which every merge
//    carves its workspaces (two transforms, then the multiplier's scratch);
//    16-byte aligned.
//  - Recursions (..._dispatch, _serial, _parallel) take a thread budget t and
//    a merge thread cap c: a range of more than 999 terms with t >= 2 is
//    halved onto a new thread (budgets t - t/2 and t/2, buffers and scratch
//    halved), merges use min(t, c) threads. The entries (B_BSR) give their
//    recursion t' = 2t (t below 2) and c = t for a job of t threads.
//  - Results: 0, or the first non-zero code a product reported.
//  - Ranges [a, b) hold the terms a + 1 .. b; s = 1 (subtract) when the
//    series alternates and the left range holds an odd number of terms.

// Series whose runs are three exact integers P, Q, R.
class qz_BSS_P2B3_Type0 : public qz_BSS {
  public:
    // P, Q, R of [a, b) (a < b) into the caller's numbers; W1 and W2 are
    // scratch numbers of the same capacity.
    virtual void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1,
                           qob_cdi_BIh& W2, u64 a, u64 b) const = 0;

    // Exact P, Q, R of [a, b) with hashes (bsr_entry.cpp). W is the
    // temporary; AL the words each result may use. The top `depth` levels
    // of a range above 999 terms are split one after the other (halves in
    // the first and second AL/2 words of each buffer, labelled "0" and "1"
    // on the status line); smaller ranges go to the parallel recursion.
    i32 B_BSR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
              qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& W, u64 a, u64 b, u64 AL, u32 depth,
              u64 threads, qm_status* status) const;
    // The same on truncated numbers: results kept to p_a words at a, the
    // precision of a right half from PrecisionAtIndex(m, W0).
    i32 B_BSR_ASR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_GFP& P,
                  qob_cdi_GFP& Q, qob_cdi_GFP& R, qob_cdi_GFP& W, u64 a, u64 b, u64 AL, u64 p_a,
                  u64 W0, u32 depth, u64 threads, qm_status* status) const;

    // The exact recursion (bsr_p2b3.cpp). T: one temporary number; words:
    // the capacity every result buffer has (halved by a parallel split).
    i32 B_BSR_dispatch(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                       qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T, u64 a, u64 b, u64 words,
                       u64 t, u64 c) const;
    i32 B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                     qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T, u64 a, u64 b) const;
    i32 B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                       qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T, u64 a, u64 b, u64 words,
                       u64 t, u64 c) const;
    static u64 B_BSR_thread(qm_thread* th);
    // P0 = P0 Q1 +/- R0 P1, Q0 = Q0 Q1, R0 = R0 R1 in place (one thread).
    i32 B_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P0,
                qob_cdi_EFPh& Q0, qob_cdi_EFPh& R0, qob_cdi_EFPh& P1, qob_cdi_EFPh& Q1,
                qob_cdi_EFPh& R1, qob_cdi_EFPh& T, u32 s) const;
    // The same into P, Q, R whose buffers hold the halves.
    i32 B_merge_mt(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                   qob_cdi_EFPh& Q, qob_cdi_EFPh& R, qob_cdi_EFPh& T, qob_cdi_EFPh& P0,
                   qob_cdi_EFPh& Q0, qob_cdi_EFPh& R0, qob_cdi_EFPh& P1, qob_cdi_EFPh& Q1,
                   qob_cdi_EFPh& R1, u32 s, u64 threads) const;

    // The truncated recursion (bsr_p2b3_asr.cpp): results kept to p words,
    // a right half [m, b) to PrecisionAtIndex(m, e) words.
    i32 B_ASR_dispatch(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_GFP& P,
                       qob_cdi_GFP& Q, qob_cdi_GFP& R, qob_cdi_GFP& T, u64 a, u64 b, u64 words,
                       u64 p, u64 e, u64 t, u64 c) const;
    i32 B_ASR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_GFP& P,
                     qob_cdi_GFP& Q, qob_cdi_GFP& R, qob_cdi_GFP& T, u64 a, u64 b, u64 p,
                     u64 e) const;
    i32 B_ASR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_GFP& P,
                       qob_cdi_GFP& Q, qob_cdi_GFP& R, qob_cdi_GFP& T, u64 a, u64 b, u64 words,
                       u64 p, u64 e, u64 t, u64 c) const;
    static u64 B_ASR_thread(qm_thread* th);
    i32 B_ASR_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_GFP& P0,
                    qob_cdi_GFP& Q0, qob_cdi_GFP& R0, qob_cdi_GFP& P1, qob_cdi_GFP& Q1,
                    qob_cdi_GFP& R1, qob_cdi_GFP& T, u64 p0, u64 p1, u32 s) const;
    i32 B_ASR_merge_mt(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_GFP& P,
                       qob_cdi_GFP& Q, qob_cdi_GFP& R, qob_cdi_GFP& T, qob_cdi_GFP& P0,
                       qob_cdi_GFP& Q0, qob_cdi_GFP& R0, qob_cdi_GFP& P1, qob_cdi_GFP& Q1,
                       qob_cdi_GFP& R1, u64 p0, u64 p1, u32 s, u64 threads) const;

    // The block loop (psr_p2b3.cpp): sums the plan's rows s .. last, from
    // the last to s, into P, Q (cut to the precision of row s). P and Q hold
    // the sum words, W1 and W2 twice the block words of
    // memory_for_blocks(plan, s, threads), whose scratch bytes the scratch
    // area holds. W1 and W2 are left as work space. Every block is checked
    // by its hashes; a failed check throws qz_BSRModularCheckFailed.
    i32 B_PSR(qz_EventLog* log, qm_MUL_tables* tables, void* scratch, const qz_BSS_block_plan& plan,
              u64 s, qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& W1, qob_cdi_GFP& W2, u64 threads,
              qm_status* status) const;
    // Joins block products P_k, Q_k, R_k (left) to the running P, Q (right)
    // at precision p_i: P = P_k Q +/- R_k P, Q = Q_k Q; U and S are work
    // numbers whose buffers begin with R_k and P_k.
    i32 B_PSR_merge(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_GFP& P_k,
                    qob_cdi_GFP& Q_k, qob_cdi_GFP& R_k, qob_cdi_GFP& P, qob_cdi_GFP& Q,
                    qob_cdi_GFP& U, qob_cdi_GFP& S, u32 s_i, u64 p_i, u64 threads) const;

    // The value scale (P' + Qn Q) / (Qd Q) at the job's precision, P and Q
    // the sums of all blocks, P' = -P for an alternating series
    // (evaluate.cpp). Prints "Summing Series...  " and the term count, takes
    // its buffers from the job's heap and returns `result`, whose buffer
    // (p + 3 words) the division allocated. A failure is the fatal stop
    // "Computation Failed".
    qob_cdi_GFP* B_Evaluate(qob_cdi_GFP* result, num::job_base& job, u64 Qn, u64 Qd, i64 scale,
                            qm_status* status) const;

    // Swap mode (the contract below the classes).
    bool S_BSR_End(qz_EventLog* log, qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                   qof_cdi_GFP_RAII& R, u64 a, u64 b) const;
    void S_BSR(num::job_base& job, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, qof_cdi_GFP_RAII& R,
               u32 depth, u64 a, u64 b, qm_status* status) const;
    // P = P0 Q1 +/- R0 P1, Q = Q0 Q1, R = R0 R1, exact.
    void S_BSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                     qof_cdi_GFP_RAII& R, const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0,
                     const qof_cdi_GFP& R0, const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1,
                     const qof_cdi_GFP& R1, u32 s) const;
    u64 S_PSR_Start(qz_EventLog* log, qz_swap_context* ctx, const qz_BSS_block_plan& plan,
                    u64 first, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q) const;
    void S_PSR(num::job_base& job, const qz_BSS_block_plan& plan, u64 first, qof_cdi_GFP_RAII& P,
               qof_cdi_GFP_RAII& Q, qm_status* status) const;
    // P = P0 Q1 +/- R0 P1, Q = Q0 Q1 to precision p.
    void S_PSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                     const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0, const qof_cdi_GFP& R0,
                     const qof_cdi_GFP& P1, const qof_cdi_GFP& Q1, u32 s, u64 p) const;
    // scale (P' + Qn Q) / (Qd Q) at the job's precision, as B_Evaluate, in
    // swap files ("qzr_Series.sf"); a resumable function.
    qof_cdi_GFP_RAII S_Evaluate(num::job_base& job, u64 Qn, u64 Qd, i64 scale,
                                qm_status* status) const;
};

// BBP-type series whose runs are two exact numbers P, Q (P may carry a
// negative power of two in its exponent).
class qz_BSS_P2B2_BBP : public qz_BSS {
  public:
    // P, Q of the single term b (the end threshold of 2 keeps every call to
    // one term); the third number is not used.
    virtual void base_case(qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& unused, u64 a,
                           u64 b) const = 0;

    // Exact P, Q of [a, b) (bsr_bbp.cpp); arguments as for the P, Q, R
    // series, with one temporary.
    i32 B_BSR(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
              qob_cdi_EFPh& Q, qob_cdi_EFPh& W, u64 a, u64 b, u64 AL, u32 depth, u64 threads,
              qm_status* status) const;
    i32 B_BSR_dispatch(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                       qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b, u64 words, u64 t,
                       u64 c) const;
    i32 B_BSR_serial(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                     qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b) const;
    i32 B_BSR_parallel(qm_MUL_tables* tables, void* scratch, u64 scratch_bytes, qob_cdi_EFPh& P,
                       qob_cdi_EFPh& Q, qob_cdi_EFPh& T, u64 a, u64 b, u64 words, u64 t,
                       u64 c) const;
    static u64 B_BSR_thread(qm_thread* th);

    // The block loop (psr_bbp.cpp), as qz_BSS_P2B3_Type0::B_PSR.
    i32 B_PSR(qz_EventLog* log, qm_MUL_tables* tables, void* scratch, const qz_BSS_block_plan& plan,
              u64 s, qob_cdi_GFP& P, qob_cdi_GFP& Q, qob_cdi_GFP& W1, qob_cdi_GFP& W2, u64 threads,
              qm_status* status) const;

    // Swap mode (the contract below); the status line is the context's.
    bool S_BSR_End(qz_EventLog* log, qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                   u64 a, u64 b) const;
    void S_BSR(num::job_base& job, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q, u32 depth, u64 a,
               u64 b) const;
    // P = P0 Q1 +/- P1 Q0, Q = Q0 Q1, exact.
    void S_BSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                     const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0, const qof_cdi_GFP& P1,
                     const qof_cdi_GFP& Q1, u32 s) const;
    u64 S_PSR_Start(qz_EventLog* log, qz_swap_context* ctx, const qz_BSS_block_plan& plan,
                    u64 first, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q) const;
    void S_PSR(num::job_base& job, const qz_BSS_block_plan& plan, u64 first, qof_cdi_GFP_RAII& P,
               qof_cdi_GFP_RAII& Q) const;
    // The same to precision p.
    void S_PSR_merge(qz_swap_context* ctx, qof_cdi_GFP_RAII& P, qof_cdi_GFP_RAII& Q,
                     const qof_cdi_GFP& P0, const qof_cdi_GFP& Q0, const qof_cdi_GFP& P1,
                     const qof_cdi_GFP& Q1, u32 s, u64 p) const;
};

// The swap-mode summation of every family (members above and in
// series_classes.h) follows one contract:
//  - Numbers live in swap files of the context's device (qof_cdi_GFP_RAII):
//    results are the caller's working numbers, set by move assignment;
//    operands are read through const views and never written.
//  - S_BSR_End computes [a, b) in the context's work buffer when the
//    range's memory (memory_of_range at depth 1) fits it, re-attempting a
//    failed product or modular check until the results are checked, stores
//    them in new swap files and returns true; it returns false when the
//    range does not fit (a range of at most 9 words that does not fit is a
//    fatal stop).
//  - S_BSR is a resumable function (checkpoint/cpr_stack.h): a range that
//    does not fit is split at balanced_split (A/B: rounded down to even);
//    its frame saves the left half ("P0", "Q0", ... with index depth + 1)
//    and commits, then the right half ("P1", ...) and commits, then merges
//    the saved halves with S_BSR_merge. A resumed run re-enters the same
//    frames and redoes only what the checkpoint does not hold.
//  - S_PSR_Start sums in RAM the longest tail of the plan whose working set
//    fits the work buffer and returns its first row; S_PSR then takes the
//    remaining rows from right to left, two steps per row ("PSR:" k, the
//    running sum saved as "P1", "Q1", ..., then the block as "P0", ...), each
//    block from S_BSR, joined to the running sum at the row's precision by
//    S_PSR_merge.
//  - Merges are exact (S_BSR_merge) or keep p + 2 words (S_PSR_merge); their
//    transforms and temporaries are swap files of their own, deleted as soon
//    as they are consumed, also when an exception passes.
