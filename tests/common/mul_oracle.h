// GMP helpers shared by the multiplication tests: exact products of word
// arrays, windows of them and the shortfall of a truncated window (operands
// come from common/test_kit.h). Tests that include it link arvonel_gmp.
#pragma once
#include <gmp.h>

#include <vector>

#include "support/types.h"

// Exact product of two little-endian word arrays (either may be empty), as
// na + nb words of the same size.
template <class W> std::vector<W> gmp_product(const W* a, u64 na, const W* b, u64 nb) {
    std::vector<W> p(na + nb + 1, 0);
    if (na && nb) {
        mpz_t x, y, z;
        mpz_inits(x, y, z, nullptr);
        mpz_import(x, na, -1, sizeof(W), 0, 0, a);
        mpz_import(y, nb, -1, sizeof(W), 0, 0, b);
        mpz_mul(z, x, y);
        mpz_export(p.data(), nullptr, -1, sizeof(W), 0, 0, z);
        mpz_clears(x, y, z, nullptr);
    }
    p.resize(na + nb);
    return p;
}

template <class W> std::vector<W> gmp_product(const std::vector<W>& a, const std::vector<W>& b) {
    return gmp_product(a.data(), a.size(), b.data(), b.size());
}

// Words [lo, hi) of a number held as `words`; words past its end are zero.
template <class W> std::vector<W> window_of(const std::vector<W>& words, u64 lo, u64 hi) {
    std::vector<W> r(hi - lo, 0);
    for (u64 i = lo; i < hi && i < words.size(); ++i)
        r[i - lo] = words[i];
    return r;
}

// (exact - got) modulo W^len as a small number, or ~0 when it is not small:
// a truncated window falls short of the exact words by the dropped carries.
template <class W> u64 window_shortfall(const std::vector<W>& exact, const W* got, u64 len) {
    mpz_t e, g;
    mpz_inits(e, g, nullptr);
    if (len) {
        mpz_import(e, len, -1, sizeof(W), 0, 0, exact.data());
        mpz_import(g, len, -1, sizeof(W), 0, 0, got);
    }
    mpz_sub(e, e, g);
    mpz_fdiv_r_2exp(e, e, 8 * sizeof(W) * len);
    u64 r = mpz_sizeinbase(e, 2) <= 63 ? mpz_get_ui(e) : ~u64(0);
    mpz_clears(e, g, nullptr);
    return r;
}
