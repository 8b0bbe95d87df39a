// GMP-backed helpers shared by the arithmetic tests: operand generators and
// reference products of u32 and u64 word arrays.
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

// Reference product of u64 arrays {a, na} * {b, nb}, na + nb limbs.
inline std::vector<u64> mul64(const u64* a, u64 na, const u64* b, u64 nb) {
    std::vector<u64> r(na + nb);
    if (na >= nb)
        mpn_mul(r.data(), a, na, b, nb);
    else
        mpn_mul(r.data(), b, nb, a, na);
    return r;
}

inline std::vector<u64> sqr64(const u64* a, u64 n) {
    std::vector<u64> r(2 * n);
    mpn_sqr(r.data(), a, n);
    return r;
}

// Reference product of u32 arrays, as na + nb u32 words.
inline std::vector<u32> mul32(const u32* a, u64 na, const u32* b, u64 nb) {
    auto la = limbs_of(a, na), lb = limbs_of(b, nb);
    auto r = mul64(la.data(), la.size(), lb.data(), lb.size());
    std::vector<u32> out(2 * r.size());
    std::memcpy(out.data(), r.data(), 8 * r.size());
    out.resize(na + nb);
    return out;
}

// {w, n} as an mpz.
inline void to_mpz(mpz_t z, const u64* w, u64 n) {
    mpz_import(z, n, -1, 8, 0, 0, w);
}
inline void to_mpz32(mpz_t z, const u32* w, u64 n) {
    mpz_import(z, n, -1, 4, 0, 0, w);
}

} // namespace oracle
