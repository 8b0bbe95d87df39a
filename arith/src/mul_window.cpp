// Windowed Karatsuba products: the mode-0 window operations of the multiplier
// and the Karatsuba path of the window front-ends.
#include "arith/mul_window.h"

#include <algorithm>
#include <cstring>

#include "arith/karatsuba.h"

namespace {

// Copies words [lo, hi) of a product of `len` words to R; words at or above
// len are zero.
template <class W> void copy_window(W* R, const W* product, u64 len, u64 lo, u64 hi) {
    u64 n = hi - lo;
    u64 have = lo < len ? (hi < len ? hi : len) - lo : 0;
    if (have) std::memcpy(R, product + lo, have * sizeof(W));
    if (n > have) std::memset(R + have, 0, (n - have) * sizeof(W));
}

template <class W> void zero(W* R, u64 lo, u64 hi) {
    if (hi > lo) std::memset(R, 0, (hi - lo) * sizeof(W));
}

} // namespace

void qm_karatsuba_sqr_window_c32(u32* R, u64 lo, u64 hi, const u32* A, u64 n, u32* scratch) {
    if (hi <= lo) return;
    qm_sqr_window<u32> w{A, n, lo, hi};
    if (!qm_reduce_sqr_window(w)) return zero(R, lo, hi);
    qmb_MULB_c32i_sqr(w.A, w.n, scratch, scratch + 2 * w.n);
    copy_window(R, scratch, 2 * w.n, w.lo, w.hi);
}

void qm_karatsuba_mul_window_c32(u32* R, u64 lo, u64 hi, const u32* A, u64 na, const u32* B, u64 nb,
                                 u32* scratch) {
    if (hi <= lo) return;
    qm_mul_window<u32> w;
    if (!qm_reduce_mul_window(w, A, na, B, nb, lo, hi)) return zero(R, lo, hi);
    qmb_MULB_c32i_mul(w.L, w.nL, w.S, w.nS, scratch, scratch + w.nL + w.nS);
    copy_window(R, scratch, w.nL + w.nS, w.lo, w.hi);
}

void qm_karatsuba_sqr_window_c64(u64* R, u64 lo, u64 hi, const u64* A, u64 n, u64* scratch) {
    if (hi <= lo) return;
    qm_sqr_window<u64> w{A, n, lo, hi};
    if (!qm_reduce_sqr_window(w)) return zero(R, lo, hi);
    qmb_MULB_c64i_sqr(scratch, w.A, w.n, scratch + 2 * w.n);
    copy_window(R, scratch, 2 * w.n, w.lo, w.hi);
}

void qm_karatsuba_mul_window_c64(u64* R, u64 lo, u64 hi, const u64* A, u64 na, const u64* B, u64 nb,
                                 u64* scratch) {
    if (hi <= lo) return;
    qm_mul_window<u64> w;
    if (!qm_reduce_mul_window(w, A, na, B, nb, lo, hi)) return zero(R, lo, hi);
    qmb_MULB_c64i_mul(scratch, w.L, w.nL, w.S, w.nS, scratch + w.nL + w.nS);
    copy_window(R, scratch, w.nL + w.nS, w.lo, w.hi);
}

namespace {

// The largest window need over the shapes of qm_karatsuba_window_words_*. For
// a shorter length s the unequal product needs the most with the longest
// longer operand, so one loop over s covers every product.
u64 window_words(u64 max_long, u64 max_short, u64 max_square, u64 (*mul_scratch)(u64, u64),
                 u64 (*sqr_scratch)(u64)) {
    u64 need = 0;
    if (max_short > max_long) max_short = max_long;
    for (u64 s = 1; s <= max_short; ++s) {
        need = std::max(need, 2 * s + mul_scratch(s, s));
        if (s < max_long) need = std::max(need, max_long + s + mul_scratch(max_long, s));
    }
    for (u64 q = 1; q <= max_square; ++q)
        need = std::max(need, 2 * q + sqr_scratch(q));
    return need;
}

// Every mode-0 multiplier asks for the need of its own square shape (n, n,
// n), n below the Karatsuba range of the front-end, at every workspace it
// serves: a loop over n shapes each time cost a tenth of a mid-size series
// sum. The needs up to `tabled` words are worked out once, before main (no
// thread runs then); until the table is built the loop answers.
constexpr u64 tabled = 256;
struct square_table {
    bool built = false; // zero before the dynamic initialisation below
    u64 c32[tabled];
    u64 c64[tabled];
};
square_table build_square_table() {
    square_table t;
    for (u64 n = 0; n < tabled; ++n) {
        t.c32[n] = window_words(n, n, n, qmb_MULB_c32i_mul_scratch, qmb_MULB_c32i_sqr_scratch);
        t.c64[n] = window_words(n, n, n, qmb_MULB_c64i_mul_scratch, qmb_MULB_c64i_sqr_scratch);
    }
    t.built = true;
    return t;
}
const square_table squares = build_square_table();

inline bool tabled_square(u64 max_long, u64 max_short, u64 max_square) {
    return squares.built && max_long == max_short && max_long == max_square && max_long < tabled;
}

} // namespace

u64 qm_karatsuba_window_words_c32(u64 max_long, u64 max_short, u64 max_square) {
    if (tabled_square(max_long, max_short, max_square)) return squares.c32[max_long];
    return window_words(max_long, max_short, max_square, qmb_MULB_c32i_mul_scratch,
                        qmb_MULB_c32i_sqr_scratch);
}

u64 qm_karatsuba_window_words_c64(u64 max_long, u64 max_short, u64 max_square) {
    if (tabled_square(max_long, max_short, max_square)) return squares.c64[max_long];
    return window_words(max_long, max_short, max_square, qmb_MULB_c64i_mul_scratch,
                        qmb_MULB_c64i_sqr_scratch);
}

u64 qm_karatsuba_scratch_count(u64 m, u64 threshold) {
    if (m < threshold) return 0;
    u64 a = m, c = 0;
    do {
        a += a & 1;
        c += a;
        a /= 2;
    } while (a >= threshold);
    return c;
}
