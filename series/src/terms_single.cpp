// Single-term values of the P, Q, R series and their base cases (the split
// scheme over them). Term k: r(k) the ratio's numerator, q(k) its
// denominator, p(k) = v(k) r(k) with v(k) the term's value factor.
//
//   Chudnovsky   r = (2k-1)(6k-5)(6k-1)      p = r (13591409 + 545140134 k)   q = k^3
//   10939058860032000 Ramanujan    r = (2k-1)(4k-3)(4k-1)      p = r (1103 + 26390 k)           q =
//   k^3 3073907232 Zeta3 AZ2    r = k^5 (2k-1)^3            p = r (126392 k^5 + 412708 k^4 + 531578
//   k^3
//                                                   + 336367 k^2 + 104000 k + 12463)
//                                            q = 24 (4k+1)^3 (4k+3)^3 (3k+1)(3k+2)
//   Zeta3 AZ1    r = k^5                     p = r (205 k^2 + 250 k + 77)     q = (4k+2)^5
//   ArcSinlemn   r = (2k-1)(4k-3) p^4        p = r                            q = 2k (4k+1) q^4
//   Lupas        r = 32 k^3 (2k-1)           p = r (40 k^2 + 56 k + 19)       q = (4k+1)^2 (4k+3)^2
//   BM C         r = (2k-1)^3                p = r                            q = k 2^(2K+5)
//
// (10939058860032000 = 640320^3 / 24, 3073907232 = 396^4 / 8.) Factors are
// single words for every term index a computation reaches (k below 2^58).
#include "series/internal/terms.h"
#include "series/series_classes.h"

namespace {

using series::pqr_term;
using series::short_number;

// product of the factors
template <class... F> short_number product(u64 first, F... rest) {
    short_number x(first);
    (x.mul(rest), ...);
    return x;
}

// r times a polynomial in k with non-negative coefficients, highest first.
template <std::size_t N> short_number times_poly(const short_number& r, u64 k, const u64 (&c)[N]) {
    short_number poly(c[0]);
    for (std::size_t i = 1; i < N; ++i)
        poly.mul_add(k, c[i]);
    short_number out;
    qmb_MULB_c64i_mulB(out.w, r.w, r.n, poly.w, poly.n);
    out.n = r.n + poly.n;
    out.trim();
    return out;
}

void chudnovsky(const qz_BSS_P2B3_Type0&, u64 k, pqr_term& t) {
    QM_ASSERT(k < (u64(1) << 58));
    t.r = product(2 * k - 1, 6 * k - 5, 6 * k - 1);
    t.p = times_poly(t.r, k, {545140134, 13591409});
    t.q = product(k, k, k, 10939058860032000ull);
}

void ramanujan(const qz_BSS_P2B3_Type0&, u64 k, pqr_term& t) {
    QM_ASSERT(k < (u64(1) << 58));
    t.r = product(2 * k - 1, 4 * k - 3, 4 * k - 1);
    t.p = times_poly(t.r, k, {26390, 1103});
    t.q = product(k, k, k, 3073907232ull);
}

void zeta3_az2(const qz_BSS_P2B3_Type0&, u64 k, pqr_term& t) {
    QM_ASSERT(k < (u64(1) << 58));
    t.r = product(k, k, k, k, k, 2 * k - 1, 2 * k - 1, 2 * k - 1);
    t.p = times_poly(t.r, k, {126392, 412708, 531578, 336367, 104000, 12463});
    t.q = product(24, 4 * k + 1, 4 * k + 1, 4 * k + 1, 4 * k + 3, 4 * k + 3, 4 * k + 3, 3 * k + 1,
                  3 * k + 2);
}

void zeta3_az1(const qz_BSS_P2B3_Type0&, u64 k, pqr_term& t) {
    QM_ASSERT(k < (u64(1) << 58));
    t.r = product(k, k, k, k, k);
    t.p = times_poly(t.r, k, {205, 250, 77});
    t.q = product(4 * k + 2, 4 * k + 2, 4 * k + 2, 4 * k + 2, 4 * k + 2);
}

void arcsinlemn(const qz_BSS_P2B3_Type0& s, u64 k, pqr_term& t) {
    QM_ASSERT(k < (u64(1) << 58));
    const auto& lemn = static_cast<const Series_ArcSinlemn&>(s);
    t.r = product(2 * k - 1, 4 * k - 3, lemn.p4);
    t.p = t.r;
    t.q = product(2 * k, 4 * k + 1, lemn.q4);
}

void catalan_lupas(const qz_BSS_P2B3_Type0&, u64 k, pqr_term& t) {
    QM_ASSERT(k < (u64(1) << 58));
    t.r = product(32, k, k, k, 2 * k - 1);
    t.p = times_poly(t.r, k, {40, 56, 19});
    t.q = product(4 * k + 1, 4 * k + 1, 4 * k + 3, 4 * k + 3);
}

void brent_mcmillan_c(const qz_BSS_P2B3_Type0& s, u64 k, pqr_term& t) {
    QM_ASSERT(k < (u64(1) << 58));
    const auto& c = static_cast<const Series_EulerGamma_BM_C&>(s);
    t.r = product(2 * k - 1, 2 * k - 1, 2 * k - 1);
    t.p = t.r;
    // k shifted left by 2K + 5 bits: whole zero words below, then the rest.
    const u64 bits = 2 * static_cast<u64>(c.K) + 5;
    short_number q(k);
    q.shift_left(static_cast<u32>(bits % 64));
    const u64 zeros = bits / 64;
    QM_ASSERT(q.n + zeros <= short_number::capacity);
    std::memmove(q.w + zeros, q.w, 8 * q.n);
    std::memset(q.w, 0, 8 * zeros);
    q.n += zeros;
    t.q = q;
}

} // namespace

void Series_Pi_Chudnovsky::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R,
                                     qob_cdi_BIh& W1, qob_cdi_BIh& W2, u64 a, u64 b) const {
    series::split_base_case(*this, P, Q, R, W1, W2, a, b, chudnovsky);
}

void Series_Pi_Ramanujan::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1,
                                    qob_cdi_BIh& W2, u64 a, u64 b) const {
    series::split_base_case(*this, P, Q, R, W1, W2, a, b, ramanujan);
}

void Series_Zeta3_AZ2::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1,
                                 qob_cdi_BIh& W2, u64 a, u64 b) const {
    series::split_base_case(*this, P, Q, R, W1, W2, a, b, zeta3_az2);
}

void Series_Zeta3_AZ1::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1,
                                 qob_cdi_BIh& W2, u64 a, u64 b) const {
    series::split_base_case(*this, P, Q, R, W1, W2, a, b, zeta3_az1);
}

void Series_ArcSinlemn::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R, qob_cdi_BIh& W1,
                                  qob_cdi_BIh& W2, u64 a, u64 b) const {
    series::split_base_case(*this, P, Q, R, W1, W2, a, b, arcsinlemn);
}

void Series_Catalan_Lupas::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R,
                                     qob_cdi_BIh& W1, qob_cdi_BIh& W2, u64 a, u64 b) const {
    series::split_base_case(*this, P, Q, R, W1, W2, a, b, catalan_lupas);
}

void Series_EulerGamma_BM_C::base_case(qob_cdi_BIh& P, qob_cdi_BIh& Q, qob_cdi_BIh& R,
                                       qob_cdi_BIh& W1, qob_cdi_BIh& W2, u64 a, u64 b) const {
    series::split_base_case(*this, P, Q, R, W1, W2, a, b, brent_mcmillan_c);
}
