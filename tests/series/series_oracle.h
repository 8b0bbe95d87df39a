// The series straight from their definitions, in GMP: the single-term values
// p(k), q(k), r(k) of every P, Q, R series, the exact P, Q, R of a range by
// the defining sum, and views of the number objects as GMP values.
#pragma once
#include <gmp.h>
#include <mpfr.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "series/series_classes.h"
#include "support/types.h"

// A series of the P, Q, R kind as its definition: term k has ratio
// r(k)/q(k) and numerator p(k) = v(k) r(k).
struct pqr_definition {
    std::string name;
    std::function<std::unique_ptr<qz_BSS_P2B3_Type0>()> make;
    bool alternating;
    std::function<void(mpz_t p, mpz_t q, mpz_t r, unsigned long k)> term;
};

inline void mpz_set_u64(mpz_t z, u64 v) {
    mpz_import(z, 1, -1, 8, 0, 0, &v);
}

// z = product of the factors (each below 2^64)
inline void product(mpz_t z, std::initializer_list<u64> factors) {
    mpz_set_ui(z, 1);
    mpz_t f;
    mpz_init(f);
    for (u64 x : factors) {
        mpz_set_u64(f, x);
        mpz_mul(z, z, f);
    }
    mpz_clear(f);
}

// z = the polynomial with coefficients c (highest first) at k
inline void poly(mpz_t z, std::initializer_list<long> c, u64 k) {
    mpz_t kk;
    mpz_init(kk);
    mpz_set_u64(kk, k);
    mpz_set_ui(z, 0);
    for (long x : c) {
        mpz_mul(z, z, kk);
        if (x >= 0)
            mpz_add_ui(z, z, static_cast<unsigned long>(x));
        else
            mpz_sub_ui(z, z, static_cast<unsigned long>(-x));
    }
    mpz_clear(kk);
}

inline std::vector<pqr_definition> pqr_series() {
    std::vector<pqr_definition> v;
    v.push_back({"Chudnovsky", [] { return std::make_unique<Series_Pi_Chudnovsky>(); }, true,
                 [](mpz_t p, mpz_t q, mpz_t r, unsigned long k) {
                     product(r, {2 * k - 1, 6 * k - 5, 6 * k - 1});
                     poly(p, {545140134, 13591409}, k);
                     mpz_mul(p, p, r);
                     product(q, {k, k, k, 10939058860032000ull});
                 }});
    v.push_back({"Ramanujan", [] { return std::make_unique<Series_Pi_Ramanujan>(); }, false,
                 [](mpz_t p, mpz_t q, mpz_t r, unsigned long k) {
                     product(r, {2 * k - 1, 4 * k - 3, 4 * k - 1});
                     poly(p, {26390, 1103}, k);
                     mpz_mul(p, p, r);
                     product(q, {k, k, k, 3073907232ull});
                 }});
    for (u64 x : {2ull, 26ull, 4801ull, 1073741824ull, 4294967295ull}) {
        v.push_back({"ArcCoth(" + std::to_string(x) + ")",
                     [x] { return std::make_unique<Series_ArcCoth>(x); }, false,
                     [x](mpz_t p, mpz_t q, mpz_t r, unsigned long k) {
                         mpz_set_ui(p, 1);
                         product(q, {x, x, 2 * k + 1});
                         product(r, {2 * k + 1});
                     }});
    }
    v.push_back({"Zeta3 AZ2", [] { return std::make_unique<Series_Zeta3_AZ2>(); }, true,
                 [](mpz_t p, mpz_t q, mpz_t r, unsigned long k) {
                     product(r, {k, k, k, k, k, 2 * k - 1, 2 * k - 1, 2 * k - 1});
                     poly(p, {126392, 412708, 531578, 336367, 104000, 12463}, k);
                     mpz_mul(p, p, r);
                     product(q, {24, 4 * k + 1, 4 * k + 1, 4 * k + 1, 4 * k + 3, 4 * k + 3,
                                 4 * k + 3, 3 * k + 1, 3 * k + 2});
                 }});
    v.push_back({"Zeta3 AZ1", [] { return std::make_unique<Series_Zeta3_AZ1>(); }, true,
                 [](mpz_t p, mpz_t q, mpz_t r, unsigned long k) {
                     product(r, {k, k, k, k, k});
                     poly(p, {205, 250, 77}, k);
                     mpz_mul(p, p, r);
                     product(q, {4 * k + 2, 4 * k + 2, 4 * k + 2, 4 * k + 2, 4 * k + 2});
                 }});
    for (auto pq : {std::pair<u64, u64>{1, 2}, {7, 23}, {2, 3}, {7, 137}}) {
        v.push_back(
            {"ArcSinlemn(" + std::to_string(pq.first) + "/" + std::to_string(pq.second) + ")",
             [pq] { return std::make_unique<Series_ArcSinlemn>(pq.first, pq.second); }, false,
             [pq](mpz_t p, mpz_t q, mpz_t r, unsigned long k) {
                 u64 a = pq.first, b = pq.second;
                 product(r, {2 * k - 1, 4 * k - 3, a, a, a, a});
                 mpz_set(p, r);
                 product(q, {2 * k, 4 * k + 1, b, b, b, b});
             }});
    }
    v.push_back({"Catalan Lupas", [] { return std::make_unique<Series_Catalan_Lupas>(); }, true,
                 [](mpz_t p, mpz_t q, mpz_t r, unsigned long k) {
                     product(r, {32, k, k, k, 2 * k - 1});
                     poly(p, {40, 56, 19}, k);
                     mpz_mul(p, p, r);
                     product(q, {4 * k + 1, 4 * k + 1, 4 * k + 3, 4 * k + 3});
                 }});
    for (i32 K : {3, 10, 12, 30}) {
        v.push_back({"BM C K=" + std::to_string(K),
                     [K] { return std::make_unique<Series_EulerGamma_BM_C>(K); }, false,
                     [K](mpz_t p, mpz_t q, mpz_t r, unsigned long k) {
                         product(r, {2 * k - 1, 2 * k - 1, 2 * k - 1});
                         mpz_set(p, r);
                         product(q, {k});
                         mpz_mul_2exp(q, q, 2 * K + 5);
                     }});
    }
    return v;
}

// P, Q, R of [a, b) by the defining sum:
//   Q = prod q(k), R = prod r(k),
//   P = sum over k of sigma(k) p(k) prod_{j<k} r(j) prod_{j>k} q(j)
// with sigma(k) = (-1)^(k-a-1) for an alternating series.
inline void pqr_of_range(const pqr_definition& d, u64 a, u64 b, mpz_t P, mpz_t Q, mpz_t R) {
    u64 n = b - a;
    std::vector<mpz_t> p(n), q(n), r(n);
    for (u64 i = 0; i < n; ++i) {
        mpz_inits(p[i], q[i], r[i], nullptr);
        d.term(p[i], q[i], r[i], a + 1 + i);
    }
    mpz_set_ui(Q, 1);
    mpz_set_ui(R, 1);
    mpz_set_ui(P, 0);
    mpz_t suffix, t;
    mpz_inits(suffix, t, nullptr);
    // suffix products of q, built from the right
    std::vector<mpz_t> qs(n + 1);
    for (auto& z : qs)
        mpz_init(z);
    mpz_set_ui(qs[n], 1);
    for (u64 i = n; i-- > 0;)
        mpz_mul(qs[i], qs[i + 1], q[i]);
    mpz_set(Q, qs[0]);
    for (u64 i = 0; i < n; ++i) {
        mpz_mul(t, p[i], R); // R holds prod_{j<k} r(j)
        mpz_mul(t, t, qs[i + 1]);
        if (d.alternating && (i & 1))
            mpz_sub(P, P, t);
        else
            mpz_add(P, P, t);
        mpz_mul(R, R, r[i]);
    }
    for (u64 i = 0; i < n; ++i)
        mpz_clears(p[i], q[i], r[i], nullptr);
    for (auto& z : qs)
        mpz_clear(z);
    mpz_clears(suffix, t, nullptr);
}

inline void mpz_of(mpz_t z, const u64* w, u64 L) {
    mpz_import(z, L, -1, 8, 0, 0, w);
}

// x.words 2^(64 exp) = z 2^(64 e) -> z and e
inline void mpz_of(mpz_t z, const qob_cdi_BIh& x) {
    mpz_of(z, x.words, x.L);
}

// out = words 2^(64 exp), rounded to out's precision.
inline void mpfr_of(mpfr_t out, const u64* w, u64 L, i64 exp) {
    mpz_t z;
    mpz_init(z);
    mpz_of(z, w, L);
    mpfr_set_z(out, z, MPFR_RNDN);
    mpfr_mul_2si(out, out, 64 * exp, MPFR_RNDN);
    mpz_clear(z);
}

// value mod 2^61 - 1 of z 2^(64 e), e of either sign
inline u64 hash_of(const mpz_t z, i64 e) {
    mpz_t m, v, f;
    mpz_inits(m, v, f, nullptr);
    mpz_set_ui(m, 1);
    mpz_mul_2exp(m, m, 61);
    mpz_sub_ui(m, m, 1);
    mpz_mod(v, z, m);
    mpz_set_ui(f, 2);
    mpz_t ex;
    mpz_init_set_si(ex, 64 * e);
    if (e < 0) {
        mpz_invert(f, f, m);
        mpz_neg(ex, ex);
    }
    mpz_powm(f, f, ex, m);
    mpz_mul(v, v, f);
    mpz_mod(v, v, m);
    u64 h = mpz_get_ui(v);
    mpz_clears(m, v, f, ex, nullptr);
    return h;
}
