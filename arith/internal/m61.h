// Reduction modulo p = 2^61 - 1 shared by the hash kernels.
#pragma once
#include "arith/hash.h"

using u128 = unsigned __int128;

// Canonical residue of a 128-bit value below 2^125: the bits from 61 upward
// weigh 1 modulo p (2^61 = 1), so they fold onto the low 61 bits; a second
// fold and one branch-free subtraction leave a value in [0, p).
inline u64 qm_m61_reduce128(u128 x) {
    u64 lo = (u64)x, hi = (u64)(x >> 64);
    u64 s = (lo & qm_m61_prime) + (lo >> 61) + (hi << 3); // < 2^62 + 2^61
    s = (s & qm_m61_prime) + (s >> 61);                   // < 2^61 + 3
    u64 t = s - qm_m61_prime;
    return (i64)t < 0 ? s : t;
}

// One conditional subtraction without a branch: for s < 2p.
inline u64 qm_m61_fold(u64 s) {
    u64 t = s - qm_m61_prime;
    return (i64)t < 0 ? s : t;
}
