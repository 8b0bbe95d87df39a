// Size models of the linear series: every term adds the same precision c
// nats, so range_precision(a, b) = (b - a) c and W words need
// trunc(W f) + 2 terms with f = 64 ln 2 / c; term_cost(x) = g x + m S(x)
// follows the growth of the denominators q(k) (the Zeta(3) series at x + 1).
//
//   series       c                          g                            m
//   Chudnovsky   ln 53360^3                 ln(640320^3 / 24)            3
//   Ramanujan    4 ln 99                    ln(396^4 / 8)                3
//   ArcCoth      ln s                       ln 2 + ln s                  1
//   Zeta3 AZ2    ln(2^12 3^3)               ln(24 4^6 9)                 8
//   Zeta3 AZ1    10 ln 2                    10 ln 2                      5
//   ArcSinlemn   ln(q^4 / p^4)              3 ln 2 + ln q^4              2
//   Lupas        2 ln 2                     8 ln 2                       4
//   Huvent       6 ln 2                     ln(64 2^2 4^4 6^4 12^8)      18
//
// The fixed f values are stored constants; ArcCoth and ArcSinlemn divide at
// every call.
#include <cmath>

#include "series/series_classes.h"

namespace {

using series::stirling;
using series::to_f64;
using series::to_u64;

u64 linear_terms(u64 W, double f) {
    return to_u64(to_f64(W) * f) + 2;
}

double linear_precision(u64 a, u64 b, double c) {
    return to_f64(b - a) * c;
}

double linear_cost(double x, double g, double m) {
    return g * x + m * stirling(x);
}

} // namespace

Series_Pi_Chudnovsky::Series_Pi_Chudnovsky() {
    alternating = 1;
    bsr_memory_overhead = 17;
    bsr_end_threshold = 8;
}
u64 Series_Pi_Chudnovsky::terms_for_words(u64 W) const {
    return linear_terms(W, 1.3585106930018276);
}
double Series_Pi_Chudnovsky::term_cost(double x) const {
    return linear_cost(x, 36.93111616078457, 3);
}
double Series_Pi_Chudnovsky::range_precision(u64 a, u64 b) const {
    return linear_precision(a, b, 32.65445004176851);
}

Series_Pi_Ramanujan::Series_Pi_Ramanujan() {
    alternating = 0;
    bsr_memory_overhead = 17;
    bsr_end_threshold = 12;
}
u64 Series_Pi_Ramanujan::terms_for_words(u64 W) const {
    return linear_terms(W, 2.413507209966306);
}
double Series_Pi_Ramanujan::term_cost(double x) const {
    return linear_cost(x, 21.846215303338088, 3);
}
double Series_Pi_Ramanujan::range_precision(u64 a, u64 b) const {
    return linear_precision(a, b, 18.38047940053836);
}

Series_ArcCoth::Series_ArcCoth(u64 x) : s(x * x), ln_s(std::log(to_f64(x * x))) {
    alternating = 0;
    bsr_memory_overhead = 9;
    bsr_end_threshold = 16;
}
u64 Series_ArcCoth::terms_for_words(u64 W) const {
    return linear_terms(W, series::nats_per_word / ln_s);
}
double Series_ArcCoth::term_cost(double x) const {
    return linear_cost(x, series::ln2 + ln_s, 1);
}
double Series_ArcCoth::range_precision(u64 a, u64 b) const {
    return linear_precision(a, b, ln_s);
}

Series_Zeta3_AZ2::Series_Zeta3_AZ2() {
    alternating = 1;
    bsr_memory_overhead = 35;
    bsr_end_threshold = 6;
}
u64 Series_Zeta3_AZ2::terms_for_words(u64 W) const {
    return linear_terms(W, 3.819780944022216);
}
double Series_Zeta3_AZ2::term_cost(double x) const {
    return linear_cost(x + 1, 13.693044574403508, 8);
}
double Series_Zeta3_AZ2::range_precision(u64 a, u64 b) const {
    return linear_precision(a, b, 11.613603032723672);
}

Series_Zeta3_AZ1::Series_Zeta3_AZ1() {
    alternating = 1;
    bsr_memory_overhead = 22;
    bsr_end_threshold = 12;
}
u64 Series_Zeta3_AZ1::terms_for_words(u64 W) const {
    return linear_terms(W, 6.3999999999999995);
}
double Series_Zeta3_AZ1::term_cost(double x) const {
    return linear_cost(x + 1, 6.931471805599453, 5);
}
double Series_Zeta3_AZ1::range_precision(u64 a, u64 b) const {
    return linear_precision(a, b, 6.931471805599453);
}

Series_ArcSinlemn::Series_ArcSinlemn(u64 p_, u64 q_)
    : p(p_), q(q_), p4(p_ * p_ * p_ * p_), q4(q_ * q_ * q_ * q_), ln_p4(std::log(to_f64(p4))),
      ln_q4(std::log(to_f64(q4))), ln_q4_p4(std::log(to_f64(q4) / to_f64(p4))) {
    alternating = 0;
    bsr_memory_overhead = 13;
    bsr_end_threshold = 8;
}
u64 Series_ArcSinlemn::terms_for_words(u64 W) const {
    return linear_terms(W, series::nats_per_word / ln_q4_p4);
}
double Series_ArcSinlemn::term_cost(double x) const {
    return linear_cost(x, 2.0794415416798357 + ln_q4, 2);
}
double Series_ArcSinlemn::range_precision(u64 a, u64 b) const {
    return linear_precision(a, b, ln_q4_p4);
}

Series_Catalan_Lupas::Series_Catalan_Lupas() {
    alternating = 1;
    bsr_memory_overhead = 19;
    bsr_end_threshold = 10;
}
u64 Series_Catalan_Lupas::terms_for_words(u64 W) const {
    return linear_terms(W, 32.0);
}
double Series_Catalan_Lupas::term_cost(double x) const {
    return linear_cost(x, 5.545177444479562, 4);
}
double Series_Catalan_Lupas::range_precision(u64 a, u64 b) const {
    return linear_precision(a, b, 1.3862943611198906);
}

Series_Catalan_Huvent::Series_Catalan_Huvent() {
    alternating = 1;
    bsr_memory_overhead = 58;
    bsr_end_threshold = 2;
}
u64 Series_Catalan_Huvent::terms_for_words(u64 W) const {
    return linear_terms(W, 10.666666666666668);
}
double Series_Catalan_Huvent::term_cost(double x) const {
    return linear_cost(x, 38.13664596417535, 18);
}
double Series_Catalan_Huvent::range_precision(u64 a, u64 b) const {
    return linear_precision(a, b, 4.1588830833596715);
}
