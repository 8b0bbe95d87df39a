// The unrolled product-scanning kernels of the c64 basecase, one per size up
// to 16 words (the sizes the Karatsuba recursion bottoms out in); shared by
// the basecase entries and by the Karatsuba levels that call them with a
// constant size. The scheme is described in src/mul_basecase64.cpp.
#pragma once
#include <x86intrin.h>

#include <array>
#include <utility>

#include "support/types.h"

namespace comba64 {

using u128 = unsigned __int128;
using ull = unsigned long long;

// c0:c1:c2 += a * b.
inline void mac(ull& c0, ull& c1, ull& c2, u64 a, u64 b) {
    u128 p = (u128)a * b;
    unsigned char c = _addcarry_u64(0, c0, (u64)p, &c0);
    c = _addcarry_u64(c, c1, (u64)(p >> 64), &c1);
    // An add-with-carry rather than c2 += c: the compiler then keeps one
    // adc per product instead of materialising each carry and summing them.
    _addcarry_u64(c, c2, 0, &c2);
}

// Largest size with an unrolled kernel.
inline constexpr int unrolled_max = 16;

template <int N> __attribute__((noinline)) void comba_mul(u64* R, const u64* A, const u64* B) {
    ull c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 32
    for (int k = 0; k < 2 * N - 1; k++) {
#pragma GCC unroll 16
        for (int i = (k >= N ? k - N + 1 : 0); i <= (k < N ? k : N - 1); i++)
            mac(c0, c1, c2, A[i], B[k - i]);
        R[k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    R[2 * N - 1] = c0;
}

// The cross products A[i] * A[j], i < j, are summed column by column into
// R (the triangle, below A^2 / 2), then R is doubled and the squares A[i]^2
// added at word 2i in one pass.
template <int N> __attribute__((noinline)) void comba_sqr(u64* R, const u64* A) {
    if constexpr (N == 1) {
        u128 p = (u128)A[0] * A[0];
        R[0] = (u64)p;
        R[1] = (u64)(p >> 64);
        return;
    } else {
        ull c0 = 0, c1 = 0, c2 = 0;
        R[0] = 0;
#pragma GCC unroll 32
        for (int k = 1; k < 2 * N - 2; k++) {
#pragma GCC unroll 16
            for (int i = (k >= N ? k - N + 1 : 0); 2 * i < k; i++)
                mac(c0, c1, c2, A[i], A[k - i]);
            R[k] = c0;
            c0 = c1;
            c1 = c2;
            c2 = 0;
        }
        R[2 * N - 2] = c0;
        R[2 * N - 1] = c1;
        u64 shifted_out = 0;
        unsigned char c = 0;
#pragma GCC unroll 16
        for (int i = 0; i < N; i++) {
            u128 sq = (u128)A[i] * A[i];
            const u64 lo = R[2 * i], hi = R[2 * i + 1];
            const u64 dlo = (lo << 1) | shifted_out, dhi = (hi << 1) | (lo >> 63);
            shifted_out = hi >> 63;
            c = _addcarry_u64(c, dlo, (u64)sq, (ull*)&R[2 * i]);
            c = _addcarry_u64(c, dhi, (u64)(sq >> 64), (ull*)&R[2 * i + 1]);
        }
    }
}

using mul_kernel = void (*)(u64*, const u64*, const u64*);
using sqr_kernel = void (*)(u64*, const u64*);

template <std::size_t... I> constexpr auto mul_table(std::index_sequence<I...>) {
    return std::array<mul_kernel, sizeof...(I)>{&comba_mul<(int)I + 1>...};
}
template <std::size_t... I> constexpr auto sqr_table(std::index_sequence<I...>) {
    return std::array<sqr_kernel, sizeof...(I)>{&comba_sqr<(int)I + 1>...};
}
inline constexpr auto unrolled_mul = mul_table(std::make_index_sequence<unrolled_max>());
inline constexpr auto unrolled_sqr = sqr_table(std::make_index_sequence<unrolled_max>());

} // namespace comba64
