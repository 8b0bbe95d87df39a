// Shared pieces of the Newton tests: MPFR views of floating numbers, the
// error of a result in units of a word position, and operands of the shapes
// that stress the iterations. Tables: test_kit::tables_at_least.
#pragma once
#include <mpfr.h>

#include <random>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "arith_num/num_GFP.h"
#include "common/mul_tables.h"
#include "common/test_kit.h"

// out = x exactly (out's precision is raised to hold it).
inline void gfp_to_mpfr(mpfr_t out, const qob_cdi_GFP& x) {
    mpz_t z;
    mpz_init(z);
    if (x.L) mpz_import(z, x.L, -1, 8, 0, 0, x.words);
    mpfr_set_prec(out, x.L ? 64 * static_cast<mpfr_prec_t>(x.L) : 64);
    mpfr_set_z(out, z, MPFR_RNDN);
    mpfr_mul_2si(out, out, 64 * x.exp, MPFR_RNDN);
    if (!x.sign) mpfr_neg(out, out, MPFR_RNDN);
    mpz_clear(z);
}

// Word position just above the top word of a non-zero ref: the smallest m
// with |ref| < 2^(64 m).
inline i64 mpfr_word_mag(const mpfr_t ref) {
    long e = mpfr_get_exp(ref); // |ref| in [2^(e-1), 2^e)
    return e > 0 ? (e + 63) / 64 : -((-e) / 64);
}

// |R - ref| in units of position mag(ref) - unit_below, as a double.
inline double error_in_units(const qob_cdi_GFP& R, const mpfr_t ref, u64 unit_below) {
    mpfr_t r, d;
    mpfr_inits2(64, r, d, nullptr);
    gfp_to_mpfr(r, R);
    mpfr_set_prec(d, mpfr_get_prec(ref) + mpfr_get_prec(r) + 64 * 4);
    mpfr_sub(d, r, ref, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    mpfr_mul_2si(d, d, -64 * (mpfr_word_mag(ref) - static_cast<i64>(unit_below)), MPFR_RNDN);
    double v = mpfr_get_d(d, MPFR_RNDU);
    mpfr_clears(r, d, nullptr);
    return v;
}

// Operand shapes: random words; a top word just under 2^64 (the reciprocal's
// top word is then 1, the least precise case); a top word of 1; all ones
// (2^(64 n) - 1); sparse words under a top bit.
enum class newton_shape { random, top_high, top_one, ones, sparse };
inline constexpr newton_shape all_newton_shapes[] = {newton_shape::random, newton_shape::top_high,
                                                     newton_shape::top_one, newton_shape::ones,
                                                     newton_shape::sparse};
inline const char* shape_name(newton_shape s) {
    switch (s) {
    case newton_shape::random:
        return "random";
    case newton_shape::top_high:
        return "top-high";
    case newton_shape::top_one:
        return "top-one";
    case newton_shape::ones:
        return "all-ones";
    case newton_shape::sparse:
        return "sparse";
    }
    return "?";
}

// Accuracy of a result at precision p: below one unit of position
// mag - p - 1 (p >= 2); at p = 1, 2^-100 relative (2^-36 of position mag - 1).
inline double bound_below(u64 p) {
    return p >= 2 ? 1.0 : 1.0 / 68719476736.0;
}
inline u64 unit_below(u64 p) {
    return p >= 2 ? p + 1 : 1;
}

// The buffers of one call, each between guard words; the scratch in words,
// so that it keeps the 16-byte alignment the transforms need.
struct newton_buffers {
    test_kit::guarded<u64> result, temp, scratch;
    newton_buffers(u64 result_words, u64 temp_words, u64 scratch_bytes)
        : result(result_words), temp(temp_words), scratch((scratch_bytes + 7) / 8) {}
    qob_cdi_GFP number() {
        qob_cdi_GFP R;
        R.set_buffer(result.data(), result.size());
        return R;
    }
    void expect_guards() {
        EXPECT_GUARDS(result);
        EXPECT_GUARDS(temp);
        EXPECT_GUARDS(scratch);
    }
};

// A floating number that owns its words.
struct gfp_value {
    std::vector<u64> store;
    qob_cdi_GFP x;

    gfp_value(newton_shape shape, u64 n, i64 exp, u32 sign, u64 seed) : store(n) {
        std::mt19937_64 rng(seed);
        for (auto& w : store)
            w = rng();
        switch (shape) {
        case newton_shape::random:
            break;
        case newton_shape::top_high:
            store[n - 1] = ~u64(0) - rng() % 16;
            break;
        case newton_shape::top_one:
            store[n - 1] = 1;
            break;
        case newton_shape::ones:
            for (auto& w : store)
                w = ~u64(0);
            break;
        case newton_shape::sparse:
            for (auto& w : store)
                w = rng() % 8 == 0 ? u64(1) << (rng() % 64) : 0;
            store[n - 1] = u64(1) << 63;
            break;
        }
        if (store[n - 1] == 0) store[n - 1] = 1;
        set(exp, sign);
    }
    gfp_value(std::vector<u64> words, i64 exp, u32 sign) : store(std::move(words)) {
        set(exp, sign);
    }
    gfp_value(const gfp_value&) = delete;

  private:
    void set(i64 exp, u32 sign) {
        x.set_buffer(store.data(), store.size());
        x.L = store.size();
        x.exp = exp;
        x.sign = sign;
    }
};
