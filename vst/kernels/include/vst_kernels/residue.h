// Modular arithmetic on residue pairs: the exact product, square and
// reduction of the VST, done in double precision on both lanes of a pair at
// once, and the power with which the framework builds its roots and the
// kernels their outer twiddles.
//
// Ranges (p the lane's prime, values in integer units):
//   reduced: |x| <= p/2, give or take a few units near a half-way point;
//   product: a product's result, |r| < 0.52p for reduced factors, < 0.9p
//            when the variable factor is up to 8p (and the other a table
//            value or a reduced residue).
// qm_VST_mod_mul accepts a variable factor a up to 8p (the m = 7 leaves hand it
// sums of twelve reduced values, about 6.3p) and a second factor b of product
// range; qm_VST_reduce is exact for |x| < 32p.
//
// The kernels use the same operations inline (vst_kernels/internal/residue_impl.h).
#pragma once
#include <bit>

#include "vst_kernels/prime_set.h"

namespace vst {
// A residue pair with both lanes equal.
constexpr residue_pair both(double d) {
    return {{d, d}};
}
constexpr residue_pair both_bits(u64 b) {
    return both(std::bit_cast<double>(b));
}
} // namespace vst

// The eight constant vectors of the modular product and reduction.
inline constexpr vst::residue_pair qm_VST_c_scale = vst::both(0x1p25);
inline constexpr vst::residue_pair qm_VST_c_one = vst::both(0x1p-25);
inline constexpr vst::residue_pair qm_VST_c_quot_bias = vst::both(201326592.0); // 3 * 2^26
inline constexpr vst::residue_pair qm_VST_c_quot_mask = vst::both_bits(0xfff0000001ffffffULL);
inline constexpr vst::residue_pair qm_VST_c_quot_base = vst::both(134217728.0); // 2^27
inline constexpr vst::residue_pair qm_VST_c_wrap_bias = vst::both(218103808.0); // 13 * 2^24
inline constexpr vst::residue_pair qm_VST_c_wrap_mask = vst::both_bits(0xfff3ffffffffffffULL);
inline constexpr vst::residue_pair qm_VST_c_wrap_base = vst::both(150994944.0); // 9 * 2^24

// a * b modulo each lane's prime, in product range. b is the factor that is
// multiplied by neg_inv first.
vst::residue_pair qm_VST_mod_mul(const qm_VST::PrimePair* pair, vst::residue_pair a,
                                 vst::residue_pair b);
// a^2 modulo each lane's prime.
vst::residue_pair qm_VST_mod_sqr(const qm_VST::PrimePair* pair, vst::residue_pair a);
// x modulo each lane's prime, reduced range; |x| < 32p.
vst::residue_pair qm_VST_reduce(const qm_VST::PrimePair* pair, vst::residue_pair x);
// x^e modulo each lane's prime by left-to-right square and multiply; e = 0
// gives the residue 1, e = 1 returns x unchanged.
vst::residue_pair qm_VST_modpow_pair(const qm_VST::PrimePair* pair, u64 e, vst::residue_pair x);
