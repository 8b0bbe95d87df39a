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
// top amount is added to the chain just before word w. The chain is one
// signed 64-bit accumulator: store its low 32 bits, shift right by 32 with
// sign extension. The words are walked in segments between the rotation
// points, so the inner loops carry no index tests. The carry left after word
// E-1 has weight 2^K; it goes to the top word as a signed count and
// qm_HNT_normalize folds it back.
#include "internal/element.h"
#include "internal/element_combine.h"

namespace {

struct view {
    const u32* x;
    u64 w;     // rotation in words, < E
    u32 h;     // extra bits, < 32
    i64 sign;  // +1 or -1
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

// y_i of the shifted view; a shift of 32 - 0 leaves x_i.
inline u32 shifted(const u32* x, u64 i, u32 h) {
    u64 pair = ((u64)x[i] << 32) | (i ? x[i - 1] : 0u);
    return (u32)(pair >> (32 - h));
}

inline i64 top_amount(const view& v, u64 E) {
    u64 pair = ((u64)v.x[E] << 32) | v.x[E - 1];
    return (i64)(pair >> (32 - v.h));
}

template <int NT, bool BITS>
void combine(u32* d, u64 E, const view* v) {
    u64 cut[NT + 2];
    int ncut = 0;
    cut[ncut++] = 0;
    for (int k = 0; k < NT; ++k) cut[ncut++] = v[k].w;
    cut[ncut++] = E;
    // Sort the few cut points (insertion sort).
    for (int i = 1; i < ncut; ++i)
        for (int j = i; j > 0 && cut[j - 1] > cut[j]; --j) {
            u64 tmp = cut[j];
            cut[j] = cut[j - 1];
            cut[j - 1] = tmp;
        }
    // Top amounts are read before any word of d is written (d may be an
    // unrotated input).
    i64 top[NT];
    for (int k = 0; k < NT; ++k) top[k] = BITS ? top_amount(v[k], E) : (i64)v[k].x[E];

    i64 acc = 0;
    for (int c = 0; c + 1 < ncut; ++c) {
        u64 j0 = cut[c], j1 = cut[c + 1];
        if (j0 == j1) continue; // repeated cut point
        i64 off[NT];
        i64 sg[NT];
        for (int k = 0; k < NT; ++k) {
            if (j0 == v[k].w) acc -= v[k].sign * top[k];
            if (j0 >= v[k].w) {
                off[k] = -(i64)v[k].w; // y index j - w
                sg[k] = v[k].sign;
            } else {
                off[k] = (i64)(E - v[k].w); // y index j - w + E
                sg[k] = -v[k].sign;
            }
        }
        for (u64 j = j0; j < j1; ++j) {
            for (int k = 0; k < NT; ++k) {
                u64 i = (u64)((i64)j + off[k]);
                u32 y = BITS ? shifted(v[k].x, i, v[k].h) : v[k].x[i];
                acc += sg[k] * (i64)y;
            }
            d[j] = (u32)acc;
            acc >>= 32;
        }
    }
    d[E] = (u32)(i32)acc;
    qm_HNT_normalize(d, E);
}

} // namespace

void qm_HNT_combine1(u32* d, u64 E, qm_HNT_term a) {
    view v[1] = {make_view(a, E)};
    if (v[0].h)
        combine<1, true>(d, E, v);
    else
        combine<1, false>(d, E, v);
}

void qm_HNT_combine2(u32* d, u64 E, qm_HNT_term a, qm_HNT_term b) {
    view v[2] = {make_view(a, E), make_view(b, E)};
    if (v[0].h | v[1].h)
        combine<2, true>(d, E, v);
    else
        combine<2, false>(d, E, v);
}

void qm_HNT_add_at(u32* d, u64 E, u64 pos, i64 v) {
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
        while (i < E && d[i] == 0) ++i;
        if (i == E) return;
        for (u64 k = 0; k < i; ++k) d[k] = 0xFFFFFFFFu;
        d[i] -= 1;
        d[E] = 0;
        return;
    }
    // h == -1: L - 2^K = L + 1.
    d[E] = 0;
    u64 i = 0;
    while (i < E && d[i] == 0xFFFFFFFFu) d[i++] = 0;
    if (i < E)
        d[i] += 1;
    else
        d[E] = 1;
}
