// Two-lane double vectors of the VST: the SSE4.1 backend and its scalar twin.
//
// Every VST kernel is written once, as a template over one of these types.
// Each operation is one IEEE operation per lane (add, subtract, multiply,
// round to nearest even, bitwise AND with a constant pattern), so both
// backends give bit-identical results; the tests check that. A vector holds
// the residues of one point modulo the two primes of a pair, or, in the
// recombination, one prime's residues of two neighbouring points.
#pragma once
#include <smmintrin.h>

#include <bit>
#include <cmath>
#include <utility>

#include "support/types.h"

// Forced inlining turns the kernels into straight-line code. Sanitizer builds
// skip it: instrumenting the fully inlined leaves costs far more compile time
// and memory, and the results are the same either way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VST_INLINE inline
#define VST_INLINE_LAMBDA
#else
#define VST_INLINE inline __attribute__((always_inline))
#define VST_INLINE_LAMBDA __attribute__((always_inline))
#endif

namespace vstv {

struct vsse {
    __m128d x;
    static VST_INLINE vsse load(const double* p) { return {_mm_load_pd(p)}; }
    // A residue pair (for vwide: the same pair in every vector).
    static VST_INLINE vsse load_pair(const double* p) { return load(p); }
    static VST_INLINE vsse set1(double d) { return {_mm_set1_pd(d)}; }
    static VST_INLINE vsse set(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
    // Both lanes from the 64-bit patterns bits (lane 0) and bits (lane 1).
    static VST_INLINE vsse from_bits(u64 b0, u64 b1) {
        return {_mm_castsi128_pd(_mm_set_epi64x(i64(b1), i64(b0)))};
    }
    // Two 64-bit patterns from 16-byte aligned memory, as doubles.
    static VST_INLINE vsse load_bits(const u64* p) {
        return {_mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(p)))};
    }
    VST_INLINE void store(double* p) const { _mm_store_pd(p, x); }
    VST_INLINE double lo() const { return _mm_cvtsd_f64(x); }
    VST_INLINE double hi() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }
};
VST_INLINE vsse operator+(vsse a, vsse b) {
    return {_mm_add_pd(a.x, b.x)};
}
VST_INLINE vsse operator-(vsse a, vsse b) {
    return {_mm_sub_pd(a.x, b.x)};
}
VST_INLINE vsse operator*(vsse a, vsse b) {
    return {_mm_mul_pd(a.x, b.x)};
}
// Round to the nearest integer, ties to even.
VST_INLINE vsse rint(vsse a) {
    return {_mm_round_pd(a.x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
}
// Bitwise AND and OR of the two patterns.
VST_INLINE vsse band(vsse a, vsse m) {
    return {_mm_and_pd(a.x, m.x)};
}
VST_INLINE vsse bor(vsse a, vsse m) {
    return {_mm_or_pd(a.x, m.x)};
}
// (a0, b0) and (a1, b1)
VST_INLINE vsse unpacklo(vsse a, vsse b) {
    return {_mm_unpacklo_pd(a.x, b.x)};
}
VST_INLINE vsse unpackhi(vsse a, vsse b) {
    return {_mm_unpackhi_pd(a.x, b.x)};
}

struct vscalar {
    double l, h;
    static VST_INLINE vscalar load(const double* p) { return {p[0], p[1]}; }
    static VST_INLINE vscalar load_pair(const double* p) { return load(p); }
    static VST_INLINE vscalar set1(double d) { return {d, d}; }
    static VST_INLINE vscalar set(double lo, double hi) { return {lo, hi}; }
    static VST_INLINE vscalar from_bits(u64 b0, u64 b1) {
        return {std::bit_cast<double>(b0), std::bit_cast<double>(b1)};
    }
    static VST_INLINE vscalar load_bits(const u64* p) {
        return {std::bit_cast<double>(p[0]), std::bit_cast<double>(p[1])};
    }
    VST_INLINE void store(double* p) const {
        p[0] = l;
        p[1] = h;
    }
    VST_INLINE double lo() const { return l; }
    VST_INLINE double hi() const { return h; }
};
VST_INLINE vscalar operator+(vscalar a, vscalar b) {
    return {a.l + b.l, a.h + b.h};
}
VST_INLINE vscalar operator-(vscalar a, vscalar b) {
    return {a.l - b.l, a.h - b.h};
}
VST_INLINE vscalar operator*(vscalar a, vscalar b) {
    return {a.l * b.l, a.h * b.h};
}
// std::nearbyint rounds in the current mode, which the program never changes
// from round-to-nearest-even.
VST_INLINE vscalar rint(vscalar a) {
    return {std::nearbyint(a.l), std::nearbyint(a.h)};
}
VST_INLINE vscalar band(vscalar a, vscalar m) {
    return {std::bit_cast<double>(std::bit_cast<u64>(a.l) & std::bit_cast<u64>(m.l)),
            std::bit_cast<double>(std::bit_cast<u64>(a.h) & std::bit_cast<u64>(m.h))};
}
VST_INLINE vscalar bor(vscalar a, vscalar m) {
    return {std::bit_cast<double>(std::bit_cast<u64>(a.l) | std::bit_cast<u64>(m.l)),
            std::bit_cast<double>(std::bit_cast<u64>(a.h) | std::bit_cast<u64>(m.h))};
}
VST_INLINE vscalar unpacklo(vscalar a, vscalar b) {
    return {a.l, b.l};
}
VST_INLINE vscalar unpackhi(vscalar a, vscalar b) {
    return {a.h, b.h};
}

// N vectors of consecutive points handled as one value: every operation is
// applied to each of the N in turn. The N dependency chains of a modular
// product then interleave in the instruction stream, so that the processor
// overlaps their latencies; every value is computed by the same IEEE
// operations as with V alone, so results do not change. (The operations are
// folds over constant indices, not loops, so that the N vectors stay in
// registers.)
template <class V, int N> struct vwide {
    using vector = V;
    V v[N];
    template <class F> static VST_INLINE vwide make(F f) {
        return make(f, std::make_integer_sequence<int, N>());
    }
    template <class F, int... I>
    static VST_INLINE vwide make(F f, std::integer_sequence<int, I...>) {
        return vwide{{f(I)...}};
    }
    // N consecutive vectors.
    static VST_INLINE vwide load(const double* p) {
        return make([p](int i) VST_INLINE_LAMBDA { return V::load(p + 2 * i); });
    }
    static VST_INLINE vwide broadcast(V x) {
        return make([x](int) VST_INLINE_LAMBDA { return x; });
    }
    static VST_INLINE vwide load_pair(const double* p) { return broadcast(V::load(p)); }
    static VST_INLINE vwide set1(double d) { return broadcast(V::set1(d)); }
    static VST_INLINE vwide from_bits(u64 b0, u64 b1) { return broadcast(V::from_bits(b0, b1)); }
    VST_INLINE void store(double* p) const { store(p, std::make_integer_sequence<int, N>()); }
    template <int... I> VST_INLINE void store(double* p, std::integer_sequence<int, I...>) const {
        (v[I].store(p + 2 * I), ...);
    }
};
#define VST_WIDE_OP(name, expr)                                                                    \
    template <class V, int N> VST_INLINE vwide<V, N> name(vwide<V, N> a, vwide<V, N> b) {          \
        return vwide<V, N>::make([&](int i) VST_INLINE_LAMBDA { return expr; });                   \
    }
VST_WIDE_OP(operator+, a.v[i] + b.v[i])
VST_WIDE_OP(operator-, a.v[i] - b.v[i])
VST_WIDE_OP(operator*, a.v[i] * b.v[i])
VST_WIDE_OP(band, band(a.v[i], b.v[i]))
VST_WIDE_OP(bor, bor(a.v[i], b.v[i]))
VST_WIDE_OP(unpacklo, unpacklo(a.v[i], b.v[i]))
VST_WIDE_OP(unpackhi, unpackhi(a.v[i], b.v[i]))
#undef VST_WIDE_OP
template <class V, int N> VST_INLINE vwide<V, N> rint(vwide<V, N> a) {
    return vwide<V, N>::make([&](int i) VST_INLINE_LAMBDA { return rint(a.v[i]); });
}

} // namespace vstv
