// The output stage: rounding, the four carry chains, their ripples and the
// wrap-around, checked against exact integer arithmetic (GMP). The stage is
// fed crafted transform data over unit weights, so every scaled result is
// chosen exactly.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>

#include "fft_testing.h"
#include "fft/internal/frame_impl.h"

using namespace fft_testing;

namespace {

constexpr long N = 64, Q = N / 4;

struct stage_input {
    double r[4][Q] = {}; // scaled results by quarter: points q*Q + j
};

// Runs the stage on data whose scaled results are exactly `in`.
template <class V> i32 run_stage(const stage_input& in, u32 b, bool wrap, std::vector<u32>& out) {
    auto T = make_aligned<double>(N), W = make_aligned<double>(N);
    for (long j = 0; j < N; j += 4)
        W[j] = W[j + 1] = 1, W[j + 2] = W[j + 3] = 0;
    for (long j = 0; j < Q; ++j) {
        // s = X + Y and d = X - Y carry the four results times N/2
        double s_re = in.r[0][j] * 32, d_re = in.r[1][j] * 32;
        double s_im = in.r[2][j] * 32, d_im = in.r[3][j] * 32;
        auto at = [&](long p, int part) -> double& { return T[4 * (p / 2) + 2 * part + (p & 1)]; };
        at(j, 0) = (s_re + d_re) / 2;
        at(j, 1) = (s_im + d_im) / 2;
        at(j + Q, 0) = (s_re - d_re) / 2;
        at(j + Q, 1) = (s_im - d_im) / 2;
    }
    qm_FFT_twiddle_table fake{};
    fake.level[7] = W.get();
    fftk::family f{1, 6, N, &fake, &fake};
    out.assign(N + 1, 0xabababab);
    i32 top = fftk::output_stage<V>(out.data(), T.get(), f, b, wrap);
    EXPECT_EQ(out[N], 0xababababu) << "write past the points";
    out.pop_back();
    return top;
}

// Exact model: V = sum round_even(r_i) 2^(b i); plain keeps V mod 2^(N b),
// wrap the canonical residue modulo 2^(N b) + 1 with its top word.
i32 model(const stage_input& in, u32 b, bool wrap, std::vector<u32>& out) {
    mpz_t v, t, mod;
    mpz_inits(v, t, mod, nullptr);
    for (int q = 3; q >= 0; --q)
        for (long j = Q - 1; j >= 0; --j) {
            mpz_set_si(t, long(std::nearbyint(in.r[q][j])));
            mpz_mul_2exp(t, t, b * u32(q * Q + j));
            mpz_add(v, v, t);
        }
    mpz_set_ui(mod, 1);
    mpz_mul_2exp(mod, mod, b * N);
    i32 top = 0;
    if (wrap) {
        mpz_add_ui(mod, mod, 1);
        mpz_mod(v, v, mod);
        mpz_sub_ui(mod, mod, 1);
        top = mpz_cmp(v, mod) == 0;
    }
    mpz_mod(v, v, mod);
    out.assign(N, 0);
    for (long i = 0; i < N; ++i) {
        mpz_fdiv_r_2exp(t, v, b);
        out[i] = u32(mpz_get_ui(t));
        mpz_fdiv_q_2exp(v, v, b);
    }
    mpz_clears(v, t, mod, nullptr);
    return top;
}

struct stage_case {
    const char* what;
    u32 b;
    bool wrap;
    std::vector<std::tuple<int, long, double>> values; // quarter, index, scaled result
};

void check(const stage_input& in, u32 b, bool wrap, const std::string& what) {
    std::vector<u32> want, got, got_scalar;
    i32 top = model(in, b, wrap, want);
    EXPECT_EQ(run_stage<fftv::vsse>(in, b, wrap, got), top) << what;
    EXPECT_EQ(got, want) << what;
    EXPECT_EQ(run_stage<fftv::vscalar>(in, b, wrap, got_scalar), top) << what;
    EXPECT_EQ(got_scalar, got) << what;
}

} // namespace

TEST(FftOutputStage, RoundingCarriesAndRipples) {
    const double m8 = 255;
    std::vector<stage_case> cases = {
        {"slightly negative rounds to 0", 8, false, {{0, 0, -0.25}, {1, 3, -0.1}, {3, 15, -0.2}}},
        {"ties to even", 8, false, {{0, 0, 0.5}, {0, 1, 1.5}, {0, 2, 2.5}, {2, 4, 3.5}}},
        {"near ties", 8, false, {{0, 0, 0.49}, {0, 1, 3.51}, {1, 0, 100.4999}}},
        {"carry inside a chain", 8, false, {{0, 3, 300}, {0, 4, 255}, {2, 7, 70000}}},
        {"ripple from Q1 into Q2 stops at the first absorbing point",
         8,
         false,
         {{0, 15, 256}, {1, 0, m8}, {1, 1, 5}, {1, 2, m8}}},
        {"ripple Q2 into Q3 and Q3 into Q4",
         8,
         false,
         {{1, 15, 512}, {2, 0, m8}, {2, 15, 1023}, {3, 0, m8}, {3, 1, m8}}},
        {"plain form drops nothing when the product fits",
         21,
         false,
         {{3, 15, 1048575}, {0, 0, 2097151}}},
        {"wrap: residue zero", 8, true, {}},
        {"wrap: negative point borrows", 8, true, {{0, 0, -1}, {0, 5, 7}}},
        {"wrap: borrow out of the top re-enters as +1", 8, true, {{3, 15, -1}}},
        {"wrap: carry out of the top re-enters as -1", 8, true, {{3, 15, 256}, {0, 3, 9}}},
        {"wrap: -1 walks through zeros and returns", 8, true, {{3, 15, 256}}},
        {"wrap: large signed values",
         16,
         true,
         {{0, 0, -70000.5}, {1, 7, 123456789}, {2, 2, -5e9}, {3, 15, 4e10}}},
    };
    for (const auto& c : cases) {
        stage_input in;
        for (auto [q, j, v] : c.values)
            in.r[q][j] = v;
        check(in, c.b, c.wrap, c.what);
    }
    // every point at 2^b - 1 and a +1 from the top: all points zero, top word 1
    stage_input all;
    for (auto& q : all.r)
        for (double& v : q)
            v = m8;
    check(all, 8, true, "all mask");
    all.r[3][15] = 511; // one unit beyond the mask leaves the top
    check(all, 8, true, "all mask plus one at the top");
}

TEST(FftOutputStage, RandomSignedResultsInBothForms) {
    std::mt19937_64 rng(99);
    for (int round = 0; round < 200; ++round) {
        u32 b = 7 + u32(rng() % 15);
        bool wrap = round & 1;
        stage_input in;
        std::uniform_real_distribution<double> d(wrap ? -1e12 : -0.25, 1e12);
        for (auto& q : in.r)
            for (double& v : q)
                v = (rng() % 3 == 0) ? std::nearbyint(d(rng)) / 4 : 0;
        check(in, b, wrap, "random round " + std::to_string(round));
    }
}
