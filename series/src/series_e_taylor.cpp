// Size model of the e series, terms 1/k! relative to the previous term: the
// product of the first x denominators is x!, S(x) nats.
#include "series/series_classes.h"

using series::stirling;
using series::to_f64;

Series_E_Taylor::Series_E_Taylor(u8 alternating_) {
    alternating = alternating_;
    bsr_memory_overhead = 4;
    bsr_end_threshold = 16;
}

double Series_E_Taylor::term_cost(double x) const {
    return stirling(x);
}

double Series_E_Taylor::range_precision(u64 a, u64 b) const {
    return stirling(to_f64(b)) - stirling(to_f64(a));
}

// The smallest n with S(n) >= W 64 ln 2 + 1, plus 2: doubling from 1 (at
// least once), then bisection.
u64 Series_E_Taylor::terms_for_words(u64 W) const {
    const double T = to_f64(W) * series::nats_per_word + 1.0;
    u64 hi = 1;
    double S = 0.0;
    while (T > S) {
        hi *= 2;
        S = stirling(to_f64(hi));
    }
    u64 lo = 0;
    while (hi - lo > 1) {
        u64 mid = lo + (hi - lo) / 2;
        if (T > stirling(to_f64(mid)))
            lo = mid;
        else
            hi = mid;
    }
    return hi + 2;
}
