// Newton methods at the large precisions (10^5 to 10^6 words, the HNT range)
// against MPFR, on one thread and on eight: the results are the same bits on
// both, and within the bounds of the CI-sized suite.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <vector>

#include "arith_num/newton.h"
#include "newton_rig.h"

namespace {

// Precisions in words, two of them a power of two and its predecessor.
const u64 kLarge[] = {65535, 100000, 131072, 1000000};

// The tables are sized to 128 (p + 64), twice p + 64 words at 64 bits each.
qm_MUL_tables* tables_for(u64 p) {
    return test_kit::tables_at_least(64 * 2 * (p + 64));
}

// Copies exactly L words, so the one-thread and eight-thread results compare word for word, length
// included.
std::vector<u64> words_of(const qob_cdi_GFP& x) {
    return std::vector<u64>(x.words, x.words + x.L);
}

TEST(NewtonHeavy, ReciprocalRootAndQuotientAtLargePrecisions) {
    for (u64 p : kLarge) {
        qm_MUL_tables* tables = tables_for(p);
        SCOPED_TRACE(testing::Message() << "p=" << p);
        // X has p + 2 words and A has p + 7; the seeds p and p + 1 give each precision its own
        // operands.
        gfp_value X(newton_shape::top_high, p + 2, -1, 1, p),
            A(newton_shape::random, p + 7, 2, 0, p + 1);
        mpfr_t x, a, ref;
        mpfr_inits2(64, x, a, ref, nullptr);
        gfp_to_mpfr(x, X.x);
        gfp_to_mpfr(a, A.x);
        // The reference carries 8 words more than the result, so its own rounding stays far below
        // the unit being measured.
        mpfr_set_prec(ref, 64 * (p + 8));

        // One slot per routine. It is filled on the first pass, which has one thread, and compared
        // on the second, which has eight.
        std::vector<u64> one_thread[3];
        for (u64 threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "threads=" << threads);
            {
                newton_buffers b(p + 3, p + 6, num::div_scratch_bytes(p, threads));
                qob_cdi_GFP R = b.number();
                ASSERT_EQ(0, qzm_rcp_B(tables, b.scratch.data(), &R, X.x, p, b.temp.data(),
                                       b.temp.size(), threads, nullptr));
                b.expect_guards();
                mpfr_ui_div(ref, 1, x, MPFR_RNDN);
                EXPECT_LT(error_in_units(R, ref, unit_below(p)), bound_below(p));
                if (threads == 1)
                    one_thread[0] = words_of(R);
                else
                    EXPECT_EQ(one_thread[0], words_of(R));
            }
            {
                // The scratch covers two operands of ceil((p + 6) / 2) words each; for p = 100000
                // that is 50003.
                newton_buffers b(p + 3, p + 6, qm_mul_memory_c64((p + 7) / 2, threads));
                qob_cdi_GFP R = b.number();
                ASSERT_EQ(0, qzm_invsqrt_udw_B(tables, b.scratch.data(), &R, 10005, p,
                                               b.temp.data(), b.temp.size(), threads, nullptr));
                b.expect_guards();
                mpfr_set_ui(ref, 10005, MPFR_RNDN);
                mpfr_rec_sqrt(ref, ref, MPFR_RNDN);
                EXPECT_LT(error_in_units(R, ref, unit_below(p)), bound_below(p));
                if (threads == 1)
                    one_thread[1] = words_of(R);
                else
                    EXPECT_EQ(one_thread[1], words_of(R));
            }
            {
                newton_buffers b(p + 3, num::div_temp_words(p), num::div_scratch_bytes(p, threads));
                qob_cdi_GFP Q = b.number();
                ASSERT_EQ(0, qzm_div_t9_B(tables, b.scratch.data(), &Q, A.x, X.x, p, b.temp.data(),
                                          b.temp.size(), threads, nullptr));
                b.expect_guards();
                mpfr_div(ref, a, x, MPFR_RNDN);
                // The quotient's bound is two units, not bound_below(p).
                EXPECT_LT(error_in_units(Q, ref, unit_below(p)), 2.0);
                if (threads == 1)
                    one_thread[2] = words_of(Q);
                else
                    EXPECT_EQ(one_thread[2], words_of(Q));
            }
        }
        mpfr_clears(x, a, ref, nullptr);
    }
}

} // namespace
