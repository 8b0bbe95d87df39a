// Every series summed directly over the terms its cost model asks for
// reproduces its constant to W = 160 words (about 3,080 digits) against
// MPFR: the generators' values, the merges inside them and terms_for_words
// together. P2B3 series are summed by their own base_case over [0, N); the
// Huvent and Brent-McMillan A/B terms are joined here in GMP by their
// defining sums; e (whose generator is part of its recursion) checks its
// term count on the sum of 1/k!.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/test_kit.h"
#include "series/series_classes.h"
#include "series_oracle.h"

namespace {

constexpr u64 W = 160;
constexpr mpfr_prec_t kBits = 64 * (W + 12);

// A number of MPFR at the test's precision.
struct real {
    mpfr_t v;
    real() { mpfr_init2(v, kBits); }
    ~real() { mpfr_clear(v); }
    real(const real&) = delete;
};

// Guarded buffers for the results of one call.
struct guarded_set {
    std::vector<test_kit::guarded<u64>> buf;
    guarded_set(int n, u64 words) {
        for (int i = 0; i < n; ++i)
            buf.emplace_back(words);
    }
    void expect_guards() {
        for (auto& b : buf)
            EXPECT_GUARDS(b);
    }
};

// P and Q of [0, N) by base_case, as reals.
void sum_pqr(const qz_BSS_P2B3_Type0& s, u64 N, real& P, real& Q) {
    u64 cap = 4 * s.range_words(0, N) + 64;
    guarded_set g(5, cap);
    qob_cdi_BIh x[5];
    for (int i = 0; i < 5; ++i)
        x[i].set_buffer(g.buf[i].data(), cap);
    s.base_case(x[0], x[1], x[2], x[3], x[4], 0, N);
    g.expect_guards();
    mpz_t z;
    mpz_init(z);
    mpz_of(z, x[0]);
    mpfr_set_z(P.v, z, MPFR_RNDN);
    mpz_of(z, x[1]);
    mpfr_set_z(Q.v, z, MPFR_RNDN);
    mpz_clear(z);
}

// |got - want| <= 2^(-64 (W - 2)) max(1, |want|)
void expect_close(const real& got, const real& want, const char* what) {
    real d;
    mpfr_sub(d.v, got.v, want.v, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    real scale;
    mpfr_abs(scale.v, want.v, MPFR_RNDN);
    if (mpfr_cmp_ui(scale.v, 1) < 0) mpfr_set_ui(scale.v, 1, MPFR_RNDN);
    mpfr_div(d.v, d.v, scale.v, MPFR_RNDN);
    long e = mpfr_zero_p(d.v) ? -1000000 : mpfr_get_exp(d.v);
    EXPECT_LE(e, -64 * static_cast<long>(W - 2)) << what << ": off by 2^" << e;
}

// (a Q + sign P) / (d Q)
void finish(real& out, const real& P, const real& Q, unsigned long a, int sign, unsigned long d) {
    real t;
    mpfr_mul_ui(t.v, Q.v, a, MPFR_RNDN);
    if (sign > 0)
        mpfr_add(t.v, t.v, P.v, MPFR_RNDN);
    else
        mpfr_sub(t.v, t.v, P.v, MPFR_RNDN);
    mpfr_mul_ui(out.v, Q.v, d, MPFR_RNDN);
    mpfr_div(out.v, t.v, out.v, MPFR_RNDN);
}

TEST(SeriesSums, Pi) {
    real P, Q, got, want, t;
    mpfr_const_pi(want.v, MPFR_RNDN);
    Series_Pi_Chudnovsky c;
    sum_pqr(c, c.terms_for_words(W), P, Q);
    // 4270934400 Q / ((13591409 Q - P) sqrt(10005))
    finish(t, P, Q, 13591409, -1, 1);
    mpfr_sqrt_ui(got.v, 10005, MPFR_RNDN);
    mpfr_mul(t.v, t.v, got.v, MPFR_RNDN);
    mpfr_ui_div(got.v, 4270934400ul, t.v, MPFR_RNDN);
    expect_close(got, want, "Chudnovsky");

    Series_Pi_Ramanujan r;
    sum_pqr(r, r.terms_for_words(W), P, Q);
    finish(t, P, Q, 1103, +1, 1); // 9801 Q / ((1103 Q + P) sqrt(8))
    mpfr_sqrt_ui(got.v, 8, MPFR_RNDN);
    mpfr_mul(t.v, t.v, got.v, MPFR_RNDN);
    mpfr_ui_div(got.v, 9801, t.v, MPFR_RNDN);
    expect_close(got, want, "Ramanujan");
}

TEST(SeriesSums, ArcCoth) {
    for (u64 x : {2ull, 26ull, 4801ull, 8749ull, 2147483647ull, 4294967295ull}) {
        Series_ArcCoth s(x);
        real P, Q, got, want;
        sum_pqr(s, s.terms_for_words(W), P, Q);
        finish(got, P, Q, 1, +1, x); // (Q + P) / (x Q)
        mpfr_set_ui(want.v, x, MPFR_RNDN);
        mpfr_ui_div(want.v, 1, want.v, MPFR_RNDN);
        mpfr_atanh(want.v, want.v, MPFR_RNDN);
        expect_close(got, want, ("ArcCoth " + std::to_string(x)).c_str());
    }
}

TEST(SeriesSums, Zeta3AndCatalanLupas) {
    real P, Q, got, want;
    mpfr_zeta_ui(want.v, 3, MPFR_RNDN);
    Series_Zeta3_AZ2 az2;
    sum_pqr(az2, az2.terms_for_words(W), P, Q);
    finish(got, P, Q, 12463, -1, 10368);
    expect_close(got, want, "Zeta(3) AZ2");
    Series_Zeta3_AZ1 az1;
    sum_pqr(az1, az1.terms_for_words(W), P, Q);
    finish(got, P, Q, 77, -1, 64);
    expect_close(got, want, "Zeta(3) AZ1");

    mpfr_const_catalan(want.v, MPFR_RNDN);
    Series_Catalan_Lupas lupas;
    sum_pqr(lupas, lupas.terms_for_words(W), P, Q);
    finish(got, P, Q, 19, -1, 18);
    expect_close(got, want, "Catalan Lupas");
}

// 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23) = 8 ArcSinlemn(2/3) - 4 ArcSinlemn(7/137)
// = 2 varpi = Gamma(1/4)^2 / sqrt(2 pi).
TEST(SeriesSums, Lemniscate) {
    auto arcsl = [](u64 p, u64 q, real& out) {
        Series_ArcSinlemn s(p, q);
        real P, Q;
        sum_pqr(s, s.terms_for_words(W), P, Q);
        finish(out, P, Q, 1, +1, q); // p (Q + P) / (q Q)
        mpfr_mul_ui(out.v, out.v, p, MPFR_RNDN);
    };
    real want, t, a, b, got;
    mpfr_set_ui(t.v, 1, MPFR_RNDN);
    mpfr_div_ui(t.v, t.v, 4, MPFR_RNDN);
    mpfr_gamma(want.v, t.v, MPFR_RNDN);
    mpfr_sqr(want.v, want.v, MPFR_RNDN);
    mpfr_const_pi(t.v, MPFR_RNDN);
    mpfr_mul_ui(t.v, t.v, 2, MPFR_RNDN);
    mpfr_sqrt(t.v, t.v, MPFR_RNDN);
    mpfr_div(want.v, want.v, t.v, MPFR_RNDN);

    // 8 A +/- 4 B
    auto combine = [&](u64 p1, u64 q1, u64 p2, u64 q2, bool subtract) {
        arcsl(p1, q1, a);
        arcsl(p2, q2, b);
        mpfr_mul_ui(a.v, a.v, 8, MPFR_RNDN);
        mpfr_mul_ui(b.v, b.v, 4, MPFR_RNDN);
        if (subtract)
            mpfr_sub(got.v, a.v, b.v, MPFR_RNDN);
        else
            mpfr_add(got.v, a.v, b.v, MPFR_RNDN);
    };
    combine(1, 2, 7, 23, false);
    expect_close(got, want, "Gauss");
    combine(2, 3, 7, 137, true);
    expect_close(got, want, "Sebah");
}

// Catalan by Huvent: P / Q = sum of (-1)^(j-1) P_j / Q_j over the single
// terms; G = (469137217 Q + 1334025 P) / (512265600 Q).
TEST(SeriesSums, CatalanHuvent) {
    Series_Catalan_Huvent s;
    const u64 N = s.terms_for_words(W);
    real sum, t, q, want, got;
    mpfr_set_ui(sum.v, 0, MPFR_RNDN);
    guarded_set g(3, 32);
    for (u64 j = 1; j <= N; ++j) {
        qob_cdi_EFPh P, Q, U;
        P.set_buffer(g.buf[0].data(), 32);
        Q.set_buffer(g.buf[1].data(), 32);
        U.set_buffer(g.buf[2].data(), 32);
        s.base_case(P, Q, U, j - 1, j);
        mpfr_of(t.v, P.words, P.L, P.exp);
        mpfr_of(q.v, Q.words, Q.L, Q.exp);
        mpfr_div(t.v, t.v, q.v, MPFR_RNDN);
        if (j & 1)
            mpfr_add(sum.v, sum.v, t.v, MPFR_RNDN);
        else
            mpfr_sub(sum.v, sum.v, t.v, MPFR_RNDN);
    }
    mpfr_mul_ui(got.v, sum.v, 1334025, MPFR_RNDN);
    mpfr_add_ui(got.v, got.v, 469137217, MPFR_RNDN);
    mpfr_div_ui(got.v, got.v, 512265600, MPFR_RNDN);
    mpfr_const_catalan(want.v, MPFR_RNDN);
    expect_close(got, want, "Catalan Huvent");
    g.expect_guards();
}

// e - 2 = sum over [1, N) of 1/k! (terms 2 .. N), 1/e with alternating signs.
TEST(SeriesSums, ETermCount) {
    for (u8 alt : {0, 1}) {
        Series_E_Taylor s(alt);
        const u64 N = s.terms_for_words(W);
        real sum, term, want;
        mpfr_set_ui(sum.v, 0, MPFR_RNDN);
        mpfr_set_ui(term.v, 1, MPFR_RNDN);
        for (u64 k = 2; k <= N; ++k) {
            mpfr_div_ui(term.v, term.v, k, MPFR_RNDN);
            if (alt && (k & 1))
                mpfr_sub(sum.v, sum.v, term.v, MPFR_RNDN);
            else
                mpfr_add(sum.v, sum.v, term.v, MPFR_RNDN);
        }
        mpfr_set_si(want.v, alt ? -1 : 1, MPFR_RNDN);
        mpfr_exp(want.v, want.v, MPFR_RNDN);
        if (!alt) mpfr_sub_ui(want.v, want.v, 2, MPFR_RNDN);
        expect_close(sum, want, alt ? "1/e" : "e - 2");
        // One term fewer is not enough.
        if (alt) continue;
        real last;
        mpfr_set_ui(last.v, 1, MPFR_RNDN);
        for (u64 k = 2; k <= N; ++k)
            mpfr_div_ui(last.v, last.v, k, MPFR_RNDN);
        EXPECT_GT(mpfr_get_exp(last.v), -64 * static_cast<long>(W + 2)) << "N far too large";
    }
}

// Euler-Mascheroni by Brent-McMillan with n = 2^10: A/B from the A/B
// generators (pairs of terms, joined by the defining sums), minus the
// series C correction (1 + P/Q) / (4n B^2), minus K ln 2.
TEST(SeriesSums, EulerMascheroni) {
    const i32 K = 10;
    const u64 n = u64(1) << K;
    Series_EulerGamma_BM_AB ab(K);
    const u64 N = ab.terms_for_words(W);
    // Joined left to right:
    //   Q = Q0 Q1, P = P0 Q1 + Q0 P1, R = R0 Q1^2 + R1, T = T0 Q1^3 + Q0 T1 + P0 Q1 R1
    mpz_t P, Q, R, T, p, q, r, t, x;
    mpz_inits(P, Q, R, T, p, q, r, t, x, nullptr);
    mpz_set_ui(Q, 1);
    guarded_set g(4, 8);
    qob_cdi_EFPh y[4];
    for (u64 j = 2; j <= N + 1; j += 2) {
        for (int i = 0; i < 4; ++i)
            y[i].set_buffer(g.buf[i].data(), 8);
        if (j <= N)
            Series_EulerGamma_BM_AB::term_pair(K, y[0], y[1], y[2], y[3], j);
        else
            Series_EulerGamma_BM_AB::single_term(K, y[0], y[1], y[2], y[3], N);
        mpz_ptr parts[4] = {p, q, r, t};
        for (int i = 0; i < 4; ++i) {
            mpz_of(parts[i], y[i].words, y[i].L);
            mpz_mul_2exp(parts[i], parts[i], 64 * static_cast<u64>(y[i].exp));
        }
        mpz_mul(x, P, q);
        mpz_mul(x, x, r); // P0 Q1 R1
        mpz_mul(T, T, q);
        mpz_mul(T, T, q);
        mpz_mul(T, T, q);
        mpz_add(T, T, x);
        mpz_addmul(T, Q, t);
        mpz_mul(R, R, q);
        mpz_mul(R, R, q);
        mpz_add(R, R, r);
        mpz_mul(P, P, q);
        mpz_addmul(P, Q, p);
        mpz_mul(Q, Q, q);
    }
    // A/B = T / (Q (R + Q^2)); B = (R + Q^2) / Q^2
    real A_B, B, got, want, c, cq, cp;
    mpz_mul(x, Q, Q);
    mpz_add(R, R, x); // R + Q^2
    mpfr_set_z(B.v, R, MPFR_RNDN);
    mpfr_set_z(got.v, x, MPFR_RNDN);
    mpfr_div(B.v, B.v, got.v, MPFR_RNDN);
    mpz_mul(x, Q, R);
    mpfr_set_z(A_B.v, T, MPFR_RNDN);
    mpfr_set_z(got.v, x, MPFR_RNDN);
    mpfr_div(A_B.v, A_B.v, got.v, MPFR_RNDN);

    Series_EulerGamma_BM_C sc(K);
    const u64 NC = sc.terms_for_words(W);
    EXPECT_LE(NC, 2 * n);
    sum_pqr(sc, NC, cp, cq);
    finish(c, cp, cq, 1, +1, 4 * n); // (1 + P/Q) / 4n
    mpfr_sqr(got.v, B.v, MPFR_RNDN);
    mpfr_div(c.v, c.v, got.v, MPFR_RNDN);
    mpfr_sub(got.v, A_B.v, c.v, MPFR_RNDN);
    mpfr_const_log2(want.v, MPFR_RNDN);
    mpfr_mul_ui(want.v, want.v, K, MPFR_RNDN);
    mpfr_sub(got.v, got.v, want.v, MPFR_RNDN); // gamma
    mpfr_const_euler(want.v, MPFR_RNDN);
    expect_close(got, want, "Euler-Mascheroni");
    g.expect_guards();
    mpz_clears(P, Q, R, T, p, q, r, t, x, nullptr);
}

} // namespace
