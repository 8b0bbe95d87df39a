// Transform kernels against a naive long-double DFT at the spectrum orders the
// forward kernels define, inverse(forward(x)) = n x, the fused square and
// multiply kernels against the pointwise step followed by the plain inverse,
// and the scalar backend against the SSE one, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

#include "fft/kernels.h"
#include "fft_testing.h"
#include "fft/internal/backend.h"

using namespace fft_testing;
using cld = std::complex<long double>;

namespace {

// Long double makes the reference DFT more accurate than the double kernels it checks.
constexpr long double pi_l = 3.141592653589793238462643383279502884L;

// Spectrum orders: P(n) (cyclic, f modulo n) and T(n) (negacyclic, odd g modulo 2n).
std::vector<long> order_P(long n);
// Negacyclic order of n points, as odd exponents modulo 2n; n must be a power of two of at least
// 4. For n = 8 this gives 4f+1 over P(4) and then 4f-1, that is 1,5,9,13,15,3,7,11.
std::vector<long> order_T(long n) {
    if (n == 4) return {1, 7, 5, 3};
    std::vector<long> r;
    if (n == 8) {
        for (long f : order_P(4))
            r.push_back(4 * f + 1);
        for (long f : order_P(4))
            r.push_back((4 * f - 1 + 16) % 16);
        return r;
    }
    // From n = 16 up, four quarters, each built from the orders of n/4: 8f+1, 4g+1, 8f-1 and 4g-1
    // modulo 2n, so 16 gives 1,9,17,25 then 5,29,21,13.
    long q = n / 4, m = 2 * n;
    auto P = order_P(q), T = order_T(q);
    for (long f : P)
        r.push_back((8 * f + 1) % m);
    for (long g : T)
        r.push_back((4 * g + 1) % m);
    for (long f : P)
        r.push_back((8 * f - 1 + m) % m);
    for (long g : T)
        r.push_back((4 * g - 1 + m) % m);
    return r;
}
// Cyclic order of n points, as exponents modulo n, built by the same recursion as order_T; P(8) is
// 2 times P(4) followed by T(4), that is 0,2,4,6,1,7,5,3.
std::vector<long> order_P(long n) {
    if (n == 4) return {0, 1, 2, 3};
    std::vector<long> r;
    if (n == 8) {
        for (long f : order_P(4))
            r.push_back(2 * f);
        for (long g : order_T(4))
            r.push_back(g);
        return r;
    }
    // Quarters 4f, 2g, 4f+1 and 4f-1 modulo n over the orders of n/4; for n = 16 the 2g quarter
    // turns T(4) = 1,7,5,3 into 2,14,10,6.
    long q = n / 4;
    auto P = order_P(q), T = order_T(q);
    for (long f : P)
        r.push_back(4 * f);
    for (long g : T)
        r.push_back(2 * g);
    for (long f : P)
        r.push_back((4 * f + 1) % n);
    for (long f : P)
        r.push_back((4 * f - 1 + n) % n);
    return r;
}

// Block of n points <-> complex values in the point layout.
std::vector<cld> unpack(const double* x, long n) {
    // Points come in pairs of four doubles (real of the even point, real of the odd, imaginary of
    // the even, imaginary of the odd), so point 3 has its real part at x[5] and its imaginary part
    // at x[7].
    std::vector<cld> z(n);
    for (long p = 0; p < n; ++p)
        z[p] = cld(x[4 * (p / 2) + (p & 1)], x[4 * (p / 2) + 2 + (p & 1)]);
    return z;
}
// Inverse of unpack: writes the same four-double pair layout, rounding each part to double.
void pack(double* x, const std::vector<cld>& z) {
    for (std::size_t p = 0; p < z.size(); ++p) {
        x[4 * (p / 2) + (p & 1)] = double(z[p].real());
        x[4 * (p / 2) + 2 + (p & 1)] = double(z[p].imag());
    }
}

// A(e^(2 pi i k/den)) for the block's coefficients a.
cld eval(const std::vector<cld>& a, long k, long den) {
    // Sums a[j] times the root raised to k*j; the exponent is first reduced modulo den in
    // integers, so the angle passed to polar stays below 2 pi even for large k*j.
    cld s = 0;
    for (std::size_t j = 0; j < a.size(); ++j) {
        long e = long((k * long(j)) % den);
        s += a[j] * std::polar(1.0L, 2 * pi_l * e / den);
    }
    return s;
}

// Complex coefficients with real and imaginary parts uniform in [-1, 1].
std::vector<cld> random_block(std::mt19937_64& rng, long n) {
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<cld> z(n);
    for (auto& v : z)
        v = cld(d(rng), d(rng));
    return z;
}

// Largest absolute difference over all positions; a and b must be the same length.
long double max_error(const std::vector<cld>& a, const std::vector<cld>& b) {
    long double e = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        e = std::max(e, std::abs(a[i] - b[i]));
    return e;
}

// One transform form: m times 2^L points, where m = 1 uses the power-of-two kernels and 3 or 5
// uses the radix kernels.
struct kernel_case {
    int m;        // 1, 3 or 5
    int L;        // blocks of 2^L points
    bool twisted; // negacyclic (m = 1) or twisted radix pass
};

// Exponent (numerator) and denominator of the root at each position.
std::pair<std::vector<long>, long> roots_of(const kernel_case& c) {
    // For m = 1 the roots are the spectrum order itself, over M for cyclic and over 2M for
    // negacyclic.
    long M = 1L << c.L;
    if (c.m == 1) {
        if (c.twisted) return {order_T(M), 2 * M};
        return {order_P(M), M};
    }
    // Shifts of the m blocks of M points in the radix forms: the cyclic forms use 0, 1, -1 (and 2,
    // -2 for m = 5), the twisted forms odd shifts.
    const std::vector<long> r3c = {0, 1, -1}, r5c = {0, 1, 2, -2, -1};
    const std::vector<long> r3t = {1, 3, -1}, r5t = {1, 3, 5, -3, -1};
    const auto& shift = c.twisted ? (c.m == 3 ? r3t : r5t) : (c.m == 3 ? r3c : r5c);
    // Cyclic m = 3, M = 16 gives den 48 and roots 3f, 3f+1, 3f-1; twisted gives den 96 and roots
    // 6f+1, 6f+3, 6f-1.
    long H = c.m * M, den = c.twisted ? 2 * H : H, mult = c.twisted ? 2 * c.m : c.m;
    std::vector<long> k;
    for (long s : shift)
        for (long f : order_P(M))
            k.push_back(((mult * f + s) % den + den) % den);
    // The double modulo keeps negative shifts in range: f = 0 with s = -1 in the twisted 48-point
    // form gives (-1 % 96 + 96) % 96 = 95.
    return {k, den};
}

// Table 0 serves the power-of-two passes, table 1 the radix-3 pass and table 2 the radix-5 pass;
// radix kernels take the block size 2^L, not the exponent.
void forward(fft_backend be, const kernel_case& c, double* x, const qm_FFT_twiddle_set& s) {
    if (c.m == 1)
        fft_pow2_forward_b(be, c.twisted, x, c.L, &s.table[0]);
    else
        fft_radix_forward_b(be, c.m, c.twisted, x, 1L << c.L, &s.table[0],
                            &s.table[c.m == 3 ? 1 : 2]);
}
// b is the second operand of fft_op::mul; the tests pass nullptr when op is none, and sqr reads
// only x.
void inverse(fft_backend be, fft_op op, const kernel_case& c, double* x, const double* b,
             const qm_FFT_twiddle_set& s) {
    if (c.m == 1)
        fft_pow2_inverse_b(be, op, c.twisted, x, b, c.L, &s.table[0]);
    else
        fft_radix_inverse_b(be, op, c.m, c.twisted, x, b, 1L << c.L, &s.table[0],
                            &s.table[c.m == 3 ? 1 : 2]);
}

// Power-of-two forms from 16 to 1024 points, radix forms for 2^L from 16 to 128, each cyclic and
// negacyclic.
std::vector<kernel_case> all_cases() {
    std::vector<kernel_case> v;
    for (int L = 4; L <= 10; ++L)
        for (bool t : {false, true})
            v.push_back({1, L, t});
    for (int L = 4; L <= 7; ++L)
        for (int m : {3, 5})
            for (bool t : {false, true})
                v.push_back({m, L, t});
    return v;
}

// n() is the full point count m * 2^L, so each buffer holds 2n doubles.
class Kernels : public ::testing::TestWithParam<kernel_case> {
  protected:
    // One set built for code 60 serves every parameter of the suite.
    twiddles tw{60};
    long n() const { return long(GetParam().m) << GetParam().L; }
};

// Gives names such as m3_L5_negacyclic.
std::string name_of(const ::testing::TestParamInfo<kernel_case>& i) {
    return "m" + std::to_string(i.param.m) + "_L" + std::to_string(i.param.L) +
           (i.param.twisted ? "_negacyclic" : "_cyclic");
}

} // namespace

// Hand-derived orders pin the recursion that the naive references rely on.
TEST(SpectrumOrder, SmallOrdersByHand) {
    EXPECT_EQ(order_P(8), (std::vector<long>{0, 2, 4, 6, 1, 7, 5, 3}));
    EXPECT_EQ(order_T(8), (std::vector<long>{1, 5, 9, 13, 15, 3, 7, 11}));
    EXPECT_EQ(order_P(16),
              (std::vector<long>{0, 4, 8, 12, 2, 14, 10, 6, 1, 5, 9, 13, 15, 3, 7, 11}));
    EXPECT_EQ(order_T(16),
              (std::vector<long>{1, 9, 17, 25, 5, 29, 21, 13, 31, 7, 15, 23, 3, 27, 19, 11}));
}

// The error bound grows with n, as rounding in both the kernel and the reference sum grows with
// the point count.
TEST_P(Kernels, ForwardEqualsNaiveDftAtTheSpectrumOrder) {
    std::mt19937_64 rng(7 + n());
    auto a = random_block(rng, n());
    auto x = make_aligned<double>(2 * n());
    pack(x.get(), a);
    forward(fft_backend::sse, GetParam(), x.get(), tw.set);
    auto [k, den] = roots_of(GetParam());
    std::vector<cld> want(n());
    for (long p = 0; p < n(); ++p)
        want[p] = eval(a, k[p], den);
    EXPECT_LT(max_error(unpack(x.get(), n()), want), 1e-13L * n());
}

// With only coefficient 1 set, eval at position p is exactly the root itself, so each position's
// root is checked with a bound that does not depend on n.
TEST_P(Kernels, UnitAtPositionOneGivesTheRootAtEachPosition) {
    std::vector<cld> a(n(), 0);
    a[1] = 1;
    auto x = make_aligned<double>(2 * n());
    pack(x.get(), a);
    forward(fft_backend::sse, GetParam(), x.get(), tw.set);
    auto [k, den] = roots_of(GetParam());
    auto got = unpack(x.get(), n());
    for (long p = 0; p < n(); ++p)
        ASSERT_LT(std::abs(got[p] - std::polar(1.0L, 2 * pi_l * k[p] / den)), 1e-14L) << p;
}

// Inverse is not normalized: inverse(forward(a)) returns n*a.
TEST_P(Kernels, InverseOfForwardIsNTimesTheInput) {
    std::mt19937_64 rng(11 + n());
    auto a = random_block(rng, n());
    auto x = make_aligned<double>(2 * n());
    pack(x.get(), a);
    forward(fft_backend::sse, GetParam(), x.get(), tw.set);
    inverse(fft_backend::sse, fft_op::none, GetParam(), x.get(), nullptr, tw.set);
    std::vector<cld> want(a);
    for (auto& v : want)
        v *= (long double)n();
    EXPECT_LT(max_error(unpack(x.get(), n()), want), 1e-13L * n());
}

TEST_P(Kernels, FusedKernelsEqualPointwiseThenInverse) {
    std::mt19937_64 rng(13 + n());
    long d = 2 * n();
    auto x = make_aligned<double>(d), y = make_aligned<double>(d), r = make_aligned<double>(d),
         guard = make_aligned<double>(d);
    pack(x.get(), random_block(rng, n()));
    pack(y.get(), random_block(rng, n()));
    forward(fft_backend::sse, GetParam(), x.get(), tw.set);
    forward(fft_backend::sse, GetParam(), y.get(), tw.set);
    // Kept to show that the fused multiply leaves its second operand unwritten.
    std::memcpy(guard.get(), y.get(), 8 * d);
    // multiply: a*b pointwise, then the plain inverse
    for (long p = 0; p < d; p += 4)
        for (int l = 0; l < 2; ++l) {
            // Lane l picks the even or odd point of a pair; real parts sit at p+l and imaginary
            // parts two doubles further on.
            double ar = x[p + l], ai = x[p + 2 + l], br = y[p + l], bi = y[p + 2 + l];
            r[p + l] = ar * br - ai * bi;
            r[p + 2 + l] = ar * bi + ai * br;
        }
    inverse(fft_backend::sse, fft_op::none, GetParam(), r.get(), nullptr, tw.set);
    auto prod = make_aligned<double>(d);
    std::memcpy(prod.get(), x.get(), 8 * d);
    inverse(fft_backend::sse, fft_op::mul, GetParam(), prod.get(), y.get(), tw.set);
    // Compared bit for bit, so the fused pointwise step must use the same products and sums in the
    // same order as this loop.
    EXPECT_EQ(std::memcmp(prod.get(), r.get(), 8 * d), 0) << "multiply";
    EXPECT_EQ(std::memcmp(guard.get(), y.get(), 8 * d), 0) << "b was written";
    // square: re^2 - im^2, 2 re im; and a product of x with itself
    for (long p = 0; p < d; p += 4)
        for (int l = 0; l < 2; ++l) {
            // re*im + im*re rounds to the same value as t + t, so a multiply of x by itself must
            // match the square bit for bit.
            double re = x[p + l], im = x[p + 2 + l], t = re * im;
            r[p + l] = re * re - im * im;
            r[p + 2 + l] = t + t;
        }
    inverse(fft_backend::sse, fft_op::none, GetParam(), r.get(), nullptr, tw.set);
    auto sq = make_aligned<double>(d), self = make_aligned<double>(d);
    std::memcpy(sq.get(), x.get(), 8 * d);
    std::memcpy(self.get(), x.get(), 8 * d);
    inverse(fft_backend::sse, fft_op::sqr, GetParam(), sq.get(), nullptr, tw.set);
    inverse(fft_backend::sse, fft_op::mul, GetParam(), self.get(), x.get(), tw.set);
    EXPECT_EQ(std::memcmp(sq.get(), r.get(), 8 * d), 0) << "square";
    EXPECT_EQ(std::memcmp(self.get(), r.get(), 8 * d), 0) << "square by multiply";
}

// Both backends must give exactly the same doubles, first for the forward pass and then for each
// fused inverse op.
TEST_P(Kernels, ScalarBackendIsBitIdentical) {
    std::mt19937_64 rng(17 + n());
    long d = 2 * n();
    auto a = random_block(rng, n()), b = random_block(rng, n());
    auto x = make_aligned<double>(d), y = make_aligned<double>(d), xs = make_aligned<double>(d),
         ys = make_aligned<double>(d);
    pack(x.get(), a);
    pack(y.get(), b);
    pack(xs.get(), a);
    pack(ys.get(), b);
    forward(fft_backend::sse, GetParam(), x.get(), tw.set);
    forward(fft_backend::scalar, GetParam(), xs.get(), tw.set);
    ASSERT_EQ(std::memcmp(x.get(), xs.get(), 8 * d), 0) << "forward";
    forward(fft_backend::sse, GetParam(), y.get(), tw.set);
    forward(fft_backend::scalar, GetParam(), ys.get(), tw.set);
    // Each op starts from fresh copies of the forward x, so one op's in-place result does not feed
    // the next.
    for (fft_op op : {fft_op::none, fft_op::sqr, fft_op::mul}) {
        auto p = make_aligned<double>(d), q = make_aligned<double>(d);
        std::memcpy(p.get(), x.get(), 8 * d);
        std::memcpy(q.get(), x.get(), 8 * d);
        inverse(fft_backend::sse, op, GetParam(), p.get(), y.get(), tw.set);
        inverse(fft_backend::scalar, op, GetParam(), q.get(), ys.get(), tw.set);
        EXPECT_EQ(std::memcmp(p.get(), q.get(), 8 * d), 0) << "op " << int(op);
    }
}

// Runs every Kernels test once for each form from all_cases.
INSTANTIATE_TEST_SUITE_P(AllForms, Kernels, ::testing::ValuesIn(all_cases()), name_of);

// The convolution property of the fused kernels, on the power-of-two forms:
// forward, fused square, gives n times the cyclic or negacyclic self-convolution.
TEST(FusedKernels, SquareIsNTimesTheSelfConvolution) {
    // The product at pointwise positions ignores the order of the spectrum, so forward then the
    // fused square returns n times the convolution in the input order.
    twiddles tw(40);
    std::mt19937_64 rng(3);
    for (int L = 4; L <= 8; ++L)
        for (bool neg : {false, true}) {
            long n = 1L << L;
            auto a = random_block(rng, n);
            auto x = make_aligned<double>(2 * n);
            pack(x.get(), a);
            fft_pow2_forward_b(fft_backend::sse, neg, x.get(), L, &tw.set.table[0]);
            fft_pow2_inverse_b(fft_backend::sse, fft_op::sqr, neg, x.get(), nullptr, L,
                               &tw.set.table[0]);
            std::vector<cld> want(n, 0);
            // Terms with i + j >= n wrap to i + j - n, negated in the negacyclic form.
            for (long i = 0; i < n; ++i)
                for (long j = 0; j < n; ++j) {
                    long k = i + j;
                    cld t = a[i] * a[j] * (long double)n;
                    if (k >= n)
                        want[k - n] += neg ? -t : t;
                    else
                        want[k] += t;
                }
            // The bound is scaled by n*n: n terms per output, each also multiplied by n.
            EXPECT_LT(max_error(unpack(x.get(), n), want), 1e-14L * n * n) << L << neg;
        }
}

// Named kernels must match the general recursion bit for bit (leaves) or the naive DFT (radix
// kernels).
TEST(NamedKernels, MatchTheirDefinitions) {
    twiddles tw(40);
    const qm_FFT_twiddle_table *t2 = &tw.set.table[0], *t3 = &tw.set.table[1],
                               *t5 = &tw.set.table[2];
    std::mt19937_64 rng(5);
    struct named {
        int m;
        int L;
        bool twisted;
        void (*fwd)(double*, const qm_FFT_twiddle_table*, const qm_FFT_twiddle_table*);
    };
    // Gives each leaf name the function-pointer type of pow2::leaf so the brace list below holds
    // plain pointers.
    auto leaf = [](void (*f)(double*, const qm_FFT_twiddle_table*)) { return f; };
    // power-of-two leaves and recursions
    struct pow2 {
        int L;
        bool neg;
        void (*leaf)(double*, const qm_FFT_twiddle_table*);
    };
    // The _quarter leaves are the cyclic forms and the plain leaves the negacyclic ones, for 16,
    // 32 and 64 points.
    for (pow2 c : {pow2{4, false, leaf(qm_FFT_forward_leaf16_quarter)},
                   pow2{4, true, leaf(qm_FFT_forward_leaf16)},
                   pow2{5, false, leaf(qm_FFT_forward_leaf32_quarter)},
                   pow2{5, true, leaf(qm_FFT_forward_leaf32)},
                   pow2{6, false, leaf(qm_FFT_forward_leaf64_quarter)},
                   pow2{6, true, leaf(qm_FFT_forward_leaf64)}}) {
        long n = 1L << c.L;
        auto a = random_block(rng, n);
        auto x = make_aligned<double>(2 * n), y = make_aligned<double>(2 * n);
        pack(x.get(), a);
        pack(y.get(), a);
        c.leaf(x.get(), t2);
        fft_pow2_forward_b(fft_backend::sse, c.neg, y.get(), c.L, t2);
        EXPECT_EQ(std::memcmp(x.get(), y.get(), 16 * n), 0) << c.L << c.neg;
    }
    // Radix kernels of 48 and 80 points, that is L = 4 with m = 3 or 5.
    for (named c :
         {named{3, 4, false, qm_FFT_forward_r3_quarter}, named{3, 4, true, qm_FFT_forward_r3},
          named{5, 4, false, qm_FFT_forward_r5_quarter},
          named{5, 4, true, qm_FFT_forward_radix5_twisted}}) {
        long n = long(c.m) << c.L;
        auto a = random_block(rng, n);
        auto x = make_aligned<double>(2 * n);
        pack(x.get(), a);
        c.fwd(x.get(), t2, c.m == 3 ? t3 : t5);
        auto [k, den] = roots_of({c.m, c.L, c.twisted});
        std::vector<cld> want(n);
        for (long p = 0; p < n; ++p)
            want[p] = eval(a, k[p], den);
        // Absolute bound, as these sizes are small and fixed.
        EXPECT_LT(max_error(unpack(x.get(), n), want), 1e-12L) << c.m << c.twisted;
    }
    // 48-point edge values: a 1 at position 47 comes back as +-48 at position 46
    for (bool twisted : {false, true}) {
        auto x = make_aligned<double>(96);
        std::vector<cld> a(48, 0);
        // Squaring x^47 gives x^94; modulo x^48-1 that is x^46, and modulo x^48+1 it is -x^46, so
        // with the unnormalized inverse position 46 holds 48 or -48.
        a[47] = 1;
        pack(x.get(), a);
        twisted ? qm_FFT_forward_r3(x.get(), t2, t3) : qm_FFT_forward_r3_quarter(x.get(), t2, t3);
        twisted ? qm_FFT_square_r3(x.get(), t2, t3) : qm_FFT_square_r3_quarter(x.get(), t2, t3);
        auto z = unpack(x.get(), 48);
        EXPECT_NEAR(double(z[46].real()), twisted ? -48.0 : 48.0, 1e-12);
    }
}
