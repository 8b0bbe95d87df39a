// The twisted radix-4 kernel and its inverse.
//
//   x0 ─┬─ + ────────────┬─ +  ─────────────── y0 = X0
//   x2 ─┴─ - → c0 ─┐     └─ -·2^e ──────────── y1 = X2·omega^2
//   x1 ─┬─ + → x2 ─┼──┘
//   x3 ─┴─ -·W4 → c1 ─┴─ (+·omega, -·omega^3) ─ y2 = X1·omega, y3 = X3·omega^3
//
// W4 = 2^(K/2) is a rotation by E/2 words; omega = sqrt(2)^e.
#include "hnt/internal/radix.h"
#include "hnt/internal/radix_pair.h"

void qm_HNT_radix4_fwd(u32* p, u64 E, u64 S, u64 e, u32* scratch) {
    QM_ASSERT(hnt::group(p, E, S, 4, scratch) && e < 32 * E);
    u32* x0 = p;
    u32* x1 = p + S;
    u32* x2 = p + 2 * S;
    u32* x3 = p + 3 * S;
    u32* c0 = scratch;
    u32* c1 = scratch + E + 1;
    qm_HNT_butterfly_to(x0, x2, E, c0);
    qm_HNT_butterfly_fwd_words_to(x1, x3, E, E / 2, x2, c1);
    qm_HNT_pair0_fwd(x0, x2, E, e, x1);
    qm_HNT_pair_fwd(c0, c1, E, e, 3 * e, x2, x3);
}

void qm_HNT_radix4_inv(u32* p, u64 E, u64 S, u64 e, u32* scratch) {
    QM_ASSERT(hnt::group(p, E, S, 4, scratch) && e < 32 * E);
    u32* x0 = p;
    u32* x1 = p + S;
    u32* x2 = p + 2 * S;
    u32* x3 = p + 3 * S;
    u32* c0 = scratch;
    u32* c1 = scratch + E + 1;
    qm_HNT_pair0_inv(x0, x1, E, e, c0);
    qm_HNT_pair_inv(x2, x3, E, e, 3 * e, x1, c1);
    qm_HNT_butterfly_to(x0, x1, E, x2);
    qm_HNT_butterfly_inv_words_to(c0, c1, E, E / 2, x1, x3);
}
