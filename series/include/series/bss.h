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
#include "support/types.h"

struct qz_BSS_block_plan;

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

// Series whose runs are three exact integers P, Q, R.
class qz_BSS_P2B3_Type0 : public qz_BSS {
  public:
    // P, Q, R of [a, b) (a < b) into the caller's numbers; W1 and W2 are
    // scratch numbers of the same capacity.
    virtual void base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1,
                           qob_cdi_BIh& W2, u64 a, u64 b) const = 0;
};

// BBP-type series whose runs are two exact numbers P, Q (P may carry a
// negative power of two in its exponent).
class qz_BSS_P2B2_BBP : public qz_BSS {
  public:
    // P, Q of the single term b (the end threshold of 2 keeps every call to
    // one term); the third number is not used.
    virtual void base_case(qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& unused, u64 a,
                           u64 b) const = 0;
};
