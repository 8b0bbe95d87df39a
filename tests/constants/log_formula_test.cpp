// The Log(n) formula generator: term lists, the exact verification, the
// printed form, the formulas it builds and the generator screen.
//
// Every formula the generator returns is checked independently with GMP:
// Log(n) = sum c*ArcCoth(x) iff prod ((x+1)/(x-1))^c = n^2 (log_identity.h).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/capture_console.h"
#include "common/run_process.h"
#include "constants/internal/log_formula_search.h"
#include "constants/log_formula.h"
#include "formula_checks.h"
#include "log_identity.h"

namespace {

using formula_checks::expect_sound_pair;
using formula_checks::show;
using formula_checks::terms_of;
using log_identity::terms;

qz_LogFormula make(const terms& t) {
    qz_LogFormula f;
    for (auto [k, v] : t) {
        f.terms[f.count] = {k, v};
        f.count++;
    }
    return f;
}

// Target sizes of 10^4, 10^6 and 10^9 decimal digits.
const double sizes[] = {1e4 * constants::log_units_per_digit, 1e6 * constants::log_units_per_digit,
                        1e9 * constants::log_units_per_digit};

const terms stored_log2 = {{26, 18}, {4801, -2}, {8749, 8}};

// ---------------------------------------------------------------------------
// Term lists

struct add_case {
    const char* what;
    terms before;
    qz_LogFormula_term added;
    u64 capacity;
    int answer;
    terms after;
};

TEST(LogFormulaAddTerm, KeepsKeysSortedAndRespectsCapacity) {
    const add_case cases[] = {
        {"into an empty list", {}, {7, 3}, 16, 0, {{7, 3}}},
        {"before the first key", {{5, 1}, {9, 2}}, {3, -4}, 16, 0, {{3, -4}, {5, 1}, {9, 2}}},
        {"between two keys", {{5, 1}, {9, 2}}, {7, 4}, 16, 0, {{5, 1}, {7, 4}, {9, 2}}},
        {"after the last key", {{5, 1}, {9, 2}}, {11, 4}, 16, 0, {{5, 1}, {9, 2}, {11, 4}}},
        {"existing key sums", {{5, 1}, {9, 2}}, {9, 5}, 16, 0, {{5, 1}, {9, 7}}},
        {"a sum of 0 keeps its slot", {{5, 1}, {9, 2}}, {5, -1}, 16, 0, {{5, 0}, {9, 2}}},
        {"new key into a full list", {{5, 1}, {9, 2}}, {7, 4}, 2, 1, {{5, 1}, {9, 2}}},
        {"existing key into a full list", {{5, 1}, {9, 2}}, {9, 1}, 2, 0, {{5, 1}, {9, 3}}},
        {"capacity 0", {}, {1, 1}, 0, 1, {}},
    };
    for (const add_case& c : cases) {
        SCOPED_TRACE(c.what);
        qz_LogFormula f = make(c.before);
        // Slots past count carry a marker that must survive a refused add.
        for (u64 i = f.count; i < qz_LogFormula::slots; i++)
            f.terms[i] = {~u64{0}, -7};
        EXPECT_EQ(qz_LogFormula_add_term(f, c.added, c.capacity), c.answer);
        EXPECT_EQ(terms_of(f), c.after);
        for (u64 i = f.count; i < qz_LogFormula::slots; i++)
            EXPECT_EQ(f.terms[i].value, -7) << "slot " << i;
    }
}

TEST(LogFormulaAddTerm, FillsAllThirtyTwoSlotsAndNoMore) {
    qz_LogFormula f;
    for (u64 i = 0; i < qz_LogFormula::slots; i++)
        ASSERT_EQ(qz_LogFormula_add_term(f, {1000 - 7 * i, static_cast<i64>(i)}, 32), 0);
    EXPECT_EQ(f.count, 32u);
    for (u64 i = 1; i < f.count; i++)
        EXPECT_LT(f.terms[i - 1].key, f.terms[i].key);
    const qz_LogFormula before = f;
    EXPECT_EQ(qz_LogFormula_add_term(f, {1, 1}, 32), 1);
    EXPECT_EQ(terms_of(f), terms_of(before));
}

// ---------------------------------------------------------------------------
// Verification

struct verify_case {
    const char* what;
    terms formula;
    u64 n;
    bool correct;
    bool oracle = true; // false where GMP's powers would not fit in memory
};

TEST(LogFormulaVerify, AcceptsExactlyTheTrueFormulas) {
    terms log2_times_32, log2_times_64;
    for (auto [x, c] : stored_log2) {
        log2_times_32.push_back({x, 32 * c});
        log2_times_64.push_back({x, 64 * c});
    }
    // 64*ln 2 + 2*ArcCoth(2^33 + 1) = ln(2^64 + 2^32): a product that wraps to
    // 2^32 in 64-bit arithmetic.
    terms wraps = log2_times_64;
    wraps.push_back({8589934593, 2});
    const verify_case cases[] = {
        {"stored Log(2)", stored_log2, 2, true},
        {"stored Log(2) is not Log(3)", stored_log2, 3, false},
        {"one coefficient off by one", {{26, 18}, {4801, -2}, {8749, 9}}, 2, false},
        {"one argument off by two", {{26, 18}, {4801, -2}, {8751, 8}}, 2, false},
        {"2*ArcCoth(3) = ln 2", {{3, 2}}, 2, true},
        {"2*ArcCoth(7) = ln(4/3), not a logarithm of an integer", {{7, 2}}, 1, false},
        {"ArcCoth(3) = (ln 2) / 2: odd exponent", {{3, 1}}, 2, false},
        {"-2*ArcCoth(3) = ln(1/2): negative exponent", {{3, -2}}, 2, false},
        // 2*ArcCoth(513) = ln(514/512) = ln 257 - 8 ln 2: 257 is past the
        // small primes and stays a cofactor of its own.
        {"a prime past the small primes",
         {{26, 144}, {513, 2}, {4801, -16}, {8749, 64}},
         257,
         true},
        {"the same is not Log(514)", {{26, 144}, {513, 2}, {4801, -16}, {8749, 64}}, 514, false},
        {"empty formula is Log(1)", {}, 1, true},
        {"empty formula is not Log(2)", {}, 2, false},
        {"cancelling terms are Log(1)", {{3, 2}, {3, -2}}, 1, true},
        // x - 1 = 0 has no prime factor, so x + 1 = 2 alone would make
        // 2*ArcCoth(1) look like ln 2; ArcCoth(1) diverges.
        {"argument 1", {{1, 2}}, 2, false},
        {"argument 0", {{0, 2}}, 2, false},
        {"Log(2^32) through 32 ln 2", log2_times_32, 4294967296, true},
        {"product beyond 64 bits that wraps to n", wraps, 4294967296, false},
        {"coefficients whose exponents overflow",
         {{3, INT64_MAX}, {5, INT64_MAX}},
         2,
         false,
         false},
    };
    for (const verify_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qz_LogFormula_verify(make(c.formula), c.n) == 0, c.correct);
        // The oracle agrees wherever it is defined.
        if (c.oracle) {
            EXPECT_EQ(log_identity::is_log_of(c.formula, c.n), c.correct);
        }
    }
}

// ---------------------------------------------------------------------------
// Printed form

TEST(LogFormulaText, PrintsTermsInOrderAndTheCost) {
    EXPECT_EQ(qz_LogFormula_to_text(2, make(stored_log2), 1000),
              "Log[2] = \n"
              "                    + 18 * ArcCoth[26]\n"
              "                    - 2 * ArcCoth[4801]\n"
              "                    + 8 * ArcCoth[8749]\n"
              "\n        Cost = 996153.668\n\n");
    // Terms with coefficient 0 print but cost nothing; no precision, no cost.
    EXPECT_EQ(qz_LogFormula_to_text(2147483647, make({{4294967295, 0}, {5, -1}}), 0),
              "Log[2147483647] = \n"
              "                    + 0 * ArcCoth[4294967295]\n"
              "                    - 1 * ArcCoth[5]\n"
              "\n        Cost = 0.000\n\n");
}

TEST(LogFormulaCost, LargerArgumentsCostLessAndArgumentOneIsInfinite) {
    const double D = 1e6 * constants::log_units_per_digit;
    double previous = constants::log_term_cost(2, D);
    for (u64 x : {3ull, 26ull, 4801ull, 1ull << 20, 4294967295ull}) {
        const double c = constants::log_term_cost(x, D);
        EXPECT_LT(c, previous) << x;
        previous = c;
    }
    EXPECT_TRUE(std::isinf(constants::log_term_cost(1, D)));
    EXPECT_TRUE(std::isinf(constants::log_term_cost(1, 0)));
    EXPECT_EQ(constants::log_formula_cost(make({{26, 0}, {8749, 8}}), D),
              constants::log_term_cost(8749, D));
}

// ---------------------------------------------------------------------------
// Stored-formula lookup and medium-prime division

TEST(LogFormulaFromTable, AddsAWholeRowOrNothing) {
    const double D = sizes[1];
    struct lookup_case {
        const char* what;
        u64 filler_terms; // distinct arguments already in the formula
        u64 p;
        i64 multiplier;
        bool found;
    };
    const lookup_case cases[] = {
        {"row of 2, multiplier 3", 0, 2, 3, true},
        {"row of 2 fills the formula to 16", 13, 2, 1, true},
        {"row of 2 does not fit beside 14 terms", 14, 2, 1, false},
        {"no row for 3 in the primary table", 0, 3, 1, false},
        {"the leading row 0 never matches", 0, 0, 1, false},
        {"beyond the last row", 0, 1000, 1, false},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.what);
        qz_LogFormula f;
        for (u64 i = 0; i < c.filler_terms; i++)
            f.terms[f.count++] = {100000 + i, 1};
        const qz_LogFormula before = f;
        const double cost = qz_LogFormula_from_table(f, c.p, c.multiplier, 0, D);
        if (!c.found) {
            EXPECT_EQ(cost, constants::log_formula_no_cost);
            EXPECT_EQ(terms_of(f), terms_of(before));
            continue;
        }
        double expected = 0;
        terms added;
        for (auto [x, coefficient] : stored_log2) {
            expected += constants::log_term_cost(x, D);
            added.push_back({x, c.multiplier * coefficient});
        }
        EXPECT_DOUBLE_EQ(cost, expected);
        EXPECT_EQ(f.count, c.filler_terms + 3);
        qz_LogFormula only_row;
        for (u64 i = 0; i < f.count; i++)
            if (f.terms[i].key < 100000) only_row.terms[only_row.count++] = f.terms[i];
        EXPECT_EQ(terms_of(only_row), added);
    }
    // The secondary table has a row for 3.
    qz_LogFormula f;
    EXPECT_LT(qz_LogFormula_from_table(f, 3, 1, 1, D), constants::log_formula_no_cost);
    EXPECT_TRUE(log_identity::is_log_of(terms_of(f), 3));
}

// After the division, (F) + (V as doubled exponents) + ln(cofactor) = ln m
// exactly, whatever was or was not divided out.
TEST(LogFormulaMediumDivision, KeepsTheIdentityAndIsAllOrNothingPerPrime) {
    const double D = sizes[1];
    const u64 targets[] = {23,      23 * 23 * 29, 11 * 13 * 251, 241ull * 239 * 233,
                           1000003, 3 * 37 * 37,  2147483646,    127ull * 131 * 137 * 139};
    for (int table = 0; table < 2; table++) {
        for (u32 k = 4; k <= 8; k++) {
            for (u64 m0 : targets) {
                SCOPED_TRACE(testing::Message() << "table " << table << " k " << k << " m " << m0);
                u64 m = m0;
                qz_LogFormula F, V;
                bool divided = false;
                const double cost = constants::log_medium_division(m, k, F, V, table, D, divided);
                EXPECT_EQ(divided, m != m0);
                EXPECT_EQ(cost > 0, divided);
                terms powers = terms_of(V);
                powers.push_back({m, 2});
                powers.push_back({m0, -2});
                EXPECT_TRUE(log_identity::product_is_one(terms_of(F), powers));
            }
        }
    }
    // A formula with no room: nothing is divided and nothing changes.
    qz_LogFormula F, V;
    for (u64 i = 0; i < 16; i++)
        F.terms[F.count++] = {100000 + i, 1};
    const qz_LogFormula before = F;
    u64 m = 23 * 29;
    bool divided = true;
    EXPECT_EQ(constants::log_medium_division(m, 4, F, V, 0, D, divided), 0);
    EXPECT_FALSE(divided);
    EXPECT_EQ(m, 23u * 29);
    EXPECT_EQ(terms_of(F), terms_of(before));
    EXPECT_EQ(V.count, 0u);
}

// ---------------------------------------------------------------------------
// Generated formulas

struct known_pair {
    u64 n;
    terms primary;
    terms secondary; // empty: not pinned
};

TEST(LogFormulaGenerate, BuildsTheKnownFormulasAtEverySize) {
    const known_pair cases[] = {
        // Both from the stored tables.
        {2, stored_log2, {{251, 144}, {449, 54}, {4801, -38}, {8749, 62}}},
        // Primary through the first basis with doubled exponent 2; secondary stored.
        {3,
         {{251, 228}, {449, 86}, {4801, -60}, {8749, 98}},
         {{99, 114}, {449, -28}, {4801, 54}, {8749, -16}}},
        // Argument step 2m + 1 = 2^32 - 1 exactly, then 31 times Log(2).
        {2147483647, {{26, 558}, {4801, -62}, {8749, 248}, {4294967295, -2}}, {}},
    };
    for (double D : sizes) {
        for (const known_pair& c : cases) {
            SCOPED_TRACE(testing::Message() << "n = " << c.n << ", D = " << D);
            qz_LogFormula primary, secondary;
            capture_console console;
            ASSERT_EQ(qz_LogFormula_generate_pair(primary, secondary, c.n, D), nullptr);
            EXPECT_EQ(terms_of(primary), c.primary);
            if (!c.secondary.empty()) {
                EXPECT_EQ(terms_of(secondary), c.secondary);
            }
            // No better formula than a stored one was announced.
            EXPECT_EQ(console.text().find("heuristic"), std::string::npos);
        }
    }
}

TEST(LogFormulaGenerate, PairsAreExactShortAndDistinct) {
    // Stored rows, powers, medium primes of both tables, and n = 1027, 2054,
    // whose secondary formula, completed from the stored Log(2), used to
    // repeat two primary terms.
    const u64 chosen[] = {5,
                          7,
                          11,
                          61,
                          71,
                          127,
                          1024,
                          1027,
                          2054,
                          3 * 3 * 3 * 3 * 3 * 3 * 7,
                          23 * 29 * 31,
                          251 * 241,
                          1000003,
                          1162261467,
                          2147483646};
    for (u64 n : chosen)
        expect_sound_pair(n, sizes[1]);
    // Random n over the whole range and among small numbers, at random sizes.
    std::mt19937_64 rng(20240517);
    for (int i = 0; i < 4; i++) {
        const u64 n = i < 2 ? 2 + rng() % 2147483646 : 2 + rng() % 100000;
        expect_sound_pair(n, sizes[rng() % 3]);
    }
}

TEST(LogFormulaGenerate, LogOfOneLeavesTheFormulaAlone) {
    qz_LogFormula f = make(stored_log2);
    EXPECT_EQ(qz_LogFormula_generate(f, 1, nullptr, sizes[0]), 0);
    EXPECT_EQ(terms_of(f), stored_log2);
}

TEST(LogFormulaGenerate, LogOfZeroIsAFatalStop) {
    const fatal_stop_case cases[] = {{"log0", "Error: Log(0)"}};
    expect_fatal_stops("tests/constants/constants_probe", cases);
}

// ---------------------------------------------------------------------------
// The generator screen

// "0.013 seconds" and the like become "T seconds".
std::string mask_seconds(std::string text) {
    const std::string unit = " seconds";
    for (std::string::size_type at = text.find(unit); at != std::string::npos;
         at = text.find(unit, at)) {
        std::string::size_type start = at;
        while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) ||
                             text[start - 1] == '.'))
            start--;
        text.replace(start, at - start, "T");
        at = start + 1 + unit.size();
    }
    return text;
}

TEST(LogFormulaMenu, AsksForNAndDigitsAndPrintsBothFormulas) {
    capture_console console(L"7\n100000\n");
    qz_LogFormula_generator_menu();
    // The generation times vary; everything else is fixed.
    const std::string text = mask_seconds(console.text());
    qz_LogFormula primary, secondary;
    {
        capture_console quiet;
        ASSERT_EQ(qz_LogFormula_generate_pair(primary, secondary, 7, 100000 * 2.302585092994046),
                  nullptr);
    }
    const u64 words = 5190; // floor(100000 * 0.051905126482615034)
    // (The echo of the answers goes to the terminal, not to the console sink.)
    EXPECT_EQ(text, "Log(n) Formula Generator\n\n"
                    "\nLog(n)\nn = "
                    "\nDecimal Digits\ndec = "
                    "\n\n"
                    "Generating Primary Formula...       T seconds\n"
                    "Generating Secondary Formula...     T seconds\n"
                    "\n\nPrimary Formula:\n\n        " +
                        qz_LogFormula_to_text(7, primary, words) +
                        "Secondary Formula:\n\n        " +
                        qz_LogFormula_to_text(7, secondary, words));
}

} // namespace
