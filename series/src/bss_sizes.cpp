// Size conversions of the series: the Stirling estimate, nats to words and
// digits, and the cost-balanced split point.
#include <cmath>

#include "series/bss.h"
#include "support/exception.h"

namespace series {

// Returns 0 for x at or below 1; above that it is (x + 0.5)(ln x - 1) plus stirling_constant, so
// it is always continuous from the right of 1 only up to that constant.
double stirling(double x) {
    if (x <= 1.0) return 0.0;
    return (x + 0.5) * (std::log(x) - 1.0) + stirling_constant;
}

// Saturating conversion: negative, zero and NaN give 0, and 2^64 and beyond give all ones. For
// [2^63, 2^64), 2^63 is taken off before the cast and its bit set again, e.g. 2^63 + 2048 gives
// 2048 | 2^63.
u64 to_u64(double x) {
    if (!(x > 0.0)) return 0; // negative, zero or NaN
    constexpr double two63 = 9223372036854775808.0;
    if (x >= two63 * 2) return ~u64(0);
    if (x >= two63) return static_cast<u64>(x - two63) | (u64(1) << 63);
    return static_cast<u64>(x);
}

} // namespace series

// The base class has no precision profile, so any ASR path reaching it throws; a series must
// override it.
u64 qz_BSS::PrecisionAtIndex(u64, u64) const {
    throw qm_exception(0, "qz_BSS::PrecisionAtIndex() is required to use ASR.");
}

u64 qz_BSS::range_words(u64 a, u64 b) const {
    double cb = term_cost(series::to_f64(b));
    double ca = term_cost(series::to_f64(a));
    // The cost difference in nats scaled to words, plus 2 margin words; a negative result becomes
    // 0 through to_u64.
    return series::to_u64((cb - ca) * series::words_per_nat + 2.0);
}

u64 qz_BSS::range_digits(u64 a, u64 b) const {
    double cb = term_cost(series::to_f64(b));
    double ca = term_cost(series::to_f64(a));
    return series::to_u64((cb - ca) * series::digits_per_nat + 1.0);
}

// Bisection keeps cost(lo) below the mean of the two end costs; with term_cost rising, hi ends at
// the first index in (a, b] whose cost reaches it.
u64 qz_BSS::balanced_split(u64 a, u64 b) const {
    const double mean = (term_cost(series::to_f64(a)) + term_cost(series::to_f64(b))) * 0.5;
    u64 lo = a, hi = b;
    while (hi - lo > 1) {
        u64 mid = lo + (hi - lo) / 2;
        if (mean > term_cost(series::to_f64(mid)))
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}
