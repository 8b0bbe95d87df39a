// The last level of a radix kernel: one butterfly with the outer twiddles of
// its two output frequencies, chosen by the exponents' alignment.
#pragma once
#include "hnt/internal/element.h"

// T0 := (u + v) * sqrt(2)^ea, T1 := (u - v) * sqrt(2)^eb, ea < eb < 128E
// and ea < 64E. T0 and T1 overlap neither u nor v; u and v may be clobbered.
// Even exponents whose bit counts are both whole words or both not take the
// two-twiddle butterfly (its negated form when the second reaches K bits);
// odd ones take a plain butterfly and two twiddle multiplications.
inline void qm_HNT_pair_fwd(u32* u, u32* v, u64 E, u64 ea, u64 eb, u32* T0, u32* T1) {
    if ((ea | eb) == 0) { // the plain kernels' last level
        qm_HNT_butterfly_fwd_words_to(u, v, E, 0, T0, T1);
        return;
    }
    if (((ea | eb) & 1) == 0) {
        u64 t1 = ea >> 1, t2 = eb >> 1;
        if ((t1 & 31) == 0 && (t2 & 31) == 0) {
            if ((t2 >> 5) < E)
                qm_HNT_butterfly2_fwd_words(u, v, E, t1 >> 5, t2 >> 5, T0, T1);
            else
                qm_HNT_butterfly2_fwd_words_neg(u, v, E, t1 >> 5, t2 >> 5, T0, T1);
            return;
        }
        if ((t1 & 31) != 0 && (t2 & 31) != 0) {
            if ((t2 >> 5) < E)
                qm_HNT_butterfly2_fwd_bits(u, v, E, t1, t2, T0, T1);
            else
                qm_HNT_butterfly2_fwd_bits_neg(u, v, E, t1, t2, T0, T1);
            return;
        }
    }
    qm_HNT_butterfly(u, v, E);
    qm_HNT_twiddle_mul(u, E, ea, T0);
    qm_HNT_twiddle_mul(v, E, eb, T1);
}

// The inverse: u := y0 sqrt(2)^(-ea) + y1 sqrt(2)^(-eb), v := the difference,
// with y0 in T0 and y1 in T1; u and v overlap neither; T0, T1 may be clobbered.
inline void qm_HNT_pair_inv(u32* T0, u32* T1, u64 E, u64 ea, u64 eb, u32* u, u32* v) {
    if ((ea | eb) == 0) {
        qm_HNT_butterfly_inv_words_to(T0, T1, E, 0, u, v);
        return;
    }
    if (((ea | eb) & 1) == 0) {
        u64 t1 = ea >> 1, t2 = eb >> 1;
        if ((t1 & 31) == 0 && (t2 & 31) == 0) {
            if ((t2 >> 5) < E)
                qm_HNT_butterfly2_inv_words(T0, T1, E, t1 >> 5, t2 >> 5, u, v);
            else
                qm_HNT_butterfly2_inv_words_neg(T0, T1, E, t1 >> 5, t2 >> 5, u, v);
            return;
        }
        if ((t1 & 31) != 0 && (t2 & 31) != 0) {
            if ((t2 >> 5) < E)
                qm_HNT_butterfly2_inv_bits(T0, T1, E, t1, t2, u, v);
            else
                qm_HNT_butterfly2_inv_bits_neg(T0, T1, E, t1, t2, u, v);
            return;
        }
    }
    qm_HNT_twiddle_mul_inv(T0, E, ea, u);
    qm_HNT_twiddle_mul_inv(T1, E, eb, v);
    qm_HNT_butterfly(u, v, E);
}

// Frequency 0's pair: a := a + b (in place), d := (a - b) * 2^t, t < K bits.
inline void qm_HNT_pair0_fwd(u32* a, const u32* b, u64 E, u64 t, u32* d) {
    if ((t & 31) == 0)
        qm_HNT_butterfly_fwd_words(a, b, E, t >> 5, d);
    else
        qm_HNT_butterfly_fwd_bits(a, b, E, t, d);
}

// Its inverse: a := a + b * 2^(-t) (in place), d := a - b * 2^(-t).
inline void qm_HNT_pair0_inv(u32* a, const u32* b, u64 E, u64 t, u32* d) {
    if ((t & 31) == 0)
        qm_HNT_butterfly_inv_words(a, b, E, t >> 5, d);
    else
        qm_HNT_butterfly_inv_bits(a, b, E, t, d);
}
