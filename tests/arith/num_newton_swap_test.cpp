// Newton methods in swap mode against their in-memory twins and MPFR. With a
// 64 KiB work buffer the in-memory leaves reach p = 520 (reciprocal, root)
// and 376 (quotient), so p = 2,000 runs swap levels at 2,000 and 1,000 over
// a leaf at 500 (the quotient's reciprocal: 1,000 over 500), and p = 600 one
// swap level over a leaf at 300. A swap level is the twin's step on files:
// each result equals the twin's to its last word (within the one unit by
// which two engines' windows may differ) and is within the twin's bound of
// the true value. The cases the twins once failed on run as rows of their
// own; no file is left behind, also when a level throws.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <string>
#include <vector>

#include "arith_num/newton.h"
#include "arith_num/newton_swap.h"
#include "common/capture_console.h"
#include "newton_rig.h"
#include "support/exception.h"
#include "support/status.h"
#include "swap_rig.h"

namespace {

const u64 kBuffer = u64(64) << 10;

qm_MUL_tables* tables() {
    return test_kit::tables_at_least(64 * 2 * 9000);
}

// A swap-file number's value in memory.
struct loaded {
    std::vector<u64> words;
    qob_cdi_GFP x;
    explicit loaded(const qof_cdi_GFP& f) : words(stored_words(f)) { set(f.exp, f.L, f.sign); }
    loaded(std::vector<u64> w, const qob_cdi_GFP& g) : words(std::move(w)) {
        set(g.exp, g.L, g.sign);
    }
    void set(i64 exp, u64 L, u32 sign) {
        x.set_buffer(words.data(), words.size());
        x.exp = exp;
        x.L = L;
        x.sign = sign;
    }
};

enum class routine { rcp, isqrt, div };

struct newton_case {
    const char* what;
    routine r;
    u64 p;
    std::vector<u64> a; // the reciprocal's operand, the dividend
    i64 a_exp = 0;
    u32 a_sign = 1;
    std::vector<u64> b = {}; // the divisor
    i64 b_exp = 0;
    u32 b_sign = 1;
    u64 x = 0; // the root's word
};

newton_case root_case(u64 p, u64 x) {
    newton_case c{"root", routine::isqrt, p, {}};
    c.x = x;
    return c;
}

// The twin's result at p, in guarded buffers sized as its callers size them.
loaded twin(const newton_case& c, const qob_cdi_GFP& A, const qob_cdi_GFP& B) {
    const u64 p = c.p;
    newton_buffers b(p + 3, num::div_temp_words(p), num::div_scratch_bytes(p, 1));
    qob_cdi_GFP R = b.number();
    int rc = c.r == routine::rcp ? qzm_rcp_B(tables(), b.scratch.data(), &R, A, p, b.temp.data(),
                                             b.temp.size(), 1, nullptr)
             : c.r == routine::isqrt ? qzm_invsqrt_udw_B(tables(), b.scratch.data(), &R, c.x, p,
                                                         b.temp.data(), b.temp.size(), 1, nullptr)
                                     : qzm_div_t9_B(tables(), b.scratch.data(), &R, A, B, p,
                                                    b.temp.data(), b.temp.size(), 1, nullptr);
    EXPECT_EQ(rc, 0);
    b.expect_guards();
    return loaded(std::vector<u64>(R.words, R.words + R.L), R);
}

// The true value to p + 8 words.
void reference(mpfr_t ref, const newton_case& c, const qob_cdi_GFP& A, const qob_cdi_GFP& B) {
    mpfr_t a, b;
    mpfr_inits2(64, a, b, nullptr);
    mpfr_set_prec(ref, 64 * (c.p + 8));
    if (c.r == routine::isqrt) {
        mpfr_set_ui(ref, c.x, MPFR_RNDN);
        mpfr_rec_sqrt(ref, ref, MPFR_RNDN);
    } else if (c.r == routine::rcp) {
        gfp_to_mpfr(a, A);
        mpfr_ui_div(ref, 1, a, MPFR_RNDN);
    } else {
        gfp_to_mpfr(a, A);
        gfp_to_mpfr(b, B);
        mpfr_div(ref, a, b, MPFR_RNDN);
    }
    mpfr_clears(a, b, nullptr);
}

// |x - y| in units of y's lowest word.
double units_apart(const qob_cdi_GFP& x, const qob_cdi_GFP& y) {
    if (y.L == 0) return x.L == 0 ? 0.0 : 1e300;
    mpfr_t a, b;
    mpfr_inits2(64, a, b, nullptr);
    gfp_to_mpfr(a, x);
    gfp_to_mpfr(b, y);
    mpfr_prec_t prec = mpfr_get_prec(a) + mpfr_get_prec(b) + 64 * 8;
    mpfr_prec_round(a, prec, MPFR_RNDN);
    mpfr_sub(a, a, b, MPFR_RNDN);
    mpfr_abs(a, a, MPFR_RNDN);
    mpfr_mul_2si(a, a, -64 * y.exp, MPFR_RNDN);
    double d = mpfr_get_d(a, MPFR_RNDU);
    mpfr_clears(a, b, nullptr);
    return d;
}

// Runs one case and checks it against MPFR and the twin; returns the
// console's text.
std::string check_newton(swap_device& dev, const newton_case& c, u64 buffer = kBuffer,
                         u64 threads = 1) {
    SCOPED_TRACE(testing::Message() << c.what << " p=" << c.p);
    qof_cdi_GFP_RAII A = swap_number(dev.get(), c.a, c.a_exp, c.a_sign);
    qof_cdi_GFP_RAII B = swap_number(dev.get(), c.b, c.b_exp, c.b_sign);
    const u64 files = dev.files();
    swap_context_rig rig(dev.get(), buffer, tables(), threads);
    capture_console con;
    qof_cdi_GFP_RAII R = c.r == routine::rcp ? qzm_rcp_S(rig.get(), L"qzr_result.sf", A, c.p)
                         : c.r == routine::isqrt
                             ? qzm_invsqrt_udw_S(rig.get(), L"qzr_result.sf", c.x, c.p)
                             : qzm_div_t9_S(rig.get(), L"qzr_result.sf", A, B, c.p);
    EXPECT_GUARDS(rig.buffer);
    if (dev.mem) {
        EXPECT_EQ(dev.files(), files + 1) << "the result alone is new";
        EXPECT_TRUE(dev.mem->file_exists(L"qzr_result.sf"));
    }
    loaded got(R), a(A), b(B);
    loaded T = twin(c, a.x, b.x);
    EXPECT_LE(units_apart(got.x, T.x), 1.0) << "the twin's last word";
    mpfr_t ref;
    mpfr_init(ref);
    reference(ref, c, a.x, b.x);
    EXPECT_LT(error_in_units(got.x, ref, unit_below(c.p)), c.r == routine::div ? 2.0 : 1.0);
    mpfr_clear(ref);
    if (c.r == routine::rcp) {
        EXPECT_EQ(got.x.sign, c.a_sign);
    }
    if (c.r == routine::div) {
        EXPECT_EQ(got.x.sign, u32(c.a_sign == c.b_sign));
    }
    return con.text();
}

std::vector<u64> words_of(newton_shape s, u64 n, u64 seed) {
    gfp_value v(s, n, 0, 1, seed);
    return v.store;
}

class SwapNewton : public testing::TestWithParam<swap_kind> {
  protected:
    swap_device dev{GetParam()};
    bool memory() const { return GetParam() == swap_kind::memory; }
    void SetUp() override { SKIP_UNLESS_USABLE(dev); }
    void TearDown() override {
        if (dev.usable()) {
            EXPECT_EQ(dev.files(), 0u) << "a swap file was left behind";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Devices, SwapNewton, testing::ValuesIn(all_swap_kinds), swap_kind_suffix);

// Every shape of operand at lengths below and above the p + 2 words a step
// reads, over one swap level; the lengths a level cuts, over two (on the
// RAID-files one case of each).
TEST_P(SwapNewton, ReciprocalsAndQuotientsMatchTheTwins) {
    struct shape_case {
        u64 p;
        newton_shape s;
        u64 n;
    };
    std::vector<shape_case> shapes;
    for (newton_shape s : all_newton_shapes)
        for (u64 n : {200u, 1205u})
            shapes.push_back({600, s, n});
    shapes.push_back({2000, newton_shape::random, 2002});
    shapes.push_back({2000, newton_shape::top_high, 4005});
    shapes.push_back({2000, newton_shape::ones, 666});
    u64 seed = 1;
    for (const auto& sc : shapes) {
        ++seed;
        if (!memory() && (sc.p != 2000 || sc.s != newton_shape::random)) continue;
        newton_case r{shape_name(sc.s),
                      routine::rcp,
                      sc.p,
                      words_of(sc.s, sc.n, seed),
                      static_cast<i64>(seed % 7) - 3,
                      u32(seed % 3 != 0)};
        check_newton(dev, r);
        newton_case q{shape_name(sc.s),
                      routine::div,
                      sc.p,
                      words_of(newton_shape::random, sc.n + 1, seed + 100),
                      static_cast<i64>(seed % 5) - 2,
                      u32(seed % 2),
                      words_of(sc.s, sc.n, seed),
                      static_cast<i64>(seed % 3) - 1,
                      u32(seed % 3 != 1)};
        check_newton(dev, q);
    }
}

// Words whose root the double start gets exactly (4) or not (2, 3), and
// large words.
TEST_P(SwapNewton, RootsMatchTheTwins) {
    for (u64 p : {600u, 2000u})
        for (u64 x : {2ull, 3ull, 4ull, 10005ull, 18446744073709551557ull}) {
            if (!memory() && (p != 2000 || x != 10005)) continue;
            check_newton(dev, root_case(p, x));
        }
}

// The cases the first swap-mode steps failed on, each a row.
TEST(SwapNewtonMends, FormerFailures) {
    swap_device dev(swap_kind::memory);
    // A reciprocal level of 1,078 words: its transforms must hold the 1,086
    // words their inverses assume (a selection for 1,080 got exactly 1,080
    // and stopped out of range).
    check_newton(
        dev, {"level 1,078", routine::rcp, 1078, words_of(newton_shape::random, 1080, 7), -5, 1});
    // A/1: A is its own quotient, the remainder zero below te; the quotient
    // is the first estimate (the sum with a zero correction refused it).
    for (u64 n : {1u, 50u, 1002u}) {
        newton_case c{"A/1", routine::div, 2000, words_of(newton_shape::random, n, n), 3, 0, {1}, 0,
                      1};
        check_newton(dev, c);
        qof_cdi_GFP_RAII A = swap_number(dev.get(), c.a, c.a_exp, 0),
                         B = swap_number(dev.get(), {1}, 0);
        swap_context_rig rig(dev.get(), kBuffer, tables());
        capture_console con;
        qof_cdi_GFP_RAII Q = qzm_div_t9_S(rig.get(), L"qzr_q.sf", A, B, 2000);
        gmp_value q, a;
        q.set(Q);
        a.set(A);
        const i64 e = std::min(q.e, a.e);
        q.lower_to(e);
        a.lower_to(e);
        EXPECT_EQ(mpz_cmp(q.m, a.m), 0) << "A/1 is A exactly, n = " << n;
    }
    // A numerator of 998 words at p = 2,000 ends at te - 1, the top of the
    // residual's window, with zeros below it: when Q0 B falls just under A,
    // the borrow runs through the window and the top words differ by one
    // (about a third of these seeds).
    for (u64 seed = 0; seed < 12; ++seed) {
        newton_case c{"998 words",
                      routine::div,
                      2000,
                      words_of(newton_shape::random, 998, seed * 1000 + 2000),
                      0,
                      1,
                      words_of(newton_shape::random, 2002, seed * 1000 + 2001),
                      -3,
                      1};
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        check_newton(dev, c);
    }
    EXPECT_EQ(dev.files(), 0u);
}

// Dividends whose words meet te - 1, the top of the residual's window, so
// that A - Q0 B can cross that word's boundary: A of h - 3 words ends at te
// (its word at te - 1 is 0, Q0 B's all ones when Q0 is low), and all-ones
// words (A's word all ones, Q0 B's 0 when Q0 is high carries into it). The
// remainder is their difference modulo the window, taken the right way
// round.
TEST(SwapNewtonEdges, RemaindersAcrossTheWindowsTop) {
    swap_device dev(swap_kind::memory);
    const u64 p = 2000, h = 1000;
    for (bool ones : {false, true}) {
        for (u64 seed = 0; seed < 6; ++seed) {
            newton_case c{"window top",
                          routine::div,
                          p,
                          ones ? words_of(newton_shape::ones, 2002, seed)
                               : words_of(newton_shape::random, h - 3, seed + 50),
                          4,
                          1,
                          words_of(newton_shape::random, p + 2, seed * 77 + 1),
                          -2,
                          0};
            SCOPED_TRACE(testing::Message()
                         << (ones ? "all ones" : "h - 3 words") << " seed " << seed);
            check_newton(dev, c);
        }
    }
}

// A level that fits the buffer never recurses: ":" then " Storing...", and
// none of the step's files. A level that does not shows "0" and its steps.
// The status line is left as it was found.
TEST(SwapNewtonStatus, LevelsLeafAndSteps) {
    struct scase {
        const char* what;
        u64 buffer;
        bool swaps;
    };
    for (const scase s :
         {scase{"in memory", u64(1) << 20, false}, scase{"on files", kBuffer, true}}) {
        SCOPED_TRACE(s.what);
        swap_device dev(swap_kind::memory);
        qof_cdi_GFP_RAII A = swap_number(dev.get(), words_of(newton_shape::random, 800, 5), 0);
        qof_cdi_GFP_RAII B = swap_number(dev.get(), words_of(newton_shape::random, 700, 6), -3);
        capture_console con;
        qm_status status(true, 400, 0.0);
        status.add_segment("outer", 'W');
        swap_context_rig rig(dev.get(), s.buffer, tables(), 1, &status);
        {
            qof_cdi_GFP_RAII R = qzm_rcp_S(rig.get(), L"qzr_r.sf", A, 700);
            qof_cdi_GFP_RAII Q = qzm_div_t9_S(rig.get(), L"qzr_q.sf", A, B, 700);
            qof_cdi_GFP_RAII S = qzm_invsqrt_udw_S(rig.get(), L"qzr_s.sf", 3, 700);
        }
        const std::string text = con.text();
        for (const char* seen : {":", " Storing..."})
            EXPECT_NE(text.find(seen), std::string::npos) << seen;
        for (const wchar_t* made : {L"qzr_rcp_M.sf", L"qzr_div_M.sf", L"qzr_invsqrt_S.sf"})
            EXPECT_EQ(dev.mem->was_made(made), s.swaps);
        if (s.swaps) {
            for (const char* seen : {" - 0M - ", " - 1M - ", " - 2M - ", " - 2A - ", " - 0S - "})
                EXPECT_NE(text.find(seen), std::string::npos) << seen;
        }
        ASSERT_EQ(status.segments.size(), 1u);
        EXPECT_EQ(status.segments[0].text, "outer");
        EXPECT_EQ(dev.files(), 2u);
    }
}

TEST(SwapNewtonZero, ZeroNumeratorGivesZeroWithoutWork) {
    swap_device dev(swap_kind::memory);
    qof_cdi_GFP_RAII A(dev.get(), nullptr), B = swap_number(dev.get(), {5, 6}, 0);
    swap_context_rig rig(dev.get(), kBuffer, tables());
    const u64 made = dev.mem->made.size();
    qof_cdi_GFP_RAII Q = qzm_div_t9_S(rig.get(), L"qzr_q.sf", A, B, 3000);
    EXPECT_EQ(Q.L, 0u);
    EXPECT_EQ(Q.sign, 1u);
    EXPECT_EQ(dev.mem->made.size(), made + 1);
}

// A level whose disk products need more than the buffer throws; every file
// of the levels below and of the level itself is gone, on every device.
TEST_P(SwapNewton, NoFileOutlivesAThrow) {
    qof_cdi_GFP_RAII A = swap_number(dev.get(), words_of(newton_shape::random, 4002, 9), 0);
    const u64 files = dev.files();
    swap_context_rig rig(dev.get(), kBuffer, tables());
    capture_console con;
    try {
        qzm_rcp_S(rig.get(), L"qzr_r.sf", A, 4000);
        ADD_FAILURE() << "the level fitted the buffer";
    } catch (const qm_exception& e) {
        EXPECT_EQ(e.code, qm_MUL_disk_buffer_too_small);
    }
    EXPECT_EQ(dev.files(), files);
}

} // namespace
