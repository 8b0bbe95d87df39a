// The modular product, square, reduction and power on one residue pair, for
// the framework's table builders and the outer-twiddle generators.
#include "vst_kernels/internal/residue_impl.h"

using namespace vstk;

namespace {

using V = vsse;

// Copies the vector's lanes into the pair's lane array; every result in this file leaves the
// backend through here.
vst::residue_pair out(V v) {
    vst::residue_pair r;
    v.store(r.lane);
    return r;
}

} // namespace

vst::residue_pair qm_VST_mod_mul(const qm_VST::PrimePair* pair, vst::residue_pair a,
                                 vst::residue_pair b) {
    pair_k<V> k(*pair);
    return out(mul(k, ld<V>(a), ld<V>(b)));
}

vst::residue_pair qm_VST_mod_sqr(const qm_VST::PrimePair* pair, vst::residue_pair a) {
    pair_k<V> k(*pair);
    return out(sqr(k, ld<V>(a)));
}

vst::residue_pair qm_VST_reduce(const qm_VST::PrimePair* pair, vst::residue_pair x) {
    pair_k<V> k(*pair);
    return out(red(k, ld<V>(x)));
}

vst::residue_pair qm_VST_modpow_pair(const qm_VST::PrimePair* pair, u64 e, vst::residue_pair x) {
    // An exponent of 0 gives the constant one and 1 gives x as passed in, without any product or
    // reduction.
    if (e == 0) return qm_VST_c_one;
    if (e == 1) return x;
    pair_k<V> k(*pair);
    const V base = ld<V>(x);
    const split<V> b = split_of(k, base);
    V r = base;
    // Left-to-right binary powering: r already holds the top set bit, so the loop starts one bit
    // lower, and b's split form is reused by every multiply; for e = 5 (binary 101), clz is 61 and
    // the bit starts at 1: squaring gives x^2 with no multiply, then bit 0 squares to x^4 and
    // multiplies to x^5.
    for (int bit = 62 - __builtin_clzll(e); bit >= 0; --bit) {
        r = sqr(k, r);
        if ((e >> bit) & 1) r = mul(k, r, b);
    }
    return out(r);
}
