// The two word families of the radix conversion, behind one interface, so
// that the plan, the conversion and the check are written once.
//
// cbr_family<W> gives, for W = u64 or u32: the bits per word, the record size
// the memory formulas count, the basecase kernels (multiply in place by a
// word, square) and the multiplier operations of the front-end.
#pragma once
#include <cmath>

#include "arith/karatsuba.h"
#include "arith/mul_multiplier.h"
#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "digits/radix_plan.h"
#include "support/exception.h"

namespace digits {

template <class W> struct cbr_family;

template <> struct cbr_family<u64> {
    static constexpr u32 bits = 64;
    static constexpr u32 word_shift = 6; // log2(bits)
    static constexpr u64 plan_bytes = qmp_CBR_plan_bytes_c64;
    static constexpr double wpd_factor = 0.015625;

    static u64 smul_ip(u64* a, u64 n, u64 s, u64 carry) {
        return qmb_MULB_c64i_smul_ip(a, n, s, carry);
    }
    static void sqrB(u64* r, const u64* a, u64 n) { qmb_MULB_c64i_sqrB(r, a, n); }
    static int select(qm_MULv3_multiplier* M, u64 n, u64 threads, qm_MUL_tables* tables) {
        return qm_MULv3_select_c64(M, n, threads, tables);
    }
    static void sizes(const qm_MULv3_multiplier* M, u64* t, u64* s) { qm_MULv3_sizes_c64(M, t, s); }
    static void forward(const qm_MULv3_multiplier* M, void* T, const u64* A, u64 n, void* scr) {
        qm_MULv3_forward_c64(M, T, A, n, scr);
    }
    static int sqr(const qm_MULv3_multiplier* M, void* T, u64* R, u64 lo, u64 hi, void* scr) {
        return qm_MULv3_sqr_c64(M, T, R, lo, hi, scr);
    }
    static int mul(const qm_MULv3_multiplier* M, void* TA, const void* TB, u64* R, u64 lo, u64 hi,
                   void* scr) {
        return qm_MULv3_mul_c64(M, TA, TB, R, lo, hi, scr);
    }
    static u64 mul_memory(u64 n, u64 threads) { return qm_mul_memory_c64(n, threads); }
};

template <> struct cbr_family<u32> {
    static constexpr u32 bits = 32;
    static constexpr u32 word_shift = 5;
    static constexpr u64 plan_bytes = qmp_CBR_plan_bytes_c32;
    static constexpr double wpd_factor = 0.03125;

    static u32 smul_ip(u32* a, u64 n, u32 s, u32 carry) {
        return qmb_MULB_c32i_smul_ip(a, n, s, carry);
    }
    static void sqrB(u32* r, const u32* a, u64 n) { qmb_MULB_c32i_sqrB(a, n, r); }
    static int select(qm_MULv3_multiplier* M, u64 n, u64 threads, qm_MUL_tables* tables) {
        return qm_MULv3_select_c32(M, n, threads, tables);
    }
    static void sizes(const qm_MULv3_multiplier* M, u64* t, u64* s) { qm_MULv3_sizes_c32(M, t, s); }
    static void forward(const qm_MULv3_multiplier* M, void* T, const u32* A, u64 n, void* scr) {
        qm_MULv3_forward_c32(M, T, A, n, scr);
    }
    static int sqr(const qm_MULv3_multiplier* M, void* T, u32* R, u64 lo, u64 hi, void* scr) {
        return qm_MULv3_sqr_c32(M, T, R, lo, hi, scr);
    }
    static int mul(const qm_MULv3_multiplier* M, void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                   void* scr) {
        return qm_MULv3_mul_c32(M, TA, TB, R, lo, hi, scr);
    }
    static u64 mul_memory(u64 n, u64 threads) { return qm_mul_memory_c32(n, threads); }
};

// The decimal digits of `words` binary words, as the status line counts them.
inline i64 status_digits(double words) {
    return static_cast<i64>(std::floor(words * qmp_CBR_digits_per_word)) + 1;
}

// Rounds a byte count up to a multiple of 16.
constexpr u64 round16(u64 x) {
    return (x + 15) & ~u64(15);
}

// The status a failed product reports when the front-end raised an
// exception instead of returning one: the exception's code, or 1 for code 0,
// so that the attempt counts as failed and may be repeated.
inline int status_of(const qm_exception& e) {
    return e.code != 0 ? e.code : 1;
}

} // namespace digits

namespace digits {

// Digit peeling: the RL digits of a window of c words ending at in_end, by
// repeated multiplication by R, stored downward from just below out_end;
// then the next digit into *next. The window works in place and drops its
// lowest word once it holds more than two words beyond the digits still to
// come. c = 0 gives zero digits.
template <class W> void peel(W* out_end, u64 RL, W* next, W* in_end, u64 c, W R) {
    W* win = in_end - c;
    W* out = out_end;
    for (u64 j = RL + 2; j > 2;) {
        *--out = cbr_family<W>::smul_ip(win, c, R, 0);
        --j;
        if (c > j) {
            ++win;
            --c;
        }
    }
    *next = cbr_family<W>::smul_ip(win, c, R, 0);
}

} // namespace digits
