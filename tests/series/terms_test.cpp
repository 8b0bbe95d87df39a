// Term generators against the series' definitions: P, Q, R (and T) of
// ranges of terms, exact, with the hash each result must carry, for every
// series class. The ranges include the first terms, lengths around each
// series' recursion end threshold (the lengths the recursion hands to the
// generators), long ranges the generators split many times, far-out term
// indices, and for ArcCoth the switch from one-word to two-pass steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_kit.h"
#include "series/series_classes.h"
#include "series_oracle.h"

namespace {

// Five guarded BIh buffers of one capacity.
struct bih_set {
    test_kit::guarded<u64> buf[5];
    qob_cdi_BIh x[5];
    explicit bih_set(u64 cap)
        : buf{test_kit::guarded<u64>(cap), test_kit::guarded<u64>(cap), test_kit::guarded<u64>(cap),
              test_kit::guarded<u64>(cap), test_kit::guarded<u64>(cap)} {
        for (int i = 0; i < 5; ++i)
            x[i].set_buffer(buf[i].data(), cap);
    }
    void expect_guards() {
        for (auto& b : buf)
            EXPECT_GUARDS(b);
    }
};

void expect_value(const qob_cdi_BIh& x, const mpz_t want, const char* what) {
    mpz_t got;
    mpz_init(got);
    mpz_of(got, x);
    EXPECT_EQ(0, mpz_cmp(got, want)) << what;
    EXPECT_GE(x.L, 1u) << what;
    if (x.L > 1) {
        EXPECT_NE(0u, x.words[x.L - 1]) << what << ": top word zero";
    }
    EXPECT_EQ(hash_of(want, 0), x.hash) << what << ": hash";
    mpz_clear(got);
}

struct range {
    u64 a, b;
};

std::vector<range> ranges_for(const qz_BSS& s) {
    const u64 t = s.bsr_end_threshold;
    std::vector<range> v = {{0, 1},
                            {0, 2},
                            {0, 3},
                            {1, 5},
                            {0, t - 1},
                            {0, t},
                            {0, t + 1},
                            {5, 5 + 2 * t + 3},
                            {0, 60},
                            {999, 1031},
                            {1000000000, 1000000007}};
    return v;
}

TEST(SeriesTerms, EveryPqrSeriesMatchesItsDefinition) {
    for (const auto& d : pqr_series()) {
        auto s = d.make();
        ASSERT_EQ(d.alternating, s->alternating != 0) << d.name;
        std::vector<range> rs = ranges_for(*s);
        if (d.name == "ArcCoth(1073741824)") // s = 2^60: (2b+1) s fits a word up to b = 7
            rs.insert(rs.end(), {{0, 7}, {0, 8}, {3, 20}, {6, 9}});
        // Series C is summed at most to 2n = 2^(K+1) terms: its terms grow after.
        u64 limit = ~u64(0);
        if (auto* c = dynamic_cast<const Series_EulerGamma_BM_C*>(s.get())) limit = u64(2) << c->K;
        for (const range& r : rs) {
            if (r.b <= r.a || r.b > limit) continue;
            SCOPED_TRACE(testing::Message() << d.name << " [" << r.a << ", " << r.b << ")");
            mpz_t P, Q, R;
            mpz_inits(P, Q, R, nullptr);
            pqr_of_range(d, r.a, r.b, P, Q, R);
            u64 cap = 2 * std::max({mpz_size(P), mpz_size(Q), mpz_size(R)}) + 16;
            bih_set b(cap);
            s->base_case(b.x[0], b.x[1], b.x[2], b.x[3], b.x[4], r.a, r.b);
            expect_value(b.x[0], P, "P");
            expect_value(b.x[1], Q, "Q");
            expect_value(b.x[2], R, "R");
            b.expect_guards();
            mpz_clears(P, Q, R, nullptr);
        }
    }
}

// Values worked by hand, which also check the definitions above.
TEST(SeriesTerms, WorkedValues) {
    struct w {
        std::unique_ptr<qz_BSS_P2B3_Type0> s;
        u64 a, b;
        const char *P, *Q, *R;
    };
    w cases[] = {
        {std::make_unique<Series_Pi_Chudnovsky>(), 0, 1, "2793657715", "10939058860032000", "5"},
        {std::make_unique<Series_Pi_Ramanujan>(), 0, 1, "82479", "3073907232", "3"},
        {std::make_unique<Series_Zeta3_AZ2>(), 0, 1, "1523508", "20580000", "1"},
        {std::make_unique<Series_Zeta3_AZ1>(), 0, 1, "532", "7776", "1"},
        {std::make_unique<Series_Catalan_Lupas>(), 0, 1, "3680", "1225", "32"},
        {std::make_unique<Series_ArcCoth>(2), 0, 2, "23", "240", "15"},
        {std::make_unique<Series_ArcCoth>(2), 0, 1, "1", "12", "3"},
        {std::make_unique<Series_ArcSinlemn>(1, 2), 0, 1, "1", "160", "1"},
        {std::make_unique<Series_EulerGamma_BM_C>(3), 0, 1, "1", "2048", "1"},
    };
    for (auto& c : cases) {
        bih_set b(16);
        c.s->base_case(b.x[0], b.x[1], b.x[2], b.x[3], b.x[4], c.a, c.b);
        mpz_t P, Q, R;
        mpz_init_set_str(P, c.P, 10);
        mpz_init_set_str(Q, c.Q, 10);
        mpz_init_set_str(R, c.R, 10);
        expect_value(b.x[0], P, c.P);
        expect_value(b.x[1], Q, c.Q);
        expect_value(b.x[2], R, c.R);
        mpz_clears(P, Q, R, nullptr);
    }
    // Chudnovsky [0, 2): the left part holds one term, so the right part is
    // subtracted; R = 5 x 231.
    Series_Pi_Chudnovsky s;
    bih_set b(16);
    s.base_case(b.x[0], b.x[1], b.x[2], b.x[3], b.x[4], 0, 2);
    EXPECT_EQ(1u, b.x[2].L);
    EXPECT_EQ(1155u, b.x[2].words[0]);
}

// Huvent's series, one term j: Q = D(j), P = N(j) 2^(-6j) held as words
// N(j) 2^((-6j) mod 64) at word exponent floor(-6j / 64).
TEST(SeriesTerms, HuventSingleTermsMatchTheirDefinition) {
    Series_Catalan_Huvent s;
    for (u64 j : {1ull, 2ull, 3ull, 10ull, 11ull, 1000ull, 1000000ull, 1000000000000ull}) {
        SCOPED_TRACE(testing::Message() << "j=" << j);
        test_kit::guarded<u64> pb(24), qb(24), ub(24);
        qob_cdi_EFPh P, Q, U;
        P.set_buffer(pb.data(), 24);
        Q.set_buffer(qb.data(), 24);
        U.set_buffer(ub.data(), 24);
        s.base_case(P, Q, U, j - 1, j);
        mpz_t D, N, got;
        mpz_inits(D, N, got, nullptr);
        product(D, {2 * j + 1, 4 * j + 1, 4 * j + 3, 6 * j + 1, 6 * j + 5, 12 * j + 1, 12 * j + 5,
                    12 * j + 7, 12 * j + 11});
        mpz_mul(D, D, D);
        poly(N,
             {4636372233093120, 37721048963088384, 140614334152704000, 318025249742389248,
              486920573914447872, 532937589964406784, 428868733241327616, 256653109156773888,
              113872382317283328, 36670081182465024, 8098743309464448, 1029713994232704,
              5572409156528, -24153149527360, -4419704161120, -360406957080, -11728430425},
             j);
        mpz_of(got, Q.words, Q.L);
        EXPECT_EQ(0, mpz_cmp(got, D));
        EXPECT_EQ(0, Q.exp);
        EXPECT_EQ(hash_of(D, 0), Q.hash);
        i64 e = -6 * static_cast<i64>(j);
        EXPECT_EQ(e >> 6, P.exp);
        mpz_of(got, P.words, P.L);
        mpz_mul_2exp(N, N, static_cast<u64>(e - 64 * P.exp));
        EXPECT_EQ(0, mpz_cmp(got, N));
        EXPECT_EQ(hash_of(got, P.exp), P.hash);
        EXPECT_GUARDS(pb);
        EXPECT_GUARDS(qb);
        EXPECT_GUARDS(ub);
        mpz_clears(D, N, got, nullptr);
    }
}

// Brent-McMillan A/B: the single term [j-1, j) and the pair [j-2, j)
// against the sums that define P, Q, R, T (rationals in GMP).
void ab_definition(i32 K, u64 a, u64 b, mpz_t P, mpz_t Q, mpz_t R, mpz_t T) {
    mpq_t h, sr, st, term, f, hi;
    mpq_inits(h, sr, st, term, f, hi, nullptr);
    mpz_t n2;
    mpz_init(n2);
    mpz_set_ui(n2, 1);
    mpz_mul_2exp(n2, n2, 2 * K);
    mpz_set_ui(Q, 1);
    // f = n^(2i) (a!/i!)^2, built term by term; h = H_i - H_a
    mpz_t pw;
    mpz_init(pw);
    mpz_pow_ui(pw, n2, a);
    mpq_set_z(f, pw);
    for (u64 i = a + 1; i <= b; ++i) {
        mpz_mul_ui(Q, Q, i);
        mpq_set_ui(term, 1, i);
        mpq_add(h, h, term);
        // f *= n^2 / i^2
        mpq_set_z(term, n2);
        mpq_mul(f, f, term);
        mpq_set_ui(term, 1, i);
        mpq_mul(f, f, term);
        mpq_mul(f, f, term);
        mpq_add(sr, sr, f);
        mpq_mul(term, f, h);
        mpq_add(st, st, term);
    }
    mpq_t z;
    mpq_init(z);
    mpq_set_z(z, Q);
    mpq_mul(term, h, z);
    mpz_set(P, mpq_numref(term)); // an integer
    mpq_mul(sr, sr, z);
    mpq_mul(sr, sr, z);
    mpz_set(R, mpq_numref(sr));
    mpq_mul(st, st, z);
    mpq_mul(st, st, z);
    mpq_mul(st, st, z);
    mpz_set(T, mpq_numref(st));
    mpq_clears(h, sr, st, term, f, hi, z, nullptr);
    mpz_clears(n2, pw, nullptr);
}

void expect_efp(const qob_cdi_EFPh& x, const mpz_t want, const char* what) {
    mpz_t got;
    mpz_init(got);
    mpz_of(got, x.words, x.L);
    if (x.exp > 0) mpz_mul_2exp(got, got, 64 * static_cast<u64>(x.exp));
    EXPECT_GE(x.exp, 0) << what;
    EXPECT_EQ(0, mpz_cmp(got, want)) << what;
    EXPECT_NE(0u, x.words[x.L - 1]) << what;
    EXPECT_EQ(hash_of(want, 0), x.hash) << what << ": hash";
    mpz_clear(got);
}

TEST(SeriesTerms, BrentMcMillanABSingleTermsAndPairs) {
    // n^(2i) makes the definition's numbers grow with K j; far-out terms
    // (Q of two words) are checked with n = 1.
    for (i32 K : {0, 3, 10, 31, 32, 63}) {
        for (u64 j : {1ull, 2ull, 3ull, 7ull, 64ull, 5000000000ull}) {
            for (bool pair : {false, true}) {
                if ((pair && j < 2) || (j > 64 && K != 0)) continue;
                SCOPED_TRACE(testing::Message()
                             << "K=" << K << " j=" << j << (pair ? " pair" : ""));
                test_kit::guarded<u64> buf[4] = {
                    test_kit::guarded<u64>(8), test_kit::guarded<u64>(8), test_kit::guarded<u64>(8),
                    test_kit::guarded<u64>(8)};
                qob_cdi_EFPh x[4];
                for (int i = 0; i < 4; ++i)
                    x[i].set_buffer(buf[i].data(), 8);
                if (pair)
                    Series_EulerGamma_BM_AB::term_pair(K, x[0], x[1], x[2], x[3], j);
                else
                    Series_EulerGamma_BM_AB::single_term(K, x[0], x[1], x[2], x[3], j);
                mpz_t P, Q, R, T;
                mpz_inits(P, Q, R, T, nullptr);
                ab_definition(K, pair ? j - 2 : j - 1, j, P, Q, R, T);
                expect_efp(x[0], P, "P");
                expect_efp(x[1], Q, "Q");
                expect_efp(x[2], R, "R");
                expect_efp(x[3], T, "T");
                for (auto& b : buf)
                    EXPECT_GUARDS(b);
                mpz_clears(P, Q, R, T, nullptr);
            }
        }
    }
    // Worked values, K = 3: (1, 1, 64, 64) and (3, 2, 4352, 12800).
    u64 w[4][2];
    qob_cdi_EFPh x[4];
    for (int i = 0; i < 4; ++i)
        x[i].set_buffer(w[i], 2);
    Series_EulerGamma_BM_AB::single_term(3, x[0], x[1], x[2], x[3], 1);
    EXPECT_EQ((std::vector<u64>{1, 1, 64, 64}),
              (std::vector<u64>{x[0].words[0], x[1].words[0], x[2].words[0], x[3].words[0]}));
    Series_EulerGamma_BM_AB::term_pair(3, x[0], x[1], x[2], x[3], 2);
    EXPECT_EQ((std::vector<u64>{3, 2, 4352, 12800}),
              (std::vector<u64>{x[0].words[0], x[1].words[0], x[2].words[0], x[3].words[0]}));
}

} // namespace
