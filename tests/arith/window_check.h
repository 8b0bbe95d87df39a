// Checks of windowed products against GMP: the window contract (exact or one
// unit short in the lowest returned word; one unit either way after a
// wrap-around), operand shapes that make a window lose the most, and the run's
// twiddle tables for the FFT and HNT ranges.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "common/mul_oracle.h"
#include "common/test_kit.h"

namespace window_check {

// The test kit's fills, and two more: all-ones and zero words alternating
// (the dropped low part of a square then carries twice into the window of a
// reduction that keeps no word below it), and all ones with a zero run in
// the middle (long borrows through a window of zeros).
enum class shape { random, ones, top_bit, sparse, zero_high, alternating, ones_gap };

inline constexpr shape all_shapes[] = {shape::random,  shape::ones,      shape::top_bit,
                                       shape::sparse,  shape::zero_high, shape::alternating,
                                       shape::ones_gap};

inline std::string describe(shape s, u64 seed) {
    static const char* names[] = {"random",    "all-ones",    "top-bit", "sparse",
                                  "zero-high", "alternating", "ones-gap"};
    return std::string("shape ") + names[static_cast<int>(s)] + " seed " + std::to_string(seed);
}

template <class W> std::vector<W> make(u64 n, shape s, u64 seed) {
    using test_kit::fill;
    switch (s) {
    case shape::random:
        return test_kit::make_words<W>(n, fill::random, seed);
    case shape::ones:
        return test_kit::make_words<W>(n, fill::ones, seed);
    case shape::top_bit:
        return test_kit::make_words<W>(n, fill::top_bit, seed);
    case shape::sparse:
        return test_kit::make_words<W>(n, fill::sparse, seed);
    case shape::zero_high:
        return test_kit::make_words<W>(n, fill::zero_high, seed);
    case shape::alternating: {
        std::vector<W> v(n);
        for (u64 i = 0; i < n; ++i)
            v[i] = i % 2 ? static_cast<W>(~W(0)) : W(0);
        if (n) v[n - 1] = static_cast<W>(~W(0));
        return v;
    }
    case shape::ones_gap: {
        std::vector<W> v(n, static_cast<W>(~W(0)));
        for (u64 i = n / 3; i < 2 * n / 3; ++i)
            v[i] = 0;
        return v;
    }
    }
    return {};
}

// E - W modulo W^(hi - lo), E the exact window of `product` (words past its
// end are zero): 0 exact, 1 one unit short, -1 one unit over, 2 anything else.
template <class W> int window_error(const std::vector<W>& product, u64 lo, u64 hi, const W* got) {
    const u64 len = hi - lo;
    if (len == 0) return 0;
    std::vector<W> d(len);
    W borrow = 0;
    for (u64 i = 0; i < len; ++i) {
        W e = lo + i < product.size() ? product[lo + i] : W(0);
        W t = e - got[i];
        W b1 = e < got[i];
        W r = t - borrow;
        W b2 = t < borrow;
        d[i] = r;
        borrow = b1 | b2;
    }
    bool rest_zero = true, rest_ones = true;
    for (u64 i = 1; i < len; ++i) {
        rest_zero = rest_zero && d[i] == 0;
        rest_ones = rest_ones && d[i] == static_cast<W>(~W(0));
    }
    if (rest_zero && d[0] == 0) return 0;
    if (rest_zero && d[0] == 1) return 1;
    if (rest_ones && d[0] == static_cast<W>(~W(0))) return -1;
    return 2;
}

// Twiddle tables for products up to `bits` bits (FFT, and the HNT's element
// FFTs), built once per size.
inline qm_MUL_tables* tables_for(u64 bits) {
    struct run {
        u64 bits;
        std::vector<u64> block;
        qm_MUL_tables tables;
    };
    static std::deque<run> built; // the holders stay where they are
    for (auto& r : built)
        if (r.bits >= bits) return &r.tables;
    run& r = built.emplace_back();
    r.bits = bits;
    r.block.assign(qm_transform_tables_memory(bits) / 8 + 2, 0);
    qm_MUL_build_tables(&r.tables, r.block.data(), bits);
    return &r.tables;
}

} // namespace window_check
