// GMP-backed helpers shared by the arithmetic tests: u32 words as GMP limbs
// and hashes modulo 2^61 - 1 (products come from common/mul_oracle.h,
// operands from common/test_kit.h).
#pragma once
#include <gmp.h>

#include <cstring>
#include <vector>

#include "support/types.h"

static_assert(sizeof(mp_limb_t) == 8, "the tests assume 64-bit GMP limbs");

namespace oracle {

// u32 words read as the u64 limbs they form (odd counts padded with zero).
inline std::vector<mp_limb_t> limbs_of(const u32* w, u64 n) {
    std::vector<mp_limb_t> v((n + 1) / 2 + 1, 0);
    std::memcpy(v.data(), w, 4 * n);
    v.resize((n + 1) / 2);
    return v;
}

// (seed * 2^(bits of the n words) + value of the words) mod 2^61 - 1.
template <class W> u64 hash_words(const W* w, u64 n, u64 seed) {
    mpz_t x, s;
    mpz_inits(x, s, nullptr);
    mpz_import(x, n, -1, sizeof(W), 0, 0, w);
    mpz_set_ui(s, seed);
    mpz_mul_2exp(s, s, 8 * sizeof(W) * n);
    mpz_add(x, x, s);
    u64 r = mpz_fdiv_ui(x, (u64(1) << 61) - 1);
    mpz_clears(x, s, nullptr);
    return r;
}

// (seed * radix^n + sum of w[i] radix^i) mod 2^61 - 1.
template <class W> u64 hash_radix(const W* w, u64 n, u64 radix, u64 seed) {
    mpz_t v;
    mpz_init_set_ui(v, seed);
    for (u64 i = n; i-- > 0;) {
        mpz_mul_ui(v, v, radix);
        mpz_add_ui(v, v, w[i]);
    }
    u64 r = mpz_fdiv_ui(v, (u64(1) << 61) - 1);
    mpz_clear(v);
    return r;
}

} // namespace oracle
