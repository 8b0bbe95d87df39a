// Operand limbs to residues: each point's value modulo every prime of the set,
// exactly, in double precision.
//
// A limb L (below 2^52) becomes L * 2^-25 by OR-ing it into the mantissa of
// 2^27 and subtracting 2^27. The value is then evaluated by Horner from its
// top limb: R <- shift48(R) + limb, reduced after every step, where
// shift48(R) = R * 2^48 - Q * q with Q the nearest integer to R * 2^48 / q:
//   a = rint(r * K)               K = -2^73 / q (neg_inv_scaled * 2^23), a = -Q
//   t = a * 2^-25, t_lo = t - rint(t)
//   u = r * 2^23 (= R / 4), u_lo = u - rint(u)
//   w = t_lo * q_round + u_lo, w = w - rint(w)
//   y = t * 2^-25 + w, y = y - rint(y)          (t * 2^-25 = a * 2^-50)
//   shift48(R) = y * 2^25 in residue units
// Since q = q_round * 2^25 + 1, (R * 2^48 + a * q) * 2^-50 is congruent modulo
// 1 to u + t_lo * q_round + a * 2^-50; every step but the estimate a is exact,
// and the true value lies within (-2^49, 2^49) even when a misses by one, so
// y * 2^50 is that value. After the last limb the reduction leaves the
// balanced residue.
#include "support/contract.h"
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/residue_impl.h"
#include "vst_kernels/kernels.h"

using namespace vstk;

namespace {

constexpr u64 limb_pattern = 0x41a0000000000000ULL; // 2^27

template <class V> struct horner_k : pair_k<V> {
    V K;
    explicit VST_INLINE horner_k(const qm_VST::PrimePair& p)
        : pair_k<V>(p), K(ld<V>(p.neg_inv_scaled) * V::set1(0x1p23)) {}
};

template <class V> VST_INLINE V shift48(const horner_k<V>& k, V r) {
    const V one = V::set1(0x1p-25);
    V a = rint(r * k.K);
    V t = a * one;
    V tlo = t - rint(t);
    V u = r * V::set1(0x1p23);
    V ulo = u - rint(u);
    V w = tlo * k.q_round + ulo;
    w = w - rint(w);
    V y = t * one + w;
    y = y - rint(y);
    return y * k.scale;
}

// Two limbs of each of 16 consecutive points, two per vector: (l0, l1) *
// 2^-25 of the points at p, p + stride, .. The 16 points go through the
// Horner steps as one value (vwide): each step is a long chain of dependent
// roundings, and 16 interleaved chains keep the processor busy (a quarter
// faster than 8, a third faster than 4). block_points is a multiple of 16.
constexpr u64 points_per_step = 16;
template <class V> using Wp = vstv::vwide<V, points_per_step>;
template <class V> VST_INLINE Wp<V> limb_pairs(const u64* p, u64 stride) {
    const V pattern = V::set1(std::bit_cast<double>(limb_pattern)), base = V::set1(0x1p27);
    return Wp<V>::make([&](int i) VST_INLINE_LAMBDA {
        return bor(V::load_bits(p + stride * u64(i)), pattern) - base;
    });
}

template <class V>
void residues_p4(const qm_VST::PrimeSet* set, double* element, const u64* limbs) {
    using W = Wp<V>;
    const u64 P = set->block_points;
    const horner_k<W> k0(*set->pairs[0]), k1(*set->pairs[1]);
    double* run0 = element;
    double* run1 = element + 2 * P;
    for (u64 j = 0; j < P; j += points_per_step) {
        const W L = limb_pairs<V>(limbs + 2 * j, 2);
        const W lo = unpacklo(L, L), hi = unpackhi(L, L);
        red(k0, shift48(k0, hi) + lo).store(run0 + 2 * j);
        red(k1, shift48(k1, hi) + lo).store(run1 + 2 * j);
    }
}

template <class V>
void residues_p8(const qm_VST::PrimeSet* set, double* element, const u64* limbs) {
    using W = Wp<V>;
    const u64 P = set->block_points;
    for (u64 i = 0; i < 4; ++i) {
        const horner_k<W> k(*set->pairs[i]);
        double* run = element + 2 * P * i;
        for (u64 j = 0; j < P; j += points_per_step) {
            const W L01 = limb_pairs<V>(limbs + 4 * j, 4);
            const W L23 = limb_pairs<V>(limbs + 4 * j + 2, 4);
            W r = unpackhi(L23, L23);
            r = red(k, shift48(k, r) + unpacklo(L23, L23));
            r = red(k, shift48(k, r) + unpackhi(L01, L01));
            r = red(k, shift48(k, r) + unpacklo(L01, L01));
            r.store(run + 2 * j);
        }
    }
}

} // namespace

void qm_VST_input_residues_p4(const qm_VST::PrimeSet* set, double* element, const u64* limbs) {
    QM_ASSERT(set->pair_count == 2);
    residues_p4<vsse>(set, element, limbs);
}

void qm_VST_input_residues_p8(const qm_VST::PrimeSet* set, double* element, const u64* limbs) {
    QM_ASSERT(set->pair_count == 4);
    residues_p8<vsse>(set, element, limbs);
}

void vst_input_residues_b(vst_backend be, const qm_VST::PrimeSet* set, double* element,
                          const u64* limbs) {
    const bool p4 = set->pair_count == 2;
    if (be == vst_backend::sse)
        p4 ? residues_p4<vsse>(set, element, limbs) : residues_p8<vsse>(set, element, limbs);
    else
        p4 ? residues_p4<vscalar>(set, element, limbs) : residues_p8<vscalar>(set, element, limbs);
}
