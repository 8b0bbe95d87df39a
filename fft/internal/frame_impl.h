// The top-level frame shared by every FFT product: parameter check, first
// (weighting) pass, per-family dispatch of the halves, and the output stage.
//
// Forward (right-angle transform): with N real points x and omega = e^(2 pi i/2N),
// for m < N/4
//   a = (x_m + i x_(m+N/2)) omega^m,  b = (x_(m+N/4) + i x_(m+3N/4)) omega^(m+N/4)
//   T[m] = a + b (first half, cyclic),  T[m+N/4] = a - b (second half, negacyclic)
// then the halves go through their kernels. The result holds the folded
// polynomial at the N/2 roots of X^(N/2) = i, so pointwise products are
// products modulo X^N + 1 of the real points.
//
// Inverse: the halves' kernels (with the pointwise step fused in their
// leaves), then the output stage: the last butterfly s = X+Y, d = X-Y, the
// weights removed with conj(omega^j), conj(omega^(j+N/4)), the scale 2/N,
// rounding by adding 2^52 (plain) or 1.5*2^52 (wrap, signed), and carries in
// four chains, one per quarter of the points, joined by short ripples.
#pragma once
#include <cstring>
#include <type_traits>

#include "fft/internal/radix_passes_impl.h"
#include "support/contract.h"
#include "support/fatal.h"

namespace fftk {

struct family {
    int m;                           // 1, 3 or 5
    int e;                           // N = m * 2^e
    long N;                          // real points
    const qm_FFT_twiddle_table* t2;  // power-of-two table
    const qm_FFT_twiddle_table* fam; // the family's table (t2, t3 or t5)
};

// Checks that the set serves the code; the 7*2^e family has no transform.
inline family check_code(i32 code, const qm_FFT_twiddle_set* set) {
    i32 k = code >> 2, t = code & 3;
    family f{};
    f.t2 = &set->table[0];
    switch (t) {
    case 0:
        f.m = 1, f.e = k, f.fam = &set->table[0];
        break;
    case 1:
        f.m = 5, f.e = k - 2, f.fam = &set->table[2];
        break;
    case 2:
        f.m = 3, f.e = k - 1, f.fam = &set->table[1];
        break;
    default:
        qm_invalid_parameters_fail();
    }
    if (f.e < 6) qm_invalid_parameters_fail();
    if (f.m == 1) {
        if (u32(f.e) >= f.t2->top_level) qm_invalid_parameters_fail();
    } else if (u32(f.e - 1) > f.t2->top_level || u32(f.e) >= f.fam->top_level) {
        qm_invalid_parameters_fail();
    }
    f.N = long(f.m) << f.e;
    return f;
}

// The first (weighting) pass over the positions [m0, m1) (even) of each
// half.
template <class V>
void weight_part(const u32* pts, double* T, const family& f, bool half, long m0, long m1) {
    long Q = f.N / 4;
    const double* W = f.fam->level[f.e + 1]; // 2N points
    for (long m = m0; m < m1; m += 2) {
        cx<V> w0 = ld<V>(W + 2 * m), w1 = ld<V>(W + 2 * (m + Q));
        cx<V> a, b;
        V xa = V::from_i32(pts + m), xb = V::from_i32(pts + m + Q);
        if (half) {
            a = {xa * w0.r, xa * w0.i};
            b = {xb * w1.r, xb * w1.i};
        } else {
            a = mul(cx<V>{xa, V::from_i32(pts + m + 2 * Q)}, w0);
            b = mul(cx<V>{xb, V::from_i32(pts + m + 3 * Q)}, w1);
        }
        st(T + 2 * m, a + b);
        st(T + 2 * (m + Q), a - b);
    }
}

template <class V>
void forward_frame(const u32* pts, double* T, i32 code, const qm_FFT_twiddle_set* set, bool half) {
    family f = check_code(code, set);
    QM_ASSERT(QM_ALIGNED(T, 16));
    QM_ASSERT(!QM_OVERLAP(pts, half ? f.N / 2 : f.N, T, f.N));
    long Q = f.N / 4;
    weight_part<V>(pts, T, f, half, 0, Q);
    double* H2 = T + 2 * Q;
    int L = f.e - 2; // exponent of the power-of-two blocks
    switch (f.m) {
    case 1:
        fwd_cyc<V>(T, L, f.t2);
        fwd_neg<V>(H2, L, f.t2);
        break;
    case 3:
        half_fwd_r3<V>(T, 1L << L, false, f.t2, f.fam);
        half_fwd_r3<V>(H2, 1L << L, true, f.t2, f.fam);
        break;
    default:
        half_fwd_r5<V>(T, 1L << L, false, f.t2, f.fam);
        half_fwd_r5<V>(H2, 1L << L, true, f.t2, f.fam);
        break;
    }
}

// Adds carry c into points [0, count) until it is absorbed; returns what is left.
inline i64 ripple(u32* p, long count, i64 c, u32 b, u32 mask) {
    for (long i = 0; i < count && c != 0; ++i) {
        i64 t = c + i64(i32(p[i]));
        p[i] = u32(t) & mask;
        c = t >> b;
    }
    return c;
}

inline u64 bits_of(double d) {
    u64 u;
    std::memcpy(&u, &d, 8);
    return u;
}

// The end of the stage: the chains' carries c1..c4 (out of Q1..Q4) rippled
// Q1 -> Q2 -> Q3 -> Q4, then, in the wrap form, the carry out of the top
// negated into point 0 and what survives released.
template <bool Wrap>
i32 output_ripples(u32* out, const family& f, u32 b, i64 c1, i64 c2, i64 c3, i64 c4) {
    const long N = f.N, Q = N / 4;
    const u32 mask = (u32(1) << b) - 1;
    i64 c = ripple(out + Q, Q, c1, b, mask);
    c = ripple(out + 2 * Q, Q, c + c2, b, mask);
    c = ripple(out + 3 * Q, Q, c + c3, b, mask);
    if (!Wrap) return 0; // both leftovers are zero for a product that fits
    c = -(c + c4);
    c = ripple(out, N, c, b, mask);
    if (c == 0) return 0;
    return qm_FFT_carry_release(out, out + N, c, b, mask);
}

// The stage one point of each chain at a time: the form of the scalar
// backend (and the twin of the SSE form below).
template <class V, bool Wrap>
i32 output_stage_form(u32* out, const double* T, const family& f, u32 b) {
    constexpr u64 mant = (u64(1) << 52) - 1;
    constexpr u64 bias = u64(1) << 51;
    long N = f.N, Q = N / 4;
    const double* W = f.fam->level[f.e + 1];
    V sc = V::set1(2.0 / double(N));
    V rc = V::set1(Wrap ? 0x1.8p52 : 0x1p52);
    u32 mask = (u32(1) << b) - 1;
    // Wrap: A holds the running signed value plus 2^51, so the logical shift
    // floors; 2^51 is a multiple of 2^b, so A mod 2^b is the signed value's.
    const u64 start = Wrap ? bias : 0, shifted_bias = Wrap ? bias >> b : 0;
    u64 A0 = start, A1 = start, A2 = start, A3 = start;
    u32 *q0 = out, *q1 = out + Q, *q2 = out + 2 * Q, *q3 = out + 3 * Q;
    auto step = [&](u64& A, u64 v) {
        A = (A >> b) - shifted_bias + v;
        return u32(A) & mask;
    };
    for (long j = 0; j < Q; j += 2) {
        cx<V> X = ld<V>(T + 2 * j), Y = ld<V>(T + 2 * (j + Q));
        cx<V> z0 = mulc(X + Y, ld<V>(W + 2 * j));
        cx<V> z1 = mulc(X - Y, ld<V>(W + 2 * (j + Q)));
        u64 v[8];
        (z0.r * sc + rc).bits(mant, v[0], v[1]);
        (z1.r * sc + rc).bits(mant, v[2], v[3]);
        (z0.i * sc + rc).bits(mant, v[4], v[5]);
        (z1.i * sc + rc).bits(mant, v[6], v[7]);
        q0[j] = step(A0, v[0]);
        q1[j] = step(A1, v[2]);
        q2[j] = step(A2, v[4]);
        q3[j] = step(A3, v[6]);
        q0[j + 1] = step(A0, v[1]);
        q1[j + 1] = step(A1, v[3]);
        q2[j + 1] = step(A2, v[5]);
        q3[j + 1] = step(A3, v[7]);
    }
    return output_ripples<Wrap>(out, f, b, i64((A0 >> b) - shifted_bias),
                                i64((A1 >> b) - shifted_bias), i64((A2 >> b) - shifted_bias),
                                i64((A3 >> b) - shifted_bias));
}

// The per-lane steps of the SSE output stage, shared by the whole stage and
// its one-register form: rounding a scaled transform value to an integer,
// one carry step of a chain (A = (A >> b) - (2^51 >> b) + v per lane; the
// point is A mod 2^b), and storing points j and j+1 of two chains.
template <bool Wrap> struct output_lanes {
    using V = vsse;
    static constexpr u64 bias = u64(1) << 51;
    const V sc, rc;
    const __m128i mant_mask = _mm_set1_epi64x(i64((u64(1) << 52) - 1));
    const __m128i point_mask, shifted_bias, count;

    output_lanes(long N, u32 b)
        : sc(V::set1(2.0 / double(N))), rc(V::set1(Wrap ? 0x1.8p52 : 0x1p52)),
          point_mask(_mm_set1_epi64x(i64((u32(1) << b) - 1))),
          shifted_bias(_mm_set1_epi64x(Wrap ? i64(bias >> b) : 0)),
          count(_mm_cvtsi32_si128(int(b))) {}

    // The chains' starting accumulator.
    static __m128i start() { return _mm_set1_epi64x(Wrap ? i64(bias) : 0); }
    __m128i rounded(V x) const {
        return _mm_and_si128(_mm_castpd_si128((x * sc + rc).x), mant_mask);
    }
    __m128i step(__m128i& A, __m128i v) const {
        A = _mm_srl_epi64(A, count);
        if constexpr (Wrap) A = _mm_sub_epi64(A, shifted_bias);
        A = _mm_add_epi64(A, v);
        return _mm_and_si128(A, point_mask);
    }
    // Points j and j+1 of two chains, (a_j, c_j) and (a_j+1, c_j+1) in
    // 64-bit lanes, to (a_j, a_j+1) at pa and (c_j, c_j+1) at pc.
    static void store(u32* pa, u32* pc, __m128i x, __m128i y) {
        const __m128 z = _mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), 0x88);
        const __m128i w = _mm_shuffle_epi32(_mm_castps_si128(z), 0xD8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pa), w);
        _mm_storeh_pi(reinterpret_cast<__m64*>(pc), _mm_castsi128_ps(w));
    }
};

// The stage on SSE registers: the four chains in two registers of two
// 64-bit lanes each, Q1 with Q3 (real and imaginary parts of the sums) and
// Q2 with Q4 (the differences), the same steps in the same order per chain
// as the scalar form above, which stays as its twin.
template <bool Wrap> i32 output_stage_sse(u32* out, const double* T, const family& f, u32 b) {
    using V = vsse;
    const long N = f.N, Q = N / 4;
    const double* W = f.fam->level[f.e + 1];
    const output_lanes<Wrap> lanes(N, b);
    __m128i c13 = lanes.start(), c24 = c13;
    u32 *q0 = out, *q1 = out + Q, *q2 = out + 2 * Q, *q3 = out + 3 * Q;
    for (long j = 0; j < Q; j += 2) {
        cx<V> X = ld<V>(T + 2 * j), Y = ld<V>(T + 2 * (j + Q));
        cx<V> z0 = mulc(X + Y, ld<V>(W + 2 * j));
        cx<V> z1 = mulc(X - Y, ld<V>(W + 2 * (j + Q)));
        const __m128i r0 = lanes.rounded(z0.r), r1 = lanes.rounded(z1.r);
        const __m128i i0 = lanes.rounded(z0.i), i1 = lanes.rounded(z1.i);
        const __m128i p13 = lanes.step(c13, _mm_unpacklo_epi64(r0, i0));
        const __m128i p24 = lanes.step(c24, _mm_unpacklo_epi64(r1, i1));
        const __m128i n13 = lanes.step(c13, _mm_unpackhi_epi64(r0, i0));
        const __m128i n24 = lanes.step(c24, _mm_unpackhi_epi64(r1, i1));
        lanes.store(q0 + j, q2 + j, p13, n13);
        lanes.store(q1 + j, q3 + j, p24, n24);
    }
    u64 A[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(A), c13);     // A1, A3
    _mm_storeu_si128(reinterpret_cast<__m128i*>(A + 2), c24); // A2, A4
    const u64 sb = Wrap ? output_lanes<Wrap>::bias >> b : 0;
    return output_ripples<Wrap>(out, f, b, i64((A[0] >> b) - sb), i64((A[2] >> b) - sb),
                                i64((A[1] >> b) - sb), i64((A[3] >> b) - sb));
}

// One register of output_stage_sse alone, for two threads: chains Q1 and Q3
// from the sums (pair 0) or Q2 and Q4 from the differences (pair 1), the
// same steps in the same order; acc receives the register's two lanes.
template <bool Wrap>
void output_pair_sse(u32* out, const double* T, const family& f, u32 b, int pair, u64 acc[2]) {
    using V = vsse;
    const long N = f.N, Q = N / 4;
    const double* W = f.fam->level[f.e + 1] + (pair ? 2 * Q : 0);
    const output_lanes<Wrap> lanes(N, b);
    __m128i c = lanes.start();
    u32* qa = out + (pair ? Q : 0);
    u32* qc = qa + 2 * Q;
    for (long j = 0; j < Q; j += 2) {
        cx<V> X = ld<V>(T + 2 * j), Y = ld<V>(T + 2 * (j + Q));
        cx<V> z = mulc(pair ? X - Y : X + Y, ld<V>(W + 2 * j));
        const __m128i r = lanes.rounded(z.r), i = lanes.rounded(z.i);
        const __m128i p = lanes.step(c, _mm_unpacklo_epi64(r, i));
        const __m128i n = lanes.step(c, _mm_unpackhi_epi64(r, i));
        lanes.store(qa + j, qc + j, p, n);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc), c);
}

template <class V> i32 output_stage(u32* out, const double* T, const family& f, u32 b, bool wrap) {
    if constexpr (std::is_same_v<V, vsse>)
        return wrap ? output_stage_sse<true>(out, T, f, b) : output_stage_sse<false>(out, T, f, b);
    else
        return wrap ? output_stage_form<V, true>(out, T, f, b)
                    : output_stage_form<V, false>(out, T, f, b);
}

// The kernels of one inverse: both halves with the pointwise step Op fused
// into their leaves. Leaves N/2 times the folded product in A.
template <class V, class Op> void inverse_kernels(double* A, const double* B, const family& f) {
    if (!B) B = A;      // read only by op_mul
    long off = f.N / 2; // doubles to the second half
    int L = f.e - 2;
    switch (f.m) {
    case 1:
        inv_cyc<V, Op>(A, B, L, f.t2);
        inv_neg<V, Op>(A + off, B + off, L, f.t2);
        break;
    case 3:
        half_inv_r3<V, Op>(A, B, 1L << L, false, f.t2, f.fam);
        half_inv_r3<V, Op>(A + off, B + off, 1L << L, true, f.t2, f.fam);
        break;
    default:
        half_inv_r5<V, Op>(A, B, 1L << L, false, f.t2, f.fam);
        half_inv_r5<V, Op>(A + off, B + off, 1L << L, true, f.t2, f.fam);
        break;
    }
}

// One frame for all six inverse operations: Op is the pointwise step (none,
// square, product with B), wrap selects the output form.
template <class V, class Op>
i32 inverse_frame(u32* out, double* A, const double* B, i32 code, u32 bits,
                  const qm_FFT_twiddle_set* set, bool wrap) {
    family f = check_code(code, set);
    QM_ASSERT(QM_ALIGNED(A, 16) && QM_ALIGNED(B ? B : A, 16));
    QM_ASSERT(!QM_OVERLAP(out, f.N, A, f.N));
    QM_ASSERT(B == nullptr || !QM_OVERLAP(out, f.N, B, f.N));
    QM_ASSERT(bits >= 1 && bits < 32);
    inverse_kernels<V, Op>(A, B, f);
    return output_stage<V>(out, A, f, bits, wrap);
}

// Test probe: the largest distance of a scaled result to its nearest integer,
// measured where the output stage would round. A is consumed.
template <class V, class Op>
double rounding_distance(double* A, const double* B, i32 code, const qm_FFT_twiddle_set* set) {
    family f = check_code(code, set);
    inverse_kernels<V, Op>(A, B, f);
    long Q = f.N / 4;
    const double* W = f.fam->level[f.e + 1];
    V sc = V::set1(2.0 / double(f.N));
    double worst = 0;
    for (long j = 0; j < Q; j += 2) {
        cx<V> X = ld<V>(A + 2 * j), Y = ld<V>(A + 2 * (j + Q));
        cx<V> z0 = mulc(X + Y, ld<V>(W + 2 * j));
        cx<V> z1 = mulc(X - Y, ld<V>(W + 2 * (j + Q)));
        for (V r : {z0.r * sc, z1.r * sc, z0.i * sc, z1.i * sc}) {
            for (double v : {r.lo(), r.hi()}) {
                double d = v - __builtin_nearbyint(v);
                if (d < 0) d = -d;
                if (d > worst) worst = d;
            }
        }
    }
    return worst;
}

} // namespace fftk
