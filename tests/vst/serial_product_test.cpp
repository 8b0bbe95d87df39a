// Whole products through the serial tops against mpz_mul, for all eight
// prime sets, square and product, 32- and 64-bit words: small transforms up
// to the cutoff level of the sk-76 table block (in the work area and packed
// between columns and rows), the four-step split and nested out-of-cache
// rows of a block built at sk 51 (cutoff level 4 with 4 primes, 3 with 8)
// with cache level 2; windows of the product; the scalar twin of the whole
// transform bit for bit.
#include "transform_harness.h"

namespace {

using namespace vt;
using test_kit::fill;

// Small transforms (k <= cutoff level): k = 4 (the smallest the tops take),
// a middle k packed between columns and rows, and k at the cutoff level.
TEST(VstSerialTops, SmallTransformsMultiplyExactly) {
    for (int slot = 0; slot < 8; ++slot) {
        const i32 cutoff = tables76().sets[slot].cutoff_level;
        const bool odd = slot & 1;
        const product_case cases[] = {
            {76, slot, {4, 2, 4}, fill::random, odd, false},
            {76, slot, {4, 2, 4}, fill::ones, !odd, true},
            {76, slot, {7, 3, 5}, fill::sparse, odd, false},
            {76, slot, {7, 3, 3}, fill::random, !odd, true},
            {76, slot, {cutoff, 5, 9}, fill::ones, odd, false},
            {76, slot, {cutoff, 4, 4}, fill::random, !odd, true},
        };
        for (const product_case& c : cases)
            check(c);
    }
}

// Longer transforms split four-step: rows of one level more than the
// tables (k = cutoff + 1), rows split again (nested out-of-cache levels at
// k = 8 and 9), columns of 2^2 with the work area of cache level 2, and
// wider work areas.
TEST(VstSerialTops, FourStepAndNestedPathsMultiplyExactly) {
    for (int slot = 0; slot < 8; ++slot) {
        const i32 cutoff = tables51().sets[slot].cutoff_level;
        const bool odd = slot & 1;
        const product_case cases[] = {
            {51, slot, {cutoff + 1, 2, 2}, fill::random, odd, false},
            {51, slot, {cutoff + 1, 2, 2}, fill::ones, !odd, true},
            {51, slot, {8, 2, 2}, fill::random, !odd, false},
            {51, slot, {9, 2, 2}, fill::top_bit, odd, true},
            {51, slot, {8, 3, 3}, fill::ones, odd, false},
            {51, slot, {7, cutoff, cutoff}, fill::zero_high, !odd, false},
        };
        for (const product_case& c : cases)
            check(c);
    }
}

// Windows of the product: the writer stores the blocks crossing the window's
// ends through its scratch and every block's carry still counts (a window
// above all-ones words falls short by the carry that would ripple into it).
TEST(VstSerialTops, WindowsOfTheProduct) {
    const product_case small{76, 1, {6, 3, 4}, fill::ones, true, false};
    const product_case split{51, 6, {6, 2, 2}, fill::random, false, true};
    const qm_VST::PrimeSet& s1 = tables76().sets[1];
    const u64 t1 = block_words<u64, 4>(s1) << 6;
    SCOPED_TRACE("windows");
    check_product<vstv::vsse, u64, 4>(small, 5, t1 / 2 + 3);
    check_product<vstv::vsse, u64, 4>(small, t1 / 3, t1);
    check_product<vstv::vsse, u64, 4>(small, 0, 1);
    const qm_VST::PrimeSet& s6 = tables51().sets[6];
    const u64 t6 = block_words<u32, 8>(s6) << 6;
    check_product<vstv::vsse, u32, 8>(split, 100, t6 - 100);
    check_product<vstv::vsse, u32, 8>(split, t6 / 2, t6 / 2 + 1);
}

// The same product through the work area and packed between passes gives
// the same words; the scalar twin of every pass gives the same transform bit
// for bit and the same product.
TEST(VstSerialTops, BranchesAndBackendsAgree) {
    struct twin_case {
        int sk, slot;
        product_shape shape;
    };
    const twin_case cases[] = {
        {76, 0, {6, 3, 6}}, {76, 5, {6, 3, 2}}, {51, 3, {7, 2, 2}}, {51, 4, {6, 3, 3}}};
    for (const twin_case& c : cases) {
        const qm_VST::PrimeSet& st = (c.sk == 51 ? tables51() : tables76()).sets[c.slot];
        SCOPED_TRACE("sk " + std::to_string(c.sk) + " " + set_names[c.slot] + " k " +
                     std::to_string(c.shape.k) + " cache " + std::to_string(c.shape.cache_level));
        transform_buffers sse(st, c.shape.k, c.shape.column_level, c.shape.cache_level);
        transform_buffers scalar(st, c.shape.k, c.shape.column_level, c.shape.cache_level);
        const u64 total = (c.slot < 4 ? block_words<u64, 4>(st) : block_words<u64, 8>(st))
                          << c.shape.k;
        const auto a = test_kit::make_words<u64>(total / 2, fill::random, 11);
        const u64 packed_stride = 12 * st.element_vectors / 16;
        auto forward = [&](auto backend, transform_buffers& buf) {
            using V = decltype(backend);
            auto run = [&](const qm_VST::RawOperandIn& r) {
                vstk::tops<V>::forward_serial(
                    &st, &r, 0, 1, buf.operand.data(), packed_stride, c.shape.k,
                    c.shape.column_level, buf.packed.data(), buf.work.data(), c.shape.cache_level,
                    reinterpret_cast<vst::residue_pair*>(buf.twiddles.data()));
            };
            if (c.slot < 4)
                run(vst::operand_reader<u64, 4>(&st, a.data(), a.size()));
            else
                run(vst::operand_reader<u64, 8>(&st, a.data(), a.size()));
        };
        forward(vstv::vsse{}, sse);
        forward(vstv::vscalar{}, scalar);
        EXPECT_EQ(0, std::memcmp(sse.packed.data(), scalar.packed.data(), 8 * sse.packed.size()))
            << "forward transforms differ";
        EXPECT_EQ(sse.guards(), "");
        // The product words: SSE and scalar, and a second in-cache level.
        u64 check = 0;
        std::string guards;
        product_shape other = c.shape;
        other.cache_level = c.shape.cache_level == 2 ? std::min(st.cutoff_level, 4) : 2;
        other.column_level = std::min(other.column_level, other.cache_level);
        std::vector<u64> words[3];
        if (c.slot < 4) {
            words[0] =
                serial_product<vstv::vsse, u64, 4>(st, c.shape, a, &a, 0, total, check, guards);
            words[1] =
                serial_product<vstv::vscalar, u64, 4>(st, c.shape, a, &a, 0, total, check, guards);
            words[2] =
                serial_product<vstv::vsse, u64, 4>(st, other, a, &a, 0, total, check, guards);
        } else {
            words[0] =
                serial_product<vstv::vsse, u64, 8>(st, c.shape, a, &a, 0, total, check, guards);
            words[1] =
                serial_product<vstv::vscalar, u64, 8>(st, c.shape, a, &a, 0, total, check, guards);
            words[2] =
                serial_product<vstv::vsse, u64, 8>(st, other, a, &a, 0, total, check, guards);
        }
        EXPECT_EQ(words[0], window_of(gmp_product(a, a), 0, total));
        EXPECT_EQ(words[1], words[0]) << "scalar twin";
        EXPECT_EQ(words[2], words[0]) << "cache level " << other.cache_level;
    }
}

} // namespace
