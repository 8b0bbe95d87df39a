// Newton reciprocal, inverse square root and quotient against MPFR, with
// guard words around every buffer handed to them: results, temporaries and
// multiplication scratch sized exactly as the callers size them.
//
// Accuracy: a result at precision p (p >= 2) is within one unit of the word
// p + 1 below the true value's top word position (|R - v| < 2^(64 (mag - p
// - 1))); at p = 1 the double start limits it to a relative 2^-100.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <string>
#include <vector>

#include "arith_num/internal/newton_step.h"
#include "arith_num/internal/product_hook.h"
#include "arith_num/newton.h"
#include "common/capture_console.h"
#include "newton_rig.h"
#include "support/event_log.h"
#include "support/heap.h"
#include "support/status.h"

namespace {

// Precisions at the switches: one word to several (the double start and its
// first steps), _E/_B at 9/10, the workspaces' mode-0 limit (p + 6 to p + 9
// product words reach 94 at p = 85 to 88), powers of two and their
// neighbours (long runs of even half precisions) and the FFT/HNT boundary
// (p + 8 words reach 32,769 at p = 32,761).
const u64 kPrecisions[] = {1,   2,    3,    4,    8,    9,    10,    11,   12,  17,
                           31,  32,   33,   85,   86,   87,   88,    89,   127, 128,
                           129, 1000, 1023, 1024, 1025, 4097, 32760, 32761};

// Shapes and lengths of the operands at a precision: every shape at lengths
// shorter than, equal to and longer than the p + 2 words a step reads; only
// two shapes above 4,000 words to keep the suite quick.
struct operand_case {
    newton_shape shape;
    u64 n;
};
std::vector<operand_case> operand_cases(u64 p) {
    std::vector<operand_case> v;
    for (newton_shape s : all_newton_shapes) {
        if (p > 4000 && s != newton_shape::random && s != newton_shape::top_high) continue;
        for (u64 n : {u64(1) + p / 3, p + 2, 2 * p + 5})
            v.push_back({s, n});
    }
    return v;
}

u64 rcp_temp(u64 p) {
    return num::newton_temp_a(p) + num::newton_temp_b(p);
}

// Product words the largest test needs, for the tables.
qm_MUL_tables* tables_for(u64 p) {
    return test_kit::tables_at_least(64 * 2 * (p + 64));
}

using rcp_fn = int (*)(qm_MUL_tables*, void*, qob_cdi_GFP*, const qob_cdi_GFP&, u64, u64*, u64, u64,
                       qm_status*);
int rcp_E_as_B(qm_MUL_tables* t, void* s, qob_cdi_GFP* R, const qob_cdi_GFP& X, u64 p, u64* temp,
               u64 PL, u64, qm_status*) {
    return qzm_rcp_E(t, s, R, X, p, temp, PL);
}

TEST(NewtonReciprocal, MatchesMpfrAtEverySwitchAndShape) {
    u64 seed = 1;
    for (u64 p : kPrecisions) {
        qm_MUL_tables* tables = tables_for(p);
        // The _E form on its own up to a few hundred words, so both forms are
        // seen on both sides of the switch.
        std::vector<std::pair<const char*, rcp_fn>> forms = {{"B", qzm_rcp_B}};
        if (p <= 129) forms.push_back({"E", rcp_E_as_B});
        for (const auto& oc : operand_cases(p)) {
            for (const auto& [form, fn] : forms) {
                ++seed;
                gfp_value X(oc.shape, oc.n, static_cast<i64>(seed % 7) - 3, seed % 3 != 0, seed);
                u64 threads = p > 4000 ? 4 : 1;
                newton_buffers b(p + 3, rcp_temp(p), num::div_scratch_bytes(p, threads));
                qob_cdi_GFP R = b.number();
                SCOPED_TRACE(testing::Message() << form << " p=" << p << " " << shape_name(oc.shape)
                                                << " n=" << oc.n << " seed=" << seed);
                ASSERT_EQ(0, fn(tables, b.scratch.data(), &R, X.x, p, b.temp.data(), b.temp.size(),
                                threads, nullptr));
                b.expect_guards();
                EXPECT_LE(R.L, p + 3);
                EXPECT_EQ(X.x.sign, R.sign);
                mpfr_t x, ref;
                mpfr_inits2(64, x, ref, nullptr);
                gfp_to_mpfr(x, X.x);
                mpfr_set_prec(ref, 64 * (p + 8));
                mpfr_ui_div(ref, 1, x, MPFR_RNDN);
                EXPECT_LT(error_in_units(R, ref, unit_below(p)), bound_below(p));
                mpfr_clears(x, ref, nullptr);
            }
        }
    }
}

// 1/2^k is a power of two: every step finds r X exactly 1 and the result is
// exact, at every precision and on both sides of every word boundary.
TEST(NewtonReciprocal, PowersOfTwoAreExact) {
    for (u64 p : {1, 2, 5, 9, 10, 33, 100}) {
        qm_MUL_tables* tables = tables_for(p);
        for (u64 bit : {0, 1, 31, 63}) {
            for (i64 exp : {-5, -1, 0, 1, 4}) {
                for (u64 n : {1, 3}) {
                    std::vector<u64> w(n, 0);
                    w[n - 1] = u64(1) << bit;
                    gfp_value X(w, exp, 1);
                    newton_buffers b(p + 3, rcp_temp(p), num::div_scratch_bytes(p, 1));
                    qob_cdi_GFP R = b.number();
                    ASSERT_EQ(0, qzm_rcp_B(tables, b.scratch.data(), &R, X.x, p, b.temp.data(),
                                           b.temp.size(), 1, nullptr));
                    b.expect_guards();
                    // 2^-(bit + 64 (exp + n - 1))
                    mpfr_t x, ref, r;
                    mpfr_inits2(64, x, ref, r, nullptr);
                    gfp_to_mpfr(x, X.x);
                    mpfr_ui_div(ref, 1, x, MPFR_RNDN); // exact: a power of two
                    gfp_to_mpfr(r, R);
                    EXPECT_EQ(0, mpfr_cmp(r, ref))
                        << "p=" << p << " bit=" << bit << " exp=" << exp << " n=" << n;
                    mpfr_clears(x, ref, r, nullptr);
                }
            }
        }
    }
}

// Words of x that probe the double start (a power of four is exact, 2 and 3
// are not), large words whose root needs two words of the double, and
// random words.
const u64 kRoots[] = {1,
                      2,
                      3,
                      4,
                      5,
                      8,
                      10005,
                      4294967296ull,
                      4294967297ull,
                      9223372036854775808ull,
                      18446744073709551557ull,
                      18446744073709551615ull,
                      0x9E3779B97F4A7C15ull};

// The root's workspace multiplies p + 6 words: its scratch is that of two
// ceil((p + 6) / 2)-word operands. One word less, (p + 1) / 2 + 2, falls short
// where the transform size steps up (first at p = 223 and 224).
u64 root_scratch(u64 p, u64 threads) {
    return qm_mul_memory_c64((p + 7) / 2, threads);
}

TEST(NewtonInverseSqrt, MatchesMpfrAtEverySwitch) {
    std::vector<u64> precisions(std::begin(kPrecisions), std::end(kPrecisions));
    precisions.insert(precisions.end(), {223, 224, 299, 300});
    for (u64 p : precisions) {
        qm_MUL_tables* tables = tables_for(p);
        for (u64 x : kRoots) {
            if (p > 4000 && x != 2 && x != 10005 && x != 18446744073709551557ull) continue;
            for (bool E : {false, true}) {
                if (E && p > 129) continue;
                u64 threads = p > 4000 ? 4 : 1;
                newton_buffers b(p + 3, p + 6, root_scratch(p, threads));
                qob_cdi_GFP R = b.number();
                SCOPED_TRACE(testing::Message() << (E ? "E" : "B") << " p=" << p << " x=" << x);
                int rc = E ? qzm_invsqrt_udw_E(tables, b.scratch.data(), &R, x, p, b.temp.data(),
                                               b.temp.size())
                           : qzm_invsqrt_udw_B(tables, b.scratch.data(), &R, x, p, b.temp.data(),
                                               b.temp.size(), threads, nullptr);
                ASSERT_EQ(0, rc);
                b.expect_guards();
                mpfr_t ref;
                mpfr_init2(ref, 64 * (p + 8));
                mpfr_set_ui(ref, x, MPFR_RNDN);
                mpfr_rec_sqrt(ref, ref, MPFR_RNDN);
                EXPECT_LT(error_in_units(R, ref, unit_below(p)), bound_below(p));
                if (x == 1 || x == 4) { // 1/sqrt(4^k) is exact, and so is the result
                    EXPECT_EQ(0.0, error_in_units(R, ref, 0));
                }
                mpfr_clear(ref);
            }
        }
    }
}

// A quotient at precision p keeps the sum of its last step to p + 1 words:
// within two units of the word p + 1 below its top.
constexpr double kQuotientBound = 2.0;

double quotient_error(const qob_cdi_GFP& Q, const qob_cdi_GFP& A, const qob_cdi_GFP& B, u64 p) {
    mpfr_t a, b, ref;
    mpfr_inits2(64, a, b, ref, nullptr);
    gfp_to_mpfr(a, A);
    gfp_to_mpfr(b, B);
    mpfr_set_prec(ref, 64 * (p + 8));
    mpfr_div(ref, a, b, MPFR_RNDN);
    double e = error_in_units(Q, ref, unit_below(p));
    mpfr_clears(a, b, ref, nullptr);
    return e;
}

int divide(const gfp_value& A, const gfp_value& B, u64 p, u64 threads, newton_buffers& b,
           qob_cdi_GFP& Q) {
    return qzm_div_t9_B(tables_for(p), b.scratch.data(), &Q, A.x, B.x, p, b.temp.data(),
                        b.temp.size(), threads, nullptr);
}

// Quotients of numerators and denominators of every shape and length.
TEST(NewtonDivision, MatchesMpfrAtEverySwitchAndShape) {
    u64 seed = 100;
    for (u64 p : kPrecisions) {
        std::vector<std::pair<operand_case, operand_case>> pairs;
        for (const auto& oc : operand_cases(p))
            pairs.push_back({{newton_shape::random, oc.n + 1}, oc});
        for (const auto& oc : operand_cases(p))
            pairs.push_back({oc, {newton_shape::random, p + 2}});
        for (const auto& [ac, bc] : pairs) {
            ++seed;
            gfp_value A(ac.shape, ac.n, static_cast<i64>(seed % 5) - 2, seed % 2, seed);
            gfp_value B(bc.shape, bc.n, static_cast<i64>(seed % 3) - 1, seed % 3 != 1, seed * 7);
            u64 threads = p > 4000 ? 4 : 1;
            newton_buffers b(p + 3, num::div_temp_words(p), num::div_scratch_bytes(p, threads));
            qob_cdi_GFP Q = b.number();
            SCOPED_TRACE(testing::Message()
                         << "p=" << p << " A " << shape_name(ac.shape) << " n=" << ac.n << " B "
                         << shape_name(bc.shape) << " n=" << bc.n << " seed=" << seed);
            ASSERT_EQ(0, divide(A, B, p, threads, b, Q));
            b.expect_guards();
            EXPECT_EQ(A.x.sign == B.x.sign ? 1u : 0u, Q.sign);
            EXPECT_LT(quotient_error(Q, A.x, B.x, p), kQuotientBound);
        }
    }
}

// A numerator of exactly h - 2 words (h = (p + 1) / 2) has its lowest word
// at te - 1, the top of the residual's window, and zeros below it: when B Z
// falls just under A, the borrow runs through the whole window and the two
// top words differ by one. About a third of these quotients; each is a
// small residual like any other.
TEST(NewtonDivision, NumeratorsEndingAtTheResidualWindow) {
    for (u64 p : {10, 11, 20, 41, 100}) {
        const u64 h = (p + 1) / 2;
        for (u64 seed = 0; seed < 24; ++seed) {
            gfp_value A(newton_shape::random, h - 2, 0, 1, seed * 1000 + p);
            gfp_value B(newton_shape::random, p + 2, -3, 1, seed * 1000 + p + 1);
            newton_buffers b(p + 3, num::div_temp_words(p), num::div_scratch_bytes(p, 1));
            qob_cdi_GFP Q = b.number();
            SCOPED_TRACE(testing::Message() << "p=" << p << " seed=" << seed);
            capture_console con;
            ASSERT_EQ(0, divide(A, B, p, 1, b, Q)) << con.text();
            b.expect_guards();
            EXPECT_LT(quotient_error(Q, A.x, B.x, p), kQuotientBound);
        }
    }
}

TEST(NewtonDivision, ZeroNumeratorGivesZeroWithoutWork) {
    qm_MUL_tables* tables = tables_for(64);
    gfp_value B(newton_shape::random, 20, 0, 1, 5);
    for (u64 p : {3, 40}) {
        newton_buffers b(p + 3, num::div_temp_words(p), num::div_scratch_bytes(p, 1));
        qob_cdi_GFP Q = b.number(), A;
        A.set_zero();
        EXPECT_EQ(0, qzm_div_t9_B(tables, b.scratch.data(), &Q, A, B.x, p, b.temp.data(),
                                  b.temp.size(), 1, nullptr));
        EXPECT_EQ(0u, Q.L);
        EXPECT_EQ(1u, Q.sign);
        b.expect_guards();
    }
}

// A product hook that counts the transform products and acts on one of them.
int g_products = 0;
int g_target = 0;
bool g_report = true; // report a failure; otherwise corrupt the top word
int hook(u64* words, u64 length) {
    if (++g_products != g_target) return 0;
    if (g_report) return 1;
    if (length) words[length - 1] ^= u64(1) << 40;
    return 0;
}
struct hooked {
    hooked(int target, bool report) {
        g_products = 0;
        g_target = target;
        g_report = report;
        num::set_product_hook(hook);
    }
    ~hooked() { num::set_product_hook(nullptr); }
};

// Runs one routine at p = 20 (the quotient at 40) in fresh guarded buffers.
int run_routine(const std::string& routine, const gfp_value& X, const gfp_value& A) {
    u64 p = routine == "div" ? 40 : 20;
    qm_MUL_tables* tables = tables_for(64);
    newton_buffers b(p + 3, num::div_temp_words(p), num::div_scratch_bytes(p, 1));
    qob_cdi_GFP R = b.number();
    int rc = routine == "rcp"     ? qzm_rcp_B(tables, b.scratch.data(), &R, X.x, p, b.temp.data(),
                                              b.temp.size(), 1, nullptr)
             : routine == "isqrt" ? qzm_invsqrt_udw_B(tables, b.scratch.data(), &R, 7, p,
                                                      b.temp.data(), b.temp.size(), 1, nullptr)
                                  : qzm_div_t9_B(tables, b.scratch.data(), &R, A.x, X.x, p,
                                                 b.temp.data(), b.temp.size(), 1, nullptr);
    b.expect_guards();
    return rc;
}

// A failed product of the step itself is code 1 for the reciprocal and the
// quotient's reciprocal, 2 for the root and the quotient's own products; a
// failure below the step, handed up, is a convergence failure (2).
// p = 20 runs two transformed steps: level 10 (products 1, 2), level 20
// (products 3, 4); the quotient at 40 adds its own B Z product (5).
TEST(NewtonFailures, ProductFailuresGiveTheirCodes) {
    gfp_value X(newton_shape::random, 30, 0, 1, 9), A(newton_shape::random, 30, 1, 1, 10);
    struct fcase {
        const char* routine;
        int product;
        int code;
    };
    const fcase cases[] = {{"rcp", 1, 2},   {"rcp", 2, 2},   {"rcp", 3, 1},   {"rcp", 4, 1},
                           {"isqrt", 1, 2}, {"isqrt", 3, 2}, {"isqrt", 4, 2}, {"div", 1, 2},
                           {"div", 3, 1},   {"div", 4, 1},   {"div", 5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.routine << " product " << c.product);
        capture_console con;
        hooked h(c.product, true);
        EXPECT_EQ(c.code, run_routine(c.routine, X, A));
    }
}

// A product that comes back wrong without saying so leaves r off in its top
// words; the next step's residual test catches it, reports it in red and
// returns 2.
TEST(NewtonFailures, CorruptedProductsAreConvergenceFailures) {
    gfp_value X(newton_shape::random, 30, 0, 1, 11);
    struct ccase {
        const char* routine;
        int product;
        const char* text;
    };
    const ccase cases[] = {
        {"rcp", 2, "qzm_rcp_B(): "},           // level 10's correction: level 20 sees it
        {"isqrt", 2, "qzm_invsqrt_udw_B(): "}, // the same for the root
        {"div", 5, "qzm_div_t9_B(): Convergence Failure\n"}, // B Z off in its top words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.routine << " product " << c.product);
        capture_console con;
        hooked h(c.product, false);
        EXPECT_EQ(2, run_routine(c.routine, X, X));
        EXPECT_NE(std::string::npos, con.text().find(c.text)) << con.text();
        EXPECT_NE(std::string::npos, con.text().find("Convergence Failure")) << con.text();
    }
}

// The status line shows the levels and steps while they run and is left as
// it was found.
TEST(NewtonStatus, SegmentsAreRemovedAfterEveryRoutine) {
    qm_MUL_tables* tables = tables_for(256);
    gfp_value X(newton_shape::random, 120, 0, 1, 12);
    capture_console con;
    qm_status status(true, 200, 0.0);
    status.add_segment("outer", 'W');
    u64 p = 100;
    newton_buffers b(p + 3, num::div_temp_words(p), num::div_scratch_bytes(p, 1));
    qob_cdi_GFP R = b.number();
    ASSERT_EQ(0, qzm_rcp_B(tables, b.scratch.data(), &R, X.x, p, b.temp.data(), b.temp.size(), 1,
                           &status));
    ASSERT_EQ(0, qzm_invsqrt_udw_B(tables, b.scratch.data(), &R, 3, p, b.temp.data(), b.temp.size(),
                                   1, &status));
    ASSERT_EQ(0, qzm_div_t9_B(tables, b.scratch.data(), &R, X.x, X.x, p, b.temp.data(),
                              b.temp.size(), 1, &status));
    ASSERT_EQ(1u, status.segments.size());
    EXPECT_EQ("outer", status.segments[0].text);
    for (const char* seen : {" - 0M - ", " - 0S - ", " - 1M - ", " - 2M - ", "1M - "})
        EXPECT_NE(std::string::npos, con.text().find(seen)) << seen;
}

// The division driver: its announcement, its event, its memory from the
// job's heap (all returned but the quotient's) and the quotient itself.
TEST(NewtonDivision, DriversAnnounceLogAndReturnTheirMemory) {
    const u64 p = 300;
    num::job_base job;
    job.tables = tables_for(p);
    job.p = p;
    job.threads = 2;
    qm_heap heap;
    qm_heap_create(nullptr, &heap, 64 << 20);
    job.heap = &heap;
    job.log.open(nullptr);
    gfp_value A(newton_shape::random, 500, 3, 1, 21), B(newton_shape::top_high, 400, -2, 0, 22);
    mpfr_t a, bb, ref;
    mpfr_inits2(64, a, bb, ref, nullptr);
    gfp_to_mpfr(a, A.x);
    gfp_to_mpfr(bb, B.x);
    mpfr_set_prec(ref, 64 * (p + 8));
    mpfr_div(ref, a, bb, MPFR_RNDN);

    capture_console con;
    qob_cdi_GFP Q;
    EXPECT_EQ(&Q, qzr_divide_B(&Q, job, A.x, B.x, p, nullptr));
    EXPECT_EQ("Division...\n", con.text());
    EXPECT_NE(std::string::npos, job.log.text.find("\tDivision\r\n"));
    EXPECT_EQ(1u, heap.live_count); // only the quotient
    EXPECT_EQ(p + 3, Q.AL);
    EXPECT_LT(error_in_units(Q, ref, p + 1), kQuotientBound);

    // Into a caller's quotient, with a status line: the phase's time is shown.
    std::vector<u64> words(p + 3);
    qob_cdi_GFP Q2;
    Q2.set_buffer(words.data(), words.size());
    qm_status status(true, 200, 0.0);
    con.clear();
    qzr_divide_to_B(job, &Q2, A.x, B.x, p, &status);
    EXPECT_NE(std::string::npos, con.text().find("Time:")) << con.text();
    EXPECT_TRUE(status.segments.empty());
    EXPECT_EQ(1u, heap.live_count);
    EXPECT_LT(error_in_units(Q2, ref, p + 1), kQuotientBound);
    mpfr_clears(a, bb, ref, nullptr);
    qm_free(Q.base);
    qm_heap_destroy(&heap);
}

} // namespace
