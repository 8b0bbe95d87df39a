// GMP-backed helpers shared by the arithmetic tests: operand kinds and word
// arrays as GMP numbers (products come from common/mul_oracle.h).
#pragma once
#include <gmp.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/types.h"

static_assert(sizeof(mp_limb_t) == 8, "the tests assume 64-bit GMP limbs");

namespace oracle {

// Kinds of operand words.
enum class fill { random, ones, test_words };

inline const char* fill_name(fill f) {
    return f == fill::random ? "random" : f == fill::ones ? "all-ones" : "test-words";
}

// u32 words read as the u64 limbs they form (odd counts padded with zero).
inline std::vector<mp_limb_t> limbs_of(const u32* w, u64 n) {
    std::vector<mp_limb_t> v((n + 1) / 2 + 1, 0);
    std::memcpy(v.data(), w, 4 * n);
    v.resize((n + 1) / 2);
    return v;
}

// {w, n} as an mpz.
inline void to_mpz(mpz_t z, const u64* w, u64 n) {
    mpz_import(z, n, -1, 8, 0, 0, w);
}
inline void to_mpz32(mpz_t z, const u32* w, u64 n) {
    mpz_import(z, n, -1, 4, 0, 0, w);
}

} // namespace oracle
