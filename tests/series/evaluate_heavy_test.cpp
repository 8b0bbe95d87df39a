// Larger evaluations (labelled heavy): Pi by Chudnovsky and e to 1,000,000
// digits on all threads against the committed reference digits, where the
// block products run through the transform engines and the recursions
// split over threads at every top level.
#include <gtest/gtest.h>

#include "arith_num/newton.h"
#include "common/capture_console.h"
#include "common/reference_digits.h"
#include "series/block_plan.h"
#include "series/modular_check.h"
#include "series_rig.h"
#include "support/thread.h"

namespace {

constexpr u64 kDigits = 1000000;
// Words for kDigits decimals: 1926/100 is about the decimal digits per 64-bit word, so 100,000,000
// / 1926 = 51921 words, plus 8 more gives 51929.
constexpr u64 kWords = kDigits * 100 / 1926 + 8;

// |x - reference| below 10^-kDigits.
void expect_digits(const mpfr_t got, const char* name) {
    mpfr_t want, d, eps;
    // The 8 extra words on top of kWords keep rounding in these MPFR steps far below the
    // 10^-kDigits tolerance.
    mpfr_inits2(64 * (kWords + 8), want, d, eps, nullptr);
    mpfr_set_str(want, reference_digits::prefix(name, kDigits).c_str(), 10, MPFR_RNDN);
    mpfr_sub(d, got, want, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    mpfr_ui_pow_ui(eps, 10, kDigits, MPFR_RNDN);
    mpfr_ui_div(eps, 1, eps, MPFR_RNDN);
    // The 0.1% slack on 10^-kDigits admits a result that differs from the truncated reference by
    // just under one unit in its last digit.
    mpfr_mul_d(eps, eps, 1.001, MPFR_RNDN);
    EXPECT_LT(mpfr_cmp(d, eps), 0) << name << ": off by 2^" << mpfr_get_exp(d);
    mpfr_clears(want, d, eps, nullptr);
}

// A number whose buffer comes from the job's heap, 16-byte aligned; the caller frees it through
// base with qm_free so that the arena's live count can return to zero.
qob_cdi_GFP heap_number(test_job& j, u64 words) {
    qob_cdi_GFP x;
    x.set_buffer(static_cast<u64*>(qm_heap_alloc(j.heap, 8 * words, 16)), words);
    return x;
}

TEST(EvaluateHeavy, PiByChudnovsky) {
    test_job j(kWords, qm_cpu_count(), u64(1) << 30);
    capture_console con;
    Series_Pi_Chudnovsky s;
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, j.p, 1.0);
    u64 x, y, z;
    // x is the scratch bytes, y the words of each sum (P, Q), z the words of a block; each work
    // number gets 2 * z words.
    s.memory_for_blocks(plan, 0, j.threads, &x, &y, &z);
    void* scratch = qm_heap_alloc(j.heap, x, 16);
    qob_cdi_GFP P = heap_number(j, y), Q = heap_number(j, y), R = heap_number(j, 2 * z),
                T = heap_number(j, 2 * z);
    ASSERT_EQ(0, s.B_PSR(&j.log, j.tables, scratch, plan, 0, P, Q, R, T, j.threads, nullptr));
    // Pi = 4270934400 Q / ((13591409 Q - P) sqrt(10005)): R and T serve as work numbers for the
    // denominator, which is truncated to p words into P.
    R.set_mul_word(Q, 13591409);
    Q.mul_word(4270934400ull);
    T.set_sub(R, P, j.p);
    P.set_truncated(T, j.p);
    qm_free(scratch);
    qm_free(R.base);
    qm_free(T.base);
    qob_cdi_GFP quotient;
    // The quotient is k2 Q / (k1 Q - P); the test divides it by sqrt(10005) in MPFR.
    qzr_divide_B(&quotient, j, Q, P, j.p, nullptr);
    qm_free(Q.base);
    qm_free(P.base);
    mpfr_t got, root;
    mpfr_inits2(64 * (kWords + 8), got, root, nullptr);
    mpfr_value(got, quotient);
    mpfr_set_prec(root, 64 * (kWords + 8));
    mpfr_sqrt_ui(root, 10005, MPFR_RNDN);
    mpfr_div(got, got, root, MPFR_RNDN);
    expect_digits(got, "pi");
    mpfr_clears(got, root, nullptr);
    qm_free(quotient.base);
    EXPECT_EQ(0u, j.arena.live_count);
}

TEST(EvaluateHeavy, E) {
    test_job j(kWords, qm_cpu_count(), u64(1) << 30);
    capture_console con;
    Series_E_Taylor s(0);
    const u64 N = s.terms_for_words(j.p);
    u64 W, B;
    s.memory_of_range(s.range_words(1, N), 1, j.threads, &W, &B);
    void* scratch = qm_heap_alloc(j.heap, B, 16);
    qob_cdi_GFP gP = heap_number(j, W), gQ = heap_number(j, W), gW = heap_number(j, W);
    qob_cdi_EFPh P, Q, T;
    P.set_buffer(gP.base, W);
    Q.set_buffer(gQ.base, W);
    T.set_buffer(gW.base, W);
    // The terms [1, N) are summed into the EFPh views of the heap buffers.
    ASSERT_EQ(0, s.B_BSR(j.tables, scratch, B, P, Q, T, 1, N, W, 1, j.threads, nullptr));
    qz_BSR_modular_check2(&j.log, 1, N, P, Q);
    qm_free(scratch);
    qm_free(gW.base);
    gP.set_EFPh(P);
    gQ.set_EFPh(Q);
    qob_cdi_GFP q;
    qzr_divide_B(&q, j, gP, gQ, j.p, nullptr);
    qm_free(gP.base);
    qm_free(gQ.base);
    mpfr_t got;
    mpfr_init2(got, 64);
    mpfr_value(got, q);
    // mpfr_add_ui rounds to got's precision, so got is set to the comparison's precision before 2
    // is added.
    mpfr_prec_round(got, 64 * (kWords + 8), MPFR_RNDN);
    mpfr_add_ui(got, got, 2, MPFR_RNDN);
    expect_digits(got, "e");
    mpfr_clear(got);
    qm_free(q.base);
    EXPECT_EQ(0u, j.arena.live_count);
}

} // namespace
