// Butterflies on elements modulo 2^K+1.
//
// The unrotated and word-rotated butterflies run both chains in one pass:
// a sum chain (carry + a_i + b_i) and a difference chain (carry + a_i - b_i),
// each a signed 64-bit accumulator whose low 32 bits are stored and which is
// then shifted right by 32 with sign extension.
//
// Forward word rotation by w (d = (a-b) * 2^(32w)):
//
//     i:      0 ........ E-w-1 | E-w ........ E-1
//     d:      w ........ E-1   | 0 .......... w-1   (negated chain)
//
// When the difference crosses the top of d, its carry (weight 2^K = -1) is
// negated and the chain goes on with b_i - a_i. The negated chain's last
// carry and the negated top difference belong at word w of d.
//
// Inverse word rotation reads b * 2^(-32w): word j takes b_(j+w) while
// j + w < E; b's top word enters both chains before word E-w; the remaining
// words b_(j+w-E) enter with reversed signs.
//
// The bit-rotated and two-twiddle forms go through the signed-sum engine of
// element_combine.cpp, one pass per result.
#include "internal/element.h"
#include "internal/element_combine.h"

namespace {

// s := a + b, d := a - b with no rotation. s may be a, d may be b.
inline void plain(const u32* a, const u32* b, u64 E, u32* s, u32* d) {
    i64 cs = 0, cd = 0;
    u32 aE = a[E], bE = b[E];
    for (u64 i = 0; i < E; i += 4) {
        for (u64 k = i; k < i + 4; ++k) {
            u32 ai = a[k], bi = b[k];
            cs += (i64)ai + bi;
            cd += (i64)ai - bi;
            s[k] = (u32)cs;
            d[k] = (u32)cd;
            cs >>= 32;
            cd >>= 32;
        }
    }
    s[E] = (u32)(i32)(cs + aE + bE);
    d[E] = (u32)(i32)(cd + aE - bE);
    qm_HNT_normalize(s, E);
    qm_HNT_normalize(d, E);
}

// s := a + b, d := (a - b) * 2^(32w), 0 < w < E. s may be a; d overlaps
// neither input.
inline void fwd_words(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    i64 cs = 0, cd = 0;
    u32 aE = a[E], bE = b[E];
    u64 n = E - w;
    for (u64 i = 0; i < n; ++i) {
        u32 ai = a[i], bi = b[i];
        cs += (i64)ai + bi;
        cd += (i64)ai - bi;
        s[i] = (u32)cs;
        d[i + w] = (u32)cd;
        cs >>= 32;
        cd >>= 32;
    }
    cd = -cd;
    for (u64 i = n; i < E; ++i) {
        u32 ai = a[i], bi = b[i];
        cs += (i64)ai + bi;
        cd += (i64)bi - ai;
        s[i] = (u32)cs;
        d[i - n] = (u32)cd;
        cs >>= 32;
        cd >>= 32;
    }
    s[E] = (u32)(i32)(cs + aE + bE);
    qm_HNT_normalize(s, E);
    d[E] = 0;
    qm_HNT_add_at(d, E, w, cd + (i64)bE - aE);
    qm_HNT_normalize(d, E);
}

// s := a + b*2^(-32w), d := a - b*2^(-32w), 0 < w < E. s may be a; d
// overlaps neither input.
inline void inv_words(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    i64 cs = 0, cd = 0;
    u32 aE = a[E], bE = b[E];
    u64 n = E - w;
    for (u64 i = 0; i < n; ++i) {
        u32 ai = a[i], y = b[i + w];
        cs += (i64)ai + y;
        cd += (i64)ai - y;
        s[i] = (u32)cs;
        d[i] = (u32)cd;
        cs >>= 32;
        cd >>= 32;
    }
    cs += bE;
    cd -= bE;
    for (u64 i = n; i < E; ++i) {
        u32 ai = a[i], y = b[i - n];
        cs += (i64)ai - y;
        cd += (i64)ai + y;
        s[i] = (u32)cs;
        d[i] = (u32)cd;
        cs >>= 32;
        cd >>= 32;
    }
    s[E] = (u32)(i32)(cs + aE);
    d[E] = (u32)(i32)(cd + aE);
    qm_HNT_normalize(s, E);
    qm_HNT_normalize(d, E);
}

// Bit count of 2^(-t) as a forward rotation: 2K - t.
inline u64 inverse_bits(u64 E, u64 t) { return t ? 64 * E - t : 0; }

} // namespace

void qm_HNT_butterfly(u32* a, u32* b, u64 E) { plain(a, b, E, a, b); }

void qm_HNT_butterfly_to(u32* a, const u32* b, u64 E, u32* d) { plain(a, b, E, a, d); }

void qm_HNT_butterfly_fwd_words(u32* a, const u32* b, u64 E, u64 w, u32* d) {
    if (w == 0)
        plain(a, b, E, a, d);
    else
        fwd_words(a, b, E, w, a, d);
}

void qm_HNT_butterfly_inv_words(u32* a, const u32* b, u64 E, u64 w, u32* d) {
    if (w == 0)
        plain(a, b, E, a, d);
    else
        inv_words(a, b, E, w, a, d);
}

void qm_HNT_butterfly_fwd_words_to(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    if (w == 0)
        plain(a, b, E, s, d);
    else
        fwd_words(a, b, E, w, s, d);
}

void qm_HNT_butterfly_inv_words_to(const u32* a, const u32* b, u64 E, u64 w, u32* s, u32* d) {
    if (w == 0)
        plain(a, b, E, s, d);
    else
        inv_words(a, b, E, w, s, d);
}

void qm_HNT_butterfly_fwd_bits(u32* a, const u32* b, u64 E, u64 t, u32* d) {
    // The difference first: it reads a before a is overwritten.
    qm_HNT_combine2(d, E, {a, t, false}, {b, t, true});
    qm_HNT_combine2(a, E, {a, 0, false}, {b, 0, false});
}

void qm_HNT_butterfly_inv_bits(u32* a, const u32* b, u64 E, u64 t, u32* d) {
    u64 r = inverse_bits(E, t);
    qm_HNT_combine2(d, E, {a, 0, false}, {b, r, true});
    qm_HNT_combine2(a, E, {a, 0, false}, {b, r, false});
}

namespace {

inline void two_fwd(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
    qm_HNT_combine2(s, E, {a, t1, false}, {b, t1, false});
    qm_HNT_combine2(d, E, {a, t2, false}, {b, t2, true});
}

inline void two_inv(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
    u64 r1 = inverse_bits(E, t1), r2 = inverse_bits(E, t2);
    qm_HNT_combine2(s, E, {a, r1, false}, {b, r2, false});
    qm_HNT_combine2(d, E, {a, r1, false}, {b, r2, true});
}

} // namespace

void qm_HNT_butterfly2_fwd_words(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s, u32* d) {
    two_fwd(a, b, E, 32 * w1, 32 * w2, s, d);
}

void qm_HNT_butterfly2_inv_words(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s, u32* d) {
    two_inv(a, b, E, 32 * w1, 32 * w2, s, d);
}

void qm_HNT_butterfly2_fwd_words_neg(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s,
                                     u32* d) {
    two_fwd(a, b, E, 32 * w1, 32 * w2, s, d);
}

void qm_HNT_butterfly2_inv_words_neg(const u32* a, const u32* b, u64 E, u64 w1, u64 w2, u32* s,
                                     u32* d) {
    two_inv(a, b, E, 32 * w1, 32 * w2, s, d);
}

void qm_HNT_butterfly2_fwd_bits(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
    two_fwd(a, b, E, t1, t2, s, d);
}

void qm_HNT_butterfly2_inv_bits(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s, u32* d) {
    two_inv(a, b, E, t1, t2, s, d);
}

void qm_HNT_butterfly2_fwd_bits_neg(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s,
                                    u32* d) {
    two_fwd(a, b, E, t1, t2, s, d);
}

void qm_HNT_butterfly2_inv_bits_neg(const u32* a, const u32* b, u64 E, u64 t1, u64 t2, u32* s,
                                    u32* d) {
    two_inv(a, b, E, t1, t2, s, d);
}
