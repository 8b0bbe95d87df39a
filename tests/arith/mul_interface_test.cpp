// The default operations of the parameter-object interface: whole, windowed
// and 64-bit squares and products over an engine's three transform
// operations, checked against GMP on an engine with exact products.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/mul_oracle.h"
#include "common/test_kit.h"
#include "mul_exact_tp.h"

namespace {

struct window_case {
    u64 na, nb, lo, hi;
};

// Default operations of the interface on an engine with exact products.
TEST(MulParams, DefaultOperationsGiveTheEngineWindow) {
    const window_case cases[] = {
        {5, 3, 0, 8}, {7, 7, 0, 14}, {10, 4, 3, 9}, {6, 6, 11, 12}, {1, 1, 0, 2}, {9, 2, 0, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.na << "x" << c.nb << " [" << c.lo << "," << c.hi << ")");
        exact_tp tp(2 * std::max(c.na + c.nb, 2 * c.na)); // room for the square too
        auto a = test_kit::make_words<u64>(c.na, test_kit::fill::random, c.na);
        auto b = test_kit::make_words<u64>(c.nb, test_kit::fill::random, 100 + c.nb);
        std::vector<unsigned char> buffer(2 * tp.transform_bytes + tp.scratch_bytes);

        auto exact64 = gmp_product(a.data(), c.na, b.data(), c.nb);
        std::vector<u64> r64(c.hi - c.lo);
        tp.mul_c64_slice(r64.data(), c.lo, c.hi, a.data(), c.na, b.data(), c.nb, buffer.data());
        EXPECT_EQ(r64, window_of(exact64, c.lo, c.hi));

        // The same memory as twice as many 32-bit words, bounds doubled.
        std::vector<u32> r32(2 * (c.hi - c.lo));
        tp.mul_c32_slice(r32.data(), 2 * c.lo, 2 * c.hi, reinterpret_cast<const u32*>(a.data()),
                         2 * c.na, reinterpret_cast<const u32*>(b.data()), 2 * c.nb, buffer.data());
        EXPECT_EQ(0, std::memcmp(r32.data(), r64.data(), 8 * r64.size()));

        auto sq = gmp_product(a.data(), c.na, a.data(), c.na);
        std::vector<u64> s64(2 * c.na);
        tp.sqr_c64(s64.data(), a.data(), c.na, buffer.data());
        EXPECT_EQ(s64, sq);
        std::vector<u64> m64(c.na + c.nb);
        tp.mul_c64(m64.data(), a.data(), c.na, b.data(), c.nb, buffer.data());
        EXPECT_EQ(m64, exact64);
        std::vector<u64> w64(c.hi - c.lo);
        u64 shi = c.hi < 2 * c.na ? c.hi : 2 * c.na, slo = c.lo < shi ? c.lo : 0;
        w64.resize(shi - slo);
        tp.sqr_c64_slice(w64.data(), slo, shi, a.data(), c.na, buffer.data());
        EXPECT_EQ(w64, window_of(sq, slo, shi));
    }
}

} // namespace
