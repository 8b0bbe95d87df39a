// Two-lane double vectors: the SSE backend and its scalar twin.
//
// Every FFT kernel is written once, as a template over one of these types.
// Each operation is a single IEEE operation per lane (add, subtract,
// multiply, sign flip, lane moves), so both backends give bit-identical
// results; the tests check that. A lane pair holds the real (or imaginary)
// parts of two neighbouring points.
#pragma once
#include <pmmintrin.h>

#include <cstring>

#include "support/types.h"

namespace fftv {

struct vsse {
    __m128d x;
    static vsse load(const double* p) { return {_mm_load_pd(p)}; }
    static vsse set1(double d) { return {_mm_set1_pd(d)}; }
    static vsse from_i32(const u32* p) {
        return {_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))};
    }
    void store(double* p) const { _mm_store_pd(p, x); }
    double lo() const { return _mm_cvtsd_f64(x); }
    double hi() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }
    // The two lanes' bit patterns, ANDed with m.
    void bits(u64 m, u64& b0, u64& b1) const {
        __m128i v = _mm_and_si128(_mm_castpd_si128(x), _mm_set1_epi64x(i64(m)));
        b0 = u64(_mm_cvtsi128_si64(v));
        b1 = u64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    }
};
inline vsse operator+(vsse a, vsse b) {
    return {_mm_add_pd(a.x, b.x)};
}
inline vsse operator-(vsse a, vsse b) {
    return {_mm_sub_pd(a.x, b.x)};
}
inline vsse operator*(vsse a, vsse b) {
    return {_mm_mul_pd(a.x, b.x)};
}
inline vsse neg(vsse a) {
    return {_mm_xor_pd(a.x, _mm_set1_pd(-0.0))};
}
// (a0, -a1)
inline vsse neg_hi(vsse a) {
    return {_mm_xor_pd(a.x, _mm_set_pd(-0.0, 0.0))};
}
// (a0 + a1, b0 + b1) and (a0 - a1, b0 - b1): SSE3.
inline vsse hadd(vsse a, vsse b) {
    return {_mm_hadd_pd(a.x, b.x)};
}
inline vsse hsub(vsse a, vsse b) {
    return {_mm_hsub_pd(a.x, b.x)};
}
// (a0, b1)
inline vsse mix(vsse a, vsse b) {
    return {_mm_move_sd(b.x, a.x)};
}
// (a0, b0) and (a1, b1)
inline vsse unpacklo(vsse a, vsse b) {
    return {_mm_unpacklo_pd(a.x, b.x)};
}
inline vsse unpackhi(vsse a, vsse b) {
    return {_mm_unpackhi_pd(a.x, b.x)};
}

struct vscalar {
    double l, h;
    static vscalar load(const double* p) { return {p[0], p[1]}; }
    static vscalar set1(double d) { return {d, d}; }
    static vscalar from_i32(const u32* p) { return {double(i32(p[0])), double(i32(p[1]))}; }
    void store(double* p) const {
        p[0] = l;
        p[1] = h;
    }
    double lo() const { return l; }
    double hi() const { return h; }
    void bits(u64 m, u64& b0, u64& b1) const {
        std::memcpy(&b0, &l, 8);
        std::memcpy(&b1, &h, 8);
        b0 &= m;
        b1 &= m;
    }
};
inline vscalar operator+(vscalar a, vscalar b) {
    return {a.l + b.l, a.h + b.h};
}
inline vscalar operator-(vscalar a, vscalar b) {
    return {a.l - b.l, a.h - b.h};
}
inline vscalar operator*(vscalar a, vscalar b) {
    return {a.l * b.l, a.h * b.h};
}
inline vscalar neg(vscalar a) {
    return {-a.l, -a.h};
}
inline vscalar neg_hi(vscalar a) {
    return {a.l, -a.h};
}
inline vscalar hadd(vscalar a, vscalar b) {
    return {a.l + a.h, b.l + b.h};
}
inline vscalar hsub(vscalar a, vscalar b) {
    return {a.l - a.h, b.l - b.h};
}
inline vscalar mix(vscalar a, vscalar b) {
    return {a.l, b.h};
}
inline vscalar unpacklo(vscalar a, vscalar b) {
    return {a.l, b.l};
}
inline vscalar unpackhi(vscalar a, vscalar b) {
    return {a.h, b.h};
}

// Two neighbouring complex points: real parts in r, imaginary parts in i.
template <class V> struct cx { V r, i; };
template <class V> inline cx<V> ld(const double* p) {
    return {V::load(p), V::load(p + 2)};
}
template <class V> inline void st(double* p, cx<V> z) {
    z.r.store(p);
    z.i.store(p + 2);
}
template <class V> inline cx<V> operator+(cx<V> a, cx<V> b) {
    return {a.r + b.r, a.i + b.i};
}
template <class V> inline cx<V> operator-(cx<V> a, cx<V> b) {
    return {a.r - b.r, a.i - b.i};
}
// z*w and z*conj(w)
template <class V> inline cx<V> mul(cx<V> z, cx<V> w) {
    return {z.r * w.r - z.i * w.i, z.i * w.r + z.r * w.i};
}
template <class V> inline cx<V> mulc(cx<V> z, cx<V> w) {
    return {z.r * w.r + z.i * w.i, z.i * w.r - z.r * w.i};
}
// z + i*y and z - i*y
template <class V> inline cx<V> add_i(cx<V> z, cx<V> y) {
    return {z.r - y.i, z.i + y.r};
}
template <class V> inline cx<V> sub_i(cx<V> z, cx<V> y) {
    return {z.r + y.i, z.i - y.r};
}
template <class V> inline cx<V> times_i(cx<V> z) {
    return {neg(z.i), z.r};
}
template <class V> inline cx<V> times_mi(cx<V> z) {
    return {z.i, neg(z.r)};
}
template <class V> inline cx<V> neg(cx<V> z) {
    return {neg(z.r), neg(z.i)};
}
template <class V> inline cx<V> scale(cx<V> z, V s) {
    return {z.r * s, z.i * s};
}

} // namespace fftv
