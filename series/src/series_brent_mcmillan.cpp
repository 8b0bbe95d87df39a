// Size models of the Brent-McMillan series for n = 2^K.
//
// A/B: terms (n^k / k!)^2, growing up to k = n and shrinking after it; the
// log of term x is g(x) = 2 (K x ln 2 - S(x)). The four results of the first
// x terms have sizes Q ~ S(x), P ~ S(x) + ln(64 ln 2), R ~ twice that plus
// the largest term, T ~ three times that plus the largest term; term_cost
// is T's.
//
// C: terms ((2k)!)^3 / ((k!)^4 (16n)^(2k)), log of term i
// h(i) = 3 S(2i) - 4 S(i) - 2i (K + 4) ln 2; they shrink up to 2n terms and
// grow after, so the series is never taken further.
#include <algorithm>

#include "series/series_classes.h"

namespace {

using series::ln2;
using series::stirling;
using series::to_f64;
using series::to_u64;

double ab_log_term(i32 K, double x) {
    return 2.0 * (K * x * ln2 - stirling(x));
}

double c_log_term(i32 K, u64 i) {
    u64 e = 2 * i * static_cast<u64>(static_cast<i64>(K) + 4);
    return 3.0 * stirling(to_f64(2 * i)) - 4.0 * stirling(to_f64(i)) - to_f64(e) * ln2;
}

} // namespace

Series_EulerGamma_BM_AB::Series_EulerGamma_BM_AB(i32 K_) : K(K_) {
    alternating = 0;
    bsr_memory_overhead = 16;
    bsr_end_threshold = 1;
}

double Series_EulerGamma_BM_AB::term_cost(double x) const {
    const double n = to_f64(u64(1) << K);
    const double y = x > n ? n : x;
    return 3.0 * (stirling(x) + series::ln_64_ln2) + ab_log_term(K, y);
}

// Terms up to n add no precision.
double Series_EulerGamma_BM_AB::range_precision(u64 a, u64 b) const {
    const u64 n = u64(1) << K;
    return ab_log_term(K, to_f64(std::max(a, n))) - ab_log_term(K, to_f64(b));
}

// The first index past the peak where the terms have fallen by the whole
// precision, plus 2.
u64 Series_EulerGamma_BM_AB::terms_for_words(u64 W) const {
    const u64 n = u64(1) << K;
    const double T = ab_log_term(K, to_f64(n)) - (to_f64(W) * series::nats_per_word + 1.0);
    u64 hi = 2 * n;
    while (ab_log_term(K, to_f64(hi)) > T)
        hi *= 2;
    u64 lo = n;
    while (hi - lo > 1) {
        u64 mid = lo + (hi - lo) / 2;
        if (ab_log_term(K, to_f64(mid)) > T)
            lo = mid;
        else
            hi = mid;
    }
    return hi + 2;
}

Series_EulerGamma_BM_C::Series_EulerGamma_BM_C(i32 K_) : K(K_) {
    alternating = 0;
    bsr_memory_overhead = 15;
    bsr_end_threshold = 8;
}

double Series_EulerGamma_BM_C::term_cost(double x) const {
    return (2 * ln2 * K + 5 * ln2) * x + series::ln_64_ln2 + stirling(x);
}

double Series_EulerGamma_BM_C::range_precision(u64 a, u64 b) const {
    return c_log_term(K, a) - c_log_term(K, b);
}

// The precision a partial result needs at term i shrinks with the size of
// the terms it multiplies; never below 2 words.
u64 Series_EulerGamma_BM_C::PrecisionAtIndex(u64 i, u64 W) const {
    const double r = to_f64(W) + c_log_term(K, i) * series::words_per_nat;
    return r < 0 ? 2 : to_u64(r) + 2;
}

u64 Series_EulerGamma_BM_C::terms_for_words(u64 W) const {
    const double T = -(to_f64(W) * series::nats_per_word + 1.0);
    const u64 N = u64(1) << (K + 1);
    u64 lo = 0, hi = N;
    while (hi - lo > 1) {
        u64 mid = lo + (hi - lo) / 2;
        if (c_log_term(K, mid) > T)
            lo = mid;
        else
            hi = mid;
    }
    return std::min(hi + 2, N);
}
