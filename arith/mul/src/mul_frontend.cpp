// Square and product front-ends on plain word arrays: Karatsuba below the
// thresholds, else a multiplier built for the product size. Each front-end is
// written once over the word size; the four public names of each kind stamp
// it out.
//
// The window front-ends reduce their operands to the words that reach the
// window before sizing the multiplier. A short window can bring the reduced
// product below the mode-0 limit, where there is no parameter object to call;
// the Karatsuba path computes the same words there.
#include "arith_mul/mul_frontend.h"

#include <cstring>

#include "arith/karatsuba.h"
#include "arith/mul_window.h"

namespace {

template <class W> void zero_words(W* R, u64 n) {
    if (n) std::memset(R, 0, n * sizeof(W));
}

// An engine only writes words inside the product it was built for: window
// words at or above the product's length are zeroed here, and the engine's
// window ends at the returned bound.
template <class W> u64 clamp_window(W* R, u64 lo, u64 hi, u64 length) {
    if (hi <= length) return hi;
    u64 top = lo > length ? lo : length;
    zero_words(R + (top - lo), hi - top);
    return top;
}

// What the front-ends need to know of a word size.
template <class W> struct word_traits;

template <> struct word_traits<u32> {
    static constexpr u64 sqr_threshold = qm_MUL_sqr_threshold_c32;
    static constexpr u64 mul_threshold = qm_MUL_mul_threshold_c32;
    static constexpr u64 mode0_limit = qm_MUL_mode0_limit_c32;
    static constexpr auto select = qm_MULv3_select_c32;
    static void karatsuba_sqr(u32* R, const u32* A, u64 n, u32* T) {
        qmb_MULB_c32i_sqr(A, n, R, T);
    }
    static void karatsuba_mul(u32* R, const u32* A, u64 na, const u32* B, u64 nb, u32* T) {
        qmb_MULB_c32i_mul(A, na, B, nb, R, T);
    }
    static constexpr auto karatsuba_sqr_window = qm_karatsuba_sqr_window_c32;
    static constexpr auto karatsuba_mul_window = qm_karatsuba_mul_window_c32;
    static constexpr auto sqr_whole = &qmb_MULv3_tp::sqr_c32;
    static constexpr auto mul_whole = &qmb_MULv3_tp::mul_c32;
    static constexpr auto sqr_slice = &qmb_MULv3_tp::sqr_c32_slice;
    static constexpr auto mul_slice = &qmb_MULv3_tp::mul_c32_slice;
};

template <> struct word_traits<u64> {
    static constexpr u64 sqr_threshold = qm_MUL_sqr_threshold_c64;
    static constexpr u64 mul_threshold = qm_MUL_mul_threshold_c64;
    static constexpr u64 mode0_limit = qm_MUL_mode0_limit_c64;
    static constexpr auto select = qm_MULv3_select_c64;
    static void karatsuba_sqr(u64* R, const u64* A, u64 n, u64* T) {
        qmb_MULB_c64i_sqr(R, A, n, T);
    }
    static void karatsuba_mul(u64* R, const u64* A, u64 na, const u64* B, u64 nb, u64* T) {
        qmb_MULB_c64i_mul(R, A, na, B, nb, T);
    }
    static constexpr auto karatsuba_sqr_window = qm_karatsuba_sqr_window_c64;
    static constexpr auto karatsuba_mul_window = qm_karatsuba_mul_window_c64;
    static constexpr auto sqr_whole = &qmb_MULv3_tp::sqr_c64;
    static constexpr auto mul_whole = &qmb_MULv3_tp::mul_c64;
    static constexpr auto sqr_slice = &qmb_MULv3_tp::sqr_c64_slice;
    static constexpr auto mul_slice = &qmb_MULv3_tp::mul_c64_slice;
};

// The transform paths of the whole front-ends, kept out of line so that the
// Karatsuba path carries no multiplier in its stack frame.
template <class W>
[[gnu::noinline]] void transform_sqr(qm_MUL_tables* tables, W* R, const W* A, u64 n, void* scratch,
                                     u64 threads) {
    using T = word_traits<W>;
    qm_MULv3_multiplier M;
    T::select(&M, 2 * n, threads, tables);
    (M.tp->*T::sqr_whole)(R, A, n, scratch);
}

template <class W>
[[gnu::noinline]] void transform_mul(qm_MUL_tables* tables, W* R, const W* A, u64 na, const W* B,
                                     u64 nb, void* scratch, u64 threads) {
    using T = word_traits<W>;
    qm_MULv3_multiplier M;
    T::select(&M, na + nb, threads, tables);
    (M.tp->*T::mul_whole)(R, A, na, B, nb, scratch);
}

template <class W>
int sqr_whole(qm_MUL_tables* tables, W* R, const W* A, u64 n, void* scratch, u64 threads) {
    using T = word_traits<W>;
    if (n >= T::sqr_threshold)
        transform_sqr(tables, R, A, n, scratch, threads);
    else if (n)
        T::karatsuba_sqr(R, A, n, static_cast<W*>(scratch));
    return 0;
}

template <class W>
int mul_whole(qm_MUL_tables* tables, W* R, const W* A, u64 na, const W* B, u64 nb, void* scratch,
              u64 threads) {
    using T = word_traits<W>;
    if ((na < nb ? na : nb) >= T::mul_threshold)
        transform_mul(tables, R, A, na, B, nb, scratch, threads);
    else if (na && nb)
        T::karatsuba_mul(R, A, na, B, nb, static_cast<W*>(scratch));
    else
        zero_words(R, na + nb);
    return 0;
}

template <class W>
int sqr_slice(qm_MUL_tables* tables, W* R, u64 lo, u64 hi, const W* A, u64 n, void* scratch,
              u64 threads) {
    using T = word_traits<W>;
    if (hi <= lo) return 0;
    qm_sqr_window<W> w{A, n, lo, hi};
    if (n < T::sqr_threshold || !qm_reduce_sqr_window(w) || 2 * w.n < T::mode0_limit) {
        T::karatsuba_sqr_window(R, lo, hi, A, n, static_cast<W*>(scratch));
        return 0;
    }
    qm_MULv3_multiplier M;
    T::select(&M, 2 * w.n, threads, tables);
    u64 top = clamp_window(R, w.lo, w.hi, 2 * w.n);
    (M.tp->*T::sqr_slice)(R, w.lo, top, w.A, w.n, scratch);
    return 0;
}

template <class W>
int mul_slice(qm_MUL_tables* tables, W* R, u64 lo, u64 hi, const W* A, u64 na, const W* B, u64 nb,
              void* scratch, u64 threads) {
    using T = word_traits<W>;
    if (hi <= lo) return 0;
    qm_mul_window<W> w;
    if ((na < nb ? na : nb) < T::mul_threshold || !qm_reduce_mul_window(w, A, na, B, nb, lo, hi) ||
        w.nL + w.nS < T::mode0_limit) {
        T::karatsuba_mul_window(R, lo, hi, A, na, B, nb, static_cast<W*>(scratch));
        return 0;
    }
    qm_MULv3_multiplier M;
    T::select(&M, w.nL + w.nS, threads, tables);
    u64 top = clamp_window(R, w.lo, w.hi, w.nL + w.nS);
    (M.tp->*T::mul_slice)(R, w.lo, top, w.L, w.nL, w.S, w.nS, scratch);
    return 0;
}

} // namespace

int qm_c32i_sqr(qm_MUL_tables* tables, u32* R, const u32* A, u64 n, void* scratch, u64 threads) {
    return sqr_whole(tables, R, A, n, scratch, threads);
}

int qm_c32i_mul(qm_MUL_tables* tables, u32* R, const u32* A, u64 na, const u32* B, u64 nb,
                void* scratch, u64 threads) {
    return mul_whole(tables, R, A, na, B, nb, scratch, threads);
}

int qm_c64i_sqr(qm_MUL_tables* tables, u64* R, const u64* A, u64 n, void* scratch, u64 threads) {
    return sqr_whole(tables, R, A, n, scratch, threads);
}

int qm_c64i_mul(qm_MUL_tables* tables, u64* R, const u64* A, u64 na, const u64* B, u64 nb,
                void* scratch, u64 threads) {
    return mul_whole(tables, R, A, na, B, nb, scratch, threads);
}

int qm_c32i_sqr_slice(qm_MUL_tables* tables, u32* R, u64 lo, u64 hi, const u32* A, u64 n,
                      void* scratch, u64 threads) {
    return sqr_slice(tables, R, lo, hi, A, n, scratch, threads);
}

int qm_c32i_mul_slice(qm_MUL_tables* tables, u32* R, u64 lo, u64 hi, const u32* A, u64 na,
                      const u32* B, u64 nb, void* scratch, u64 threads) {
    return mul_slice(tables, R, lo, hi, A, na, B, nb, scratch, threads);
}

int qm_c64i_sqr_slice(qm_MUL_tables* tables, u64* R, u64 lo, u64 hi, const u64* A, u64 n,
                      void* scratch, u64 threads) {
    return sqr_slice(tables, R, lo, hi, A, n, scratch, threads);
}

int qm_c64i_mul_slice(qm_MUL_tables* tables, u64* R, u64 lo, u64 hi, const u64* A, u64 na,
                      const u64* B, u64 nb, void* scratch, u64 threads) {
    return mul_slice(tables, R, lo, hi, A, na, B, nb, scratch, threads);
}
