// Modular powers modulo p = 2^61 - 1: the weights of word shifts (8^e for u64
// words, 2^(32e) for u32 words) and small powers such as 10^e for the radix
// conversion. Left-to-right binary powering; negative exponents use the
// inverse base (2^58 = 1/8, 2^29 = 1/2^32) or are raised by p - 1, the order
// of the multiplicative group, until they are not negative.
#include "arith/hash.h"
#include "arith/internal/m61.h"

u64 qm_m61_mul(u64 a, u64 b) {
    return qm_m61_reduce128((u128)a * b);
}

namespace {

// base^e for base < p, starting from 1 at the highest set bit of e.
u64 pow_unsigned(u64 base, u64 e) {
    if (e == 0) return 1;
    int top = 63 - __builtin_clzll(e);
    u64 r = base;
    for (int bit = top - 1; bit >= 0; bit--) {
        r = qm_m61_mul(r, r);
        if ((e >> bit) & 1) r = qm_m61_mul(r, base);
    }
    return r;
}

// The smallest e + k * (p - 1) that is not negative, as an unsigned value.
u64 raise_exponent(i64 e) {
    constexpr i64 order = (i64)qm_m61_prime - 1;
    while (e < 0)
        e += order;
    return (u64)e;
}

} // namespace

u64 qm_m61_pow8(i64 e) {
    if (e >= 0) return pow_unsigned(8, (u64)e);
    return pow_unsigned(u64(1) << 58, 0 - (u64)e);
}

u64 qm_m61_pow8_nz(i64 e) {
    return e == 0 ? 1 : qm_m61_pow8(e);
}

u64 qm_hash_pow_word(i64 e) {
    if (e >= 0) return pow_unsigned(u64(1) << 32, (u64)e);
    return pow_unsigned(u64(1) << 29, 0 - (u64)e);
}

u64 qm_m61_pow_small(u32 x, i64 e) {
    return pow_unsigned(x, raise_exponent(e));
}

u64 qm_m61_pow_small_nz(u32 x, i64 e) {
    return e == 0 ? 1 : qm_m61_pow_small(x, e);
}

u64 qm_hash_pow(u64 x, i64 e) {
    u64 r = qm_m61_fold((x & qm_m61_prime) + (x >> 61));
    if (e == 0) return 1;
    return pow_unsigned(r, raise_exponent(e));
}

u64 qm_m61_pow(u64 x, i64 e) {
    return pow_unsigned(x, (u64)e);
}
