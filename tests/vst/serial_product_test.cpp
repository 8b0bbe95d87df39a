// Whole products through the serial tops against mpz_mul.
#include "common/mul_oracle.h"
#include "transform_harness.h"

namespace {

using namespace vt;

const qm_VST::TwiddleTables& tables51() {
    static table_block t(51);
    return *t.block;
}
const qm_VST::TwiddleTables& tables76() {
    static table_block t(76);
    return *t.block;
}

template <class W, int primes>
void check_product(const qm_VST::PrimeSet& st, product_shape sh, u64 seed) {
    const u64 total = block_words<W, primes>(st) << sh.k;
    const u64 na = total / 2 - 3, nb = total / 2 - 5;
    const auto a = test_kit::make_words<W>(na, test_kit::fill::random, seed);
    const auto b = test_kit::make_words<W>(nb, test_kit::fill::random, seed + 1);
    const auto want = window_of(gmp_product(a, b), 0, total);
    u64 check = 0;
    std::string guards;
    const auto got = serial_product<vstv::vsse, W, primes>(st, sh, a, &b, 0, total, check, guards);
    EXPECT_EQ(guards, "");
    EXPECT_LT(check, check_bound(st, sh.k));
    u64 bad = 0;
    for (u64 i = 0; i < total; ++i)
        if (got[i] != want[i]) ++bad;
    EXPECT_EQ(bad, 0u) << "k " << sh.k << " col " << sh.column_level << " cache " << sh.cache_level;
}

TEST(VstSerial, Smoke) {
    for (int slot = 0; slot < 8; ++slot) {
        const qm_VST::PrimeSet& st = tables76().sets[slot];
        const qm_VST::PrimeSet& s51 = tables51().sets[slot];
        std::printf("slot %d cutoff %d cutoff51 %d\n", slot, st.cutoff_level, s51.cutoff_level);
        for (product_shape sh :
             {product_shape{4, 2, 4}, {6, 3, 3}, {9, 4, 5}, {st.cutoff_level, 5, 5}}) {
            if (slot < 4) {
                check_product<u64, 4>(st, sh, 1);
                check_product<u32, 4>(st, sh, 1);
            } else {
                check_product<u64, 8>(st, sh, 1);
                check_product<u32, 8>(st, sh, 1);
            }
        }
        for (product_shape sh :
             {product_shape{5, 2, 2}, {8, 2, 2}, {9, 2, 2}, {8, 3, 3}, {7, 3, 3}}) {
            if (sh.cache_level > s51.cutoff_level) continue;
            if (slot < 4) {
                check_product<u64, 4>(s51, sh, 1);
                check_product<u32, 4>(s51, sh, 1);
            } else {
                check_product<u64, 8>(s51, sh, 1);
                check_product<u32, 8>(s51, sh, 1);
            }
        }
    }
}

} // namespace
