// Radix-4, radix-8 and radix-16 kernels against the transform's definition
// over Z/(2^K+1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hnt/internal/radix.h"
#include "ring_oracle.h"

namespace {

// L is log2 of the point count (2, 3, 4 for 4, 8, 16 points); twisted marks kernels that take the
// outer exponent e as their fourth argument.
struct kernel {
    const char* name;
    u32 L;
    bool twisted;
    void (*fwd)(u32*, u64, u64, u64, u32*);
    void (*inv)(u32*, u64, u64, u64, u32*);
};

// These wrappers give the plain kernels the twisted signature by dropping the exponent, so one
// table holds both kinds.
void fwd8(u32* p, u64 E, u64 S, u64, u32* c) {
    qm_HNT_forward8(p, E, S, c);
}
void inv8(u32* p, u64 E, u64 S, u64, u32* c) {
    qm_HNT_inverse8(p, E, S, c);
}
void fwd16(u32* p, u64 E, u64 S, u64, u32* c) {
    qm_HNT_forward16(p, E, S, c);
}
void inv16(u32* p, u64 E, u64 S, u64, u32* c) {
    qm_HNT_inverse16(p, E, S, c);
}

const kernel kernels[] = {
    {"radix4", 2, true, qm_HNT_radix4_fwd, qm_HNT_radix4_inv},
    {"plain8", 3, false, fwd8, inv8},
    {"radix8", 3, true, qm_HNT_radix8_fwd, qm_HNT_radix8_inv},
    {"plain16", 4, false, fwd16, inv16},
    {"radix16", 4, true, qm_HNT_radix16_fwd, qm_HNT_radix16_inv},
};

// Outer exponents: every e below the limit for small E; otherwise the edges,
// the points where a bit count becomes whole words or the second rotation
// reaches K bits, and random ones.
std::vector<u64> exponents(u64 E, u32 L, bool twisted, std::mt19937_64& rng) {
    // Plain kernels have no exponent to vary, so they run only at e = 0.
    if (!twisted) return {0};
    // sqrt(2) has order 128E modulo 2^K+1, and a group of 2^L points uses exponents below 128E /
    // 2^L; e.g. E = 12, L = 3 gives 1536 / 8 = 192, all of them tested.
    const u64 limit = (128 * E) >> L;
    std::vector<u64> es;
    if (E <= 12) {
        for (u64 e = 0; e < limit; ++e)
            es.push_back(e);
        return es;
    }
    if (E > 100) { // keep the largest size sparse
        for (u64 e : {(u64)1, (u64)64, limit / 3 + 1, limit - 1, rng() % limit})
            es.push_back(e);
        return es;
    }
    // Fixed candidates that fall outside [0, limit) are skipped.
    for (u64 e : {(u64)0, (u64)1, (u64)2, (u64)3, (u64)32, (u64)63, (u64)64, (u64)65, limit / 3 - 1,
                  limit / 3, limit / 3 + 1, limit / 2, limit - 64, limit - 2, limit - 1})
        if (e < limit) es.push_back(e);
    for (int i = 0; i < 10; ++i)
        es.push_back(rng() % limit);
    return es;
}

class Radix : public testing::TestWithParam<u64> {};

} // namespace

// The inverse is unscaled, so applying it after the forward must return N times each input; guards
// are checked after both calls.
TEST_P(Radix, ForwardMatchesDefinitionAndInverseRestoresNTimes) {
    const u64 E = GetParam();
    ring R(E);
    std::mt19937_64 rng(E * 7);
    for (const kernel& k : kernels) {
        // The 16-point kernels run only when E is a multiple of 8.
        if (k.L == 4 && E % 8 != 0) continue;
        // Stride E+4 leaves three guard words after each element, so any write past word E shows
        // up in guards_intact.
        const u64 N = (u64)1 << k.L, S = E + 1 + 3;
        int failures = 0;
        for (u64 e : exponents(E, k.L, k.twisted, rng)) {
            std::vector<big> x(N);
            for (u64 n = 0; n < N; ++n)
                x[n] = R.random(rng);
            // 2^K, the only normal form with top word 1, and zero are planted in random slots on
            // some exponents (e = 0 gets both, possibly in the same slot).
            if (e % 5 == 0) x[rng() % N] = R.two_pow_K(); // -1 in the ring
            if (e % 7 == 0) x[rng() % N] = big(0);
            group_buf g(E, S, N);
            g.load(R, x);
            k.fwd(g.elem(0), E, S, e, g.scratch());
            std::vector<big> want = naive_forward(R, x, k.L, e);
            bool ok = g.guards_intact();
            for (u64 p = 0; p < N; ++p)
                ok = ok && R.equals(g.elem(p), want[p]);
            k.inv(g.elem(0), E, S, e, g.scratch());
            big n_big((unsigned long)N);
            for (u64 n = 0; n < N; ++n)
                ok = ok && R.equals(g.elem(n), R.mul(x[n], n_big));
            ok = ok && g.guards_intact();
            // ok collects every check for this exponent; only the first three failing exponents
            // per size are reported.
            if (!ok && ++failures <= 3) ADD_FAILURE() << k.name << " E=" << E << " e=" << e;
        }
    }
}

// At e = 0 the twist is 1, so the twisted kernels must match the plain ones word for word, not
// just modulo 2^K+1.
TEST_P(Radix, TwistedKernelWithExponentZeroEqualsPlainKernel) {
    const u64 E = GetParam();
    ring R(E);
    std::mt19937_64 rng(E * 11);
    struct pair {
        u32 L;
        void (*twisted)(u32*, u64, u64, u64, u32*);
        void (*plain)(u32*, u64, u64, u64, u32*);
    } pairs[] = {{3, qm_HNT_radix8_fwd, fwd8},
                 {3, qm_HNT_radix8_inv, inv8},
                 {4, qm_HNT_radix16_fwd, fwd16},
                 {4, qm_HNT_radix16_inv, inv16}};
    for (const pair& p : pairs) {
        if (p.L == 4 && E % 8 != 0) continue;
        // Stride E+1 packs the elements with no gaps.
        const u64 N = (u64)1 << p.L, S = E + 1;
        std::vector<big> x(N);
        for (u64 n = 0; n < N; ++n)
            x[n] = R.random(rng);
        group_buf a(E, S, N), b(E, S, N);
        a.load(R, x);
        b.load(R, x);
        p.twisted(a.elem(0), E, S, 0, a.scratch());
        p.plain(b.elem(0), E, S, 0, b.scratch());
        for (u64 n = 0; n < N; ++n)
            EXPECT_TRUE(std::equal(a.elem(n), a.elem(n) + E + 1, b.elem(n)))
                << "L=" << p.L << " n=" << n;
    }
}

// With E = 8 (K = 256) and x_1 = 1, y_p = omega^q with q = bitrev(p) and omega = sqrt(2)^256 =
// 2^128 = 2^(K/2): p = 1 gives q = 2 and omega^2 = 2^K = -1; p = 3 gives q = 3 and 2^(3K/2) =
// -2^(K/2).
TEST(Radix, FourPointKernelOnAUnitVector) {
    const u64 E = 8;
    ring R(E);
    group_buf g(E, E + 1, 4);
    g.load(R, {big(0), big(1), big(0), big(0)});
    qm_HNT_radix4_fwd(g.elem(0), E, E + 1, 0, g.scratch());
    big half = R.pow2((i64)R.K / 2);
    EXPECT_TRUE(R.equals(g.elem(0), big(1)));
    EXPECT_TRUE(R.equals(g.elem(1), R.two_pow_K()));
    EXPECT_TRUE(R.equals(g.elem(2), half));
    EXPECT_TRUE(R.equals(g.elem(3), R.sub(big(0), half)));
}

// Sizes 4, 12 and 68 are not multiples of 8, so there only the 4- and 8-point kernels run.
INSTANTIATE_TEST_SUITE_P(Sizes, Radix, testing::Values(4, 8, 12, 24, 40, 68, 2176),
                         [](const testing::TestParamInfo<u64>& i) {
                             return "E" + std::to_string(i.param);
                         });
