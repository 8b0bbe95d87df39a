// Exact check of logarithm identities with GMP integers.
//
// 2*ArcCoth(x) = ln((x + 1) / (x - 1)). So an identity
//     sum c_i*ArcCoth(x_i) + sum (v_j / 2)*ln q_j = 0
// holds exactly iff prod ((x_i + 1) / (x_i - 1))^c_i * prod q_j^v_j = 1,
// which is checked as an equality of two integers (negative powers moved to
// the other side). Log(n) = sum c*ArcCoth(x) is the case with {n, -2}.
#pragma once
#include <gmp.h>

#include <utility>
#include <vector>

#include "support/types.h"

namespace log_identity {

using terms = std::vector<std::pair<u64, i64>>; // {x, c} or {q, v}

inline u64 magnitude(i64 c) {
    return c < 0 ? 0 - static_cast<u64>(c) : static_cast<u64>(c);
}

inline void mul_pow(mpz_t acc, u64 base, u64 e) {
    mpz_t t;
    mpz_init_set_ui(t, base);
    mpz_pow_ui(t, t, e);
    mpz_mul(acc, acc, t);
    mpz_clear(t);
}

// True when prod ((x + 1) / (x - 1))^c over `arccoth` times prod q^v over
// `powers` is exactly 1. Arguments below 2 never satisfy it.
inline bool product_is_one(const terms& arccoth, const terms& powers) {
    mpz_t up, down;
    mpz_init_set_ui(up, 1);
    mpz_init_set_ui(down, 1);
    bool valid = true;
    for (auto [x, c] : arccoth) {
        valid = valid && x >= 2;
        mul_pow(c > 0 ? up : down, x + 1, magnitude(c));
        mul_pow(c > 0 ? down : up, x - 1, magnitude(c));
    }
    for (auto [q, v] : powers)
        mul_pow(v > 0 ? up : down, q, magnitude(v));
    const bool ok = valid && mpz_cmp(up, down) == 0;
    mpz_clear(up);
    mpz_clear(down);
    return ok;
}

// Log(n) = sum c*ArcCoth(x) exactly.
inline bool is_log_of(const terms& arccoth, u64 n) {
    return product_is_one(arccoth, {{n, -2}});
}

} // namespace log_identity
