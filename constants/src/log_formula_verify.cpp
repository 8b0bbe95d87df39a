// Exact check of a Log(n) formula.
//
// 2*ArcCoth(x) = ln(x + 1) - ln(x - 1), so sum c*ArcCoth(x) = ln n exactly
// when the exponents E_q = sum c*(e_q(x + 1) - e_q(x - 1)) over the primes q
// are E_q = 2*e_q(n). Factors are found by trial division by the small
// primes; what remains of x - 1 or x + 1 counts as one key of its own (two
// such remainders sharing a prime can only make a correct formula fail, never
// a wrong one pass).
#include "constants/internal/log_formula_tables.h"
#include "constants/log_formula.h"

namespace {

// Adds exponent e to key in the list (capacity 32). False when the list is
// full or the sum overflows.
bool add_exponent(qz_LogFormula& list, u64 key, i64 e) {
    for (u64 i = 0; i < list.count; i++)
        if (list.terms[i].key == key)
            return !__builtin_add_overflow(list.terms[i].value, e, &list.terms[i].value);
    return qz_LogFormula_add_term(list, {key, e}, qz_LogFormula::slots) == 0;
}

// Adds sign * c * (exponents of y) to the list.
bool add_factors(qz_LogFormula& list, u64 y, i64 c) {
    for (u64 i = 0; i < constants::log_small_prime_count; i++) {
        const u64 p = constants::log_small_primes[i];
        if (p > y) break;
        i64 e = 0;
        while (y % p == 0) {
            y /= p;
            e++;
        }
        i64 ec;
        if (e != 0 && (__builtin_mul_overflow(e, c, &ec) || !add_exponent(list, p, ec)))
            return false;
    }
    return y <= 1 || add_exponent(list, y, c);
}

} // namespace

int qz_LogFormula_verify(const qz_LogFormula& formula, u64 n) {
    if (formula.count == 0) return n == 1 ? 0 : 1;
    qz_LogFormula exponents;
    for (u64 i = 0; i < formula.count; i++) {
        const u64 x = formula.terms[i].key;
        const i64 c = formula.terms[i].value;
        // ArcCoth is finite only above 1; x + 1 must not wrap to 0.
        if (x < 2 || x == UINT64_MAX || c == INT64_MIN) return 1;
        if (!add_factors(exponents, x - 1, -c) || !add_factors(exponents, x + 1, c)) return 1;
    }
    u64 product = 1;
    bool any = false;
    for (u64 i = 0; i < exponents.count; i++) {
        const i64 e = exponents.terms[i].value;
        if (e == 0) continue;
        if (e < 0 || e % 2 != 0) return 1;
        any = true;
        // A product beyond 64 bits cannot equal n; wrapping could fake it.
        for (i64 j = 0; j < e / 2; j++)
            if (__builtin_mul_overflow(product, exponents.terms[i].key, &product)) return 1;
    }
    if (!any) return n == 1 ? 0 : 1;
    return product == n ? 0 : 1;
}
