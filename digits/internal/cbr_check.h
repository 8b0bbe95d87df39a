// Pieces shared by the in-memory and the swap-file check of a radix
// conversion: the sizes of R^N and of the product, the hashes of the power
// and the powering step on words in memory.
#pragma once
#include <cmath>

#include "arith/hash.h"
#include "digits/internal/cbr_family.h"
#include "digits/radix_check.h"

namespace digits {

// Sizes shared by the plans and the checks.
struct check_sizes {
    u64 wall;    // words of R^N
    double wodd; // words of R^N without its low zero words
    u64 offset;  // words reserved for the power and the product
};

template <class W> check_sizes check_sizes_for(W R, u64 N) {
    using F = cbr_family<W>;
    const double lg = std::log(static_cast<double>(R)) * 1.4426950408889634;
    const double t = static_cast<double>(__builtin_ctzll(static_cast<u64>(R)));
    check_sizes s;
    s.wall = static_cast<u64>(lg * F::wpd_factor * static_cast<double>(N));
    s.wodd = (lg - t) * F::wpd_factor * static_cast<double>(N);
    // wall plus a few words, to a whole number of 16 bytes.
    constexpr u64 slack = sizeof(W) == 8 ? 63 : 39;
    s.offset = ((sizeof(W) * s.wall + slack) & ~u64(15)) / sizeof(W);
    return s;
}

// The product words of the check: floor(wodd) + offset + 4.
inline u64 check_product_words(const check_sizes& s) {
    return static_cast<u64>(s.wodd) + s.offset + 4;
}

inline u64 power_hash(const u64* words, u64 n) {
    return qm_hash_words64(words, n, 0);
}
inline u64 power_hash(const u32* words, u64 n) {
    return qm_hash_words32(words, n, 0);
}
// The weight of a shift by s words.
template <class W> u64 shift_weight(u64 s) {
    if constexpr (sizeof(W) == 8)
        return qm_m61_pow8(static_cast<i64>(s));
    else
        return qm_hash_pow_word(static_cast<i64>(s));
}
template <class W> u64 expected_power(W R, u64 N) {
    if constexpr (sizeof(W) == 8)
        return qm_hash_pow(R, static_cast<i64>(N));
    else
        return qm_m61_pow_small(R, static_cast<i64>(N));
}

// Prints "Radix Conversion: Power Hash Mismatch" with both hashes; returns
// 0x10000000.
int power_hash_mismatch(u64 expected, u64 actual);

// One powering step in memory on Y = work[zl, zl + w): Y^2 (times R when
// `times_R`) into work[0, ...), its top zero words dropped, its low zero
// words counted into zl and s = 2s + zl. The transform and the scratch of M
// (selected for 2w product words) at `transform` and `scratch`, above the
// 2w + 1 words the step writes.
template <class W>
int power_step(const qm_MULv3_multiplier* M, W* work, u64& w, u64& zl, u64& s, bool times_R, W R,
               u8* transform, u8* scratch) {
    using F = cbr_family<W>;
    F::forward(M, transform, work + zl, w, scratch);
    const int st = F::sqr(M, transform, work, 0, 2 * w, scratch);
    if (st) return st;
    u64 len = 2 * w;
    if (times_R) {
        work[len] = F::smul_ip(work, len, R, 0);
        ++len;
    }
    while (len > 0 && work[len - 1] == 0)
        --len;
    zl = 0;
    while (work[zl] == 0)
        ++zl;
    w = len - zl;
    s = 2 * s + zl;
    return 0;
}

} // namespace digits
