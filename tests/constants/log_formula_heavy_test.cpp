// The formula generator over many n: every pair exact (checked with GMP),
// at most 16 terms per formula, and no primary term repeated in the
// secondary formula.
#include <gtest/gtest.h>

#include <random>

#include "constants/log_formula.h"
#include "formula_checks.h"

namespace {

using formula_checks::expect_sound_pair;

const double digits_1e6 = 1e6 * constants::log_units_per_digit;

TEST(LogFormulaHeavy, EveryNUpTo3000) {
    for (u64 n = 2; n <= 3000; n++)
        expect_sound_pair(n, digits_1e6);
}

TEST(LogFormulaHeavy, RandomNOverTheWholeRange) {
    std::mt19937_64 rng(7160);
    const double sizes[] = {1e3, 1e5, 1e7, 1e9, 1e11};
    for (int i = 0; i < 60; i++) {
        const u64 n = 2 + rng() % 2147483646;
        expect_sound_pair(n, sizes[rng() % 5] * constants::log_units_per_digit);
    }
}

// Products of medium primes (11 to 251) with a small part: the paths through
// the stored relations of both tables.
TEST(LogFormulaHeavy, RandomProductsOfMediumPrimes) {
    const u64 medium[] = {11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,
                          61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113,
                          127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181, 191,
                          193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};
    std::mt19937_64 rng(251);
    for (int i = 0; i < 60; i++) {
        u64 n = u64{1} << (rng() % 4);
        for (int j = 0; j < 3; j++) {
            const u64 p = medium[rng() % std::size(medium)];
            if (n * p < 2147483647) n *= p;
        }
        if (n > 1) expect_sound_pair(n, digits_1e6);
    }
}

} // namespace
