// The 16-point kernels: plain and twisted, forward and inverse; E is a
// multiple of 8 so that W16 = 2^(K/8) is a rotation by E/8 words.
//
// Forward: level 1 pairs (j, j+8) with W16^j. The second half (the twiddled
// differences D0..D7) runs its levels 2 and 3 and a last level that carries
// the outer twiddles of the odd frequencies, then the first half (the sums
// in slots 0..7) runs as the 8-point kernel with exponent 2e.
//
// The differences move through the free elements so that each last-level
// pair writes into two slots that are free by then (D_j, F_j, G_j, H_j, I_j
// name the values after levels 1, 2, 3):
//
//   after level 1:  D0 c0  D1 c1  D2 x8  D3 x15 D4 x10 D5 x12 D6 x9  D7 x13  free x11 x14
//   after level 2:  F0 c0  F1 c1  F2 x8  F3 x15 G0 x10 G1 x11 G2 x12 G3 x14  free x9  x13
//   after level 3:  H0 c0  H1 c1  H2 x8  H3 x9  I0 x10 I1 x11 I2 x12 I3 x13  free x14 x15
//   last level:     (x12,x13)->(x14,x15) 7e,15e   (x10,x11)->(x12,x13) 3e,11e
//                   (x8,x9)->(x10,x11)   5e,13e   (c0,c1)->(x8,x9)     e, 9e
//
// The inverse runs these steps backwards, after the first half's inverse.
#include "hnt/internal/radix.h"
#include "hnt/internal/radix_pair.h"

namespace {

struct group16 {
    u32* x[16];
    u32* c0;
    u32* c1;
    group16(u32* p, u64 E, u64 S, u32* scratch) {
        for (int k = 0; k < 16; ++k)
            x[k] = p + k * S;
        c0 = scratch;
        c1 = scratch + E + 1;
    }
};

// Loads the pieces of elements j and j + 8, if the kernel loads.
inline void load_pair(const group16& g, const qm_HNT_piece_source& src, int j) {
    if (!src.in) return;
    qm_HNT_load_piece(src.in, g.x[j], src.first + j * src.pstep);
    qm_HNT_load_piece(src.in, g.x[j + 8], src.first + (j + 8) * src.pstep);
}

const qm_HNT_piece_source no_loads{nullptr, 0, 0};

void second_half_fwd(group16& g, u64 E, u64 e, const qm_HNT_piece_source& src) {
    u32** x = g.x;
    u32* c0 = g.c0;
    u32* c1 = g.c1;
    const u64 r = E / 8; // W16 in words
    // Level 1; every element is first read here.
    load_pair(g, src, 0);
    qm_HNT_butterfly_to(x[0], x[8], E, c0);
    load_pair(g, src, 1);
    qm_HNT_butterfly_fwd_words(x[1], x[9], E, r, c1);
    load_pair(g, src, 2);
    qm_HNT_butterfly_fwd_words(x[2], x[10], E, 2 * r, x[8]);
    load_pair(g, src, 4);
    qm_HNT_butterfly_fwd_words(x[4], x[12], E, 4 * r, x[10]);
    load_pair(g, src, 5);
    qm_HNT_butterfly_fwd_words(x[5], x[13], E, 5 * r, x[12]);
    load_pair(g, src, 7);
    qm_HNT_butterfly_fwd_words(x[7], x[15], E, 7 * r, x[13]);
    load_pair(g, src, 3);
    qm_HNT_butterfly_fwd_words(x[3], x[11], E, 3 * r, x[15]);
    load_pair(g, src, 6);
    qm_HNT_butterfly_fwd_words(x[6], x[14], E, 6 * r, x[9]);
    // Level 2: W16^(2j).
    qm_HNT_butterfly(c0, x[10], E);
    qm_HNT_butterfly_fwd_words(c1, x[12], E, 2 * r, x[11]);
    qm_HNT_butterfly_fwd_words(x[8], x[9], E, 4 * r, x[12]);
    qm_HNT_butterfly_fwd_words(x[15], x[13], E, 6 * r, x[14]);
    // Level 3: W16^(4j).
    qm_HNT_butterfly(c0, x[8], E);
    qm_HNT_butterfly_fwd_words(c1, x[15], E, 4 * r, x[9]);
    qm_HNT_butterfly(x[10], x[12], E);
    qm_HNT_butterfly_fwd_words(x[11], x[14], E, 4 * r, x[13]);
    // Last level with the odd frequencies' outer twiddles.
    qm_HNT_pair_fwd(x[12], x[13], E, 7 * e, 15 * e, x[14], x[15]);
    qm_HNT_pair_fwd(x[10], x[11], E, 3 * e, 11 * e, x[12], x[13]);
    qm_HNT_pair_fwd(x[8], x[9], E, 5 * e, 13 * e, x[10], x[11]);
    qm_HNT_pair_fwd(c0, c1, E, e, 9 * e, x[8], x[9]);
}

void second_half_inv(group16& g, u64 E, u64 e) {
    u32** x = g.x;
    u32* c0 = g.c0;
    u32* c1 = g.c1;
    const u64 r = E / 8;
    qm_HNT_pair_inv(x[8], x[9], E, e, 9 * e, c0, c1);
    qm_HNT_pair_inv(x[10], x[11], E, 5 * e, 13 * e, x[8], x[9]);
    qm_HNT_pair_inv(x[12], x[13], E, 3 * e, 11 * e, x[10], x[11]);
    qm_HNT_pair_inv(x[14], x[15], E, 7 * e, 15 * e, x[12], x[13]);
    // Level 3.
    qm_HNT_butterfly(c0, x[8], E);
    qm_HNT_butterfly_inv_words(c1, x[9], E, 4 * r, x[15]);
    qm_HNT_butterfly(x[10], x[12], E);
    qm_HNT_butterfly_inv_words(x[11], x[13], E, 4 * r, x[14]);
    // Level 2.
    qm_HNT_butterfly_inv_words(x[15], x[14], E, 6 * r, x[13]);
    qm_HNT_butterfly_inv_words(x[8], x[12], E, 4 * r, x[9]);
    qm_HNT_butterfly_inv_words(c1, x[11], E, 2 * r, x[12]);
    qm_HNT_butterfly(c0, x[10], E);
    // Level 1.
    qm_HNT_butterfly_inv_words(x[6], x[9], E, 6 * r, x[14]);
    qm_HNT_butterfly_inv_words(x[3], x[15], E, 3 * r, x[11]);
    qm_HNT_butterfly_inv_words(x[7], x[13], E, 7 * r, x[15]);
    qm_HNT_butterfly_inv_words(x[5], x[12], E, 5 * r, x[13]);
    qm_HNT_butterfly_inv_words(x[4], x[10], E, 4 * r, x[12]);
    qm_HNT_butterfly_inv_words(x[2], x[8], E, 2 * r, x[10]);
    qm_HNT_butterfly_inv_words(x[1], c1, E, r, x[9]);
    qm_HNT_butterfly_to(x[0], c0, E, x[8]);
}

} // namespace

void qm_HNT_forward16_loading(u32* p, u64 E, u64 S, u32* scratch, const qm_HNT_piece_source& src) {
    QM_ASSERT(hnt::group(p, E, S, 16, scratch) && E % 8 == 0);
    group16 g(p, E, S, scratch);
    second_half_fwd(g, E, 0, src);
    qm_HNT_forward8(p, E, S, scratch);
}

void qm_HNT_radix16_fwd_loading(u32* p, u64 E, u64 S, u64 e, u32* scratch,
                                const qm_HNT_piece_source& src) {
    QM_ASSERT(hnt::group(p, E, S, 16, scratch) && E % 8 == 0 && e < 8 * E);
    group16 g(p, E, S, scratch);
    second_half_fwd(g, E, e, src);
    qm_HNT_radix8_fwd(p, E, S, 2 * e, scratch);
}

void qm_HNT_forward16(u32* p, u64 E, u64 S, u32* scratch) {
    qm_HNT_forward16_loading(p, E, S, scratch, no_loads);
}

void qm_HNT_radix16_fwd(u32* p, u64 E, u64 S, u64 e, u32* scratch) {
    qm_HNT_radix16_fwd_loading(p, E, S, e, scratch, no_loads);
}

void qm_HNT_inverse16(u32* p, u64 E, u64 S, u32* scratch) {
    QM_ASSERT(hnt::group(p, E, S, 16, scratch) && E % 8 == 0);
    group16 g(p, E, S, scratch);
    qm_HNT_inverse8(p, E, S, scratch);
    second_half_inv(g, E, 0);
}

void qm_HNT_radix16_inv(u32* p, u64 E, u64 S, u64 e, u32* scratch) {
    QM_ASSERT(hnt::group(p, E, S, 16, scratch) && E % 8 == 0 && e < 8 * E);
    group16 g(p, E, S, scratch);
    qm_HNT_radix8_inv(p, E, S, 2 * e, scratch);
    second_half_inv(g, E, e);
}
