// Term lists of the Log(n) formulas and the cost model of a formula.
#include <cmath>

#include "constants/log_formula.h"
#include "support/contract.h"

int qz_LogFormula_add_term(qz_LogFormula& list, qz_LogFormula_term term, u64 capacity) {
    QM_ASSERT(capacity <= qz_LogFormula::slots);
    QM_ASSERT(list.count <= qz_LogFormula::slots);
    u64 i = 0;
    while (i < list.count && list.terms[i].key < term.key)
        i++;
    if (i < list.count && list.terms[i].key == term.key) {
        list.terms[i].value += term.value;
        return 0;
    }
    if (list.count >= capacity) return 1;
    for (u64 j = list.count; j > i; j--)
        list.terms[j] = list.terms[j - 1];
    list.terms[i] = term;
    list.count++;
    return 0;
}

namespace constants {

// The ArcCoth(x) series needs N = D / ln x terms; the numbers of its binary
// splitting grow to about c = N*ln 2 + ln N! units (ln N! by Stirling:
// 1.4189... = 1/2 + ln(2*pi)/2). The estimate weighs those sizes and adds the
// final division, 0.7813*D. Only the ranking of formulas depends on it.
double log_term_cost(u64 x, double D) {
    if (x <= 1) return HUGE_VAL; // ArcCoth(1) diverges
    const double N = D / std::log(static_cast<double>(x));
    const double L = N > 1 ? (N + 0.5) * (std::log(N) - 1) + 1.4189385332046727 : 0;
    const double c = N * 0.6931471805599453 + L;
    return 2 * (D + c) + c + 0.7813 * D;
}

double log_formula_cost(const qz_LogFormula& formula, double D) {
    double cost = 0;
    for (u64 i = 0; i < formula.count; i++)
        if (formula.terms[i].value != 0) cost += log_term_cost(formula.terms[i].key, D);
    return cost;
}

} // namespace constants
