// Element arithmetic modulo 2^K+1, K = 32E bits.
//
// An element is E+1 u32 words, least significant first; words 0..E-1 hold
// the low K bits and word E (the top word) has weight 2^K. Every routine
// takes and leaves elements in normal form: the value lies in [0, 2^K], the
// top word is 0 except for 2^K itself (= -1), which is top word 1 over zero
// low words. E is a multiple of 4 and at least 4.
//
// Since 2^K = -1, a multiplication by 2^t is a rotation whose wrapped part
// re-enters negated, and sqrt(2) = 2^(K/4) * (2^(K/2) - 1) is the difference
// of two rotations. Twiddle exponents e count half bits: sqrt(2)^e with
// 0 <= e < 128E. Nothing here multiplies words; nothing allocates.
//
// Aliasing: outputs other than the documented in-place ones must not overlap
// any input. Bit counts that are multiples of 32 go to the word forms.
// Debug builds assert these contracts at every entry (hnt::valid_size,
// hnt::apart, hnt::normal below).
#pragma once
#include "support/contract.h"
#include "support/types.h"

namespace hnt {

// E is a multiple of 4 and at least 4.
inline bool valid_size(u64 E) {
    return E >= 4 && E % 4 == 0;
}
// Elements x and y (E+1 words each) share no word.
inline bool apart(const u32* x, const u32* y, u64 E) {
    return !QM_OVERLAP(x, E + 1, y, E + 1);
}
// x is in normal form: top word 0, or 1 over zero low words.
inline bool normal(const u32* x, u64 E) {
    if (x[E] == 0) return true;
    if (x[E] != 1) return false;
    for (u64 i = 0; i < E; ++i)
        if (x[i] != 0) return false;
    return true;
}
// A butterfly's inputs: a valid size, both elements normal.
inline bool inputs(const u32* a, const u32* b, u64 E) {
    return valid_size(E) && normal(a, E) && normal(b, E);
}
// A group of n elements at stride S from p (E valid), and two scratch
// elements that share no word with the group's span.
inline bool group(const u32* p, u64 E, u64 S, u64 n, const u32* scratch) {
    return valid_size(E) && S >= E + 1 && !QM_OVERLAP(scratch, 2 * (E + 1), p, (n - 1) * S + E + 1);
}
// A bit count of the bit forms: inside (0, limit), not a whole word.
inline bool bit_count(u64 t, u64 limit) {
    return t > 0 && t < limit && t % 32 != 0;
}

} // namespace hnt

// ---- Butterflies ----------------------------------------------------------
// Forward forms twiddle the difference after the subtraction; inverse forms
// twiddle b before the addition and subtraction. An inverse butterfly with
// the same twiddle undoes a forward one up to the factor 2.

// a := a+b, b := a-b (both in place).
void qm_HNT_butterfly(u32* a, u32* b, u64 E);
// a := a+b (in place), d := a-b.
void qm_HNT_butterfly_to(u32* a, const u32* b, u64 E, u32* d);
// a := a+b (in place), d := (a-b) * 2^(32w); 0 <= w < E.
void qm_HNT_butterfly_fwd_words(u32* a, const u32* b, u64 E, u64 w, u32* d);
// a := a + b*2^(-32w) (in place), d := a - b*2^(-32w); 0 <= w < E.
void qm_HNT_butterfly_inv_words(u32* a, const u32* b, u64 E, u64 w, u32* d);
// s := a+b, d := (a-b) * 2^(32w); 0 <= w < E; a, b unchanged.
void qm_HNT_butterfly_fwd_words_to(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d);
// s := a + b*2^(-32w), d := a - b*2^(-32w); 0 <= w < E.
void qm_HNT_butterfly_inv_words_to(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d);
// a := a+b (in place), d := (a-b) * 2^t; 0 < t < K, t not a multiple of 32.
void qm_HNT_butterfly_fwd_bits(u32* a, const u32* b, u64 E, u64 t, u32* d);
// a := a + b*2^(-t) (in place), d := a - b*2^(-t); limits as above.
void qm_HNT_butterfly_inv_bits(u32* a, const u32* b, u64 E, u64 t, u32* d);
// s := (a+b) * 2^(32w1), d := (a-b) * 2^(32w2); w1 <= w2 < E.
void qm_HNT_butterfly2_fwd_words(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s, u32* d);
// s := a*2^(-32w1) + b*2^(-32w2), d := a*2^(-32w1) - b*2^(-32w2); w1 <= w2 < E.
void qm_HNT_butterfly2_inv_words(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s, u32* d);
// As the two above with w1 < E <= w2 < 2E.
void qm_HNT_butterfly2_fwd_words_neg(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s,
                                     u32* d);
void qm_HNT_butterfly2_inv_words_neg(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s,
                                     u32* d);
// s := (a+b) * 2^t1, d := (a-b) * 2^t2; t1 >> 5 <= t2 >> 5 < E, neither
// a multiple of 32.
void qm_HNT_butterfly2_fwd_bits(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d);
// s := a*2^(-t1) + b*2^(-t2), d := a*2^(-t1) - b*2^(-t2); limits as above.
void qm_HNT_butterfly2_inv_bits(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d);
// As the two above with t1 < K <= t2 < 2K, neither a multiple of 32.
void qm_HNT_butterfly2_fwd_bits_neg(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s,
                                    u32* d);
void qm_HNT_butterfly2_inv_bits_neg(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s,
                                    u32* d);

// ---- One element; d never overlaps x --------------------------------------

// d := x * 2^(32w); 0 <= w < E (w = 0 copies all E+1 words).
void qm_HNT_rotate_words(const u32* x, u64 E, u64 w, u32* d);
// d := -x * 2^(32w); 0 <= w < E.
void qm_HNT_rotate_words_neg(const u32* x, u64 E, u64 w, u32* d);
// d := x * 2^t; 0 < t < K, t not a multiple of 32.
void qm_HNT_rotate_bits(const u32* x, u64 E, u64 t, u32* d);
// d := -x * 2^t; limits as above.
void qm_HNT_rotate_bits_neg(const u32* x, u64 E, u64 t, u32* d);
// With A = x * 2^(32w + K/2) and B = x * 2^(32w), 0 <= w < E/2:
// q0: d := A - B, q1: d := -A - B, q2: d := B - A, q3: d := A + B.
void qm_HNT_sqrt2_words_q0(const u32* x, u64 E, u64 w, u32* d);
void qm_HNT_sqrt2_words_q1(const u32* x, u64 E, u64 w, u32* d);
void qm_HNT_sqrt2_words_q2(const u32* x, u64 E, u64 w, u32* d);
void qm_HNT_sqrt2_words_q3(const u32* x, u64 E, u64 w, u32* d);
// The same with a bit count: A = x * 2^(t + K/2), B = x * 2^t; 0 < t < K/2,
// t not a multiple of 32.
void qm_HNT_sqrt2_bits_q0(const u32* x, u64 E, u64 t, u32* d);
void qm_HNT_sqrt2_bits_q1(const u32* x, u64 E, u64 t, u32* d);
void qm_HNT_sqrt2_bits_q2(const u32* x, u64 E, u64 t, u32* d);
void qm_HNT_sqrt2_bits_q3(const u32* x, u64 E, u64 t, u32* d);
// d := x * sqrt(2)^e; 0 <= e < 128E.
void qm_HNT_twiddle_mul(const u32* x, u64 E, u64 e, u32* d);
// d := x * sqrt(2)^(-e); 0 <= e <= 128E.
void qm_HNT_twiddle_mul_inv(const u32* x, u64 E, u64 e, u32* d);

// ---- Shared tails (used by the other HNT files) ---------------------------

// Brings an element whose top word holds a small signed amount h (value
// L + h * 2^K) into normal form.
void qm_HNT_normalize(u32* d, u64 E);
// Adds the signed amount v at word `pos` (0 <= pos < E) of d, rippling the
// carry upward into the top word, which is treated as a signed count.
void qm_HNT_add_at(u32* d, u64 E, u64 pos, i64 v);
