// The fixed tables of the Log(n) formula generator, each row checked as an
// exact identity between integers with GMP (see log_identity.h).
#include <gtest/gtest.h>

#include <algorithm>

#include "constants/internal/log_formula_tables.h"
#include "log_identity.h"

namespace {

using namespace constants;
using log_identity::terms;

const char* table_name(int t) {
    return t == 0 ? "primary" : "secondary";
}

bool is_small_prime(u64 q, u64 first) {
    return std::find(log_small_primes, log_small_primes + first, q) != log_small_primes + first;
}

TEST(LogFormulaTables, StoredFormulasAreExactLogarithms) {
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE(table_name(t));
        const log_stored_table& table = log_stored_formulas[t];
        ASSERT_GE(table.count, 2u);
        EXPECT_EQ(table.rows[0].n, 0u); // the leading row no lookup matches
        EXPECT_EQ(table.rows[0].count, 0u);
        for (u64 i = 1; i < table.count; i++) {
            const log_stored_row& row = table.rows[i];
            SCOPED_TRACE(row.n);
            EXPECT_LT(table.rows[i - 1].n, row.n); // sorted for the binary search
            ASSERT_GE(row.count, 1u);
            ASSERT_LE(row.count, 6u);
            terms f;
            for (u32 j = 0; j < row.count; j++) {
                if (j > 0) {
                    EXPECT_LT(row.terms[j - 1].argument, row.terms[j].argument);
                }
                f.push_back({row.terms[j].argument, row.terms[j].coefficient});
            }
            EXPECT_TRUE(log_identity::is_log_of(f, row.n));
        }
    }
}

TEST(LogFormulaTables, BasisRowsAreHalfLogarithmsOfTheirPrimes) {
    for (int t = 0; t < 2; t++) {
        for (u32 kb = 4; kb <= 8; kb++) {
            const log_basis& basis = log_bases[t][kb - 4];
            SCOPED_TRACE(testing::Message() << table_name(t) << " kb=" << kb);
            ASSERT_EQ(basis.size, kb);
            for (u32 j = 1; j < kb; j++)
                EXPECT_LT(basis.arguments[j - 1], basis.arguments[j]);
            for (u32 i = 0; i < kb; i++) {
                const u64 q = log_small_primes[i];
                terms f;
                for (u32 j = 0; j < kb; j++)
                    f.push_back({basis.arguments[j], basis.rows[i][j]});
                // sum row[j]*ArcCoth(arg[j]) = (ln q) / 2
                EXPECT_TRUE(log_identity::product_is_one(f, {{q, -1}})) << "q=" << q;
            }
        }
    }
}

// ln p = a*ArcCoth(x) + sum (d/2)*ln q, i.e. ((x+1)/(x-1))^a * prod q^d = p^2;
// and the layout the medium-prime division relies on.
TEST(LogFormulaTables, RelationRowsAreExactAndLaidOutForTheScan) {
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE(table_name(t));
        const log_relation_table& table = log_relations[t];
        ASSERT_GE(table.count, 2u);
        EXPECT_EQ(table.rows[0].p, 0u);
        u64 rows_of_p[log_small_prime_count] = {};
        u64 largest_q_so_far = 0;
        for (u64 i = 1; i < table.count; i++) {
            const log_relation_row& row = table.rows[i];
            SCOPED_TRACE(testing::Message() << "p=" << row.p << " x=" << row.x);
            const log_relation_row& prev = table.rows[i - 1];
            ASSERT_TRUE(prev.p < row.p || (prev.p == row.p && prev.x < row.x));
            ASSERT_TRUE(is_small_prime(row.p, log_small_prime_count) && row.p >= 11);
            EXPECT_TRUE(row.a == 1 || row.a == -1 || row.a == 2 || row.a == -2);
            ASSERT_GE(row.pair_count, 1u);
            ASSERT_LE(row.pair_count, 8u);
            terms powers{{row.p, -2}};
            for (u32 j = 0; j < row.pair_count; j++) {
                const log_relation_pair& pr = row.pairs[j];
                if (j > 0) {
                    EXPECT_LT(row.pairs[j - 1].q, pr.q);
                }
                EXPECT_TRUE(is_small_prime(pr.q, 8) && pr.q != row.p) << "q=" << pr.q;
                EXPECT_NE(pr.d, 0);
                powers.push_back({pr.q, pr.d});
            }
            EXPECT_TRUE(log_identity::product_is_one({{row.x, row.a}}, powers));
            // Along the run of one p the largest q used never decreases, so
            // the scan that stops at the first row beyond the first k primes
            // has passed every usable row.
            const u64 largest_q = row.pairs[row.pair_count - 1].q;
            if (prev.p == row.p) {
                EXPECT_GE(largest_q, largest_q_so_far);
            }
            largest_q_so_far = largest_q;
            rows_of_p[std::find(log_small_primes, log_small_primes + log_small_prime_count, row.p) -
                      log_small_primes]++;
        }
        for (u64 i = 4; i < log_small_prime_count; i++)
            EXPECT_GE(rows_of_p[i], 1u) << "no relation for " << log_small_primes[i];
    }
}

} // namespace
