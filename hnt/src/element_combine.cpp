// Signed sums of rotated elements modulo 2^K+1, in one pass over the words
// of the result.
//
// A term x * 2^t with t = 32w + h (0 <= t < K, 0 <= h < 32) is read through
// the shifted view y of x:
//     y_i = (x_i << h) | (x_(i-1) >> (32-h))   for 0 <= i < E, x_(-1) = 0
//     y_E = (x_E << h) | (x_(E-1) >> (32-h))   (weight 2^K)
// so x * 2^h = sum y_i 2^(32i) + y_E 2^K. Rotating by w words then sends y_i
// to result word i+w for i < E-w, and y_i for i >= E-w to word i+w-E with
// its sign reversed (2^K = -1); y_E lands at word w, also reversed.
//
// Result word j therefore takes, per term, y_(j-w) with the term's sign when
// j >= w, or y_(j-w+E) with the reversed sign when j < w, and the reversed
// top amount is added to the chain just before word w. The words are walked
// in segments between the rotation points, so the inner loops carry no
// index tests. The sum and difference of two terms (combine_pm) run their
// segments on the 64-bit limb and carry-flag chains of element_chain.h; the
// sum of two terms with different leftover bits, one signed 64-bit
// accumulator word by word. The carry left after word E-1 has weight 2^K;
// it goes to the top word as a signed count and qm_HNT_normalize folds it
// back.
#include <cstring>

#include "hnt/internal/element.h"
#include "hnt/internal/element_chain.h"
#include "hnt/internal/element_combine.h"

namespace {

struct view {
    const u32* x;
    u64 w;    // rotation in words, < E
    u32 h;    // extra bits, < 32
    i64 sign; // +1 or -1
};

view make_view(const qm_HNT_term& term, u64 E) {
    u64 K = 32 * E;
    u64 t = term.t % (2 * K);
    i64 sign = term.neg ? -1 : 1;
    if (t >= K) {
        t -= K;
        sign = -sign;
    }
    return view{term.x, t >> 5, (u32)(t & 31), sign};
}

// y_E: the part of x * 2^h at weight 2^K. A shift by 32 - 0 leaves x_E.
inline i64 top_amount(const view& v, u64 E) {
    u64 pair = ((u64)v.x[E] << 32) | v.x[E - 1];
    return (i64)(pair >> (32 - v.h));
}

// s := the sum of the NT terms, one word at a time.
// SHIFT (terms without leftover bits): every chain word is stored shifted
// left by `h` bits, the spill going into the next word, which multiplies
// the result by 2^h in the same pass.
template <int NT, bool BITS, bool SHIFT = false>
void combine(u32* s, u64 E, const view* v, u32 h = 0) {
    u64 cut[NT + 2];
    int ncut = 0;
    cut[ncut++] = 0;
    for (int k = 0; k < NT; ++k)
        cut[ncut++] = v[k].w;
    cut[ncut++] = E;
    for (int i = 1; i < ncut; ++i) // insertion sort of the few cut points
        for (int j = i; j > 0 && cut[j - 1] > cut[j]; --j) {
            u64 tmp = cut[j];
            cut[j] = cut[j - 1];
            cut[j - 1] = tmp;
        }
    // Top amounts are read before any result word is written (a result may
    // be an unrotated input).
    i64 top[NT];
    for (int k = 0; k < NT; ++k)
        top[k] = BITS ? top_amount(v[k], E) : (i64)v[k].x[E];

    i64 as = 0;
    u32 prev = 0; // SHIFT: the previous chain word
    for (int c = 0; c + 1 < ncut; ++c) {
        const u64 j0 = cut[c], j1 = cut[c + 1];
        if (j0 == j1) continue; // repeated cut point
        const u32* p[NT];
        i64 sg[NT];
        u32 sh[NT];
        bool first_is_zero[NT];
        for (int k = 0; k < NT; ++k) {
            if (j0 == v[k].w) as -= v[k].sign * top[k];
            u64 i0;
            if (j0 >= v[k].w) { // y index j - w
                i0 = j0 - v[k].w;
                sg[k] = v[k].sign;
            } else { // y index j - w + E, wrapped: sign reversed
                i0 = j0 + E - v[k].w;
                sg[k] = -v[k].sign;
            }
            p[k] = v[k].x + i0; // p[k][t] is y index i0 + t
            sh[k] = 32 - v[k].h;
            first_is_zero[k] = i0 == 0;
        }
        const u64 n = j1 - j0;
        auto word = [&](u64 t, bool first) {
            i64 y[NT];
            for (int k = 0; k < NT; ++k) {
                if (BITS) {
                    // y_0 has no lower neighbour.
                    u32 lower = (first && first_is_zero[k]) ? 0u : p[k][(i64)t - 1];
                    y[k] = sg[k] * (i64)(u32)((((u64)p[k][t]) << 32 | lower) >> sh[k]);
                } else {
                    y[k] = sg[k] * (i64)p[k][t];
                }
            }
            for (int k = 0; k < NT; ++k)
                as += y[k];
            if (SHIFT) {
                const u32 cur = (u32)as;
                s[j0 + t] = (u32)((((u64)cur << 32) | prev) >> (32 - h));
                prev = cur;
            } else {
                s[j0 + t] = (u32)as;
            }
            as >>= 32;
        };
        word(0, true);
        for (u64 t = 1; t < n; ++t)
            word(t, false);
    }
    if (SHIFT) {
        // The chain's carry and the last word's spill have weight 2^K.
        const i64 top = as * ((i64)1 << h) + (i64)(prev >> (32 - h));
        s[E] = 0;
        qm_HNT_add_at(s, E, 0, -top);
    } else {
        s[E] = (u32)(i32)as;
    }
    qm_HNT_normalize(s, E);
}

// The sum of two terms rotated by even word counts, without leftover bits
// in the reads, on 64-bit limbs with a 128-bit accumulator; every chain limb
// is stored shifted left by h bits (h = 0: as it is). Same segments as
// combine(); d overlaps neither term.
void sum2_wide(u32* d, u64 E, const view* v, u32 h) {
    using i128 = __int128;
    u64 lo = v[0].w < v[1].w ? v[0].w : v[1].w;
    u64 hi = v[0].w < v[1].w ? v[1].w : v[0].w;
    const u64 cut[4] = {0, lo, hi, E};
    const i64 top[2] = {(i64)v[0].x[E], (i64)v[1].x[E]};
    i128 acc = 0;
    u64 prev = 0;
    for (int c = 0; c < 3; ++c) {
        const u64 j0 = cut[c], j1 = cut[c + 1];
        if (j0 == j1) continue;
        const u32* p[2];
        bool neg[2];
        for (int k = 0; k < 2; ++k) {
            if (j0 == v[k].w) acc -= v[k].sign * top[k];
            const bool wrapped = j0 < v[k].w;
            p[k] = v[k].x + (wrapped ? j0 + E - v[k].w : j0 - v[k].w); // p[k][j - j0]
            neg[k] = (v[k].sign < 0) != wrapped;
        }
        for (u64 j = j0; j < j1; j += 2) {
            u64 y0, y1;
            std::memcpy(&y0, p[0] + (j - j0), 8);
            std::memcpy(&y1, p[1] + (j - j0), 8);
            acc += neg[0] ? -(i128)y0 : (i128)y0;
            acc += neg[1] ? -(i128)y1 : (i128)y1;
            const u64 cur = (u64)acc;
            const u64 out = h ? (cur << h) | (prev >> (64 - h)) : cur;
            std::memcpy(d + j, &out, 8);
            prev = cur;
            acc >>= 64;
        }
    }
    // The chain's carry (and the last limb's spill) have weight 2^K.
    const i64 carry = (i64)acc;
    const i64 amount = h ? carry * ((i64)1 << h) + (i64)(prev >> (64 - h)) : carry;
    d[E] = 0;
    qm_HNT_add_at(d, E, 0, -amount);
    qm_HNT_normalize(d, E);
}

// One segment [j0, j1) of combine_pm on the chains of element_chain.h, the
// terms' signs S0, S1 fixed: q[k][j] is the view word of term k that lands
// at result word j.
template <int S0, int S1, class V>
void pm_segment(const V& q0, const V& q1, u64 j0, u64 j1, u32* s, u32* d, hnt::i128& as,
                hnt::i128& ad) {
    hnt::stretch<S0, S1, S0, -S1>(q0, q1, j0, j1, s, d, as, ad);
}

template <class V>
void pm_segment(int s0, int s1, const V& q0, const V& q1, u64 j0, u64 j1, u32* s, u32* d,
                hnt::i128& as, hnt::i128& ad) {
    if (s0 > 0 && s1 > 0)
        pm_segment<1, 1>(q0, q1, j0, j1, s, d, as, ad);
    else if (s0 > 0)
        pm_segment<1, -1>(q0, q1, j0, j1, s, d, as, ad);
    else if (s1 > 0)
        pm_segment<-1, 1>(q0, q1, j0, j1, s, d, as, ad);
    else
        pm_segment<-1, -1>(q0, q1, j0, j1, s, d, as, ad);
}

// s := v0 + v1 and d := v0 - v1 in one pass over the same reads, the
// segments run on 64-bit limbs and the carry flag (element_chain.h). A segment whose first
// word reads y_0 of a term (no word below it) takes that word on its own.
template <bool BITS> void combine_pm_wide(u32* s, u32* d, u64 E, const view* v) {
    u64 cut[4] = {0, v[0].w < v[1].w ? v[0].w : v[1].w, v[0].w < v[1].w ? v[1].w : v[0].w, E};
    i64 top[2];
    for (int k = 0; k < 2; ++k)
        top[k] = BITS ? top_amount(v[k], E) : (i64)v[k].x[E];
    hnt::i128 as = 0, ad = 0;
    for (int c = 0; c < 3; ++c) {
        u64 j0 = cut[c];
        const u64 j1 = cut[c + 1];
        if (j0 == j1) continue;
        const u32* q[2];
        int sg[2];
        bool zero_below = false;
        for (int k = 0; k < 2; ++k) {
            if (j0 == v[k].w) {
                as -= v[k].sign * top[k];
                ad -= (k == 0 ? 1 : -1) * v[k].sign * top[k];
            }
            const bool wrapped = j0 < v[k].w;
            const u64 i0 = wrapped ? j0 + E - v[k].w : j0 - v[k].w;
            sg[k] = (int)(wrapped ? -v[k].sign : v[k].sign);
            q[k] = v[k].x + i0 - j0; // q[k][j] is y index i0 + (j - j0)
            zero_below |= BITS && i0 == 0;
        }
        if (zero_below) { // word j0 alone, y_0 with zero below
            i64 y[2];
            for (int k = 0; k < 2; ++k) {
                const u64 i0 = (u64)(q[k] + j0 - v[k].x);
                const u32 lower = i0 == 0 ? 0 : q[k][j0 - 1];
                y[k] = sg[k] * (i64)(u32)((((u64)q[k][j0]) << 32 | lower) >> (32 - v[k].h));
            }
            as += y[0] + y[1];
            ad += y[0] - y[1];
            s[j0] = (u32)as;
            d[j0] = (u32)ad;
            as >>= 32;
            ad >>= 32;
            ++j0;
        }
        if constexpr (BITS)
            pm_segment(sg[0], sg[1], hnt::shifted_view{q[0], v[0].h},
                       hnt::shifted_view{q[1], v[1].h}, j0, j1, s, d, as, ad);
        else
            pm_segment(sg[0], sg[1], hnt::words_view{q[0]}, hnt::words_view{q[1]}, j0, j1, s, d, as,
                       ad);
    }
    s[E] = (u32)(i32)as;
    d[E] = (u32)(i32)ad;
    qm_HNT_normalize(s, E);
    qm_HNT_normalize(d, E);
}

// x * 2^(32w) * 2^h (negated when `neg`), without a carry chain: the
// shifted words y_i are copied to their places, the part that wraps past
// the top is stored complemented, and the small corrections that turn the
// complement into a negation (and fold y_E, the part at weight 2^K) are
// rippled in at words 0 and w.
void rotate(const u32* __restrict x, u64 E, u64 w, u32 h, bool neg, u32* __restrict d) {
    const u64 n = E - w;
    const u32 flip_lo = neg ? 0xFFFFFFFFu : 0; // unwrapped part complemented
    const u32 flip_hi = ~flip_lo;              // wrapped part complemented
    i64 yE;
    if (h == 0) {
        yE = x[E];
        for (u64 i = 0; i < n; ++i)
            d[i + w] = x[i] ^ flip_lo;
        for (u64 j = 0; j < w; ++j)
            d[j] = x[n + j] ^ flip_hi;
    } else {
        const u32 sh = 32 - h;
        yE = (i64)((((u64)x[E] << 32) | x[E - 1]) >> sh);
        d[w] = (x[0] << h) ^ flip_lo;
        for (u64 i = 1; i < n; ++i)
            d[i + w] = (u32)((((u64)x[i] << 32) | x[i - 1]) >> sh) ^ flip_lo;
        for (u64 j = 0; j < w; ++j)
            d[j] = (u32)((((u64)x[n + j] << 32) | x[n + j - 1]) >> sh) ^ flip_hi;
    }
    d[E] = 0;
    if (!neg) {
        // Wrapped part: -Y = ~Y + 1 - 2^(32w); y_E at 2^(K+32w) = -2^(32w).
        if (w) qm_HNT_add_at(d, E, 0, 1);
        qm_HNT_add_at(d, E, w, -(w ? 1 : 0) - yE);
    } else {
        // Unwrapped part: -Y 2^(32w) = ~Y + 2^(32w) - 2^K; -y_E at
        // 2^(K+32w) = +2^(32w).
        qm_HNT_add_at(d, E, w, 1 + yE);
        d[E] -= 1;
    }
    qm_HNT_normalize(d, E);
}

// The contract of a term: a normal element and a bit count below 2K.
inline bool term_ok(const qm_HNT_term& t, u64 E) {
    return hnt::normal(t.x, E) && t.t < 64 * E;
}

// combine2's aliasing: d is apart from the term's element, or is that
// element unrotated while the other term reads another element.
inline bool may_overwrite(const u32* d, u64 E, const qm_HNT_term& t, const qm_HNT_term& other) {
    return hnt::apart(d, t.x, E) || (d == t.x && t.t == 0 && hnt::apart(d, other.x, E));
}

} // namespace

void qm_HNT_combine1(u32* d, u64 E, qm_HNT_term a) {
    QM_ASSERT(hnt::valid_size(E) && term_ok(a, E) && hnt::apart(d, a.x, E));
    view v = make_view(a, E);
    rotate(v.x, E, v.w, v.h, v.sign < 0, d);
}

// Terms that share their leftover bits h are rotated by whole words, and
// the chain words are stored shifted by h, in one pass.
void qm_HNT_combine2(u32* d, u64 E, qm_HNT_term a, qm_HNT_term b) {
    QM_ASSERT(hnt::valid_size(E) && term_ok(a, E) && term_ok(b, E));
    QM_ASSERT(may_overwrite(d, E, a, b) && may_overwrite(d, E, b, a));
    view v[2] = {make_view(a, E), make_view(b, E)};
    if (v[0].h == v[1].h) {
        const u32 h = v[0].h;
        v[0].h = v[1].h = 0;
        if (((v[0].w | v[1].w) & 1) == 0)
            sum2_wide(d, E, v, h);
        else if (h)
            combine<2, false, true>(d, E, v, h);
        else
            combine<2, false>(d, E, v);
    } else {
        combine<2, true>(d, E, v);
    }
}

void qm_HNT_combine_pm(u32* s, u32* d, u64 E, qm_HNT_term a, qm_HNT_term b) {
    QM_ASSERT(hnt::valid_size(E) && term_ok(a, E) && term_ok(b, E));
    QM_ASSERT(hnt::apart(s, d, E) && hnt::apart(s, b.x, E) &&
              (hnt::apart(s, a.x, E) || (s == a.x && a.t == 0)));
    QM_ASSERT(hnt::apart(d, a.x, E) && hnt::apart(d, b.x, E));
    view v[2] = {make_view(a, E), make_view(b, E)};
    if (v[0].h | v[1].h)
        combine_pm_wide<true>(s, d, E, v);
    else
        combine_pm_wide<false>(s, d, E, v);
}

void qm_HNT_shift_bits(u32* x, u64 E, u32 h) {
    QM_ASSERT(hnt::valid_size(E) && hnt::normal(x, E) && h > 0 && h < 32);
    // Upward over 64-bit limbs (E is even), keeping each limb's old value
    // for the next one's low bits.
    u64 prev = 0;
    for (u64 i = 0; i < E; i += 2) {
        u64 cur;
        std::memcpy(&cur, x + i, 8);
        const u64 out = (cur << h) | (prev >> (64 - h));
        std::memcpy(x + i, &out, 8);
        prev = cur;
    }
    const i64 over = (i64)(((u64)x[E] << h) | (prev >> (64 - h)));
    x[E] = 0;
    qm_HNT_add_at(x, E, 0, -over);
    qm_HNT_normalize(x, E);
}

void qm_HNT_add_at(u32* d, u64 E, u64 pos, i64 v) {
    QM_ASSERT(pos < E);
    i64 acc = v;
    u64 i = pos;
    while (acc != 0 && i < E) {
        acc += d[i];
        d[i] = (u32)acc;
        acc >>= 32;
        ++i;
    }
    if (acc != 0) d[E] = (u32)((i32)d[E] + (i32)acc);
}

void qm_HNT_normalize(u32* d, u64 E) {
    i32 h = (i32)d[E];
    if (h == 0) return;
    if (h != 1 && h != -1) {
        // L + h*2^K = L - h: fold once; the carry left is -1, 0 or 1.
        d[E] = 0;
        qm_HNT_add_at(d, E, 0, -(i64)h);
        h = (i32)d[E];
        if (h == 0) return;
    }
    if (h == 1) {
        // 2^K + L = L - 1, unless L = 0 (the normal form of 2^K).
        u64 i = 0;
        while (i < E && d[i] == 0)
            ++i;
        if (i == E) return;
        for (u64 k = 0; k < i; ++k)
            d[k] = 0xFFFFFFFFu;
        d[i] -= 1;
        d[E] = 0;
        return;
    }
    // h == -1: L - 2^K = L + 1.
    d[E] = 0;
    u64 i = 0;
    while (i < E && d[i] == 0xFFFFFFFFu)
        d[i++] = 0;
    if (i < E)
        d[i] += 1;
    else
        d[E] = 1;
}
