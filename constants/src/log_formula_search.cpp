// The Log(n) formula search: stored formulas, small- and medium-prime
// division, completion through a basis, and the branch-and-bound over
// argument steps.
//
// A search state is a formula F, an exponent list V of doubled exponents
// ({q, v} stands for (v/2) ln q) and a cofactor m, with
//     ln n = F + V + ln m.
// Small primes leave m for V; a medium prime p leaves m through one stored
// relation, ln p = a*ArcCoth(x) + sum (d/2) ln q, into F and V; a cofactor
// with no small factor is replaced by a neighbour through one ArcCoth term:
//
//   step  argument  coefficient  new target  identity
//   A1    2m + 1    -2           m + 1       ln m = ln(m + 1) - 2*ArcCoth(2m + 1)
//   A2    2m - 1    +2           m - 1       ln m = ln(m - 1) + 2*ArcCoth(2m - 1)
//   A3    m + 1     -2           m + 2       ln m = ln(m + 2) - 2*ArcCoth(m + 1)
//   A4    m - 1     +2           m - 2       ln m = ln(m - 2) + 2*ArcCoth(m - 1)
//
// When m reaches 1, V is turned into ArcCoth terms by a basis (a fixed
// formula for (ln q)/2 of each of the first kb primes). Every step divides
// something out or adds a term of positive cost, so the accumulated cost (the
// lower bound) against the best complete formula so far prunes the tree.
#include <algorithm>

#include "constants/internal/log_formula_search.h"
#include "constants/internal/log_formula_tables.h"
#include "support/contract.h"
#include "support/fatal.h"

using constants::log_formula_no_cost;
using constants::log_term_cost;

namespace {

constexpr u64 search_capacity = 16;        // terms of a formula, entries of an exponent list
constexpr u64 argument_limit = 4294967295; // largest ArcCoth argument

bool has_key(const qz_LogFormula& list, u64 key) {
    for (u64 i = 0; i < list.count; i++)
        if (list.terms[i].key == key) return true;
    return false;
}

// True when F holds a term with the argument and the coefficient of a term
// of `excluded`.
bool repeats_term(const qz_LogFormula& F, const qz_LogFormula& excluded) {
    for (u64 i = 0; i < F.count; i++)
        for (u64 j = 0; j < excluded.count; j++)
            if (F.terms[i].key == excluded.terms[j].key &&
                F.terms[i].value == excluded.terms[j].value)
                return true;
    return false;
}

// Index of the small prime q, or log_small_prime_count.
u64 small_index(u64 q) {
    const u32* end = constants::log_small_primes + constants::log_small_prime_count;
    const u32* at = std::lower_bound(constants::log_small_primes, end, q);
    return at != end && *at == q ? static_cast<u64>(at - constants::log_small_primes)
                                 : constants::log_small_prime_count;
}

// Divides the first k primes out of m into V as doubled exponents. Answers
// false when V overflows; `divided` tells whether anything was divided.
bool small_division(u64& m, u32 k, qz_LogFormula& V, bool& divided) {
    divided = false;
    if (k == 0 || m < 2) return true;
    for (u32 i = 0; i < k; i++) {
        const u64 p = constants::log_small_primes[i];
        if (p > m) break;
        i64 count = 0;
        while (m % p == 0) {
            m /= p;
            count++;
        }
        if (count == 0) continue;
        if (qz_LogFormula_add_term(V, {p, 2 * count}, search_capacity)) return false;
        divided = true;
    }
    return true;
}

bool within_first_k(const constants::log_relation_row& row, u32 k) {
    const u64 largest = k == 0 ? 0 : constants::log_small_primes[k - 1];
    for (u32 i = 0; i < row.pair_count; i++)
        if (row.pairs[i].q > largest) return false;
    return true;
}

// The best alternative so far. The first one counts as it is (no formula
// when above the bound); a later one replaces it when strictly cheaper than
// it and than the bound; from the second alternative on, the bound follows
// the best result.
struct choice {
    double bound;
    double result = log_formula_no_cost;
    int taken = 0;
    qz_LogFormula best;

    explicit choice(double b) : bound(b) {}
    void take(double r, const qz_LogFormula& f) {
        if (taken == 0) {
            if (r <= bound) {
                result = r;
                best = f;
            }
        } else if (r < result && r < bound) {
            result = r;
            best = f;
        }
        if (taken >= 1 && result < bound) bound = result;
        taken++;
    }
    double hand_over(qz_LogFormula& out) {
        if (result < log_formula_no_cost) out = best;
        return result;
    }
};

struct argument_step {
    u64 x_times_m; // argument = x_times_m * m + x_offset
    i64 x_offset;
    i64 coefficient;
    i64 target_offset; // new target = m + target_offset
};
constexpr argument_step argument_steps[4] = {
    {2, 1, -2, 1},  // A1
    {2, -1, 2, -1}, // A2
    {1, 1, -2, 2},  // A3
    {1, -1, 2, -2}, // A4
};

struct search {
    u32 k;
    const qz_LogFormula* excluded;
    double D;
    int table;

    double small_step(u64 m, double lower, double bound, const qz_LogFormula& F0,
                      const qz_LogFormula& V0, qz_LogFormula& out) const;
    double medium_step(u64 m, double lower, double bound, const qz_LogFormula& F0,
                       const qz_LogFormula& V0, qz_LogFormula& out) const;
    double argument(const argument_step& s, u64 m, double lower, double bound,
                    const qz_LogFormula& F0, const qz_LogFormula& V, qz_LogFormula& out) const;
    double finalize(qz_LogFormula& F, const qz_LogFormula& V, qz_LogFormula& out) const;
    // The four argument steps on m into `c`, while the lower bound allows.
    void arguments(choice& c, u64 m, double lower, const qz_LogFormula& F,
                   const qz_LogFormula& V) const;
};

void search::arguments(choice& c, u64 m, double lower, const qz_LogFormula& F,
                       const qz_LogFormula& V) const {
    qz_LogFormula f;
    for (const argument_step& s : argument_steps) {
        if (lower > c.bound) return;
        const double r = argument(s, m, lower, c.bound, F, V, f);
        c.take(r, f);
    }
}

double search::small_step(u64 m, double lower, double bound, const qz_LogFormula& F0,
                          const qz_LogFormula& V0, qz_LogFormula& out) const {
    qz_LogFormula F = F0, V = V0;
    bool divided = false;
    if (!small_division(m, k, V, divided) || !divided) return log_formula_no_cost;
    if (m == 1) return finalize(F, V, out);
    choice c(bound);
    arguments(c, m, lower, F, V);
    if (lower <= c.bound) {
        qz_LogFormula f;
        const double r = medium_step(m, lower, c.bound, F, V, f);
        c.take(r, f);
    }
    return c.hand_over(out);
}

double search::medium_step(u64 m, double lower, double bound, const qz_LogFormula& F0,
                           const qz_LogFormula& V0, qz_LogFormula& out) const {
    qz_LogFormula F = F0, V = V0;
    bool divided = false;
    lower += constants::log_medium_division(m, k, F, V, table, D, divided);
    if (!divided || lower > bound) return log_formula_no_cost;
    if (m == 1) return finalize(F, V, out);
    choice c(bound);
    arguments(c, m, lower, F, V);
    return c.hand_over(out);
}

double search::argument(const argument_step& s, u64 m, double lower, double bound,
                        const qz_LogFormula& F0, const qz_LogFormula& V, qz_LogFormula& out) const {
    // Beyond 2^32 + 1 every argument is too large; below it none of these wrap.
    if (m > argument_limit + 1) return log_formula_no_cost;
    const u64 x = s.x_times_m * m + static_cast<u64>(s.x_offset);
    const u64 target = m + static_cast<u64>(s.target_offset);
    if (x > argument_limit) return log_formula_no_cost;
    if (excluded && has_key(*excluded, x)) return log_formula_no_cost;
    qz_LogFormula F = F0;
    if (qz_LogFormula_add_term(F, {x, s.coefficient}, search_capacity)) return log_formula_no_cost;
    lower += log_term_cost(x, D);
    choice c(bound);
    qz_LogFormula f;
    if (lower <= c.bound) c.take(small_step(target, lower, c.bound, F, V, f), f);
    if (lower <= c.bound) c.take(medium_step(target, lower, c.bound, F, V, f), f);
    return c.hand_over(out);
}

// Turns V into ArcCoth terms. The secondary formula must repeat no term of
// the primary one (same argument and coefficient): a shared term computed
// wrongly would shift both results alike, and the two would still agree. So
// every completed formula is tested against the excluded one, including one
// completed from a stored formula.
double search::finalize(qz_LogFormula& F, const qz_LogFormula& V, qz_LogFormula& out) const {
    if (V.count == 0) {
        if (excluded && repeats_term(F, *excluded)) return log_formula_no_cost;
        out = F;
        return constants::log_formula_cost(F, D);
    }
    const u64 largest = V.terms[V.count - 1].key;
    const u64 index = small_index(largest);
    if (index >= k) qm_fatal("Non-base prime found in queue.");
    if (V.count == 1 && V.terms[0].value % 2 == 0) {
        qz_LogFormula G = F;
        if (qz_LogFormula_from_table(G, V.terms[0].key, V.terms[0].value / 2, table, D) <
                log_formula_no_cost &&
            !(excluded && repeats_term(G, *excluded))) {
            out = G;
            return constants::log_formula_cost(G, D);
        }
    }
    const u64 kb = std::max<u64>(4, index + 1);
    const constants::log_basis& basis = constants::log_bases[table][kb - 4];
    for (u64 i = 0; i < V.count; i++) {
        const i32* row = basis.rows[small_index(V.terms[i].key)];
        for (u64 j = 0; j < kb; j++)
            if (qz_LogFormula_add_term(F, {basis.arguments[j], V.terms[i].value * row[j]},
                                       search_capacity))
                return log_formula_no_cost;
    }
    if (excluded && repeats_term(F, *excluded)) return log_formula_no_cost;
    out = F;
    return constants::log_formula_cost(F, D);
}

} // namespace

double qz_LogFormula_from_table(qz_LogFormula& formula, u64 p, i64 multiplier, int table,
                                double D) {
    QM_ASSERT(table == 0 || table == 1);
    const constants::log_stored_table& t = constants::log_stored_formulas[table];
    const constants::log_stored_row* end = t.rows + t.count;
    const constants::log_stored_row* row = std::lower_bound(
        t.rows, end, p, [](const constants::log_stored_row& r, u64 v) { return r.n < v; });
    if (p == 0 || row == end || row->n != p) return log_formula_no_cost;
    // All terms or none: a row cut short by a full formula would be wrong.
    qz_LogFormula f = formula;
    double cost = 0;
    for (u32 i = 0; i < row->count; i++) {
        const constants::log_stored_term& term = row->terms[i];
        if (qz_LogFormula_add_term(f, {term.argument, multiplier * term.coefficient},
                                   search_capacity))
            return log_formula_no_cost;
        cost += log_term_cost(term.argument, D);
    }
    formula = f;
    return cost;
}

namespace constants {

double log_medium_division(u64& m, u32 k, qz_LogFormula& F, qz_LogFormula& V, int table, double D,
                           bool& divided) {
    QM_ASSERT(table == 0 || table == 1);
    divided = false;
    double cost = 0;
    if (k >= log_small_prime_count || m < log_small_primes[k]) return cost;
    const log_relation_table& t = log_relations[table];
    const log_relation_row* end = t.rows + t.count;
    for (u64 i = k; i < log_small_prime_count && log_small_primes[i] <= m; i++) {
        const u32 p = log_small_primes[i];
        if (m % p != 0) continue;
        i64 e = 0;
        u64 pe = 1;
        for (u64 r = m; r % p == 0; r /= p) {
            e++;
            pe *= p;
        }
        const log_relation_row* run = std::lower_bound(
            t.rows, end, p, [](const log_relation_row& r, u32 v) { return r.p < v; });
        if (run == end || run->p != p || !within_first_k(*run, k)) continue;
        // The last row of the run that stays within the first k primes; later
        // rows have larger arguments, so cheaper terms. (Every stored argument
        // lies below 2^32.)
        const log_relation_row* chosen = run;
        for (const log_relation_row* r = run + 1; r != end && r->p == p && within_first_k(*r, k);
             ++r)
            chosen = r;
        qz_LogFormula f = F, v = V;
        bool fits = qz_LogFormula_add_term(f, {chosen->x, e * chosen->a}, search_capacity) == 0;
        for (u32 j = 0; fits && j < chosen->pair_count; j++)
            fits = qz_LogFormula_add_term(v, {chosen->pairs[j].q, e * chosen->pairs[j].d},
                                          search_capacity) == 0;
        if (!fits) continue; // p stays in m; F and V are as they were
        F = f;
        V = v;
        cost += log_term_cost(chosen->x, D);
        m /= pe;
        divided = true;
    }
    return cost;
}

} // namespace constants

double qz_LogFormula_search(qz_LogFormula& formula, u64 n, u32 k, const qz_LogFormula* excluded,
                            double D) {
    QM_ASSERT(k <= 8);
    const search s{k, excluded, D, excluded ? 1 : 0};
    const qz_LogFormula empty;
    qz_LogFormula f;
    double bound = s.small_step(n, 0, log_formula_no_cost, empty, empty, f);
    if (bound < log_formula_no_cost) formula = f;
    auto consider = [&](double r) {
        if (r < bound) {
            formula = f;
            bound = r;
        }
    };
    consider(s.medium_step(n, 0, bound, empty, empty, f));
    for (const argument_step& step : argument_steps)
        consider(s.argument(step, n, 0, bound, empty, empty, f));
    return bound;
}

double qz_LogFormula_generate(qz_LogFormula& formula, u64 n, const qz_LogFormula* excluded,
                              double D) {
    if (n == 1) return 0;
    if (n == 0) qm_fatal("Error: Log(0)");
    formula.count = 0;
    const int table = excluded ? 1 : 0;
    double best = qz_LogFormula_from_table(formula, n, 1, table, D);
    if (excluded && best < log_formula_no_cost && repeats_term(formula, *excluded)) {
        formula.count = 0; // the stored secondary formula would not check the primary one
        best = log_formula_no_cost;
    }
    const bool stored = best < log_formula_no_cost;
    for (u32 k = 4; k <= 8; k++) {
        qz_LogFormula scratch;
        const double cost = qz_LogFormula_search(scratch, n, k, excluded, D);
        if (best > cost) {
            formula = scratch;
            best = cost;
            if (stored)
                qm_print_error(
                    "\nThe heuristic has found a better formula than the table entry.\n");
        }
    }
    // Terms whose coefficients cancelled cost nothing and compute nothing.
    u64 kept = 0;
    for (u64 i = 0; i < formula.count; i++)
        if (formula.terms[i].value != 0) formula.terms[kept++] = formula.terms[i];
    formula.count = kept;
    return best;
}
