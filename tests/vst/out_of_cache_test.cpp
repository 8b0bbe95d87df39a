// Out-of-cache levels and outer twiddles: the generated tables against the
// powers of the root (rows in bit-reversed frequency order, row 0 exactly 1,
// a = 1 and a = 2 included); a table advanced by one element equals the
// table of the next column; the column passes forward and inverse against
// the naive column transform times the rows, in and out of the work area;
// rows longer than the twiddle tables split four-step (once and nested) and
// square or multiply to N times the cyclic convolution.
#include "naive_transform.h"
#include "vst_kernels/radix.h"
#include "vst_kernels/residue.h"
#include "vst_kernels/transforms.h"

namespace {

using namespace vt;
using qm_VST::PrimeSet;

struct twiddle_tables {
    aligned_guarded<vst::residue_pair> mem;
    u64 pc, a;
    twiddle_tables(const PrimeSet& st, u32 a_)
        : mem(5 * st.pair_count << a_), pc(st.pair_count), a(a_) {}
    vst::residue_pair* steps() { return mem.data(); }
    vst::residue_pair* rows() { return mem.data() + (pc << a); }
};

TEST(VstOuterTwiddles, TablesHoldThePowersOfTheRootInBitReversedRows) {
    struct table_case {
        int slot;
        u32 l, a;
        u64 c0;
    };
    const table_case cases[] = {{0, 5, 1, 0},  {0, 6, 2, 0},     {1, 8, 3, 5},
                                {6, 9, 4, 77}, {7, 12, 6, 1000}, {4, 7, 2, 3}};
    for (const table_case& c : cases)
        for (bool inverse : {false, true}) {
            const PrimeSet& st = tables76().sets[c.slot];
            SCOPED_TRACE(std::string(set_names[c.slot]) + " l " + std::to_string(c.l) + " a " +
                         std::to_string(c.a) + " c0 " + std::to_string(c.c0) +
                         (inverse ? " inverse" : ""));
            twiddle_tables t(st, c.a);
            (inverse ? qm_VST_outer_twiddles_inv
                     : qm_VST_outer_twiddles_fwd)(&st, t.rows(), t.steps(), c.l, c.a, c.c0);
            const u64 R = u64(1) << c.a, P = st.block_points;
            for (u64 r = 0; r < R; ++r)
                for (u64 i = 0; i < st.pair_count; ++i)
                    for (int lane = 0; lane < 2; ++lane) {
                        const u64 q = prime(*st.pairs[i], lane);
                        u64 w = res(st.pairs[i]->root[st.s + c.l].lane[lane], q);
                        if (inverse) w = powmod(w, q - 2, q);
                        const u64 j = bit_reverse(r, c.a);
                        const vst::residue_pair& step = t.steps()[r * st.pair_count + i];
                        EXPECT_EQ(res(step.lane[lane], q), powmod(w, 4 * j, q)) << "step " << r;
                        for (u64 v = 0; v < 4; ++v) {
                            const vst::residue_pair& e = t.rows()[(r * st.pair_count + i) * 4 + v];
                            EXPECT_EQ(res(e.lane[lane], q), powmod(w, j * (c.c0 * P + v), q))
                                << "row " << r << " entry " << v;
                            if (r == 0) {
                                EXPECT_EQ(e.lane[lane], 0x1p-25) << "row 0 is exactly 1";
                            }
                        }
                        if (r == 0) {
                            EXPECT_EQ(step.lane[lane], 0x1p-25);
                        }
                    }
            EXPECT_GUARDS(t.mem);
        }
}

// The outer kernels advance each row they use by one element: a table for
// column c0 after one element of every row equals the table for c0 + 1.
TEST(VstOuterTwiddles, AdvancedTableEqualsTheNextColumnsTable) {
    for (int slot : {0, 5}) {
        const PrimeSet& st = tables76().sets[slot];
        const u32 l = 8, a = 3;
        twiddle_tables t(st, a), next(st, a);
        qm_VST_outer_twiddles_fwd(&st, t.rows(), t.steps(), l, a, 4);
        qm_VST_outer_twiddles_fwd(&st, next.rows(), next.steps(), l, a, 5);
        doubles x(2 * st.element_vectors * 8);
        std::mt19937_64 rng(3);
        for (u64 j = 0; j < 8; ++j)
            fill_element(st, x.data() + 2 * st.element_vectors * j, rng);
        double* e[8];
        for (u64 j = 0; j < 8; ++j)
            e[j] = x.data() + 2 * st.element_vectors * j;
        qm_VST_radix8_forward_outer(&st, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], t.rows(),
                                    t.steps(), 0);
        for (u64 k = 0; k < (st.pair_count << a) * 4; ++k)
            for (int lane = 0; lane < 2; ++lane) {
                const u64 q = prime(*st.pairs[k / 4 % st.pair_count], lane);
                EXPECT_EQ(res(t.rows()[k].lane[lane], q), res(next.rows()[k].lane[lane], q))
                    << set_names[slot] << " entry " << k;
            }
    }
}

// Column passes: forward = the column transform (bit-reversed frequencies)
// times outer row `row` + q; inverse with the inverse tables undoes it up to
// 2^l. In the work area (l <= cache level) and packed (l above it).
TEST(VstColumnPasses, ForwardIsTheColumnTransformTimesTheRows) {
    struct column_case {
        i32 l, cache;
    };
    const column_case cases[] = {{2, 4}, {3, 4}, {4, 4}, {5, 5}, {5, 2}, {6, 3}, {7, 2}};
    const PrimeSet& st = tables76().sets[2]; // p4m5
    for (const column_case& c : cases) {
        SCOPED_TRACE("l " + std::to_string(c.l) + " cache " + std::to_string(c.cache));
        const u64 n = u64(1) << c.l;
        std::mt19937_64 rng(u64(c.l) + 7);
        packed_buffer packed(st, n);
        work_area w(st, (c.cache < 3 ? 8 : u64(1) << c.cache) + 1);
        std::vector<residues> in;
        for (u64 q = 0; q < n; ++q)
            in.push_back(packed.put_random(q, rng));
        const u64 row = 3;
        outer_tables o(st, n, row, rng);
        const std::vector<vst::residue_pair> rows = o.rows.words();
        auto want = naive_transform(st, in, u32(c.l), u32(c.l), 0, naive_kind::columns, false);
        apply_rows(st, want, o, row);
        qm_VST_columns_forward(&st, packed.stride, c.l, packed.at(0), w.mem.data(), c.cache,
                               o.rows.data(), o.steps.data(), row);
        for (u64 q = 0; q < n; ++q)
            ASSERT_EQ(packed.get(q), want[q]) << "position " << q;
        std::copy(rows.begin(), rows.end(), o.rows.data());
        o.invert();
        qm_VST_columns_inverse(&st, packed.stride, c.l, packed.at(0), w.mem.data(), c.cache,
                               o.rows.data(), o.steps.data(), row);
        for (u64 q = 0; q < n; ++q)
            ASSERT_EQ(packed.get(q), times(st, in[q], n)) << "position " << q;
        EXPECT_EQ(packed.gap_bytes_changed(), 0u);
        EXPECT_GUARDS(packed.mem);
        EXPECT_GUARDS(w.mem);
    }
}

// Rows above the twiddle tables (sk 51: cutoff level 4 with 4 primes, 3
// with 8): one split, nested splits, and in-cache levels below the cutoff;
// the square or product is N times the cyclic convolution.
TEST(VstOutOfCache, LongRowsConvolveThroughTheirSplits) {
    struct out_case {
        int slot;
        i32 l, cache;
    };
    const out_case cases[] = {{0, 5, 4}, {0, 5, 2}, {0, 6, 3}, {5, 4, 2},
                              {5, 6, 2}, {3, 7, 2}, {0, 9, 2}};
    for (const out_case& c : cases)
        for (bool square : {false, true}) {
            const PrimeSet& st = tables51().sets[c.slot];
            SCOPED_TRACE(std::string(set_names[c.slot]) + " l " + std::to_string(c.l) + " cache " +
                         std::to_string(c.cache) + " cutoff " + std::to_string(st.cutoff_level) +
                         (square ? " square" : " product"));
            const u64 n = u64(1) << c.l;
            std::mt19937_64 rng(u64(c.l) * 11 + square);
            packed_buffer pa(st, n), pb(st, n);
            work_area w(st, (c.cache < 3 ? 8 : u64(1) << c.cache) + 1);
            aligned_guarded<vst::residue_pair> tw(5 * st.pair_count << c.cache);
            std::vector<residues> a, b;
            for (u64 q = 0; q < n; ++q) {
                a.push_back(pa.put_random(q, rng));
                b.push_back(pb.put_random(q, rng));
            }
            qm_VST_forward_out(&st, pa.stride, c.l, pa.at(0), w.mem.data(), c.cache, tw.data());
            if (square) {
                qm_VST_square_out(&st, pa.stride, c.l, pa.at(0), w.mem.data(), c.cache, tw.data());
            } else {
                qm_VST_forward_out(&st, pb.stride, c.l, pb.at(0), w.mem.data(), c.cache, tw.data());
                qm_VST_multiply_out(&st, pa.stride, c.l, pa.at(0), pb.at(0), w.mem.data(), c.cache,
                                    tw.data());
            }
            if (c.l <= 6) {
                const auto want = cyclic_times_n(st, a, square ? a : b);
                for (u64 q = 0; q < n; ++q)
                    ASSERT_EQ(pa.get(q), want[q]) << "element " << q;
            } else {
                // Too long for the naive convolution: the sum of the result
                // (its frequency 0) is N times the product of the operands'
                // sums.
                std::vector<residues> got;
                for (u64 q = 0; q < n; ++q)
                    got.push_back(pa.get(q));
                for (u64 i = 0; i < st.pair_count; ++i)
                    for (int lane = 0; lane < 2; ++lane) {
                        const u64 q = prime(*st.pairs[i], lane), P = st.block_points;
                        const u64 N = n * P;
                        u64 sa = 0, sb = 0, sc = 0;
                        for (u64 p = 0; p < N; ++p) {
                            const u64 at = 2 * (i * P + p % P) + u64(lane);
                            sa = (sa + a[p / P][at]) % q;
                            sb = (sb + (square ? a : b)[p / P][at]) % q;
                            sc = (sc + got[p / P][at]) % q;
                        }
                        EXPECT_EQ(sc, mulmod(mulmod(sa, sb, q), N % q, q)) << "pair " << i;
                    }
            }
            EXPECT_GUARDS(pa.mem);
            EXPECT_GUARDS(w.mem);
            EXPECT_GUARDS(tw);
        }
}

} // namespace
