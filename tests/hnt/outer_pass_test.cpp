// The column functions of the outer passes against their unfused forms:
// loading the pieces, then the block transform; the inverse block
// transform, then storing the points. Every level count and both radix
// paths (E a multiple of 8 or not).
#include <gtest/gtest.h>

#include "hnt_harness.h"
#include "hnt/internal/block.h"
#include "hnt/internal/passes.h"

namespace {

struct layout {
    u64 E, P, stride;
    u32 s, d;
    u64 cols() const { return (u64)1 << (s - d); }
    u64 m() const { return (32 * E) >> (s - 2); }
};

// An operand of exactly 2^s pieces, each a little smaller than P words, so
// that the points never carry into each other and the product is the operand.
std::vector<u32> operand(const layout& g) {
    auto w = test_kit::make_words<u32>(g.P << g.s, test_kit::fill::random, g.E * 31 + g.s);
    for (u64 i = 0; i < ((u64)1 << g.s); ++i)
        w[i * g.P + g.P - 1] = 0;
    return w;
}

TEST(hnt_outer_pass, load_columns_equal_load_then_transform) {
    for (u64 E : {12u, 16u}) {
        for (u32 d = 2; d <= 7; ++d) {
            layout g{E, E / 2 - 1, E + 1, d + 2, d};
            auto src = operand(g);
            qm_HNT_input_ctx in{src.data(), src.size() - 5, g.P, g.s,
                                E}; // the last piece cut short
            std::vector<u32> got(g.stride << g.s, 7), want(g.stride << g.s, 9),
                scratch(2 * g.stride);
            for (u64 c = 0; c < g.cols(); ++c) {
                qm_HNT_forward_load_block(&in, c, g.cols(), got.data() + c * g.stride, E,
                                          g.stride * g.cols(), d, c * g.m(), scratch.data());
                for (u64 k = 0; k < ((u64)1 << d); ++k)
                    qm_HNT_load_piece(&in, want.data() + (c + k * g.cols()) * g.stride,
                                      c + k * g.cols());
                qm_HNT_forward_block(want.data() + c * g.stride, E, g.stride * g.cols(), d,
                                     c * g.m(), scratch.data());
            }
            EXPECT_EQ(got, want) << "E=" << E << " d=" << d;
        }
        for (u32 L = 1; L <= 7; ++L) {
            layout g{E, E / 2 - 1, E + 1, L, L};
            auto src = operand(g);
            qm_HNT_input_ctx in{src.data(), src.size(), g.P, g.s, E};
            std::vector<u32> got(g.stride << L, 7), want(g.stride << L, 9), scratch(2 * g.stride);
            qm_HNT_forward_load_small(&in, 0, 1, got.data(), E, g.stride, L, scratch.data());
            for (u64 k = 0; k < ((u64)1 << L); ++k)
                qm_HNT_load_piece(&in, want.data() + k * g.stride, k);
            qm_HNT_forward_small(want.data(), E, g.stride, L, scratch.data());
            EXPECT_EQ(got, want) << "E=" << E << " L=" << L;
        }
    }
}

// The inverse column functions store, column after column (the first
// unchained, the others chained to their predecessors), exactly what the
// inverse block transform followed by the point stores gives, which is the
// operand the forward transform was made of.
TEST(hnt_outer_pass, store_columns_equal_transform_then_store) {
    for (u64 E : {12u, 16u}) {
        for (u32 d = 2; d <= 7; ++d) {
            layout g{E, E / 2 - 1, E + 1, d + 2, d};
            auto src = operand(g);
            qm_HNT_input_ctx in{src.data(), src.size(), g.P, g.s, E};
            std::vector<u32> T(g.stride << g.s), scratch(2 * g.stride);
            for (u64 c = 0; c < g.cols(); ++c)
                qm_HNT_forward_load_block(&in, c, g.cols(), T.data() + c * g.stride, E,
                                          g.stride * g.cols(), d, c * g.m(), scratch.data());
            // Only the column levels were applied: the inverse of those alone
            // gives 2^d times the pieces, so the points are scaled by 2^-d.
            auto T2 = T;
            const u64 words = g.P << g.s;
            std::vector<u32> got(words, 0xEEEEEEEEu), want(words, 0xDDDDDDDDu);
            qm_HNT_output_ctx o1{got.data(), words, 0, g.P, d, E, g.stride};
            qm_HNT_output_ctx o2{want.data(), words, 0, g.P, d, E, g.stride};
            u32 r1 = 0, r2 = 0;
            for (u64 c = 0; c < g.cols(); ++c) {
                const u64 S = g.stride * g.cols();
                r1 |= qm_HNT_inverse_store_block(&o1, c, g.cols(), c != 0, T.data() + c * g.stride,
                                                 E, S, d, c * g.m(), scratch.data());
                qm_HNT_inverse_block(T2.data() + c * g.stride, E, S, d, c * g.m(), scratch.data());
                for (u64 k = 0; k < ((u64)1 << d); ++k)
                    r2 |=
                        qm_HNT_store_point(&o2, T2.data() + (c + k * g.cols()) * g.stride,
                                           c + k * g.cols(), c != 0 ? g.stride : 0, scratch.data());
            }
            qm_HNT_add_pieces(&o1, T.data(), d);
            qm_HNT_add_pieces(&o2, T2.data(), d);
            EXPECT_EQ(r1, 0u);
            EXPECT_EQ(r2, 0u);
            EXPECT_EQ(got, want) << "E=" << E << " d=" << d;
            EXPECT_EQ(got, src) << "E=" << E << " d=" << d;
        }
        // A whole small transform: load, then store through the small
        // function, and through the block function at offset 0.
        for (u32 L = 2; L <= 7; ++L) {
            layout g{E, E / 2 - 1, E + 1, L, L};
            auto src = operand(g);
            qm_HNT_input_ctx in{src.data(), src.size(), g.P, L, E};
            std::vector<u32> T(g.stride << L), scratch(2 * g.stride);
            qm_HNT_forward_load_small(&in, 0, 1, T.data(), E, g.stride, L, scratch.data());
            auto T2 = T;
            const u64 words = g.P << L;
            std::vector<u32> a(words, 1), b(words, 2);
            qm_HNT_output_ctx oa{a.data(), words, 0, g.P, L, E, g.stride};
            qm_HNT_output_ctx ob{b.data(), words, 0, g.P, L, E, g.stride};
            EXPECT_EQ(
                qm_HNT_inverse_store_small(&oa, 0, 1, 0, T.data(), E, g.stride, L, scratch.data()),
                0u);
            EXPECT_EQ(qm_HNT_inverse_store_block(&ob, 0, 1, 0, T2.data(), E, g.stride, L, 0,
                                                 scratch.data()),
                      0u);
            qm_HNT_add_pieces(&oa, T.data(), L);
            qm_HNT_add_pieces(&ob, T2.data(), L);
            EXPECT_EQ(a, src) << "E=" << E << " L=" << L;
            EXPECT_EQ(b, src) << "E=" << E << " L=" << L;
        }
    }
}

} // namespace
