// Larger products through the serial tops against mpz_mul (labelled heavy):
// every prime set at every k from 4 to its cutoff level with the plan's
// in-cache level, four-step splits of the production table block (sk 76)
// above the cutoff level, every operand fill, and the scalar twin of a
// four-step product.
#include "transform_harness.h"

namespace {

using namespace vt;
using test_kit::fill;

// The parameter object's plan: the in-cache level keeps 2^ck elements within
// 1.5 MiB (ck from 4 up to min(table level, k - k/2)), columns of min(ck, k/2).
product_shape plan(const qm_VST::PrimeSet& st, i32 k) {
    const i32 h = k >> 1, table_level = st.cutoff_level + st.s;
    const i32 c = std::min(table_level, k - h);
    i32 ck = 4;
    if (c > 4 && (st.element_bytes << 5) <= 1572864)
        for (i32 x = 5; x <= c && (st.element_bytes << x) <= 1572864; ++x)
            ck = x;
    return {k, std::min(ck, h), ck};
}

TEST(VstSerialTopsHeavy, EveryKUpToTheCutoffWithThePlannedLevels) {
    for (int slot = 0; slot < 8; ++slot) {
        const qm_VST::PrimeSet& st = tables76().sets[slot];
        for (i32 k = 4; k <= st.cutoff_level; ++k)
            for (bool square : {false, true}) {
                const fill f = test_kit::all_fills[(u64(k) + u64(slot)) % 6];
                check({76, slot, plan(st, k), f, (k + slot) % 2 == 0, square});
            }
    }
}

TEST(VstSerialTopsHeavy, FourStepSplitsOfTheProductionTables) {
    for (int slot = 0; slot < 8; ++slot) {
        const qm_VST::PrimeSet& st = tables76().sets[slot];
        for (i32 k : {st.cutoff_level + 1, st.cutoff_level + 2})
            for (fill f : {fill::random, fill::ones}) {
                product_shape sh = plan(st, k);
                check({76, slot, sh, f, slot % 2 == 0, f == fill::ones});
                sh.cache_level = 4;
                sh.column_level = std::min(sh.column_level, 4);
                check({76, slot, sh, f, slot % 2 == 1, f == fill::random});
            }
    }
}

TEST(VstSerialTopsHeavy, ScalarTwinOfAFourStepProduct) {
    for (int slot : {0, 7}) {
        const product_case c{51, slot, {10, 2, 2}, fill::random, true, false};
        SCOPED_TRACE(describe(c));
        if (slot < 4)
            check_product<vstv::vscalar, u64, 4>(c);
        else
            check_product<vstv::vscalar, u64, 8>(c);
    }
}

} // namespace
