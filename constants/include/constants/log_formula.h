// Machin-like formulas for Log(n) and their generator.
//
// Log(n) = sum c_i * ArcCoth(x_i) with integer coefficients c_i and integer
// arguments x_i >= 2. The generator factors n, replaces the logarithm of each
// small prime by a fixed combination (a basis), removes medium primes (11 to
// 251) with stored relations, and removes a large cofactor m by an argument
// next to it (2*ArcCoth(2m+1) = ln(m+1) - ln m and its three siblings),
// searching for the formula of least estimated cost. It builds two formulas
// per n: the primary one and a secondary one that repeats none of the
// primary's terms, so that the two computations check each other.
//
// Everything here is integer and double arithmetic on small numbers.
#pragma once
#include <string>

#include "support/types.h"

// One slot of a term list: for a formula the ArcCoth argument and its
// coefficient; for an exponent list a prime (or a cofactor) and its exponent.
struct qz_LogFormula_term {
    u64 key;
    i64 value;
};

// A term list: `count` slots in use, keys strictly ascending, one slot per
// key. A formula's terms are therefore sorted by argument.
struct qz_LogFormula {
    static constexpr u64 slots = 32;
    u64 count = 0;
    qz_LogFormula_term terms[slots] = {};
};

// Adds {key, value}: to the slot of that key when it exists (the slot stays,
// even when the sum is 0), else into a new slot at its sorted place. Answers
// 0, or 1 when the key is new and `count` has reached capacity, in which case
// nothing changes. capacity <= qz_LogFormula::slots.
int qz_LogFormula_add_term(qz_LogFormula& list, qz_LogFormula_term term, u64 capacity);

// Builds the primary and then the secondary formula for Log(n) at target
// size D (natural-log units: 64*ln 2 per word, ln 10 per decimal digit).
// Prints "Generating Primary Formula...", "Generating Secondary Formula..."
// and the seconds each took. Answers null on success, else the reason
// ("Unable to derive formula." or "Unable to verify correctness of formula.").
// n = 0 is the fatal stop "Error: Log(0)".
const char* qz_LogFormula_generate_pair(qz_LogFormula& primary, qz_LogFormula& secondary, u64 n,
                                        double D);

// The cheapest formula found for Log(n) at size D, and its cost (2^100 when
// none was found). With an excluded formula (the primary), builds the
// secondary formula: other tables, and no term of `excluded` is repeated.
// n = 1 answers 0 and leaves `formula` as it is; n = 0 is a fatal stop.
double qz_LogFormula_generate(qz_LogFormula& formula, u64 n, const qz_LogFormula* excluded,
                              double D);

// The branch-and-bound search over the first k small primes (k <= 8).
double qz_LogFormula_search(qz_LogFormula& formula, u64 n, u32 k, const qz_LogFormula* excluded,
                            double D);

// 0 when sum c * ArcCoth(x) over the formula equals ln n exactly, non-zero
// otherwise. Exact: factors x - 1 and x + 1 and compares prime exponents.
int qz_LogFormula_verify(const qz_LogFormula& formula, u64 n);

// The formula as the program prints it:
//   "Log[n] = \n", per term 20 blanks, "+ c" or "- |c|", " * ArcCoth[x]\n",
//   then "\n        Cost = " and the cost for words 64-bit words, "\n\n".
std::string qz_LogFormula_to_text(u64 n, const qz_LogFormula& formula, u64 words);

// The Advanced Options screen "Log(n) Formula Generator": asks for n and a
// digit count and prints both formulas.
void qz_LogFormula_generator_menu();

namespace constants {

// The cost value that means "no formula": 2^100.
constexpr double log_formula_no_cost = 1267650600228229401496703205376.0;

// Natural-log units of one 64-bit word (64 * ln 2) and of one decimal digit.
constexpr double log_units_per_word = 44.3614195558365;
constexpr double log_units_per_digit = 2.302585092994046;

// Estimated cost of one ArcCoth(x) term at target size D: the series length
// N = D / ln x, ln N! by Stirling, the division. +infinity for x <= 1.
double log_term_cost(u64 x, double D);

// The cost of a formula: the term costs of its terms with a non-zero
// coefficient.
double log_formula_cost(const qz_LogFormula& formula, double D);

} // namespace constants
