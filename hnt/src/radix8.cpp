// The 8-point kernels: plain and twisted, forward and inverse.
//
// Level 1 pairs (j, j+4) with W8^j = j*E/4 words; the sums (first half)
// finish as a radix-4 kernel with exponent 2e, the twiddled differences
// (second half) deliver the odd frequencies:
//
//   slots 0,1: X0, X4 (exponents 0, 4e)     slots 4,5: X1, X5 (e, 5e)
//   slots 2,3: X2, X6 (2e, 6e)              slots 6,7: X3, X7 (3e, 7e)
//
// Every difference goes to an element or scratch slot that is already free,
// so nothing is copied and two scratch elements suffice.
#include "hnt/internal/radix.h"
#include "hnt/internal/radix_pair.h"

namespace {

struct group8 {
    u32* x[8];
    u32* c0;
    u32* c1;
    group8(u32* p, u64 E, u64 S, u32* scratch) {
        for (int k = 0; k < 8; ++k)
            x[k] = p + k * S;
        c0 = scratch;
        c1 = scratch + E + 1;
    }
};

// Loads the pair of pieces of elements j and k, if the kernel loads.
inline void load_pair(const group8& g, const qm_HNT_piece_source& src, int j, int k) {
    if (!src.in) return;
    qm_HNT_load_piece(src.in, g.x[j], src.first + j * src.pstep);
    qm_HNT_load_piece(src.in, g.x[k], src.first + k * src.pstep);
}

const qm_HNT_piece_source no_loads{nullptr, 0, 0};

} // namespace

void qm_HNT_forward8_loading(u32* p, u64 E, u64 S, u32* scratch, const qm_HNT_piece_source& src) {
    QM_ASSERT(hnt::group(p, E, S, 8, scratch));
    group8 g(p, E, S, scratch);
    u32** x = g.x;
    load_pair(g, src, 0, 4);
    qm_HNT_butterfly(x[0], x[4], E);
    load_pair(g, src, 2, 6);
    qm_HNT_butterfly_fwd_words(x[2], x[6], E, E / 2, g.c0);
    qm_HNT_butterfly(x[0], x[2], E);
    load_pair(g, src, 1, 5);
    qm_HNT_butterfly_fwd_words(x[1], x[5], E, E / 4, g.c1);
    load_pair(g, src, 3, 7);
    qm_HNT_butterfly_fwd_words(x[3], x[7], E, 3 * E / 4, x[5]);
    qm_HNT_butterfly_fwd_words(x[1], x[3], E, E / 2, x[7]);
    qm_HNT_butterfly(x[0], x[1], E);
    qm_HNT_butterfly_to(x[2], x[7], E, x[3]);
    qm_HNT_butterfly_to(x[4], g.c0, E, x[6]);
    qm_HNT_butterfly_fwd_words(g.c1, x[5], E, E / 2, x[7]);
    qm_HNT_butterfly_to(x[4], g.c1, E, x[5]);
    qm_HNT_butterfly(x[6], x[7], E);
}

void qm_HNT_forward8(u32* p, u64 E, u64 S, u32* scratch) {
    qm_HNT_forward8_loading(p, E, S, scratch, no_loads);
}

void qm_HNT_radix8_fwd(u32* p, u64 E, u64 S, u64 e, u32* scratch) {
    qm_HNT_radix8_fwd_loading(p, E, S, e, scratch, no_loads);
}

void qm_HNT_inverse8(u32* p, u64 E, u64 S, u32* scratch) {
    QM_ASSERT(hnt::group(p, E, S, 8, scratch));
    group8 g(p, E, S, scratch);
    u32** x = g.x;
    qm_HNT_butterfly(x[6], x[7], E);
    qm_HNT_butterfly_to(x[4], x[5], E, g.c1);
    qm_HNT_butterfly_inv_words(g.c1, x[7], E, E / 2, x[5]);
    qm_HNT_butterfly_to(x[4], x[6], E, g.c0);
    qm_HNT_butterfly_to(x[2], x[3], E, x[7]);
    qm_HNT_butterfly(x[0], x[1], E);
    qm_HNT_butterfly_inv_words(x[1], x[7], E, E / 2, x[3]);
    qm_HNT_butterfly_inv_words(x[3], x[5], E, 3 * E / 4, x[7]);
    qm_HNT_butterfly_inv_words(x[1], g.c1, E, E / 4, x[5]);
    qm_HNT_butterfly(x[0], x[2], E);
    qm_HNT_butterfly_inv_words(x[2], g.c0, E, E / 2, x[6]);
    qm_HNT_butterfly(x[0], x[4], E);
}

void qm_HNT_radix8_fwd_loading(u32* p, u64 E, u64 S, u64 e, u32* scratch,
                               const qm_HNT_piece_source& src) {
    QM_ASSERT(hnt::group(p, E, S, 8, scratch) && e < 16 * E);
    group8 g(p, E, S, scratch);
    u32** x = g.x;
    // Level 1.
    load_pair(g, src, 2, 6);
    qm_HNT_butterfly_fwd_words(x[2], x[6], E, E / 2, g.c0);
    load_pair(g, src, 0, 4);
    qm_HNT_butterfly_to(x[0], x[4], E, x[6]);
    qm_HNT_butterfly_to(x[0], x[2], E, g.c1);
    load_pair(g, src, 3, 7);
    qm_HNT_butterfly_fwd_words(x[3], x[7], E, 3 * E / 4, x[4]);
    load_pair(g, src, 1, 5);
    qm_HNT_butterfly_fwd_words(x[1], x[5], E, E / 4, x[7]);
    // First half: the radix-4 kernel with exponent 2e.
    qm_HNT_butterfly_fwd_words_to(x[1], x[3], E, E / 2, x[2], x[5]);
    qm_HNT_pair0_fwd(x[0], x[2], E, 2 * e, x[1]);
    qm_HNT_pair_fwd(g.c1, x[5], E, 2 * e, 6 * e, x[2], x[3]);
    // Second half.
    qm_HNT_butterfly(x[6], g.c0, E);
    qm_HNT_butterfly_fwd_words(x[7], x[4], E, E / 2, g.c1);
    qm_HNT_pair_fwd(x[6], x[7], E, e, 5 * e, x[4], x[5]);
    qm_HNT_pair_fwd(g.c0, g.c1, E, 3 * e, 7 * e, x[6], x[7]);
}

void qm_HNT_radix8_inv(u32* p, u64 E, u64 S, u64 e, u32* scratch) {
    QM_ASSERT(hnt::group(p, E, S, 8, scratch) && e < 16 * E);
    group8 g(p, E, S, scratch);
    u32** x = g.x;
    qm_HNT_pair_inv(x[6], x[7], E, 3 * e, 7 * e, g.c0, g.c1);
    qm_HNT_pair_inv(x[4], x[5], E, e, 5 * e, x[6], x[7]);
    qm_HNT_butterfly_inv_words(x[7], g.c1, E, E / 2, x[4]);
    qm_HNT_butterfly(x[6], g.c0, E);
    qm_HNT_pair_inv(x[2], x[3], E, 2 * e, 6 * e, g.c1, x[5]);
    qm_HNT_pair0_inv(x[0], x[1], E, 2 * e, x[2]);
    qm_HNT_butterfly_inv_words_to(x[2], x[5], E, E / 2, x[1], x[3]);
    qm_HNT_butterfly_inv_words(x[1], x[7], E, E / 4, x[5]);
    qm_HNT_butterfly_inv_words(x[3], x[4], E, 3 * E / 4, x[7]);
    qm_HNT_butterfly_to(x[0], g.c1, E, x[2]);
    qm_HNT_butterfly_to(x[0], x[6], E, x[4]);
    qm_HNT_butterfly_inv_words(x[2], g.c0, E, E / 2, x[6]);
}
