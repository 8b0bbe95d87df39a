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
// the product of the differences follows, and the carries left at words 2lo
// and 3lo are rippled up last. Each pass is a plain add or subtract chain.
// All passes work modulo W^2n, which the exact product never exceeds.
#pragma once
#include <cstring>

#include "internal/add_core.h"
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
template <class W> inline bool abs_diff(W* D, const W* A, u64 lo, u64 hi) {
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
template <class W> void combine(W* R, const W* T, u64 n, u64 lo, bool subtract) {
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

template <class F> void sqr(typename F::W* R, const typename F::W* A, u64 n, typename F::W* T) {
    using W = typename F::W;
    if (n < F::sqr_threshold) {
        F::bsqr(R, A, n);
        return;
    }
    const u64 lo = n - n / 2, hi = n / 2;
    abs_diff<W>(R, A, lo, hi);
    W* T2 = T + 2 * lo;
    if (F::sqr_gate(hi)) {
        sqr<F>(T, R, lo, T2);
        sqr<F>(R, A, lo, T2);
        sqr<F>(R + 2 * lo, A + lo, hi, T2);
    } else {
        F::bsqr(T, R, lo);
        F::bsqr(R, A, lo);
        F::bsqr(R + 2 * lo, A + lo, hi);
    }
    combine<W>(R, T, n, lo, true);
}

template <class F>
void elm(typename F::W* R, const typename F::W* A, const typename F::W* B, u64 n,
         typename F::W* T) {
    using W = typename F::W;
    if (n < F::mul_threshold) {
        F::bmul(R, A, n, B, n);
        return;
    }
    const u64 lo = n - n / 2, hi = n / 2;
    bool fa = abs_diff<W>(R, A, lo, hi);
    bool fb = abs_diff<W>(R + lo, B, lo, hi);
    W* T2 = T + 2 * lo;
    if (F::mul_gate(hi)) {
        elm<F>(T, R, R + lo, lo, T2);
        elm<F>(R, A, B, lo, T2);
        elm<F>(R + 2 * lo, A + lo, B + lo, hi, T2);
    } else {
        F::bmul(T, R, lo, R + lo, lo);
        F::bmul(R, A, lo, B, lo);
        F::bmul(R + 2 * lo, A + lo, hi, B + lo, hi);
    }
    combine<W>(R, T, n, lo, fa == fb);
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
