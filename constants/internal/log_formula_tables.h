// The fixed tables of the Log(n) formula generator (src/log_formula_tables.cpp,
// written by tools/gen_log_relations.py). Index 0 of each pair of tables is
// the primary one, index 1 the secondary one.
#pragma once
#include "support/types.h"

namespace constants {

// The small primes 2 to 251; "the first k primes" are the first k of them.
constexpr u64 log_small_prime_count = 54;
extern const u32 log_small_primes[log_small_prime_count];

// A stored formula: Log(n) = sum coefficient * ArcCoth(argument), arguments
// ascending. Each table begins with a row n = 0 that no lookup matches.
struct log_stored_term {
    u32 argument;
    i32 coefficient;
};
struct log_stored_row {
    u64 n;
    u32 count;
    log_stored_term terms[6];
};
struct log_stored_table {
    const log_stored_row* rows;
    u64 count;
};
extern const log_stored_table log_stored_formulas[2];

// A relation of a medium prime p (11 to 251):
//   ln p = a * ArcCoth(x) + sum (d / 2) * ln q
// over its pairs {q, d}, q among 2 to 19 ascending, d a doubled exponent.
// Rows are sorted by p and, within one p, by ascending x; along the run of one
// p the largest q used never decreases. Each table begins with a row p = 0.
struct log_relation_pair {
    u32 q;
    i32 d;
};
struct log_relation_row {
    u32 p;
    u32 x;
    i32 a;
    u32 pair_count;
    log_relation_pair pairs[8];
};
struct log_relation_table {
    const log_relation_row* rows;
    u64 count;
};
extern const log_relation_table log_relations[2];

// A basis of size kb (4 to 8): kb arguments and, for each of the first kb
// primes q, a row with sum row[j] * ArcCoth(arguments[j]) = (ln q) / 2.
struct log_basis {
    u32 size;
    u32 arguments[8];
    i32 rows[8][8];
};
extern const log_basis log_bases[2][5]; // [table][kb - 4]

} // namespace constants
