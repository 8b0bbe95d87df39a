// Term generators of the Brent-McMillan A/B series (n = 2^K): the single
// term [j-1, j) and the term pair [j-2, j). R and T carry the power
// n^(2(j-1)) = 2^(2K (j-1)) as a word exponent and a shift.
#include "series/internal/terms.h"
#include "series/series_classes.h"

namespace {

using u128 = unsigned __int128;

// x := v 2^e, exact: word exponent e / 64, words shifted by e mod 64.
void store_scaled(qob_cdi_EFPh& x, series::short_number v, u64 e, const char* label) {
    v.shift_left(static_cast<u32>(e % 64));
    x.require_capacity(v.n, label);
    x.words = x.base;
    std::memcpy(x.words, v.w, 8 * v.n);
    x.L = v.n;
    x.exp = static_cast<i64>(e / 64);
    x.rehash();
}

void store_word(qob_cdi_EFPh& x, u64 w, const char* label) {
    x.require_capacity(1, label);
    x.set_word(w);
}

// v = v + a for a two-word a.
void add128(series::short_number& v, u128 a) {
    u64 lo = static_cast<u64>(a), hi = static_cast<u64>(a >> 64);
    u128 t = static_cast<u128>(v.w[0]) + lo;
    v.w[0] = static_cast<u64>(t);
    u64 carry = static_cast<u64>(t >> 64);
    for (u64 i = 1; i < series::short_number::capacity; ++i) {
        u64 add = i == 1 ? hi : 0;
        if (i >= v.n && !add && !carry) break;
        t = static_cast<u128>(i < v.n ? v.w[i] : 0) + add + carry;
        v.w[i] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
        if (i >= v.n) v.n = i + 1;
    }
}

series::short_number from128(u128 a) {
    series::short_number v(static_cast<u64>(a));
    if (a >> 64) {
        v.w[1] = static_cast<u64>(a >> 64);
        v.n = 2;
    }
    return v;
}

} // namespace

void Series_EulerGamma_BM_AB::single_term(i32 K, qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                          qob_cdi_EFPh& T, u64 j) {
    const char* const label = "Series_EulerGamma_BM_AB::single_term()";
    QM_ASSERT(K >= 0 && K < 64 && j >= 1);
    store_word(P, 1, label);
    store_word(Q, j, label);
    const u64 e = 2 * static_cast<u64>(K) * j;
    store_scaled(R, series::short_number(1), e, label);
    store_scaled(T, series::short_number(1), e, label);
}

void Series_EulerGamma_BM_AB::term_pair(i32 K, qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh& R,
                                        qob_cdi_EFPh& T, u64 j) {
    const char* const label = "Series_EulerGamma_BM_AB::term_pair()";
    QM_ASSERT(K >= 0 && K < 64 && j >= 2 && j < (u64(1) << 40));
    const u64 e = 2 * static_cast<u64>(K) * (j - 1);
    const u128 n2 = static_cast<u128>(1) << (2 * K); // n^2 < 2^128
    store_word(P, 2 * j - 1, label);
    store_scaled(Q, from128(static_cast<u128>(j) * (j - 1)), 0, label);

    // R = j^2 + n^2
    series::short_number r = from128(static_cast<u128>(j) * j);
    add128(r, n2);
    store_scaled(R, r, e, label);

    // T = j^3 + n^2 (2j - 1) = ((j+2)(j-1) + 3 + 2 n^2)(j-1) + 1 + n^2
    series::short_number t = from128(static_cast<u128>(j + 2) * (j - 1) + 3);
    add128(t, n2);
    add128(t, n2);
    t.mul(j - 1);
    add128(t, n2 + 1);
    store_scaled(T, t, e, label);
}
