/*
 * Checks the two HNT parameter tables and the lookup from a product size in bits to a row (s, m).
 * It covers the relations every row keeps, chosen rows and per-s counts of table A, table B
 * against a rule rebuilt here, lookups at table edges, and the failure past the last row. It also
 * checks the row search against a linear scan, and the largest element size. Row quantities E, P
 * and capacity come only from qm_HNT_row_E, qm_HNT_row_P and qm_HNT_row_capacity, so these tests
 * hold the tables and those functions to each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "arith/mul_params.h"
#include "fft/fft.h"
#include "hnt/params.h"
#include "support/exception.h"

namespace {

struct row_case {
    u64 bits;
    u32 s;
    i32 m;
};

// Returns the filled row by value; an exception from qm_HNT_params_for_bits passes through to the
// test.
qmb_HNT_tp lookup(u64 bits) {
    qmb_HNT_tp p;
    qm_HNT_params_for_bits(p, bits);
    return p;
}

// Table B's rule: every (s, m), s >= 8, 1 <= m <= 15, with E a multiple of 4,
// P >= 1 and capacity up to that of (23, 1), by increasing capacity.
std::vector<qm_HNT_row> rule_table_B() {
    std::vector<qm_HNT_row> rows;
    const u64 top = qm_HNT_row_capacity(23, 1);
    // The upper bound on s only limits the search; rows past the capacity of (23, 1) are dropped
    // below.
    for (u32 s = 8; s < 40; ++s)
        for (i32 m = 1; m <= 15; ++m) {
            u64 prod = (u64)m << s;
            // In the listed rows E equals m * 2^s / 128, for example (6, 4352): 278528 / 128 =
            // 2176. So this keeps products that are multiples of 512 and gives E a multiple of 4.
            if (prod % 128 != 0 || (prod >> 7) % 4 != 0) continue;
            // prod >> 8 is E / 2, and P = E / 2 - 1, so this asks for P >= 1. The smallest row,
            // (8, 2), has prod 512, E = 4 and P = 1.
            if ((prod >> 8) < 2) continue;
            if (qm_HNT_row_capacity(s, m) > top) continue;
            rows.push_back({s, m});
        }
    std::sort(rows.begin(), rows.end(), [](qm_HNT_row a, qm_HNT_row b) {
        return qm_HNT_row_capacity(a.s, a.m) < qm_HNT_row_capacity(b.s, b.m);
    });
    return rows;
}

// K bits is an exact capacity of the FFT's all-bits table.
bool is_exact_fft_capacity(u64 bits) {
    // A size past the FFT's largest table makes the choice throw; that counts as not exact instead
    // of ending the test.
    try {
        return qm_FFT_choose_for_capacity(bits).capacity == bits;
    } catch (const qm_exception&) {
        return false;
    }
}

} // namespace

TEST(HntParams, TablesAreSortedAndKeepTheRowRelations) {
    for (qm_HNT_table_id id : {qm_HNT_table_A, qm_HNT_table_B}) {
        const qm_HNT_row* t = qm_HNT_table(id);
        for (u64 i = 0; i < qm_HNT_table_rows(id); ++i) {
            u64 prod = (u64)t[i].m << t[i].s;
            u64 E = qm_HNT_row_E(t[i].s, t[i].m);
            SCOPED_TRACE(testing::Message() << "table " << id << " row " << i);
            EXPECT_EQ(prod % 512, 0u);
            EXPECT_EQ(E % 4, 0u);
            // E and P are tied as E = 2P + 2, for example E = 2176 with P = 1087.
            EXPECT_EQ(E, 2 * qm_HNT_row_P(t[i].s, t[i].m) + 2);
            EXPECT_LE(t[i].s, 23u);
            if (i > 0) {
                EXPECT_LT(qm_HNT_row_capacity(t[i - 1].s, t[i - 1].m),
                          qm_HNT_row_capacity(t[i].s, t[i].m));
            }
            // Only rows with E above 27 must have 32E as an exact FFT capacity; table A has one
            // row below that, table B sixteen.
            if (E > 27) {
                EXPECT_TRUE(is_exact_fft_capacity(32 * E)) << "E = " << E;
            }
        }
    }
}

TEST(HntParams, TableAHasTheListedRows) {
    const qm_HNT_row* a = qm_HNT_table(qm_HNT_table_A);
    struct {
        u64 row;
        u32 s;
        i32 m;
        u64 E, P, capacity;
    } rows[] = {
        {0, 3, 640, 40, 19, 4864},
        {1, 4, 192, 24, 11, 5632},
        {2, 3, 896, 56, 27, 6912},
        {44, 3, 16384, 1024, 511, 130816},
        {85, 7, 256, 256, 127, 520192},
        {139, 6, 4352, 2176, 1087, 2226176},
        {140, 5, 17408, 4352, 2175, 2227200},
        {164, 4, 153600, 19200, 9599, 4914688},
        {282, 10, 2048, 16384, 8191, 268402688},
        {330, 16, 2, 1024, 511, 1071644672},
        {423, 19, 1, 4096, 2047, 34342961152},
        {426, 16, 65, 33280, 16639, 34894512128},
        {437, 17, 36, 36864, 18431, 77305217024},
        {439, 19, 3, 12288, 6143, 103062437888},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(a[r.row].s, r.s);
        EXPECT_EQ(a[r.row].m, r.m);
        EXPECT_EQ(qm_HNT_row_E(r.s, r.m), r.E);
        EXPECT_EQ(qm_HNT_row_P(r.s, r.m), r.P);
        EXPECT_EQ(qm_HNT_row_capacity(r.s, r.m), r.capacity);
    }
    // Rows per s, and a single row with E <= 27.
    const u64 per_s[] = {38, 39, 34, 32, 19, 14, 17, 26, 44, 24, 30, 35, 34, 25, 18, 9, 2};
    // Sized 24 because the first test bounds s by 23; the per-s counts sum to 440 rows.
    u64 count[24] = {};
    u64 small = 0;
    for (u64 i = 0; i < qm_HNT_table_A_rows; ++i) {
        ++count[a[i].s];
        if (qm_HNT_row_E(a[i].s, a[i].m) <= 27) ++small;
    }
    for (u32 s = 3; s <= 19; ++s)
        EXPECT_EQ(count[s], per_s[s - 3]) << "s = " << s;
    EXPECT_EQ(small, 1u);
}

TEST(HntParams, TableBFollowsItsRule) {
    std::vector<qm_HNT_row> rule = rule_table_B();
    ASSERT_EQ(rule.size(), qm_HNT_table_B_rows);
    const qm_HNT_row* b = qm_HNT_table(qm_HNT_table_B);
    u64 small = 0;
    for (u64 i = 0; i < rule.size(); ++i) {
        EXPECT_EQ(b[i].s, rule[i].s) << "row " << i;
        EXPECT_EQ(b[i].m, rule[i].m) << "row " << i;
        if (qm_HNT_row_E(b[i].s, b[i].m) <= 27) ++small;
    }
    EXPECT_EQ(small, 16u);
    EXPECT_EQ(b[0].s, 8u);
    EXPECT_EQ(b[0].m, 2);
    // (19, 3) has the capacity of table A's last row, 103062437888; (18, 12) is the next size up.
    EXPECT_EQ(b[155].s, 19u);
    EXPECT_EQ(b[155].m, 3);
    EXPECT_EQ(b[156].s, 18u);
    EXPECT_EQ(b[156].m, 12);
    EXPECT_EQ(qm_HNT_row_capacity(18, 12), 103070826496u);
    EXPECT_EQ(b[205].s, 23u);
    EXPECT_EQ(b[205].m, 1);
}

TEST(HntParams, LookupBySize) {
    const row_case cases[] = {
        {0, 3, 640},
        {1, 3, 640},
        {4864, 3, 640},
        {4865, 4, 192},
        {8192, 3, 1088}, // table A first, though (8, 2) of table B would hold it
        {2097216, 6, 4352},
        {103062437888, 19, 3},
        {103062437889, 18, 12},
        {(u64)1 << 38, 19, 9},
        {8795824586752, 23, 1},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.bits);
        qmb_HNT_tp p = lookup(c.bits);
        EXPECT_EQ(p.s, c.s);
        EXPECT_EQ(p.m, c.m);
        EXPECT_EQ(p.E, qm_HNT_row_E(c.s, c.m));
        EXPECT_EQ(p.stride, p.E + 1);
        EXPECT_EQ(p.P, qm_HNT_row_P(c.s, c.m));
        EXPECT_EQ(p.capacity, qm_HNT_row_capacity(c.s, c.m));
        EXPECT_GE(p.capacity, c.bits);
    }
    qmb_HNT_tp p = lookup(2097216);
    EXPECT_EQ(p.E, 2176u);
    EXPECT_EQ(p.P, 1087u);
    EXPECT_EQ(p.capacity, 2226176u);
    p = lookup((u64)1 << 38);
    EXPECT_EQ(p.E, 36864u);
    EXPECT_EQ(p.capacity, 309220868096u);
}

TEST(HntParams, SizeBeyondEveryRowThrowsAndWritesNothing) {
    // Preset values show that a failed lookup leaves the row untouched.
    qmb_HNT_tp p;
    p.s = 77;
    p.m = 99;
    try {
        qm_HNT_params_for_bits(p, 8795824586753);
        FAIL() << "no exception";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, qm_MUL_size_limit);
        EXPECT_EQ(e.static_message, nullptr);
        EXPECT_STREQ(e.type_name, "Generic Exception");
    }
    EXPECT_EQ(p.s, 77u);
    EXPECT_EQ(p.m, 99);
}

TEST(HntParams, FindRowIsTheFirstRowThatHolds) {
    // Against a linear scan, at every capacity and one bit either side.
    for (qm_HNT_table_id id : {qm_HNT_table_A, qm_HNT_table_B}) {
        const qm_HNT_row* t = qm_HNT_table(id);
        u64 rows = qm_HNT_table_rows(id);
        for (u64 i = 0; i < rows; ++i)
            for (int delta = -1; delta <= 1; ++delta) {
                u64 bits = qm_HNT_row_capacity(t[i].s, t[i].m) + delta;
                // want becomes the first row whose capacity reaches bits, or rows when none does;
                // the search must agree on both.
                u64 want = 0;
                while (want < rows && qm_HNT_row_capacity(t[want].s, t[want].m) < bits)
                    ++want;
                qmb_HNT_tp p;
                bool found = qm_HNT_find_row(p, bits, t, rows);
                ASSERT_EQ(found, want < rows) << bits;
                if (found) {
                    EXPECT_EQ(p.s, t[want].s);
                    EXPECT_EQ(p.m, t[want].m);
                }
            }
    }
    qmb_HNT_tp p;
    p.s = 5;
    // 103062437889 is one bit above table A's last capacity, so table A alone holds no row for it.
    EXPECT_FALSE(
        qm_HNT_find_row(p, 103062437889, qm_HNT_table(qm_HNT_table_A), qm_HNT_table_A_rows));
    EXPECT_EQ(p.s, 5u);
}

TEST(HntParams, MaxElementBits) {
    // 245760 is 32 * 7680, and 1179648 is 32 * 36864, the E of the row chosen for 2^38.
    EXPECT_EQ(qm_HNT_max_element_bits(2097216), 245760u);
    EXPECT_EQ(qm_HNT_max_element_bits((u64)1 << 38), 1179648u);
    // Above the end of table A every row of A counts.
    u64 all_A = 0;
    const qm_HNT_row* a = qm_HNT_table(qm_HNT_table_A);
    for (u64 i = 0; i < qm_HNT_table_A_rows; ++i)
        all_A = std::max(all_A, 32 * qm_HNT_row_E(a[i].s, a[i].m));
    // Past table A's last capacity, every row of A is counted, so the result is the largest 32E in
    // the whole table.
    EXPECT_EQ(qm_HNT_max_element_bits_in(103062437889, qm_HNT_table_A), all_A);
    EXPECT_GE(qm_HNT_max_element_bits(103062437889), 1179648u);
    // At size 0 only the first row counts: E = 40 in table A and E = 4 in table B.
    EXPECT_EQ(qm_HNT_max_element_bits_in(0, qm_HNT_table_A), 32u * 40);
    EXPECT_EQ(qm_HNT_max_element_bits_in(0, qm_HNT_table_B), 32u * 4);
}
