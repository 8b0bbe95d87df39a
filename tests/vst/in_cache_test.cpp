// Leaf-fused drivers and in-cache transforms: a row's forward transform
// followed by its square or product is N times the cyclic convolution of the
// row's N = block_points * 2^l points, in the work area and through the
// packed branch (l above the in-cache level); the LP drivers give the
// residues of the in-cache transforms; the ce members with the outer rows
// (inverse rows for the inverse) give N times the input against the unit's
// transform.
#include "naive_transform.h"
#include "vst_kernels/transforms.h"

namespace {

using namespace vt;
using qm_VST::PrimeSet;

struct row_case {
    int slot;
    i32 l, cache;
};

const row_case row_cases[] = {
    {0, 2, 4}, {0, 3, 4}, {0, 4, 4}, {0, 4, 2}, {0, 5, 2}, {0, 6, 6}, {3, 3, 3}, {5, 4, 3},
};

TEST(VstInCache, ForwardThenSquareOrProductIsTheCyclicConvolution) {
    for (const row_case& c : row_cases)
        for (bool square : {false, true}) {
            const PrimeSet& st = tables76().sets[c.slot];
            SCOPED_TRACE(std::string(set_names[c.slot]) + " l " + std::to_string(c.l) + " cache " +
                         std::to_string(c.cache) + (square ? " square" : " product"));
            const u64 n = u64(1) << c.l;
            std::mt19937_64 rng(u64(c.l) * 3 + square);
            packed_buffer pa(st, n), pb(st, n);
            work_area w(st, (c.cache < 3 ? 8 : u64(1) << c.cache) + 1);
            std::vector<residues> a, b;
            for (u64 q = 0; q < n; ++q) {
                a.push_back(pa.put_random(q, rng));
                b.push_back(pb.put_random(q, rng));
            }
            const auto want = cyclic_times_n(st, a, square ? a : b);
            qm_VST_forward_in(&st, pa.stride, c.l, pa.at(0), w.mem.data(), c.cache);
            if (square) {
                qm_VST_square_in(&st, pa.stride, c.l, pa.at(0), w.mem.data(), c.cache);
            } else {
                qm_VST_forward_in(&st, pb.stride, c.l, pb.at(0), w.mem.data(), c.cache);
                const std::vector<u8> pb_before = pb.mem.words();
                qm_VST_multiply_in(&st, pa.stride, c.l, pa.at(0), pb.at(0), w.mem.data(), c.cache);
                EXPECT_EQ(pb.mem.words(), pb_before) << "the second operand changed";
            }
            for (u64 q = 0; q < n; ++q)
                ASSERT_EQ(pa.get(q), want[q]) << "element " << q;
            EXPECT_EQ(pa.gap_bytes_changed(), 0u);
            EXPECT_GUARDS(pa.mem);
            EXPECT_GUARDS(w.mem);
        }
}

// The LP drivers on consecutive work elements give the residues of the
// in-cache transform of the same row, forward, square and product.
TEST(VstInCache, LeafFusedDriversAgreeWithTheInCacheTransforms) {
    const PrimeSet& st = tables76().sets[0];
    for (u32 l : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("l " + std::to_string(l));
        const u64 n = u64(1) << l, V = st.element_vectors, first = 3;
        std::mt19937_64 rng(l);
        packed_buffer row(st, n), lp(st, n), other(st, n);
        work_area w(st, first + n + 2), w_row(st, n + 1);
        doubles e(2 * V);
        for (u64 q = 0; q < n; ++q) {
            fill_element(st, e.data(), rng);
            row.put(q, e.data());
            std::memcpy(w.element(first + q), e.data(), 16 * V);
            fill_element(st, e.data(), rng);
            other.put(q, e.data());
        }
        qm_VST_forward_in(&st, row.stride, i32(l), row.at(0), w_row.mem.data(), i32(l));
        qm_VST_transform_leaf_pack_b_forward(&st, lp.stride, l, lp.at(0), w.mem.data(), first);
        for (u64 q = 0; q < n; ++q)
            ASSERT_EQ(lp.get(q), row.get(q)) << "forward, element " << q;
        qm_VST_forward_in(&st, other.stride, i32(l), other.at(0), w_row.mem.data(), i32(l));
        qm_VST_unpack_leaf_transform_b_multiply(&st, lp.stride, l, lp.at(0), other.at(0),
                                                w.mem.data(), first);
        qm_VST_multiply_in(&st, row.stride, i32(l), row.at(0), other.at(0), w_row.mem.data(),
                           i32(l));
        for (u64 q = 0; q < n; ++q)
            ASSERT_EQ(residues_of(st, w.element(first + q)), row.get(q))
                << "product, element " << q;
        // The square of the transform of the product's first operand.
        qm_VST_forward_in(&st, row.stride, i32(l), row.at(0), w_row.mem.data(), i32(l));
        std::memcpy(lp.at(0), row.at(0), 16 * row.stride * n);
        qm_VST_unpack_leaf_transform_b_square(&st, lp.stride, l, lp.at(0), w.mem.data(), first);
        qm_VST_square_in(&st, row.stride, i32(l), row.at(0), w_row.mem.data(), i32(l));
        for (u64 q = 0; q < n; ++q)
            ASSERT_EQ(residues_of(st, w.element(first + q)), row.get(q)) << "square, element " << q;
        EXPECT_GUARDS(w.mem);
        EXPECT_GUARDS(lp.mem);
    }
}

// The ce members with the outer twiddles of a split of the row into 2^l
// positions of one element each (generated for a = l, column 0) compute the
// four-step transform of the row's N points: the forward with the forward
// table, then the square or product with the inverse table, is N times the
// cyclic convolution. LP ce through the work area, in cache through its
// in-cache and packed branches (l = 4 has a rule of its own).
TEST(VstInCache, OuterMembersWithTheirTwiddlesConvolve) {
    struct ce_case {
        int slot;
        i32 l, cache;
        bool lp;
    };
    const ce_case cases[] = {{0, 2, 4, false}, {0, 3, 4, false}, {0, 4, 4, false},
                             {0, 5, 5, false}, {0, 5, 2, false}, {5, 4, 3, false},
                             {0, 2, 4, true},  {0, 4, 4, true},  {5, 5, 5, true}};
    for (const ce_case& c : cases)
        for (bool square : {false, true}) {
            const PrimeSet& st = tables76().sets[c.slot];
            SCOPED_TRACE(std::string(set_names[c.slot]) + " l " + std::to_string(c.l) + " cache " +
                         std::to_string(c.cache) + (c.lp ? " LP" : " in cache") +
                         (square ? " square" : " product"));
            const u64 n = u64(1) << c.l, V = st.element_vectors;
            std::mt19937_64 rng(u64(c.l) + square);
            packed_buffer pa(st, n), pb(st, n);
            work_area w(st, (c.cache < 4 ? 16 : u64(1) << c.cache) + 1);
            aligned_guarded<vst::residue_pair> tw(5 * st.pair_count * n);
            vst::residue_pair* steps = tw.data();
            vst::residue_pair* rows = tw.data() + st.pair_count * n;
            doubles a_elements(2 * V * n);
            std::vector<residues> a, b;
            for (u64 q = 0; q < n; ++q) {
                fill_element(st, a_elements.data() + 2 * V * q, rng);
                a.push_back(residues_of(st, a_elements.data() + 2 * V * q));
                b.push_back(pb.put_random(q, rng));
            }
            const auto want = cyclic_times_n(st, a, square ? a : b);
            // The second operand first: the in-cache transform uses the work
            // area as scratch.
            if (!square) {
                qm_VST_outer_twiddles_fwd(&st, rows, steps, u32(c.l), u32(c.l), 0);
                qm_VST_forward_in_ce(&st, pb.stride, c.l, pb.at(0), w.mem.data(), c.cache, rows,
                                     steps, 0);
            }
            for (u64 q = 0; q < n; ++q)
                if (c.lp)
                    std::memcpy(w.element(q), a_elements.data() + 2 * V * q, 16 * V);
                else
                    pa.put(q, a_elements.data() + 2 * V * q);
            qm_VST_outer_twiddles_fwd(&st, rows, steps, u32(c.l), u32(c.l), 0);
            if (c.lp)
                qm_VST_transform_leaf_pack_ce_forward(&st, pa.stride, u32(c.l), pa.at(0),
                                                      w.mem.data(), 0, rows, steps, 0);
            else
                qm_VST_forward_in_ce(&st, pa.stride, c.l, pa.at(0), w.mem.data(), c.cache, rows,
                                     steps, 0);
            qm_VST_outer_twiddles_inv(&st, rows, steps, u32(c.l), u32(c.l), 0);
            std::vector<residues> got;
            if (c.lp) {
                if (square)
                    qm_VST_unpack_leaf_transform_ce_square(&st, pa.stride, u32(c.l), pa.at(0),
                                                           w.mem.data(), 0, rows, steps, 0);
                else
                    qm_VST_unpack_leaf_transform_ce_multiply(&st, pa.stride, u32(c.l), pa.at(0),
                                                             pb.at(0), w.mem.data(), 0, rows, steps,
                                                             0);
                for (u64 q = 0; q < n; ++q)
                    got.push_back(residues_of(st, w.element(q)));
            } else {
                if (square)
                    qm_VST_square_in_ce(&st, pa.stride, c.l, pa.at(0), w.mem.data(), c.cache, rows,
                                        steps, 0);
                else
                    qm_VST_multiply_in_ce(&st, pa.stride, c.l, pa.at(0), pb.at(0), w.mem.data(),
                                          c.cache, rows, steps, 0);
                for (u64 q = 0; q < n; ++q)
                    got.push_back(pa.get(q));
            }
            for (u64 q = 0; q < n; ++q)
                ASSERT_EQ(got[q], want[q]) << "element " << q;
            EXPECT_GUARDS(w.mem);
            EXPECT_GUARDS(pa.mem);
            EXPECT_GUARDS(tw);
        }
}

} // namespace
