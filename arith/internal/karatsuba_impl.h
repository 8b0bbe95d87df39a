// Karatsuba squaring and multiplication, and the unequal-length product by
// chunks, written once for both word families. A family supplies its word
// type, thresholds, recursion gates and basecase kernels:
//
//   struct Family {
//       using W = u32 or u64;
//       static constexpr u64 sqr_threshold, mul_threshold;
//       static bool sqr_gate(u64 hi), mul_gate(u64 hi); // recurse below?
//       static void bsqr(W* R, const W* A, u64 n);
//       static void bmul(W* R, const W* A, u64 na, const W* B, u64 nb);
//       static void bmul_eq(W* R, const W* A, const W* B, u64 n); // equal lengths
//       static void bsqr_eq(W* R, const W* A, u64 n);              // the same as bsqr
//       static constexpr bool fixed_levels; // constant-size levels (see below)
//   };
//
// Layout of one level (n words, lo = ceil(n/2), hi = floor(n/2), W = radix):
//
//   A = A_lo + A_hi W^lo                      B likewise
//   R[0..lo)    <- |A_lo - A_hi|  (DA)        R[lo..2lo) <- |B_lo - B_hi|  (DB)
//   T[0..2lo)   <- DA * DB                    (reads R before it is reused)
//   R[0..2lo)   <- L = A_lo * B_lo            R[2lo..2n) <- H = A_hi * B_hi
//   R           += (L + H -/+ DA*DB) W^lo     (minus when both differences have
//                                              the same sign)
//
// The half products use T + 2lo as their scratch, so the scratch need is
// K(n) = 2lo + K(lo) (the c64 product recurses only when hi reaches the
// threshold, so its K(lo) term appears only then).
//
// The middle term is added in place. With L = L0 + L1 W^lo, H = H0 + H1 W^lo:
//
//   A*B = L0 + (L1 + L0 + H0) W^lo + (H0 + L1 + H1) W^2lo + H1 W^3lo -/+ DA*DB W^lo
//
// so S = L1 + H0 is formed once (in H0's place) and added to L0 and to H1;
// the product of the differences is added or subtracted, and the carries left
// at words 2lo and 3lo are rippled up last. For u64 words the five add chains
// run block by block in one loop (combine64), otherwise as separate passes.
// All of it works modulo W^2n, which the exact product never exceeds.
//
// The levels just above the basecase, whose three half products are basecase
// products (10 to 19 words; 13 to 19 for a square, whose threshold is
// higher), are instantiated once per size in families with fixed_levels, so
// their passes over a few words unroll and their basecase calls go straight
// to the unrolled kernel of that size. A switch picks the instance.
#pragma once
#include <cstring>

#include "arith/internal/add_core.h"
#include "support/types.h"

namespace karatsuba {

template <class W> struct wide;
template <> struct wide<u32> { using type = u64; };
template <> struct wide<u64> { using type = unsigned __int128; };

constexpr int bits_of(u64) {
    return 64;
}
constexpr int bits_of(u32) {
    return 32;
}

// r = a + b over n words; returns the carry (r may equal a or b).
template <class W> inline W add_n(W* r, const W* a, const W* b, u64 n) {
    if constexpr (sizeof(W) == 8) {
        return (W)add_core::add_1chain(r, a, b, n, 0);
    } else {
        using D = typename wide<W>::type;
        D c = 0;
        for (u64 i = 0; i < n; i++) {
            D t = (D)a[i] + b[i] + c;
            r[i] = (W)t;
            c = t >> bits_of(W());
        }
        return (W)c;
    }
}

// r = a - b over n words; returns the borrow as 0 or 1.
template <class W> inline W sub_n(W* r, const W* a, const W* b, u64 n) {
    if constexpr (sizeof(W) == 8) {
        return (W)add_core::sub_1chain(r, a, b, n, 0);
    } else {
        using D = typename wide<W>::type;
        D c = 0;
        for (u64 i = 0; i < n; i++) {
            D t = (D)a[i] - b[i] - c;
            r[i] = (W)t;
            c = (t >> bits_of(W())) & 1;
        }
        return (W)c;
    }
}

// Adds the small value v into r[from..end), carry rippled, the overflow past
// end dropped.
template <class W> inline void add_small(W* r, u64 from, u64 end, W v) {
    if (v == 0 || from >= end) return;
    W x = r[from] + v;
    bool c = x < v;
    r[from] = x;
    for (u64 j = from + 1; c && j < end; j++)
        c = ++r[j] == 0;
}

// Adds a carry (0 or 1) into r[from..end); returns the carry out of end - 1.
template <class W> inline W carry_into(W* r, u64 from, u64 end, W c) {
    for (u64 j = from; c && j < end; j++)
        c = ++r[j] == 0;
    return c;
}

// Subtracts the small value v from r[from..end), borrow rippled.
template <class W> inline void sub_small(W* r, u64 from, u64 end, W v) {
    if (v == 0 || from >= end) return;
    W x = r[from];
    r[from] = x - v;
    bool b = x < v;
    for (u64 j = from + 1; b && j < end; j++)
        b = r[j]-- == 0;
}

// D[0..lo) = |A_lo - A_hi| for A of lo + hi words; returns whether A_lo is at
// least A_hi. For odd n the top word of A_lo decides if it is not 0;
// otherwise the words from hi - 1 down decide, equal parts counting as A_lo.
template <class W>
__attribute__((always_inline)) inline bool abs_diff(W* D, const W* A, u64 lo, u64 hi) {
    const W* ah = A + lo;
    bool lo_larger = true;
    if (lo > hi && A[lo - 1] != 0) {
        lo_larger = true;
    } else {
        for (u64 i = hi; i-- > 0;) {
            if (A[i] != ah[i]) {
                lo_larger = A[i] > ah[i];
                break;
            }
        }
    }
    if (lo_larger) {
        W b = sub_n<W>(D, A, ah, hi);
        if (lo > hi) D[hi] = A[lo - 1] - b;
    } else {
        sub_n<W>(D, ah, A, hi);
        if (lo > hi) D[hi] = 0;
    }
    return lo_larger;
}

// R[0..2n) holds L (2lo words) and H (2hi words); T[0..2lo) the product of
// the differences. Adds (L + H -/+ T) W^lo into R, in place:
//   S = L1 + H0 (into H0's place); [lo, 2lo) = S + L0; [2lo, 3lo) = S + H1;
//   [lo, 3lo) -/+= T; then the carries left at 2lo and 3lo ripple upward.
// Adds the signed small value v at r[from], rippled up to end.
template <class W> inline void add_signed_small(W* r, u64 from, u64 end, i64 v) {
    if (v >= 0)
        add_small<W>(r, from, end, (W)v);
    else
        sub_small<W>(r, from, end, (W)-v);
}

// The combination for u64 words in one loop over blocks of four words, each
// block taking the five chains in turn (the sum S in H0's place, then
// [lo, 2lo) = S + L0 -/+ T0 in L1's place and [2lo, 3lo) = S + H1 -/+ T1 in
// H0's place); the carries stay in the flags within a block. The chain
// through T is split at 2lo, so what it leaves there is added at 2lo.
template <bool subtract> inline void combine64(u64* R, const u64* T, u64 n, u64 lo) {
    using namespace add_core;
    const u64 end = 2 * n;
    const u64 hh = end - 3 * lo; // words of H1 (lo or lo - 2)
    u64* L1 = R + lo;
    u64* H0 = R + 2 * lo;
    const u64* H1 = R + 3 * lo;
    unsigned char a = 0, b = 0, c = 0, d = 0, e = 0;
    u64 i = 0;
    for (; i + 4 <= hh; i += 4) {
        a = add4(a, H0, L1, H0, i);
        b = add4(b, L1, H0, R, i);
        d = add4(d, H0, H0, H1, i);
        if constexpr (subtract) {
            c = sub4(c, L1, L1, T, i);
            e = sub4(e, H0, H0, T + lo, i);
        } else {
            c = add4(c, L1, L1, T, i);
            e = add4(e, H0, H0, T + lo, i);
        }
    }
    for (; i < lo; i++) {
        a = add1(a, H0, L1, H0, i);
        b = add1(b, L1, H0, R, i);
        const u64 h1 = i < hh ? H1[i] : 0;
        d = _addcarry_u64(d, H0[i], h1, (unsigned long long*)&H0[i]);
        if constexpr (subtract) {
            c = sub1(c, L1, L1, T, i);
            e = sub1(e, H0, H0, T + lo, i);
        } else {
            c = add1(c, L1, L1, T, i);
            e = add1(e, H0, H0, T + lo, i);
        }
    }
    const i64 sign = subtract ? -1 : 1;
    add_signed_small<u64>(R, 2 * lo, end, (i64)a + b + sign * c);
    add_signed_small<u64>(R, 3 * lo, end, (i64)a + d + sign * e);
}

template <class W>
__attribute__((always_inline)) inline void combine(W* R, const W* T, u64 n, u64 lo, bool subtract) {
    if constexpr (sizeof(W) == 8) {
        if (subtract)
            combine64<true>(R, T, n, lo);
        else
            combine64<false>(R, T, n, lo);
        return;
    }
    const u64 end = 2 * n;
    const u64 hh = end - 3 * lo; // words of H1 (lo or lo - 2)
    W* L1 = R + lo;
    W* H0 = R + 2 * lo;
    const W* H1 = R + 3 * lo;
    const W cs = add_n<W>(H0, L1, H0, lo); // S's carry weighs W^2lo and W^3lo
    const W c1 = add_n<W>(L1, H0, R, lo);
    W c2 = add_n<W>(H0, H0, H1, hh);
    c2 = carry_into<W>(H0, hh, lo, c2);
    add_small<W>(R, 2 * lo, end, c1 + cs);
    W up = c2 + cs;
    if (subtract) {
        W b = sub_n<W>(L1, L1, T, 2 * lo);
        if (up >= b)
            add_small<W>(R, 3 * lo, end, up - b);
        else
            sub_small<W>(R, 3 * lo, end, b - up);
    } else {
        up += add_n<W>(L1, L1, T, 2 * lo);
        add_small<W>(R, 3 * lo, end, up);
    }
}

template <class F> void sqr(typename F::W* R, const typename F::W* A, u64 n, typename F::W* T);

// One level of the square, always inlined like elm_level.
template <class F>
__attribute__((always_inline)) inline void sqr_level(typename F::W* R, const typename F::W* A,
                                                     u64 n, typename F::W* T) {
    using W = typename F::W;
    const u64 lo = n - n / 2, hi = n / 2;
    abs_diff<W>(R, A, lo, hi);
    W* T2 = T + 2 * lo;
    if (F::sqr_gate(hi)) {
        sqr<F>(T, R, lo, T2);
        sqr<F>(R, A, lo, T2);
        sqr<F>(R + 2 * lo, A + lo, hi, T2);
    } else {
        F::bsqr_eq(T, R, lo);
        F::bsqr_eq(R, A, lo);
        F::bsqr_eq(R + 2 * lo, A + lo, hi);
    }
    combine<W>(R, T, n, lo, true);
}

template <class F, u64 N>
void sqr_fixed(typename F::W* R, const typename F::W* A, typename F::W* T) {
    sqr_level<F>(R, A, N, T);
}

template <class F> void sqr(typename F::W* R, const typename F::W* A, u64 n, typename F::W* T) {
    if (n < F::sqr_threshold) {
        F::bsqr(R, A, n);
        return;
    }
    if constexpr (F::fixed_levels) {
        switch (n) {
        case 13:
            return sqr_fixed<F, 13>(R, A, T);
        case 14:
            return sqr_fixed<F, 14>(R, A, T);
        case 15:
            return sqr_fixed<F, 15>(R, A, T);
        case 16:
            return sqr_fixed<F, 16>(R, A, T);
        case 17:
            return sqr_fixed<F, 17>(R, A, T);
        case 18:
            return sqr_fixed<F, 18>(R, A, T);
        case 19:
            return sqr_fixed<F, 19>(R, A, T);
        default:
            break;
        }
    }
    sqr_level<F>(R, A, n, T);
}

template <class F>
void elm(typename F::W* R, const typename F::W* A, const typename F::W* B, u64 n, typename F::W* T);

// One level of the product; always inlined so that the levels just above the
// basecase can be instantiated with a constant size (see elm).
template <class F>
__attribute__((always_inline)) inline void elm_level(typename F::W* R, const typename F::W* A,
                                                     const typename F::W* B, u64 n,
                                                     typename F::W* T) {
    using W = typename F::W;
    const u64 lo = n - n / 2, hi = n / 2;
    bool fa = abs_diff<W>(R, A, lo, hi);
    bool fb = abs_diff<W>(R + lo, B, lo, hi);
    W* T2 = T + 2 * lo;
    if (F::mul_gate(hi)) {
        elm<F>(T, R, R + lo, lo, T2);
        elm<F>(R, A, B, lo, T2);
        elm<F>(R + 2 * lo, A + lo, B + lo, hi, T2);
    } else {
        F::bmul_eq(T, R, R + lo, lo);
        F::bmul_eq(R, A, B, lo);
        F::bmul_eq(R + 2 * lo, A + lo, B + lo, hi);
    }
    combine<W>(R, T, n, lo, fa == fb);
}

template <class F, u64 N>
void elm_fixed(typename F::W* R, const typename F::W* A, const typename F::W* B, typename F::W* T) {
    elm_level<F>(R, A, B, N, T);
}

template <class F>
void elm(typename F::W* R, const typename F::W* A, const typename F::W* B, u64 n,
         typename F::W* T) {
    if (n < F::mul_threshold) {
        F::bmul(R, A, n, B, n);
        return;
    }
    if constexpr (F::fixed_levels) {
        switch (n) {
        case 10:
            return elm_fixed<F, 10>(R, A, B, T);
        case 11:
            return elm_fixed<F, 11>(R, A, B, T);
        case 12:
            return elm_fixed<F, 12>(R, A, B, T);
        case 13:
            return elm_fixed<F, 13>(R, A, B, T);
        case 14:
            return elm_fixed<F, 14>(R, A, B, T);
        case 15:
            return elm_fixed<F, 15>(R, A, B, T);
        case 16:
            return elm_fixed<F, 16>(R, A, B, T);
        case 17:
            return elm_fixed<F, 17>(R, A, B, T);
        case 18:
            return elm_fixed<F, 18>(R, A, B, T);
        case 19:
            return elm_fixed<F, 19>(R, A, B, T);
        default:
            break;
        }
    }
    elm_level<F>(R, A, B, n, T);
}

// R[at..at+2S) += T[0..2S) with the carry rippled up to end.
template <class W> inline void add_chunk(W* R, u64 at, u64 end, const W* T, u64 S) {
    W c = add_n<W>(R + at, R + at, T, 2 * S);
    add_small<W>(R, at + 2 * S, end, c);
}

// R[at..at+S) += T[0..S), R[at+S..at+2S) = T[S..2S) + carry (fresh words).
template <class W> inline void add_low_copy_high(W* R, u64 at, const W* T, u64 S) {
    W c = add_n<W>(R + at, R + at, T, S);
    std::memcpy(R + at + S, T + S, S * sizeof(W));
    add_small<W>(R, at + S, at + 2 * S, c);
}

template <class F>
void mul(typename F::W* R, const typename F::W* A, u64 na, const typename F::W* B, u64 nb,
         typename F::W* T) {
    using W = typename F::W;
    if (na == nb) {
        elm<F>(R, A, B, na, T);
        return;
    }
    const W* X = na > nb ? A : B; // longer
    const W* Y = na > nb ? B : A;
    const u64 Lg = na > nb ? na : nb, S = na > nb ? nb : na;
    const u64 end = Lg + S;
    if (S < F::mul_threshold) {
        F::bmul(R, X, Lg, Y, S);
        return;
    }
    // A piece of fewer than S words times Y, placed directly at R + at.
    auto piece = [&](u64 at, const W* x, u64 len) {
        if (len >= F::mul_threshold)
            mul<F>(R + at, x, len, Y, S, T);
        else
            F::bmul(R + at, x, len, Y, S);
    };
    if (Lg <= 2 * S) {
        piece(S, X + S, Lg - S);
        elm<F>(T, X, Y, S, T + 2 * S);
        std::memcpy(R, T, S * sizeof(W));
        W c = add_n<W>(R + S, R + S, T + S, S);
        add_small<W>(R, 2 * S, end, c);
        return;
    }
    // Chunks of S words from the bottom; every second one lands directly in
    // its place above everything written so far, the others go through T.
    elm<F>(R, X, Y, S, T);
    u64 pos = S, rem = Lg - S;
    while (rem >= 3 * S) {
        elm<F>(R + pos + S, X + pos + S, Y, S, T);
        elm<F>(T, X + pos, Y, S, T + 2 * S);
        add_chunk<W>(R, pos, end, T, S);
        pos += 2 * S;
        rem -= 2 * S;
    }
    if (rem > 2 * S) {
        elm<F>(T, X + pos, Y, S, T + 2 * S);
        add_low_copy_high<W>(R, pos, T, S);
        pos += S;
        rem -= S;
    }
    if (rem > S) {
        piece(pos + S, X + pos + S, rem - S);
        elm<F>(T, X + pos, Y, S, T + 2 * S);
        add_chunk<W>(R, pos, end, T, S);
    } else { // rem == S
        elm<F>(T, X + pos, Y, S, T + 2 * S);
        add_low_copy_high<W>(R, pos, T, S);
    }
}

// Scratch recurrences: K(n) = 0 below the threshold, else 2lo plus K(lo)
// when the level recurses.
template <class F> u64 sqr_scratch(u64 n) {
    if (n < F::sqr_threshold) return 0;
    u64 lo = n - n / 2;
    return 2 * lo + (F::sqr_gate(n / 2) ? sqr_scratch<F>(lo) : 0);
}
template <class F> u64 elm_scratch(u64 n) {
    if (n < F::mul_threshold) return 0;
    u64 lo = n - n / 2;
    return 2 * lo + (F::mul_gate(n / 2) ? elm_scratch<F>(lo) : 0);
}
template <class F> u64 mul_scratch(u64 na, u64 nb) {
    if (na == nb) return elm_scratch<F>(na);
    u64 S = na < nb ? na : nb;
    if (S < F::mul_threshold) return 0;
    return 2 * S + elm_scratch<F>(S);
}

} // namespace karatsuba
