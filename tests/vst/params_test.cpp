// The parameter table against the rule it comes from, and its lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "support/exception.h"
#include "vst/params.h"

namespace {

struct cand {
    u64 capacity, packed;
    i32 p, k, m, s;
};

// Every (p, m, s) of the eight sets with k from 8 to L - s; dropped when
// another has at least its capacity and a smaller packed transform.
std::vector<cand> rebuilt_rows() {
    // Each set is {p, m, s, L}, and k runs from 8 to L - s. The first set gives the 30 values 8 to
    // 37, and the eight sets give 30 + 29 + 28 + 28 + 27 + 27 + 27 + 26 = 222 candidates.
    const i32 sets[8][4] = {{4, 1, 6, 43}, {4, 3, 5, 41}, {4, 5, 4, 39}, {4, 7, 4, 39},
                            {8, 1, 6, 40}, {8, 3, 5, 39}, {8, 5, 4, 38}, {8, 7, 4, 37}};
    std::vector<cand> all;
    for (auto& st : sets)
        for (i32 k = 8; k <= st[3] - st[2]; ++k) {
            // N = m << (s + k), capacity = 24 (p - 1) N and packed = 48 p N. For {4, 1, 6} with k
            // = 8: N = 16384, capacity = 1179648 and packed = 3145728, which is the row-0 edge
            // tested below.
            const u64 N = u64(st[1]) << (st[2] + k);
            all.push_back({u64(24 * (st[0] - 1)) * N, u64(48 * st[0]) * N, st[0], k, st[1], st[2]});
        }
    EXPECT_EQ(all.size(), 222u);
    std::vector<cand> kept;
    for (const cand& c : all)
        if (std::none_of(all.begin(), all.end(), [&](const cand& o) {
                return o.capacity >= c.capacity && o.packed < c.packed;
            }))
            kept.push_back(c);
    std::sort(kept.begin(), kept.end(),
              [](const cand& a, const cand& b) { return a.capacity < b.capacity; });
    return kept;
}

TEST(VstParams, TableRowsAreTheCandidateRule) {
    const std::vector<cand> rows = rebuilt_rows();
    // 169 of the 222 candidates survive. Row i of the library table must equal rows[i] in p, k, m,
    // s and capacity.
    ASSERT_EQ(rows.size(), 169u);
    for (u64 i = 0; i < rows.size(); ++i) {
        qmb_VST_tp t;
        qm_VST_param_row(&t, i);
        EXPECT_EQ(std::make_tuple(t.p, t.k, t.m, t.s, t.capacity),
                  std::make_tuple(rows[i].p, rows[i].k, rows[i].m, rows[i].s, rows[i].capacity))
            << "row " << i;
        if (i) {
            EXPECT_LT(rows[i - 1].capacity, rows[i].capacity) << "row " << i;
        }
    }
}

TEST(VstParams, FindParamsAtEveryRowEdge) {
    struct edge {
        u64 bits;
        u64 row;
    };
    // Each pair is a bit count and its expected row. 0 and 1 bits, and 1179648 (row 0's capacity),
    // pick row 0, and one more bit picks row 1. 2064384 = 72 · (7 << 12) is the capacity for p =
    // 4, m = 7, s = 4, k = 8, which is row 3.
    const edge fixed[] = {{0, 0}, {1, 0}, {1179648, 0}, {1179649, 1}, {2064384, 3}, {2064385, 4}};
    for (const edge& e : fixed) {
        qmb_VST_tp t, want;
        qm_VST_find_params(&t, e.bits);
        qm_VST_param_row(&want, e.row);
        EXPECT_TRUE(vst::same_params(t, want) && t.capacity == want.capacity) << e.bits;
    }
    // For every row, asking for exactly its capacity keeps that row, and asking for one bit more
    // moves to the next row.
    for (u64 r = 0; r < vst::param_row_count; ++r) {
        qmb_VST_tp row, at, above;
        qm_VST_param_row(&row, r);
        qm_VST_find_params(&at, row.capacity);
        EXPECT_EQ(at.capacity, row.capacity) << "row " << r;
        if (r + 1 < vst::param_row_count) {
            qmb_VST_tp next;
            qm_VST_param_row(&next, r + 1);
            qm_VST_find_params(&above, row.capacity + 1);
            EXPECT_EQ(above.capacity, next.capacity) << "row " << r;
        }
    }
}

TEST(VstParams, BeyondTheLastRowIsTheSizeLimit) {
    qmb_VST_tp t;
    // 633318697598976 = 72 · 2^43 is the capacity for p = 4, m = 1, s = 6, k = 37, the largest k
    // of the first set. One bit more must throw code -4 with a null static message.
    qm_VST_find_params(&t, 633318697598976ULL);
    EXPECT_EQ(std::make_tuple(t.p, t.m, t.s, t.k), std::make_tuple(4, 1, 6, 37));
    try {
        qm_VST_find_params(&t, 633318697598977ULL);
        ADD_FAILURE() << "no exception";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, -4);
        EXPECT_EQ(e.static_message, nullptr);
    }
}

TEST(VstParams, CapacityOfExplicitRecordsAndEquality) {
    qmb_VST_tp a;
    a.p = 8;
    a.m = 3;
    a.s = 5;
    a.k = 20;
    // N = 3 << 25 = 100663296, so capacity = 24 · 7 · N = 16911433728. Row 81 has the same
    // capacity.
    EXPECT_EQ(qm_VST_capacity(&a), 16911433728ULL);
    qmb_VST_tp row81;
    qm_VST_param_row(&row81, 81);
    EXPECT_EQ(row81.capacity, qm_VST_capacity(&a));
    EXPECT_TRUE(vst::same_params(a, row81)); // a.capacity is 0: not compared
    // Changing k alone makes same_params fail, so k is one of the compared fields.
    a.k = 21;
    EXPECT_FALSE(vst::same_params(a, row81));
}

} // namespace
