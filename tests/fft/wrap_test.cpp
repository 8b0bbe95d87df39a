// Wrap-around squares and products modulo 2^K+1 at exact capacity (N*b = K),
// as the HNT element products use them, against GMP, including the top word.
#include <gmp.h>
#include <gtest/gtest.h>

#include "fft_testing.h"

using namespace fft_testing;

namespace {

// top is 1 only for the residue 2^K, which needs one bit above the E words; the words are then all
// zero.
struct element {
    std::vector<u32> words; // E words
    i32 top = 0;
};

// GMP: (a * b) mod 2^K + 1 as E words and a top word; b empty: a squared.
element reference(const std::vector<u32>& a, const std::vector<u32>& b, u64 E,
                  bool a_neg_one = false) {
    mpz_t x, y, m;
    mpz_inits(x, y, m, nullptr);
    mpz_import(x, a.size(), -1, 4, 0, 0, a.data());
    mpz_import(y, b.size(), -1, 4, 0, 0, b.data());
    // -1 replaces a, so the product is taken with that residue, matching the run's point read as
    // -1.
    if (a_neg_one) mpz_set_si(x, -1);
    // An empty b imports as zero, so a square copies a into y instead.
    if (b.empty()) mpz_set(y, x); // a square
    mpz_set_ui(m, 1);
    mpz_mul_2exp(m, m, 32 * E);
    mpz_add_ui(m, m, 1);
    mpz_mul(x, x, y);
    // mpz_mod gives a residue from 0 to 2^K, even for the negative products that a_neg_one
    // produces.
    mpz_mod(x, x, m);
    element r;
    r.words.assign(E, 0);
    mpz_sub_ui(m, m, 1);
    // m has been reduced to 2^K, so only that residue is stored as top 1 with zero words; every
    // other residue fits in the E words.
    if (mpz_cmp(x, m) == 0) {
        r.top = 1;
    } else {
        mpz_export(r.words.data(), nullptr, -1, 4, 0, 0, x);
    }
    mpz_clears(x, y, m, nullptr);
    return r;
}

struct wrap_fft {
    i32 code;
    u32 bits;
    u64 N, E;
    twiddles tw;
    // The chosen row is the one whose exact capacity N × bits equals K = 32E; by the table rule, E
    // = 28 gives K = 896 = 64 × 14, code 24 at 14 bits.
    explicit wrap_fft(u64 E_)
        : code(i32(qm_FFT_choose_for_capacity(32 * E_).code)),
          bits(u32(qm_FFT_choose_for_capacity(32 * E_).bits)), N(qm_FFT_length(code)), E(E_),
          tw(code + 4) {}

    // a * b (b null: a squared, or the plain inverse when `inverse_only`).
    element run(const std::vector<u32>& a, const std::vector<u32>* b, bool inverse_only = false,
                bool a_neg_one = false) {
        auto P = make_aligned<u32>(N);
        auto T1 = make_aligned<double>(N), T2 = make_aligned<double>(N);
        // Since N × bits = 32E, the split spreads the element's bits over all N points with none
        // left over.
        qm_FFT_split_points(P.get(), N, a.data(), E, bits);
        if (a_neg_one) P[0] = 0xffffffffu; // a point read as -1
        qm_FFT_forward(P.get(), T1.get(), code, &tw.set);
        element r;
        if (inverse_only) {
            r.top = qm_FFT_inverse_wrap(P.get(), T1.get(), code, bits, &tw.set);
        } else if (b) {
            // P is reused for b once a's transform is already in T1.
            qm_FFT_split_points(P.get(), N, b->data(), E, bits);
            qm_FFT_forward(P.get(), T2.get(), code, &tw.set);
            r.top = qm_FFT_mul_inverse_wrap(P.get(), T1.get(), T2.get(), code, bits, &tw.set);
        } else {
            r.top = qm_FFT_sqr_inverse_wrap(P.get(), T1.get(), code, bits, &tw.set);
        }
        r.words.assign(E, 0);
        // The inverse leaves the result points in P, which the merge turns back into E words.
        qm_FFT_merge_points(P.get(), N, r.words.data(), E, i32(bits));
        // A top word of 1 stands for 2^K, so every point must then be zero.
        if (r.top) {
            for (u64 i = 0; i < N; ++i)
                EXPECT_EQ(P[i], 0u) << "top word 1 with a nonzero point";
        }
        return r;
    }
};

void expect_element(const element& got, const element& want, const std::string& what) {
    EXPECT_EQ(got.top, want.top) << what;
    EXPECT_EQ(got.words, want.words) << what;
}

// Element sizes (32-bit words) of the HNT's element products.
const u64 element_words[] = {28, 40, 56, 64, 96, 136, 256, 544, 1024, 2176, 4352, 7680};

} // namespace

TEST(FftWrap, RandomSquaresAndProductsModuloTwoToTheKPlusOne) {
    std::mt19937_64 rng(21);
    for (u64 E : element_words) {
        wrap_fft f(E);
        for (int round = 0; round < 3; ++round) {
            auto a = random_words(rng, E), b = random_words(rng, E);
            expect_element(f.run(a, nullptr), reference(a, a, E), "square E=" + std::to_string(E));
            expect_element(f.run(a, &b), reference(a, b, E), "product E=" + std::to_string(E));
        }
    }
}

TEST(FftWrap, SpecialResidues) {
    for (u64 E : {u64(28), u64(136), u64(2176)}) {
        wrap_fft f(E);
        std::vector<u32> zero(E, 0), half(E, 0), ones(E, 0xffffffffu), one(E, 0);
        half[E / 2] = 1; // 2^(K/2): its square is 2^K = -1
        one[0] = 1;
        std::string e = " E=" + std::to_string(E);
        element r = f.run(half, nullptr);
        EXPECT_EQ(r.top, 1) << e;
        expect_element(r, reference(half, half, E), "square of 2^(K/2)" + e);
        expect_element(f.run(half, &half), reference(half, half, E), "product -1" + e);
        expect_element(f.run(zero, nullptr), reference(zero, zero, E), "zero" + e);
        expect_element(f.run(ones, nullptr), reference(ones, ones, E), "all ones" + e);
        expect_element(f.run(ones, &one), reference(ones, one, E), "all ones times 1" + e);
        // a point read as signed -1: the element -1, squared to 1, times ones
        expect_element(f.run(zero, nullptr, false, true), reference(zero, {}, E, true),
                       "(-1)^2" + e);
        // -1 × (2^K - 1) ≡ 2 modulo 2^K + 1, so the expected element is the small residue 2.
        expect_element(f.run(zero, &ones, false, true), reference(zero, ones, E, true),
                       "-1 * ones" + e);
    }
}

TEST(FftWrap, InverseOfForwardGivesTheElementBack) {
    std::mt19937_64 rng(23);
    for (u64 E : {u64(40), u64(544)}) {
        wrap_fft f(E);
        auto a = random_words(rng, E);
        std::vector<u32> one(E, 0);
        one[0] = 1;
        // The inverse alone must give back a itself, which the reference expresses as a × 1.
        expect_element(f.run(a, nullptr, true), reference(a, one, E), "inverse");
    }
}
