// Conversions in the HNT range against GMP: a few million digits with one
// and eight threads, and the check of the same fractions.
#include <gtest/gtest.h>

#include <vector>

#include "arith/hash.h"
#include "common/test_kit.h"
#include "digits/radix_check.h"
#include "digits/radix_convert.h"
#include "digits_harness.h"

namespace {

using digits_test::R19;

TEST(RadixConvertHeavy, MillionsOfDigitsMatchGmpAndTheCheck) {
    for (u64 L : {150000, 600000}) {
        const auto in = test_kit::make_words<u64>(L + 8, test_kit::fill::random, L);
        // The reference holds L digits, most significant first.
        const auto want = digits_test::gmp_digits_r19(in.data(), in.size(), L);
        // One set of tables serves both thread counts.
        qm_MUL_tables* tables = digits_test::tables_for_words(L);
        std::vector<u64> first;
        for (u64 T : {1, 8}) {
            test_kit::guarded<u64> out(L), ws(qmp_CBRv2_ci_btrf_memory(R19, L, T) / 8 + 1);
            ASSERT_EQ(qmp_CBRv2_ci_btrf(tables, R19, out.data() + L, L, nullptr,
                                        in.data() + in.size(), in.size(), ws.data(), T, nullptr),
                      0);
            EXPECT_GUARDS(out);
            EXPECT_GUARDS(ws);
            std::vector<u64> got(out.data(), out.data() + L);
            // The output has its most significant word at the highest address, so reversing it
            // gives GMP's order.
            std::reverse(got.begin(), got.end());
            EXPECT_EQ(got, want) << "L " << L << " T " << T;
            // The eight-thread words must equal the one-thread words exactly, not only GMP's.
            if (T == 1) first = got;
            EXPECT_EQ(got, first);

            test_kit::guarded<u64> work(qmp_CBRv2_ci_check_memory(R19, L, T) / 8 + 1);
            u64 B = 0;
            ASSERT_EQ(qmp_CBRv2_ci_check(tables, R19, L, in.data() + in.size(), in.size(), &B,
                                         work.data(), T, nullptr),
                      0);
            EXPECT_GUARDS(work);
            // This hashes the unreversed output, in the order the conversion wrote it, and needs
            // it within one of B; the unsigned differences allow only R = B - 1, B or B + 1.
            const u64 R = qm_hash_words64_radix(R19, out.data(), L, 0);
            EXPECT_TRUE(R == B || R - B == 1 || B - R == 1) << "L " << L << " T " << T;
        }
    }
}

} // namespace
