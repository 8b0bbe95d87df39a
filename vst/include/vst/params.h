// VST parameters: the record every VST object carries, the capacity rule and
// the 169-row parameter table from which the record is chosen for a product.
//
// A transform has N = m * 2^(s+k) points; each point carries 24 * (p - 1) bits
// of an operand (72 with 4 primes, 168 with 8), so the capacity is
// 24 * (p - 1) * N bits. (p, m) names one of the eight prime sets; a packed
// transform takes 48 * p * N bits.
#pragma once
#include "support/types.h"

// The parameter record. p and m form its first 64-bit word, s and k the
// second; two records are the same parameters when both words are equal.
struct qmb_VST_tp {
    i32 p = 0;        // primes: 4 or 8
    i32 m = 0;        // odd length factor: 1, 3, 5 or 7
    i32 s = 0;        // base-block exponent: 6 (m = 1), 5 (m = 3), 4 (m = 5, 7)
    i32 k = 0;        // levels above the base block
    u64 capacity = 0; // largest product in bits; set by the table lookup only
};

// Decodes table row `row` (0 to 168, unchecked) into `out`, capacity included.
void qm_VST_param_row(qmb_VST_tp* out, u64 row);
// The first row whose capacity is at least `bits`; throws qm_exception -4
// (the size limit) above 633,318,697,598,976 bits.
void qm_VST_find_params(qmb_VST_tp* out, u64 bits);
// 24 * (p - 1) * m * 2^(s+k) for any record.
u64 qm_VST_capacity(const qmb_VST_tp* params);

namespace vst {
inline constexpr u64 param_row_count = 169;

// Equal p, m, s and k; the capacity is not compared.
inline bool same_params(const qmb_VST_tp& a, const qmb_VST_tp& b) {
    return a.p == b.p && a.m == b.m && a.s == b.s && a.k == b.k;
}
} // namespace vst
