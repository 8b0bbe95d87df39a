// Operand pieces and product points of the HNT.
#include "hnt/internal/points.h"

#include "hnt/internal/element.h"

void qm_HNT_load_piece(const qm_HNT_input_ctx* in, u32* x, u64 i) {
    const u64 E = in->E, P = in->P;
    QM_ASSERT(P >= 1 && P <= E && !QM_OVERLAP(x, E + 1, in->src, in->length));
    u64 n = 0;
    if (i < in->length / P + 1) { // i * P cannot overflow here
        u64 start = i * P;
        if (start < in->length) {
            n = in->length - start;
            if (n > P) n = P;
            const u32* s = in->src + start;
            for (u64 k = 0; k < n; ++k)
                x[k] = s[k];
        }
    }
    for (u64 k = n; k <= E; ++k)
        x[k] = 0;
}

void qm_HNT_load_strided(u32* T, u64 E, u64 step, u64 count, const u32* src, u64 length, u64 P) {
    QM_ASSERT(step >= E + 1 && !QM_OVERLAP(T, count * step, src, length));
    u64 pieces = length / P + (length % P != 0);
    if (pieces > count) pieces = count;
    qm_HNT_input_ctx in{src, length, P, 0, E};
    for (u64 k = 0; k < pieces; ++k)
        qm_HNT_load_piece(&in, T + k * step, k);
    u32* from = pieces ? T + (pieces - 1) * step + E + 1 : T;
    u32* end = T + count * step;
    for (u32* w = from; w < end; ++w)
        *w = 0;
}

u32 qm_HNT_scale_point(const qm_HNT_output_ctx* o, const u32* x, const u32* prev, u32* v) {
    const u64 E = o->E, carried = E - o->P;
    qm_HNT_twiddle_mul_inv(x, E, 2 * (u64)o->s, v);
    if (v[E - 1] != 0 || v[E] != 0) return 1;
    if (prev == nullptr) return 0;
    // A scaled point stays below 2^(32(E-1)) and a carried part below
    // 2^(32(E-P)), so the sum fits in E words.
    u64 c = 0;
    for (u64 k = 0; k < carried; ++k) {
        c += (u64)v[k] + prev[k];
        v[k] = (u32)c;
        c >>= 32;
    }
    for (u64 k = carried; c != 0 && k < E; ++k) {
        c += v[k];
        v[k] = (u32)c;
        c >>= 32;
    }
    return 0;
}

namespace {

// The first product word that the stores produce: lo, or lo - 1 with a word
// below the window.
u64 first_word(const qm_HNT_output_ctx* o) {
    return o->below != nullptr && o->lo > 0 ? o->lo - 1 : o->lo;
}

} // namespace

u32 qm_HNT_store_point(const qm_HNT_output_ctx* o, u32* x, u64 i, u64 back, u32* scratch) {
    const u64 E = o->E, P = o->P, lo = first_word(o), hi = o->hi;
    QM_ASSERT(P < E && o->lo <= hi && !QM_OVERLAP(o->out, hi - o->lo, x, E + 1));
    QM_ASSERT(hnt::apart(scratch, x, E) && (back == 0 || hnt::apart(scratch, x - back, E)));
    const u64 b = i * P;
    const u64 carried = E - P;
    if (b >= hi) return 0;
    if (lo > b + E + P) return 0;
    if (lo > b + E) { // the point misses the window; the next may not
        for (u64 k = 0; k < carried; ++k)
            x[k] = 0;
        return 0;
    }
    u32* v = scratch;
    if (qm_HNT_scale_point(o, x, back != 0 ? x - back : nullptr, v) != 0) return 1;
    // Words [0, P) of the sum are product words [b, b + P).
    u64 from = b < lo ? lo - b : 0;
    u64 to = P;
    bool last = b + P > hi;
    if (last) to = hi - b;
    if (lo < o->lo && from < to && b + from == lo) *o->below = v[from++];
    for (u64 k = from; k < to; ++k)
        o->out[b + k - o->lo] = v[k];
    if (!last)
        for (u64 k = 0; k < carried; ++k)
            x[k] = v[P + k];
    return 0;
}

u32 qm_HNT_store_points(const qm_HNT_output_ctx* o, u64 first, u64 pstep, u32 chained, u32* data,
                        u64 S, u64 n, u32* scratch) {
    const u64 back = chained ? o->stride : 0;
    u32 result = 0;
    for (u64 k = 0; k < n; ++k)
        result |= qm_HNT_store_point(o, data + k * S, first + k * pstep, back, scratch);
    return result;
}

void qm_HNT_add_pieces(const qm_HNT_output_ctx* o, u32* T, u32 r) {
    QM_ASSERT(r <= o->s);
    const u64 runs = (u64)1 << r;
    const u64 R = ((u64)1 << o->s) >> r;
    const u64 P = o->P, E = o->E, lo = first_word(o), hi = o->hi;
    if (runs < 2 || hi <= R * P) return;
    const u64 carried = E - P;
    // Product word w of the window, or the word below it.
    auto word = [o](u64 w) -> u32& { return w < o->lo ? *o->below : o->out[w - o->lo]; };
    for (u64 k = 1; k < runs; ++k) {
        const u64 at = k * R * P; // first product word of run k
        if (at >= hi) break;
        const u32* part = T + (k * R - 1) * o->stride;
        u64 first = at >= lo ? 0 : lo - at; // words of the part below lo are dropped
        u64 c = 0;
        u64 w = at + first;
        for (u64 j = first; j < carried && w < hi; ++j, ++w) {
            c += (u64)word(w) + part[j];
            word(w) = (u32)c;
            c >>= 32;
        }
        for (; c != 0 && w < hi; ++w) {
            c += word(w);
            word(w) = (u32)c;
            c >>= 32;
        }
    }
}
