// Shared pieces of the recursion, block-sum and evaluation tests: a job with
// its own guarded heap (on the run's tables, test_kit::tables_at_least),
// exact values of number objects in GMP and MPFR, and the exact P, Q, R, T of a range by
// joining its terms one at a time (the defining sums in nested form, with no
// halving, no placement and no threads).
#pragma once
#include <gmp.h>
#include <mpfr.h>

#include <string>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "arith_num/num_job.h"
#include "common/mul_tables.h"
#include "common/test_kit.h"
#include "series/series_classes.h"
#include "series_oracle.h"
#include "support/heap.h"

// A job of p words and t threads whose buffers come from a heap of its own
// (guard words around every block, checked when it is freed; live_count
// tells what was not given back). The log stays in memory.
struct test_job : num::job_base {
    qm_heap arena;
    test_job(u64 precision, u64 t, u64 heap_bytes) {
        qm_heap_create(nullptr, &arena, heap_bytes);
        heap = &arena;
        p = precision;
        threads = t;
        tables = test_kit::tables_at_least(64 * 8 * (precision + 64));
        log.open(nullptr);
    }
    ~test_job() { qm_heap_destroy(&arena); }
    test_job(const test_job&) = delete;
    test_job& operator=(const test_job&) = delete;
};

// A number of type N over a guarded buffer of `words` words.
template <class N> struct guarded_number {
    test_kit::guarded<u64> buf;
    N x;
    explicit guarded_number(u64 words) : buf(words) { x.set_buffer(buf.data(), words); }
};

// x = words 2^(64 exp + shift) as an integer (the shift makes it whole).
inline void mpz_value(mpz_t out, const u64* words, u64 L, i64 exp, long shift) {
    mpz_of(out, words, L);
    long bits = 64 * static_cast<long>(exp) + shift;
    if (bits >= 0)
        mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(bits));
    else
        mpz_fdiv_q_2exp(out, out, static_cast<mp_bitcnt_t>(-bits));
}
inline void mpz_value(mpz_t out, const qob_cdi_EFPh& x, long shift = 0) {
    mpz_value(out, x.words, x.L, x.exp, shift);
}

// out = x exactly (out's precision is raised to hold it), with its sign.
inline void mpfr_value(mpfr_t out, const qob_cdi_GFP& x) {
    mpz_t z;
    mpz_init(z);
    if (x.L) mpz_of(z, x.words, x.L);
    mpfr_set_prec(out, x.L ? 64 * static_cast<mpfr_prec_t>(x.L) + 64 : 64);
    mpfr_set_z(out, z, MPFR_RNDN);
    mpfr_mul_2si(out, out, 64 * x.exp, MPFR_RNDN);
    if (!x.sign) mpfr_neg(out, out, MPFR_RNDN);
    mpz_clear(z);
}

// Exact results of a range: P, Q, R, T as integers; a BBP-type P is held
// times 2^(6b) (its terms carry 2^(-6j)).
struct exact_range {
    mpz_t P, Q, R, T;
    exact_range() { mpz_inits(P, Q, R, T, nullptr); }
    ~exact_range() { mpz_clears(P, Q, R, T, nullptr); }
    exact_range(const exact_range&) = delete;
};

// P, Q, R of [a, b) of a P, Q, R series: term by term,
// P = P q(k) +/- R p(k), Q = Q q(k), R = R r(k).
inline void fold_pqr(const pqr_definition& d, u64 a, u64 b, exact_range& x) {
    mpz_t p, q, r;
    mpz_inits(p, q, r, nullptr);
    mpz_set_ui(x.P, 0);
    mpz_set_ui(x.Q, 1);
    mpz_set_ui(x.R, 1);
    for (u64 k = a + 1; k <= b; ++k) {
        d.term(p, q, r, k);
        mpz_mul(x.P, x.P, q);
        mpz_mul(p, p, x.R);
        if (d.alternating && ((k - a - 1) & 1))
            mpz_sub(x.P, x.P, p);
        else
            mpz_add(x.P, x.P, p);
        mpz_mul(x.Q, x.Q, q);
        mpz_mul(x.R, x.R, r);
    }
    mpz_clears(p, q, r, nullptr);
}

// Huvent's term j: P_j = N(j) (times 2^(-6j)), Q_j = D(j).
inline void huvent_term(mpz_t N, mpz_t D, u64 j) {
    poly(N,
         {4636372233093120l, 37721048963088384l, 140614334152704000l, 318025249742389248l,
          486920573914447872l, 532937589964406784l, 428868733241327616l, 256653109156773888l,
          113872382317283328l, 36670081182465024l, 8098743309464448l, 1029713994232704l,
          5572409156528l, -24153149527360l, -4419704161120l, -360406957080l, -11728430425l},
         j);
    product(D, {2 * j + 1, 4 * j + 1, 4 * j + 3, 6 * j + 1, 6 * j + 5, 12 * j + 1, 12 * j + 5,
                12 * j + 7, 12 * j + 11});
    mpz_mul(D, D, D);
}

// P 2^(6b) and Q of [a, b) of Huvent's series (alternating).
inline void fold_huvent(u64 a, u64 b, exact_range& x) {
    mpz_t n, d;
    mpz_inits(n, d, nullptr);
    mpz_set_ui(x.P, 0);
    mpz_set_ui(x.Q, 1);
    for (u64 j = a + 1; j <= b; ++j) {
        huvent_term(n, d, j);
        mpz_mul(x.P, x.P, d);
        mpz_mul(n, n, x.Q);
        mpz_mul_2exp(n, n, 6 * (b - j)); // N(j) 2^(-6j) 2^(6b)
        if ((j - a - 1) & 1)
            mpz_sub(x.P, x.P, n);
        else
            mpz_add(x.P, x.P, n);
        mpz_mul(x.Q, x.Q, d);
    }
    mpz_clears(n, d, nullptr);
}

// P, Q of [a, b) of the e series: P / Q = sum of a!/k!, signs alternating
// for exp(-1).
inline void fold_e(bool alt, u64 a, u64 b, exact_range& x) {
    mpz_set_ui(x.P, 0);
    mpz_set_ui(x.Q, 1);
    for (u64 k = a + 1; k <= b; ++k) {
        mpz_mul_ui(x.P, x.P, k);
        if (alt && ((k - a - 1) & 1))
            mpz_sub_ui(x.P, x.P, 1);
        else
            mpz_add_ui(x.P, x.P, 1);
        mpz_mul_ui(x.Q, x.Q, k);
    }
}

// P, Q, R, T of [a, b) of the Brent-McMillan A/B series for n = 2^K, joining
// the one-term ranges [j-1, j) (P 1, Q j, R = T = 2^(2Kj)) left to right.
inline void fold_bm_ab(i32 K, u64 a, u64 b, exact_range& x) {
    mpz_t t;
    mpz_init(t);
    mpz_set_ui(x.P, 0);
    mpz_set_ui(x.Q, 1);
    mpz_set_ui(x.R, 0);
    mpz_set_ui(x.T, 0);
    for (u64 j = a + 1; j <= b; ++j) {
        const mp_bitcnt_t e = 2 * static_cast<mp_bitcnt_t>(K) * j;
        // T = T0 j^3 + P0 j R1 + Q0 T1, R = R0 j^2 + R1, P = P0 j + Q0, Q = Q0 j
        mpz_mul_ui(x.T, x.T, j);
        mpz_mul_ui(x.T, x.T, j);
        mpz_mul_ui(x.T, x.T, j);
        mpz_mul_ui(t, x.P, j);
        mpz_add(t, t, x.Q);
        mpz_mul_2exp(t, t, e);
        mpz_add(x.T, x.T, t);
        mpz_mul_ui(x.R, x.R, j);
        mpz_mul_ui(x.R, x.R, j);
        mpz_set_ui(t, 1);
        mpz_mul_2exp(t, t, e);
        mpz_add(x.R, x.R, t);
        mpz_mul_ui(x.P, x.P, j);
        mpz_add(x.P, x.P, x.Q);
        mpz_mul_ui(x.Q, x.Q, j);
    }
    mpz_clear(t);
}
