// Building a prime pair: scaled primes, the root ladder, radix-4 and radix-8
// twiddles, inverse-length constants (PrimePair::init), and the per-level
// twiddle tables (PrimePair::build_tables).
//
// All values are residue doubles (R * 2^-25) made only by the modular
// product, square and power of vst_kernels/residue.h, so every one of them is
// in product range and congruent to the value it stands for.
#include <cmath>

#include "support/exception.h"
#include "vst_kernels/residue.h"

namespace {

constexpr double unit = 0x1p-25; // the residue 1

vst::residue_pair lanes(double a, double b) {
    return {{a, b}};
}

// a == b modulo each lane's prime, tested exactly: d + nearest(d * neg_inv) * q = 0.
bool congruent_lane(const qm_VST::PrimePair& p, int lane, double a, double b) {
    const double d = a - b;
    return d + std::nearbyint(d * p.neg_inv.lane[lane]) * p.q.lane[lane] == 0.0;
}
bool congruent(const qm_VST::PrimePair& p, vst::residue_pair a, vst::residue_pair b) {
    return congruent_lane(p, 0, a.lane[0], b.lane[0]) && congruent_lane(p, 1, a.lane[1], b.lane[1]);
}

} // namespace

void qm_VST::PrimePair::init(u64 m_, i32 L, const double q_lanes[2], const double root_lanes[2],
                             const double half_inverse_lanes[2]) {
    m = m_;
    max_level = L;
    order = m_ << L;
    for (int i = 0; i < 2; ++i) {
        q.lane[i] = q_lanes[i] * unit;
        q_round.lane[i] = std::nearbyint(q.lane[i]);
        neg_inv.lane[i] = -1.0 / q.lane[i];
        neg_inv_scaled.lane[i] = neg_inv.lane[i] * 0x1p25;
    }
    const vst::residue_pair one = qm_VST_c_one;

    // The root ladder: root[j] = root[j + 1]^2, the top inverse as a power.
    root[L] = lanes(root_lanes[0] * unit, root_lanes[1] * unit);
    iroot[L] = order > 1 ? qm_VST_modpow_pair(this, order - 1, root[L]) : one;
    for (i32 j = L - 1; j >= 0; --j) {
        root[j] = qm_VST_mod_sqr(this, root[j + 1]);
        iroot[j] = qm_VST_mod_sqr(this, iroot[j + 1]);
    }
    for (i32 j = L; j >= 0; --j) {
        const vst::residue_pair r = root[j], r2 = qm_VST_mod_mul(this, r, r);
        r4_table[j][0] = one;
        r4_table[j][1] = r;
        r4_table[j][2] = r2;
        r4_table[j][3] = qm_VST_mod_mul(this, r2, r);
        const vst::residue_pair ir = iroot[j], ir2 = qm_VST_mod_mul(this, ir, ir);
        ir4_table[j][0] = one;
        ir4_table[j][1] = ir;
        ir4_table[j][2] = ir2;
        ir4_table[j][3] = qm_VST_mod_mul(this, ir2, ir);
    }

    // scale[0] = 2 * h = 1/m, half = m * h = 1/2, scale[i] = scale[i - 1] / 2.
    const vst::residue_pair h = lanes(half_inverse_lanes[0] * unit, half_inverse_lanes[1] * unit);
    scale[0] = qm_VST_mod_mul(this, lanes(2 * unit, 2 * unit), h);
    const vst::residue_pair half =
        qm_VST_mod_mul(this, lanes(double(m_) * unit, double(m_) * unit), h);
    for (i32 i = 1; i <= L; ++i)
        scale[i] = qm_VST_mod_mul(this, scale[i - 1], half);

    const vst::residue_pair w8 = qm_VST_modpow_pair(this, m_, root[3]);
    const vst::residue_pair iw8 = qm_VST_modpow_pair(this, m_, iroot[3]);
    const vst::residue_pair w8_2 = qm_VST_mod_sqr(this, w8), iw8_2 = qm_VST_mod_sqr(this, iw8);
    r8[0] = one;
    r8[1] = w8;
    r8[2] = w8_2;
    r8[3] = qm_VST_mod_mul(this, w8, w8_2);
    ir8[0] = one;
    ir8[1] = iw8;
    ir8[2] = iw8_2;
    ir8[3] = qm_VST_mod_mul(this, iw8, iw8_2);
    r4[0] = one;
    r4[1] = w8_2;
    ir4[0] = one;
    ir4[1] = iw8_2;

    table_level = 0;
    for (int j = 0; j < 64; ++j) {
        fwd_tables[j] = nullptr;
        inv_tables[j] = nullptr;
    }
    fwd_memory = nullptr;
    inv_memory = nullptr;

    // omega^(m 2^L) = 1, omega * omega^-1 = 1, omega^(2^(L-1)) != 1.
    if (!congruent(*this, qm_VST_modpow_pair(this, m_, root[0]), one) ||
        !congruent(*this, qm_VST_modpow_pair(this, m_, iroot[0]), one))
        throw qm_exception(1, "VST Algorithm : Error 1");
    if (!congruent(*this, qm_VST_mod_mul(this, root[L], iroot[L]), one))
        throw qm_exception(1, "VST Algorithm : Error 2");
    for (int i = 0; i < 2; ++i)
        if (congruent_lane(*this, i, root[1].lane[i], unit) ||
            congruent_lane(*this, i, iroot[1].lane[i], unit))
            throw qm_exception(1, "VST Algorithm : Error 3");
}

void qm_VST::PrimePair::build_tables(void* memory, i32 level) {
    i32 T = level < 1 ? 1 : level;
    if (T > max_level) T = max_level;
    table_level = T;
    fwd_memory = static_cast<vst::residue_pair*>(memory);
    inv_memory = fwd_memory + (m << T);
    // Level 0: the m powers of root[0]; level j >= 1: the first m * 2^(j-1)
    // powers of root[j], at entry m * 2^(j-1).
    for (i32 j = 0; j <= T; ++j) {
        const u64 size = j == 0 ? m : m << (j - 1);
        vst::residue_pair* f = fwd_memory + (j == 0 ? 0 : size);
        vst::residue_pair* v = inv_memory + (j == 0 ? 0 : size);
        fwd_tables[j] = f;
        inv_tables[j] = v;
        f[0] = qm_VST_c_one;
        v[0] = qm_VST_c_one;
        if (size > 1) {
            f[1] = root[j];
            v[1] = iroot[j];
        }
        for (u64 i = 2; i < size; ++i) {
            f[i] = qm_VST_mod_mul(this, f[i - 1], root[j]);
            v[i] = qm_VST_mod_mul(this, v[i - 1], iroot[j]);
        }
    }
}
