// Term generator of Catalan's constant by Huvent's BBP-type series in base
// 64: term j is (-1)^(j-1) N(j) / (64^j D(j)) with
//
//   D(j) = [(2j+1)(4j+1)(4j+3)(6j+1)(6j+5)(12j+1)(12j+5)(12j+7)(12j+11)]^2
//   N(j) = the degree-16 polynomial below (positive for every j >= 1)
//
// P = N(j) 2^(-6j) is an exact power-of-two scaling: word exponent
// floor(-6j / 64), words times 2^((-6j) mod 64). Q = D(j).
#include <initializer_list>

#include "series/internal/terms.h"
#include "series/series_classes.h"

namespace {

// N(j), from j^16 down to j^0; the last four are negative.
constexpr u64 kPositive[13] = {4636372233093120ull,   37721048963088384ull,  140614334152704000ull,
                               318025249742389248ull, 486920573914447872ull, 532937589964406784ull,
                               428868733241327616ull, 256653109156773888ull, 113872382317283328ull,
                               36670081182465024ull,  8098743309464448ull,   1029713994232704ull,
                               5572409156528ull};
constexpr u64 kNegative[4] = {24153149527360ull, 4419704161120ull, 360406957080ull, 11728430425ull};

void store(qob_cdi_EFPh& x, const series::short_number& v, i64 exp, const char* label) {
    x.require_capacity(v.n + 1, label); // a carry word for the scaling below
    x.words = x.base;
    std::memcpy(x.words, v.w, 8 * v.n);
    x.L = v.n;
    x.exp = exp;
}

} // namespace

void Series_Catalan_Huvent::base_case(qob_cdi_EFPh& P, qob_cdi_EFPh& Q, qob_cdi_EFPh&, u64,
                                      u64 b) const {
    const u64 j = b;
    QM_ASSERT(j >= 1 && j < (u64(1) << 58));
    const char* const label = "Series_Catalan_Huvent::base_case()";

    series::short_number d(2 * j + 1);
    d.mul(2 * j + 1);
    for (u64 f : {4 * j + 1, 4 * j + 3, 6 * j + 1, 6 * j + 5, 12 * j + 1, 12 * j + 5, 12 * j + 7,
                  12 * j + 11}) {
        d.mul(f);
        d.mul(f);
    }
    store(Q, d, 0, label);
    Q.rehash();

    series::short_number n(kPositive[0]);
    for (u64 i = 1; i < 13; ++i)
        n.mul_add(j, kPositive[i]);
    for (u64 c : kNegative) {
        n.mul(j);
        n.sub(c);
    }
    store(P, n, 0, label);
    P.mul_pow2(-6 * static_cast<i64>(j));
    P.rehash();
}
