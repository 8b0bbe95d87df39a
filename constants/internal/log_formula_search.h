// Pieces of the Log(n) formula search that tests reach directly.
#pragma once
#include "constants/log_formula.h"

// Stored-table lookup: adds multiplier * (the stored formula of Log(p)) to
// `formula` (capacity 16) and answers the summed term costs of the stored
// row's arguments at size D. Table 0 is the primary table, 1 the secondary.
// Answers 2^100 and leaves `formula` untouched when p has no row or when the
// row does not fit.
double qz_LogFormula_from_table(qz_LogFormula& formula, u64 p, i64 multiplier, int table, double D);

namespace constants {

// Medium-prime division: divides out of m every prime p from the (k+1)-th
// small prime to 251 that has a usable relation row (its pairs within the
// first k primes), adding {x, e*a} to F and {q, e*d} to V for p^e. A prime
// whose terms do not fit (capacity 16 each) is left in m with F and V as
// they were. Answers the summed term costs of the rows used; `divided` tells
// whether any prime was divided out.
double log_medium_division(u64& m, u32 k, qz_LogFormula& F, qz_LogFormula& V, int table, double D,
                           bool& divided);

} // namespace constants
