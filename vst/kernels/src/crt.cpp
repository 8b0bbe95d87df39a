// Multi-prime recombination: the residues of every point, modulo the n
// primes of a set, become the point's integer as n loose digits of 48 bits.
//
// S = sum_i X_i * E_i, computed exactly as 2n + 1 columns of 24-bit weight:
// X_i * 2^-24 = H_i + l_i (H_i = rint, l_i in [-1/2, 1/2]) and every basis
// digit e = hi * 2^24 + lo, so
//   column 2k     += l_i * lo(e_ik)
//   column 2k + 1 += l_i * hi(e_ik) + h_i * lo(e_ik)       h_i = H_i * 2^-24
//   column 2k + 2 += h_i * hi(e_ik)
// where a column value times 2^24 is its integer sum. The quotient
//   T  = col(2n-1) * 2^-24 + (col(2n) + col(2n-2) * 2^-48)  ~ S / 2^(48n+24)
//   Kn = rint(T * D + f),  D = -2^(48n+24) / Q,  f = 1/4 (or 1/2 for the window [0, Q))
// is -round(S/Q - f) up to 0.14, and Kn * Q is added into the columns the same
// way. The odd columns are then cut at 24 bits (R_c = rint, F_c = rest):
//   D_k     = col(2k) + F(2k+1) * 2^24 + R(2k-1) * 2^-24         (k < n - 1)
//   D_(n-1) = col(2n-2) + (col(2n) * 2^24 + col(2n-1)) * 2^24 + R(2n-3) * 2^-24
// each the digit times 2^-24. Every product and sum is an exact multiple of
// 2^-24 below 2^53 units.
//
// Two points per vector: the residues of prime i for points j and j + 1 are
// regrouped into one vector, and the digits go back as vector j of run r =
// digit 2r of both points, vector j + 1 = digit 2r + 1.
#include "support/contract.h"
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/vec2.h"
#include "vst_kernels/kernels.h"

using namespace vstv;

namespace {

// Four pairs of points (8 consecutive points) go through the recombination
// as one value (vwide), so that the long chains of column sums interleave
// (a fifth faster with 4 primes, an eighth with 8; block_points is a
// multiple of 8).
constexpr int pair_groups = 4;

template <class B, int n> void crt(const qm_VST::PrimeSet* set, double* element, bool window) {
    using V = vwide<B, pair_groups>;
    const qm_VST::CombineConstants& cc = *set->combine;
    const V down = V::load_pair(cc.down), up = V::load_pair(cc.up);
    const V down2 = down * down;
    const V qf = V::set1(cc.quotient_scale);
    const V f = V::set1(window ? 0.5 : 0.25);
    const u64 P = set->block_points;
    // Vectors j, j + 2, .. and j + 1, j + 3, .. of a run.
    auto evens = [](const double* run) {
        return V::make([run](int g) VST_INLINE_LAMBDA { return B::load(run + 4 * g); });
    };
    auto odds = [](const double* run) {
        return V::make([run](int g) VST_INLINE_LAMBDA { return B::load(run + 4 * g + 2); });
    };
    for (u64 j = 0; j < P; j += 2 * pair_groups) {
        V l[n], h[n];
        for (int r = 0; r < n / 2; ++r) {
            const double* run = element + 2 * P * r + 2 * j;
            V a = evens(run), b = odds(run);
            V v0 = unpacklo(a, b), v1 = unpackhi(a, b);
            v0 = v0 + v0;
            v1 = v1 + v1;
            V h0 = rint(v0), h1 = rint(v1);
            l[2 * r] = v0 - h0;
            h[2 * r] = h0 * down;
            l[2 * r + 1] = v1 - h1;
            h[2 * r + 1] = h1 * down;
        }
        // Columns digit by digit: columns 2k and 2k + 1 are complete once
        // digit k of every basis row is in; column 2k + 2 carries on.
        V col[2 * n + 1];
        V next = V::set1(0.0);
#pragma GCC unroll 8
        for (int k = 0; k < n; ++k) {
            V c0 = next, c1 = V::set1(0.0), c2 = V::set1(0.0);
#pragma GCC unroll 8
            for (int i = 0; i < n; ++i) {
                const V bl = V::set1(cc.basis_lo[i * n + k]), bh = V::set1(cc.basis_hi[i * n + k]);
                c0 = c0 + l[i] * bl;
                c1 = c1 + (l[i] * bh + h[i] * bl);
                c2 = c2 + h[i] * bh;
            }
            col[2 * k] = c0;
            col[2 * k + 1] = c1;
            next = c2;
        }
        col[2 * n] = next;
        const V T = col[2 * n - 1] * down + (col[2 * n] + col[2 * n - 2] * down2);
        const V Kn = rint(T * qf + f);
        const V kn = Kn * down;
        const V kh = rint(kn);
        const V kl = kn - kh;
        const V khs = kh * down;
        for (int k = 0; k < n; ++k) {
            const V ml = V::set1(cc.modulus_lo[k]), mh = V::set1(cc.modulus_hi[k]);
            col[2 * k] = col[2 * k] + kl * ml;
            col[2 * k + 1] = col[2 * k + 1] + (khs * ml + kl * mh);
            col[2 * k + 2] = col[2 * k + 2] + khs * mh;
        }
        V R[2 * n], F[2 * n];
        for (int c = 1; c < 2 * n; c += 2) {
            R[c] = rint(col[c]);
            F[c] = col[c] - R[c];
        }
        V D[n];
        D[0] = col[0] + F[1] * up;
        for (int k = 1; k < n - 1; ++k)
            D[k] = (col[2 * k] + F[2 * k + 1] * up) + R[2 * k - 1] * down;
        D[n - 1] = (col[2 * n - 2] + (col[2 * n] * up + col[2 * n - 1]) * up) + R[2 * n - 3] * down;
        for (int r = 0; r < n / 2; ++r) {
            double* run = element + 2 * P * r + 2 * j;
            for (int g = 0; g < pair_groups; ++g) {
                D[2 * r].v[g].store(run + 4 * g);
                D[2 * r + 1].v[g].store(run + 4 * g + 2);
            }
        }
    }
}

} // namespace

void qm_VST_crt_p4(const qm_VST::PrimeSet* set, double* element, bool window) {
    QM_ASSERT(set->pair_count == 2 && set->combine->prime_count == 4);
    QM_ASSERT(set->block_points % 8 == 0);
    crt<vsse, 4>(set, element, window);
}

void qm_VST_crt_p8(const qm_VST::PrimeSet* set, double* element, bool window) {
    QM_ASSERT(set->pair_count == 4 && set->combine->prime_count == 8);
    QM_ASSERT(set->block_points % 8 == 0);
    crt<vsse, 8>(set, element, window);
}

void vst_crt_b(vst_backend be, const qm_VST::PrimeSet* set, double* element, bool window) {
    const bool p4 = set->pair_count == 2;
    if (be == vst_backend::sse)
        p4 ? crt<vsse, 4>(set, element, window) : crt<vsse, 8>(set, element, window);
    else
        p4 ? crt<vscalar, 4>(set, element, window) : crt<vscalar, 8>(set, element, window);
}
