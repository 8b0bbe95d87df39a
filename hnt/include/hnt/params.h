// Parameters of the Hybrid Number-Theoretic Transform (HNT).
//
// A product is computed as a cyclic convolution of N = 2^s points over the
// ring Z/(2^K+1), K = 32E bits. The principal N-th root of unity is
// sqrt(2)^m with exponents counted in half bits, so every twiddle is a word
// or bit rotation. Two constant tables of (s, m) rows, sorted by capacity,
// give the parameters for a product size.
#pragma once
#include "support/types.h"

// The parameter record shared by the in-memory and the disk-backed HNT
// objects. s and m share the first 64-bit word: two records have the same
// parameters exactly when that word is equal.
struct qmb_HNT_tp {
    u32 s = 0;        // N = 2^s points
    i32 m = 0;        // N-th root of unity = sqrt(2)^m (half bits)
    u64 E = 0;        // element words, K = 32E; E = (m * 2^s) >> 7
    u64 stride = 0;   // u32 words per stored element: E + 1
    u64 P = 0;        // operand words per point: ((m * 2^s) >> 8) - 1
    u64 capacity = 0; // largest product in bits: P * 32 * 2^s

    // The first 64-bit word (s and m) as one value, for same_params.
    u64 key() const { return (u64)s | ((u64)(u32)m << 32); }
};

// One table row, 8 bytes: s, then m.
struct qm_HNT_row {
    u32 s;
    i32 m;
};

enum qm_HNT_table_id : u32 { qm_HNT_table_A = 0, qm_HNT_table_B = 1 };

inline constexpr u64 qm_HNT_table_A_rows = 440;
inline constexpr u64 qm_HNT_table_B_rows = 206;

// The constant tables (rows in strictly increasing order of capacity).
const qm_HNT_row* qm_HNT_table(qm_HNT_table_id id);
u64 qm_HNT_table_rows(qm_HNT_table_id id);

// Element words, piece words and capacity in bits of a row.
inline u64 qm_HNT_row_E(u32 s, i32 m) {
    return ((u64)(u32)m << s) >> 7;
}
inline u64 qm_HNT_row_P(u32 s, i32 m) {
    return (((u64)(u32)m << s) >> 8) - 1;
}
inline u64 qm_HNT_row_capacity(u32 s, i32 m) {
    return qm_HNT_row_P(s, m) * 32 * ((u64)1 << s);
}

// Sets s and m of `out` and every field that follows from them.
inline void qm_HNT_set_row(qmb_HNT_tp& out, u32 s, i32 m) {
    out.s = s;
    out.m = m;
    out.E = qm_HNT_row_E(s, m);
    out.stride = out.E + 1;
    out.P = qm_HNT_row_P(s, m);
    out.capacity = qm_HNT_row_capacity(s, m);
}

// Bisection for the first of `rows` rows whose capacity is at least `bits`.
// Writes s and m of that row into `out` and returns true; returns false and
// writes nothing when no row holds `bits`.
bool qm_HNT_find_row(qmb_HNT_tp& out, u64 bits, const qm_HNT_row* table, u64 rows);

// Fills every field of `out` for a product of `bits` bits: table A first,
// then table B. Throws qm_exception qm_MUL_size_limit when no row of either
// holds it.
void qm_HNT_params_for_bits(qmb_HNT_tp& out, u64 bits);

// Largest K = 32E, in bits, among the rows of one table up to and including
// the first row that holds `bits` (all rows when none does).
u64 qm_HNT_max_element_bits_in(u64 bits, qm_HNT_table_id id);

// The larger of the above over both tables: the longest element that a
// product of up to `bits` bits may square by FFT.
u64 qm_HNT_max_element_bits(u64 bits);
