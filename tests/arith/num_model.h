// GMP models of the number objects' values: an integer m times 2^(64 e).
#pragma once
#include <gmp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/types.h"

// The value is m x 2^(64 e) with m a signed GMP integer; the copy constructor and assignment copy
// m's digits, the destructor clears m, and a default model is zero at e = 0.
struct num_model {
    mpz_t m;
    i64 e = 0;
    num_model() { mpz_init(m); }
    num_model(const u64* words, u64 L, i64 exp, bool negative = false) : e(exp) {
        mpz_init(m);
        // Imports L 64-bit words, least significant first, in native byte order; L = 0 leaves m at
        // zero.
        if (L) mpz_import(m, L, -1, 8, 0, 0, words);
        if (negative) mpz_neg(m, m);
    }
    num_model(const num_model& o) : e(o.e) { mpz_init_set(m, o.m); }
    num_model& operator=(const num_model& o) {
        mpz_set(m, o.m);
        e = o.e;
        return *this;
    }
    ~num_model() { mpz_clear(m); }

    // The value scaled to exponent e0 <= e (exact).
    void scaled(mpz_t out, i64 e0) const { mpz_mul_2exp(out, m, 64 * static_cast<u64>(e - e0)); }

    // The magnitude's lowest n words (words above its top are zero).
    std::vector<u64> magnitude_words(u64 n) const {
        // The buffer holds at least all of m's words, so the export never runs past it; resize
        // then keeps only the lowest n. For n = 2 and a 3-word m, all 3 words are exported and the
        // top one is dropped.
        std::vector<u64> w(std::max<u64>(n, mpz_size(m)), 0);
        mpz_export(w.data(), nullptr, -1, 8, 0, 0, m);
        w.resize(n);
        return w;
    }

    std::string str() const {
        // Hex digits with a leading minus for negative m, followed by the exponent.
        char* s = mpz_get_str(nullptr, 16, m);
        std::string r = std::string(s) + " x 2^(64*" + std::to_string(e) + ")";
        free(s);
        return r;
    }
};

// Both sides are scaled to the smaller exponent, which is exact. For example 1 at e = 1 and 2^64
// at e = 0 both become 2^64 at e0 = 0 and compare equal.
inline bool same_value(const num_model& a, const num_model& b) {
    i64 e0 = a.e < b.e ? a.e : b.e;
    mpz_t x, y;
    mpz_inits(x, y, nullptr);
    a.scaled(x, e0);
    b.scaled(y, e0);
    bool eq = mpz_cmp(x, y) == 0;
    mpz_clears(x, y, nullptr);
    return eq;
}

// Mantissas multiply and exponents add.
inline num_model model_mul(const num_model& a, const num_model& b) {
    num_model r;
    mpz_mul(r.m, a.m, b.m);
    r.e = a.e + b.e;
    return r;
}

// The sum is exact: both operands are lifted to the smaller exponent, which becomes the result's.
// With subtract set it is a - b.
inline num_model model_add(const num_model& a, const num_model& b, bool subtract = false) {
    i64 e0 = a.e < b.e ? a.e : b.e;
    num_model r;
    mpz_t x, y;
    mpz_inits(x, y, nullptr);
    a.scaled(x, e0);
    b.scaled(y, e0);
    if (subtract)
        mpz_sub(r.m, x, y);
    else
        mpz_add(r.m, x, y);
    r.e = e0;
    mpz_clears(x, y, nullptr);
    return r;
}

// |a - b| < bound x 2^(64 unit_exp)
inline bool close_to(const num_model& a, const num_model& b, u64 bound, i64 unit_exp) {
    i64 e0 = a.e < b.e ? a.e : b.e;
    // Lowering e0 to unit_exp keeps every shift below non-negative, so the bound is scaled up,
    // never cut. With a.e = b.e = 0 and unit_exp = -1, e0 = -1, both values gain 2^64, and z stays
    // equal to bound.
    if (unit_exp < e0) e0 = unit_exp;
    mpz_t x, y, z;
    mpz_inits(x, y, z, nullptr);
    a.scaled(x, e0);
    b.scaled(y, e0);
    mpz_sub(x, x, y);
    mpz_abs(x, x);
    mpz_set_ui(z, bound);
    mpz_mul_2exp(z, z, 64 * static_cast<u64>(unit_exp - e0));
    bool ok = mpz_cmp(x, z) < 0;
    mpz_clears(x, y, z, nullptr);
    return ok;
}
