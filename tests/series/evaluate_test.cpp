// Every series evaluated in RAM to its final quotient reproduces its
// constant to 100,000 digits against the committed reference digits: the
// block plans, the block loops of the three families, the range drivers and
// recursions under them, the joins, and the evaluations with their
// finishing products and divisions. Where a constant's driver finishes the
// quotient itself (Pi, e, Catalan by Huvent, Euler-Mascheroni), the test
// does the same steps with the number objects. Every buffer comes from the
// job's heap, whose guard words are checked as the blocks are freed; the
// heap is empty again at the end.
#include <gtest/gtest.h>

#include <cstring>

#include "arith_num/newton.h"
#include "common/capture_console.h"
#include "common/reference_digits.h"
#include "series/block_plan.h"
#include "series/evaluate.h"
#include "series/modular_check.h"
#include "series_rig.h"

namespace {

constexpr u64 kDigits = 100000;
// Words for kDigits decimals and a few more.
constexpr u64 kWords = kDigits * 100 / 1926 + 8;
constexpr mpfr_prec_t kBits = 64 * (kWords + 8);

// A number of MPFR at the test's precision.
struct real {
    mpfr_t v;
    real() { mpfr_init2(v, kBits); }
    ~real() { mpfr_clear(v); }
    real(const real&) = delete;
};

void reference(real& out, const char* name) {
    mpfr_set_str(out.v, reference_digits::prefix(name, kDigits).c_str(), 10, MPFR_RNDN);
}

// |got - want| below 10^-kDigits: the reference is truncated to kDigits.
void expect_digits(const mpfr_t got, const real& want, const char* what) {
    real d, eps;
    mpfr_sub(d.v, got, want.v, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    mpfr_ui_pow_ui(eps.v, 10, kDigits, MPFR_RNDN);
    mpfr_ui_div(eps.v, 1, eps.v, MPFR_RNDN);
    mpfr_mul_d(eps.v, eps.v, 1.001, MPFR_RNDN);
    EXPECT_LT(mpfr_cmp(d.v, eps.v), 0) << what << ": off by 2^" << mpfr_get_exp(d.v);
}

void expect_digits(const qob_cdi_GFP& x, const real& want, const char* what) {
    mpfr_t got;
    mpfr_init2(got, 64);
    mpfr_value(got, x);
    expect_digits(got, want, what);
    mpfr_clear(got);
}

// A job of kWords words on t threads (256 MiB of heap: far more than any
// of these needs).
struct job : test_job {
    capture_console con; // the progress output
    explicit job(u64 t) : test_job(kWords, t, u64(256) << 20) {}
    ~job() { EXPECT_EQ(0u, arena.live_count) << "heap blocks left"; }
    // A number of `words` words from the heap.
    qob_cdi_GFP number(u64 words) {
        qob_cdi_GFP x;
        x.set_buffer(static_cast<u64*>(qm_heap_alloc(heap, 8 * words, 16)), words);
        x.set_zero();
        return x;
    }
};

void free_number(qob_cdi_GFP& x) {
    qm_free(x.base);
}

// scale (P' + Qn Q) / (Qd Q) by the evaluation.
void expect_evaluation(const qz_BSS_P2B3_Type0& s, u64 Qn, u64 Qd, i64 scale, const real& want,
                       const char* what, u64 threads) {
    job j(threads);
    qob_cdi_GFP r;
    s.B_Evaluate(&r, j, Qn, Qd, scale, nullptr);
    expect_digits(r, want, what);
    free_number(r);
}

TEST(Evaluate, ArcCothZeta3AndCatalanByLupas) {
    for (u64 x : {2, 3, 7, 1000}) {
        real want;
        reference(want, ("arccoth_" + std::to_string(x)).c_str());
        expect_evaluation(Series_ArcCoth(x), 1, x, 1, want, "ArcCoth", x == 7 ? 3 : 1);
    }
    real zeta3, catalan;
    reference(zeta3, "zeta3");
    expect_evaluation(Series_Zeta3_AZ2(), 12463, 10368, 1, zeta3, "Zeta(3) AZ2", 2);
    expect_evaluation(Series_Zeta3_AZ1(), 77, 64, 1, zeta3, "Zeta(3) AZ1", 1);
    reference(catalan, "catalan");
    expect_evaluation(Series_Catalan_Lupas(), 19, 18, 1, catalan, "Catalan Lupas", 8);
}

// The small factors, the sign and the scale of the evaluation at 30
// words, against P / Q of the series from MPFR: x ArcCoth(x) - 1 for
// ArcCoth (P as it is), 64 zeta(3) - 77 for AZ1 (P negated: the series
// alternates).
TEST(Evaluate, FactorsSignAndScale) {
    struct fcase {
        bool zeta;
        u64 Qn, Qd;
        i64 scale;
    };
    const fcase cases[] = {{false, 0, 1, 1}, {false, 0, 7, -3}, {false, 1, 1, -1},
                           {false, 5, 2, 4}, {true, 0, 1, 1},   {true, 77, 64, -1},
                           {true, 1, 3, 2}};
    for (const fcase& c : cases) {
        SCOPED_TRACE(std::string(c.zeta ? "AZ1" : "ArcCoth(3)") + " Qn " + std::to_string(c.Qn) +
                     " Qd " + std::to_string(c.Qd) + " scale " + std::to_string(c.scale));
        test_job j(30, 2, u64(16) << 20);
        capture_console con;
        qob_cdi_GFP r;
        if (c.zeta)
            Series_Zeta3_AZ1().B_Evaluate(&r, j, c.Qn, c.Qd, c.scale, nullptr);
        else
            Series_ArcCoth(3).B_Evaluate(&r, j, c.Qn, c.Qd, c.scale, nullptr);
        mpfr_t want, got, d;
        mpfr_inits2(64 * 40, want, got, d, nullptr);
        if (c.zeta) {
            mpfr_zeta_ui(want, 3, MPFR_RNDN);
            mpfr_mul_ui(want, want, 64, MPFR_RNDN);
            mpfr_sub_ui(want, want, 77, MPFR_RNDN);
        } else {
            mpfr_set_ui(want, 3, MPFR_RNDN);
            mpfr_ui_div(want, 1, want, MPFR_RNDN);
            mpfr_atanh(want, want, MPFR_RNDN);
            mpfr_mul_ui(want, want, 3, MPFR_RNDN);
            mpfr_sub_ui(want, want, 1, MPFR_RNDN);
        }
        mpfr_add_ui(want, want, c.Qn, MPFR_RNDN);
        mpfr_div_ui(want, want, c.Qd, MPFR_RNDN);
        mpfr_mul_si(want, want, c.scale, MPFR_RNDN);
        mpfr_value(got, r);
        mpfr_sub(d, got, want, MPFR_RNDN);
        mpfr_div(d, d, want, MPFR_RNDN);
        EXPECT_TRUE(mpfr_zero_p(d) || mpfr_get_exp(d) <= -64 * 29)
            << "off by 2^" << mpfr_get_exp(d);
        mpfr_clears(want, got, d, nullptr);
        free_number(r);
        EXPECT_EQ(0u, j.arena.live_count);
    }
}

// Series C whose largest term reaches past the precision (p < the words of
// 4n nats) is skipped: X is the A/B quotient cut to p, the consumed
// buffers are freed.
TEST(Evaluate, SeriesCSkippedBelowItsPrecision) {
    test_job j(40, 1, u64(16) << 20);
    capture_console con;
    auto number = [&](u64 words, u64 top) {
        qob_cdi_GFP x;
        x.set_buffer(static_cast<u64*>(qm_heap_alloc(j.heap, 8 * words, 16)), words);
        for (u64 i = 0; i < words; ++i)
            x.base[i] = 0x9E3779B97F4A7C15ull * (i + top);
        x.L = words;
        x.exp = -static_cast<i64>(words);
        return x;
    };
    // K = 11: 4n = 8192 nats, 184 words.
    qob_cdi_GFP X = number(43, 1), E = number(60, 2), Y = number(43, 3), U = number(43, 4),
                V = number(43, 5);
    const std::vector<u64> top(E.base + 60 - 42, E.base + 60);
    qzf_EulerGamma_BMR_series_C_B(j, 11, &X, &E, &Y, &U, &V, nullptr);
    EXPECT_NE(con.text().find("\nSumming Series C...  skipped\n"), std::string::npos) << con.text();
    EXPECT_EQ(std::vector<u64>(X.words, X.words + X.L), top);
    EXPECT_EQ(-42, X.exp);
    qm_free(X.base);
    EXPECT_EQ(0u, j.arena.live_count);
}

// 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23) (Gauss) and 8 ArcSinlemn(2/3) -
// 4 ArcSinlemn(7/137) (Sebah): each term scale p (Q + P) / (q Q).
TEST(Evaluate, LemniscateByGaussAndSebah) {
    real want;
    reference(want, "lemniscate");
    struct formula {
        u64 p1, q1, p2, q2;
        bool subtract;
    };
    for (const formula& f : {formula{1, 2, 7, 23, false}, formula{2, 3, 7, 137, true}}) {
        job j(2);
        qob_cdi_GFP A, B;
        Series_ArcSinlemn(f.p1, f.q1)
            .B_Evaluate(&A, j, 1, f.q1, static_cast<i64>(8 * f.p1), nullptr);
        Series_ArcSinlemn(f.p2, f.q2)
            .B_Evaluate(&B, j, 1, f.q2, static_cast<i64>(4 * f.p2), nullptr);
        qob_cdi_GFP sum = j.number(kWords + 2);
        if (f.subtract)
            sum.set_sub(A, B, kWords);
        else
            sum.set_add(A, B, kWords);
        expect_digits(sum, want, f.subtract ? "Sebah" : "Gauss");
        for (qob_cdi_GFP* x : {&A, &B, &sum})
            free_number(*x);
    }
}

// Log(2) = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749), term by term
// into an accumulator, with the labels on the console and in the log.
TEST(Evaluate, LogTwoByArcCothTerms) {
    real want;
    reference(want, "log_2");
    job j(3);
    qob_cdi_GFP acc = j.number(kWords + 2);
    qzf_ArcCoth_term_B(j, &acc, 26, 18, nullptr);
    qzf_ArcCoth_term_B(j, &acc, 4801, -2, nullptr);
    qzf_ArcCoth_term_B(j, &acc, 8749, 8, nullptr);
    expect_digits(acc, want, "Log(2)");
    free_number(acc);
    EXPECT_NE(j.con.text().find("\n-2 ArcCoth( 4801 ):\n"), std::string::npos);
    EXPECT_NE(j.log.text.find("\t8 ArcCoth( 8749 )\r\n"), std::string::npos);
}

// The block sum of a P, Q, R series into P, Q (the caller's numbers), as
// the drivers call it.
struct block_sum {
    qz_BSS_block_plan plan;
    qob_cdi_GFP P, Q, W1, W2;
    void* scratch = nullptr;
    block_sum(job& j, const qz_BSS& s) : plan(qz_BSS_make_block_plan(s, j.p, 1.0)) {
        u64 x, y, z;
        s.memory_for_blocks(plan, 0, j.threads, &x, &y, &z);
        scratch = qm_heap_alloc(j.heap, x, 16);
        P = j.number(y);
        Q = j.number(y);
        W1 = j.number(2 * z);
        W2 = j.number(2 * z);
    }
    void free_work() {
        qm_free(scratch);
        free_number(W1);
        free_number(W2);
    }
};

// Pi = k2 Q / ((k1 Q -/+ P) sqrt(k3)): the quotient k2 Q / (k1 Q -/+ P)
// over sqrt(k3) against pi.
TEST(Evaluate, PiByChudnovskyAndRamanujan) {
    real pi;
    reference(pi, "pi");
    struct formula {
        bool chudnovsky;
        u64 k1, k2, k3;
        u64 threads;
    };
    for (const formula& f :
         {formula{true, 13591409, 4270934400, 10005, 3}, formula{false, 1103, 9801, 8, 1}}) {
        job j(f.threads);
        block_sum b(j, f.chudnovsky ? static_cast<const qz_BSS&>(Series_Pi_Chudnovsky())
                                    : static_cast<const qz_BSS&>(Series_Pi_Ramanujan()));
        Series_Pi_Chudnovsky c;
        Series_Pi_Ramanujan r;
        const qz_BSS_P2B3_Type0& s = f.chudnovsky ? static_cast<const qz_BSS_P2B3_Type0&>(c)
                                                  : static_cast<const qz_BSS_P2B3_Type0&>(r);
        ASSERT_EQ(0, s.B_PSR(&j.log, j.tables, b.scratch, b.plan, 0, b.P, b.Q, b.W1, b.W2,
                             j.threads, nullptr));
        b.W1.set_mul_word(b.Q, f.k1);
        b.Q.mul_word(f.k2);
        if (f.chudnovsky)
            b.W2.set_sub(b.W1, b.P, j.p);
        else
            b.W2.set_add(b.W1, b.P, j.p);
        b.P.set_truncated(b.W2, j.p);
        b.free_work();
        qob_cdi_GFP quotient;
        qzr_divide_B(&quotient, j, b.Q, b.P, j.p, nullptr);
        free_number(b.Q);
        free_number(b.P);
        real got, root;
        mpfr_value(got.v, quotient);
        mpfr_sqrt_ui(root.v, f.k3, MPFR_RNDN);
        mpfr_div(got.v, got.v, root.v, MPFR_RNDN);
        expect_digits(got.v, pi, f.chudnovsky ? "Chudnovsky" : "Ramanujan");
        free_number(quotient);
    }
}

// G = (469137217 Q + 1334025 P) / (512265600 Q) of Huvent's block sum.
TEST(Evaluate, CatalanByHuvent) {
    real want;
    reference(want, "catalan");
    job j(2);
    Series_Catalan_Huvent s;
    block_sum b(j, s);
    ASSERT_EQ(0, s.B_PSR(&j.log, j.tables, b.scratch, b.plan, 0, b.P, b.Q, b.W1, b.W2, j.threads,
                         nullptr));
    b.W2.set_mul_word(b.P, 1334025);
    b.W1.set_mul_word(b.Q, 469137217);
    b.Q.mul_word(512265600);
    b.P.set_add(b.W1, b.W2, j.p);
    b.free_work();
    qob_cdi_GFP G;
    qzr_divide_B(&G, j, b.P, b.Q, j.p, nullptr);
    free_number(b.P);
    free_number(b.Q);
    expect_digits(G, want, "Catalan Huvent");
    free_number(G);
}

// e - 2 = P / Q of the terms [1, N), checked by its hashes; 1/e = P / Q of
// the alternating series, so e = Q / P.
TEST(Evaluate, EByBothSeries) {
    real e, e2;
    reference(e, "e");
    mpfr_sub_ui(e2.v, e.v, 2, MPFR_RNDN);
    for (u8 alt : {0, 1}) {
        job j(alt ? 8 : 1);
        Series_E_Taylor s(alt);
        const u64 N = s.terms_for_words(j.p);
        u64 W, B;
        s.memory_of_range(s.range_words(1, N), 1, j.threads, &W, &B);
        void* scratch = qm_heap_alloc(j.heap, B, 16);
        qob_cdi_GFP gP = j.number(W), gQ = j.number(W), gW = j.number(W);
        qob_cdi_EFPh P, Q, T;
        P.set_buffer(gP.base, W);
        Q.set_buffer(gQ.base, W);
        T.set_buffer(gW.base, W);
        ASSERT_EQ(0, s.B_BSR(j.tables, scratch, B, P, Q, T, 1, N, W, 1, j.threads, nullptr));
        qz_BSR_modular_check2(&j.log, 1, N, P, Q);
        qm_free(scratch);
        free_number(gW);
        gP.set_EFPh(P);
        gQ.set_EFPh(Q);
        qob_cdi_GFP x;
        if (alt)
            qzr_divide_B(&x, j, gQ, gP, j.p, nullptr);
        else
            qzr_divide_B(&x, j, gP, gQ, j.p, nullptr);
        free_number(gP);
        free_number(gQ);
        expect_digits(x, alt ? e : e2, alt ? "e = Q/P of exp(-1)" : "e - 2 = P/Q of exp(1)");
        free_number(x);
    }
}

// Euler-Mascheroni by the refined Brent-McMillan method with n = 2^15: the
// A/B sums to T / (Q (R + Q^2)), minus the series C correction summed on
// ASR blocks, minus 15 ln 2 as three ArcCoth terms.
TEST(Evaluate, EulerMascheroniByBrentMcMillan) {
    real want;
    reference(want, "euler_mascheroni");
    const i32 K = 15;
    job j(3);
    Series_EulerGamma_BM_AB s(K);
    const qz_BSS_block_plan plan = qz_BSS_make_block_plan(s, j.p, 1.0);
    u64 x, y, z;
    s.memory_for_blocks(plan, 0, j.threads, &x, &y, &z);
    void* scratch = qm_heap_alloc(j.heap, x, 16);
    qob_cdi_GFP Q = j.number(y), R = j.number(y), T = j.number(y), U1 = j.number(2 * z),
                U2 = j.number(2 * z), U3 = j.number(2 * z);
    ASSERT_EQ(0,
              s.B_PSR(&j.log, j.tables, scratch, plan, 0, Q, R, T, U1, U2, U3, j.threads, nullptr));
    qm_free(scratch);
    free_number(U3);
    // S = Q^2 (in U1), V = R + S (in U2), D = Q V (in Q's place), E = T / D.
    scratch = qm_heap_alloc(j.heap, qm_mul_scratch_c64(j.p + 2, j.threads), 16);
    U1.set_sqr(j.tables, scratch, Q, j.p, j.threads);
    U2.set_add(R, U1, j.p);
    qob_cdi_GFP D = j.number(y);
    D.set_mul(j.tables, scratch, Q, U2, j.p, j.threads);
    qm_free(scratch);
    free_number(Q);
    qzr_divide_to_B(j, &R, T, D, j.p, nullptr);
    qzf_EulerGamma_BMR_series_C_B(j, K, &D, &R, &T, &U1, &U2, nullptr);
    qzf_ArcCoth_term_B(j, &D, 26, -18 * K, nullptr);
    qzf_ArcCoth_term_B(j, &D, 4801, 2 * K, nullptr);
    qzf_ArcCoth_term_B(j, &D, 8749, -8 * K, nullptr);
    expect_digits(D, want, "Euler-Mascheroni");
    free_number(D);
    EXPECT_NE(j.con.text().find("Summing Series C...  "), std::string::npos);
}

} // namespace
