// One base block per operand through the whole chain: reader, forward leaves,
// multiply or square leaves, 1/N scaling at level s, recombination and block
// words through a writer. Two half-block operands give a product that the
// block's cyclic convolution holds without wrapping, for every prime set and
// word size, exactly against mpz_mul.
#include "common/mul_oracle.h"
#include "vst/operands.h"
#include "vst_harness.h"
#include "vst_kernels/kernels.h"

namespace {

using namespace vt;

template <class W, int primes>
std::vector<W> one_block_product(const qm_VST::PrimeSet& st, const std::vector<W>& a,
                                 const std::vector<W>* b) {
    const u64 P = st.block_points, V = st.element_vectors;
    const u64 Wb = P * (primes == 4 ? 9 : 21) / sizeof(W);
    doubles ea(2 * V), eb(2 * V), zero1(2 * V), zero2(2 * V), zero3(2 * V);
    aligned_guarded<u64> limbs(P * (primes == 4 ? 2 : 4));
    vst::operand_reader<W, primes> ra(&st, a.data(), a.size());
    ra.load_block(ea.data(), 0, limbs.data());
    qm_VST_leaf_forward_each(&st, ea.data());
    if (b) {
        vst::operand_reader<W, primes> rb(&st, b->data(), b->size());
        rb.load_block(eb.data(), 0, limbs.data());
        qm_VST_leaf_forward_each(&st, eb.data());
        const std::vector<double> eb_before = eb.words();
        qm_VST_leaf_multiply_each(&st, ea.data(), eb.data());
        EXPECT_EQ(eb.words(), eb_before);
    } else {
        qm_VST_leaf_square_each(&st, ea.data());
    }
    // The writer of a 4-block product whose 1/N is that of one block (level
    // s): block 0 holds the product, blocks 1 to 3 are zero; one carry group,
    // so block 0's carry reaches block 1 through lane 0.
    aligned_guarded<W> out(2 * Wb, W(0x33));
    aligned_guarded<W> scratch(2 * Wb);
    aligned_guarded<i64> records(primes == 4 ? 6 : 10);
    vst::operand_writer<W, primes> w(&st, out.data(), 0, 2 * Wb, 2, u32(st.s), st.m, 0, 0,
                                     records.data());
    const u64 check = w.store_blocks(0, ea.data(), 1, zero1.data(), 2, zero2.data(), 3,
                                     zero3.data(), scratch.data());
    w.propagate_carries();
    const u64 bm = st.m == 1 ? 1 : st.m == 3 ? 2 : 3;
    EXPECT_LT(check, u64(1) << (bm + u64(st.s)));
    EXPECT_GUARDS(out);
    EXPECT_GUARDS(scratch);
    EXPECT_GUARDS(limbs);
    EXPECT_GUARDS(ea);
    EXPECT_GUARDS(eb);
    return out.words();
}

template <class W, int primes> void run_set(int slot) {
    const qm_VST::PrimeSet& st = set(slot);
    const u64 Wb = st.block_points * (primes == 4 ? 9 : 21) / sizeof(W);
    for (test_kit::fill f : test_kit::all_fills) {
        const u64 seed = 100 + u64(slot);
        SCOPED_TRACE(std::string(set_names[slot]) + (sizeof(W) == 4 ? " c32 " : " c64 ") +
                     test_kit::describe(f, seed));
        // Half a block each: P/2 points of each operand, so the P-point
        // cyclic convolution does not wrap.
        const std::vector<W> a = test_kit::make_words<W>(Wb / 2, f, seed);
        const std::vector<W> b = test_kit::make_words<W>(Wb / 2, f, seed + 1);
        std::vector<W> want = gmp_product(a, b);
        want.resize(2 * Wb, 0);
        EXPECT_EQ((one_block_product<W, primes>(st, a, &b)), want) << "product";
        want = gmp_product(a, a);
        want.resize(2 * Wb, 0);
        EXPECT_EQ((one_block_product<W, primes>(st, a, nullptr)), want) << "square";
    }
}

TEST(VstOneBlockProduct, EverySetAndWordSizeEqualsMpzMul) {
    for (int slot = 0; slot < 8; ++slot) {
        if (slot < 4) {
            run_set<u32, 4>(slot);
            run_set<u64, 4>(slot);
        } else {
            run_set<u32, 8>(slot);
            run_set<u64, 8>(slot);
        }
    }
}

} // namespace
