// Multiplication of one element by powers of two and of sqrt(2) modulo
// 2^K+1, and the twiddle multiplication that chooses among them.
//
// sqrt(2)^e for even e = 2b is 2^b: a rotation by b bits (b/32 words when b
// is a multiple of 32); from b = K on it is the negated rotation by b - K.
// For odd e, sqrt(2)^e = 2^u * (2^(K/2) - 1) with u = (e-1)/2 + K/4 taken
// modulo 2K. Lowering u by a quarter K/2 multiplies the form by 2^(K/2), and
//     2^(K/2) * (2^(K/2) - 1) = -(2^(K/2) + 1)
//     2^(K/2) * (2^(K/2) + 1) =   2^(K/2) - 1
// which gives the four quarter forms q0..q3 below. Each is the signed sum of
// two rotations of x, K/2 bits apart, computed in one pass.
#include "hnt/internal/element.h"
#include "hnt/internal/element_combine.h"

namespace {

// The contract of the one-element forms: a valid size, x normal, d apart
// from x.
inline bool one_element(const u32* x, u64 E, const u32* d) {
    return hnt::valid_size(E) && hnt::normal(x, E) && hnt::apart(x, d, E);
}

} // namespace

using hnt::bit_count;

void qm_HNT_rotate_words(const u32* x, u64 E, u64 w, u32* d) {
    QM_ASSERT(one_element(x, E, d) && w < E);
    if (w == 0) {
        for (u64 i = 0; i <= E; ++i)
            d[i] = x[i];
        return;
    }
    qm_HNT_combine1(d, E, {x, 32 * w, false});
}

void qm_HNT_rotate_words_neg(const u32* x, u64 E, u64 w, u32* d) {
    QM_ASSERT(one_element(x, E, d) && w < E);
    qm_HNT_combine1(d, E, {x, 32 * w, true});
}

void qm_HNT_rotate_bits(const u32* x, u64 E, u64 t, u32* d) {
    QM_ASSERT(one_element(x, E, d) && bit_count(t, 32 * E));
    qm_HNT_combine1(d, E, {x, t, false});
}

void qm_HNT_rotate_bits_neg(const u32* x, u64 E, u64 t, u32* d) {
    QM_ASSERT(one_element(x, E, d) && bit_count(t, 32 * E));
    qm_HNT_combine1(d, E, {x, t, true});
}

namespace {

// With A = x * 2^(t + K/2) and B = x * 2^t: d := sa*A + sb*B; t < K/2.
inline void quarter(const u32* x, u64 E, u64 t, bool neg_a, bool neg_b, u32* d) {
    QM_ASSERT(one_element(x, E, d) && t < 16 * E);
    qm_HNT_combine2(d, E, {x, t + 16 * E, neg_a}, {x, t, neg_b});
}

} // namespace

void qm_HNT_sqrt2_words_q0(const u32* x, u64 E, u64 w, u32* d) {
    quarter(x, E, 32 * w, false, true, d);
}
void qm_HNT_sqrt2_words_q1(const u32* x, u64 E, u64 w, u32* d) {
    quarter(x, E, 32 * w, true, true, d);
}
void qm_HNT_sqrt2_words_q2(const u32* x, u64 E, u64 w, u32* d) {
    quarter(x, E, 32 * w, true, false, d);
}
void qm_HNT_sqrt2_words_q3(const u32* x, u64 E, u64 w, u32* d) {
    quarter(x, E, 32 * w, false, false, d);
}
void qm_HNT_sqrt2_bits_q0(const u32* x, u64 E, u64 t, u32* d) {
    QM_ASSERT(t % 32 != 0);
    quarter(x, E, t, false, true, d);
}
void qm_HNT_sqrt2_bits_q1(const u32* x, u64 E, u64 t, u32* d) {
    QM_ASSERT(t % 32 != 0);
    quarter(x, E, t, true, true, d);
}
void qm_HNT_sqrt2_bits_q2(const u32* x, u64 E, u64 t, u32* d) {
    QM_ASSERT(t % 32 != 0);
    quarter(x, E, t, true, false, d);
}
void qm_HNT_sqrt2_bits_q3(const u32* x, u64 E, u64 t, u32* d) {
    QM_ASSERT(t % 32 != 0);
    quarter(x, E, t, false, false, d);
}

void qm_HNT_twiddle_mul(const u32* x, u64 E, u64 e, u32* d) {
    QM_ASSERT(one_element(x, E, d) && e < 128 * E);
    u64 h = e >> 1; // bits
    u64 w = e >> 6; // words
    if ((e & 1) == 0) {
        if ((h & 31) == 0) {
            if (w < E)
                qm_HNT_rotate_words(x, E, w, d);
            else
                qm_HNT_rotate_words_neg(x, E, w - E, d);
        } else {
            u64 K = 32 * E;
            if (h < K)
                qm_HNT_rotate_bits(x, E, h, d);
            else
                qm_HNT_rotate_bits_neg(x, E, h - K, d);
        }
        return;
    }
    if ((h & 31) == 0) {
        u64 u = w + E / 4;
        if (u >= 2 * E) u -= 2 * E;
        u64 q = E / 2;
        if (u < q)
            qm_HNT_sqrt2_words_q0(x, E, u, d);
        else if (u - q < q)
            qm_HNT_sqrt2_words_q1(x, E, u - q, d);
        else if (u - 2 * q < q)
            qm_HNT_sqrt2_words_q2(x, E, u - 2 * q, d);
        else
            qm_HNT_sqrt2_words_q3(x, E, u - 3 * q, d);
        return;
    }
    u64 u = h + 8 * E;
    if (u >= 64 * E) u -= 64 * E;
    u64 q = 16 * E;
    if (u < q)
        qm_HNT_sqrt2_bits_q0(x, E, u, d);
    else if (u - q < q)
        qm_HNT_sqrt2_bits_q1(x, E, u - q, d);
    else if (u - 2 * q < q)
        qm_HNT_sqrt2_bits_q2(x, E, u - 2 * q, d);
    else
        qm_HNT_sqrt2_bits_q3(x, E, u - 3 * q, d);
}

void qm_HNT_twiddle_mul_inv(const u32* x, u64 E, u64 e, u32* d) {
    QM_ASSERT(one_element(x, E, d) && e <= 128 * E);
    if (e == 0 || e == 128 * E) {
        qm_HNT_rotate_words(x, E, 0, d);
        return;
    }
    qm_HNT_twiddle_mul(x, E, 128 * E - e, d);
}
