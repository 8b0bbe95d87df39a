// Packed 48-bit residues: an element of residue doubles to 6 bytes per residue
// and back.
//
// Pack, per residue x of a pair with lane constants q', -1/q':
//   r = rint(x * (-1/q')) * q' + x         the symmetric representative
//   t = r + (2^27 + 2^22)                   |r| < 2^22, so t is in [2^27, 2^28)
//   V = low 48 bits of t's pattern           = r * 2^25 + 2^47
// Unpack: the pattern 0x41a0 << 48 | V is the double 2^27 + V * 2^-25, and
// subtracting 2^27 + 2^22 leaves (V - 2^47) * 2^-25 exactly.
//
// Four vectors (eight residues) per step, 48 bytes:
//   bytes  0..11  vector j    (lane 0: bytes 0..5, lane 1: 6..11)
//   bytes 12..23  vector j+1
//   bytes 24..35  vector j+2
//   bytes 36..47  vector j+3
// The SSE form assembles the 48 bytes from the four vectors' patterns with
// byte shuffles and writes them with streaming stores; the scalar twin copies
// 6 bytes per residue. The arithmetic is the same template.
#include <cstring>

#include "support/contract.h"
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/internal/residue_impl.h"
#include "vst_kernels/kernels.h"

using namespace vstk;

namespace {

constexpr double pack_bias = 138412032.0; // 2^27 + 2^22
constexpr u64 unpack_pattern = u64(0x41a0) << 48;

template <class V> VST_INLINE V packable(const pair_k<V>& k, const double* x) {
    return red(k, V::load(x)) + V::set1(pack_bias);
}

// A byte-shuffle mask from its 16 bytes (-1: zero).
constexpr __m128i mask_of(const char (&b)[16]) {
    i64 lo = 0, hi = 0;
    for (int i = 7; i >= 0; --i) {
        lo = lo << 8 | i64(u8(b[i]));
        hi = hi << 8 | i64(u8(b[8 + i]));
    }
    return __m128i{lo, hi};
}

// A shuffle mask that gathers, into bytes [at, at + len) of the result, the
// packed bytes [from, from + len) of one vector (packed byte i is byte i of
// lane 0 for i < 6, byte i - 6 of lane 1 otherwise); -1 elsewhere.
constexpr __m128i gather(int at, int from, int len) {
    char b[16];
    for (int i = 0; i < 16; ++i)
        b[i] = -1;
    for (int i = 0; i < len; ++i) {
        const int src = from + i;
        b[at + i] = static_cast<char>(src < 6 ? src : src + 2);
    }
    return mask_of(b);
}

void pack_sse(const qm_VST::PrimeSet* set, const double* element, void* packed) {
    const __m128i a0 = gather(0, 0, 12), b0 = gather(12, 0, 4), b1 = gather(0, 4, 8),
                  c1 = gather(8, 0, 8), c2 = gather(0, 8, 4), d2 = gather(4, 0, 12);
    __m128i* out = static_cast<__m128i*>(packed);
    const u64 P = set->block_points;
    for (u64 i = 0; i < set->pair_count; ++i) {
        const pair_k<vsse> k(*set->pairs[i]);
        const double* x = element + 2 * P * i;
        for (u64 j = 0; j < P; j += 4, x += 8, out += 3) {
            __m128i A = _mm_castpd_si128(packable(k, x).x);
            __m128i B = _mm_castpd_si128(packable(k, x + 2).x);
            __m128i C = _mm_castpd_si128(packable(k, x + 4).x);
            __m128i D = _mm_castpd_si128(packable(k, x + 6).x);
            _mm_stream_si128(out, _mm_or_si128(_mm_shuffle_epi8(A, a0), _mm_shuffle_epi8(B, b0)));
            _mm_stream_si128(out + 1,
                             _mm_or_si128(_mm_shuffle_epi8(B, b1), _mm_shuffle_epi8(C, c1)));
            _mm_stream_si128(out + 2,
                             _mm_or_si128(_mm_shuffle_epi8(C, c2), _mm_shuffle_epi8(D, d2)));
        }
    }
    // Streaming stores are weakly ordered: make them visible before the
    // element is handed on.
    _mm_sfence();
}

void pack_scalar(const qm_VST::PrimeSet* set, const double* element, void* packed) {
    u8* out = static_cast<u8*>(packed);
    const u64 P = set->block_points;
    for (u64 i = 0; i < set->pair_count; ++i) {
        const pair_k<vscalar> k(*set->pairs[i]);
        const double* x = element + 2 * P * i;
        for (u64 j = 0; j < P; ++j, x += 2, out += 12) {
            const vscalar t = packable(k, x);
            const u64 l = std::bit_cast<u64>(t.l), h = std::bit_cast<u64>(t.h);
            std::memcpy(out, &l, 6);
            std::memcpy(out + 6, &h, 6);
        }
    }
}

// The inverse shuffles: bytes of the 48-byte group into the low 6 bytes of
// each 64-bit lane, the top two bytes zero.
constexpr __m128i scatter(int lane0_from, int lane1_from, int base) {
    char b[16];
    for (int i = 0; i < 16; ++i)
        b[i] = -1;
    for (int i = 0; i < 6; ++i) {
        const int s0 = lane0_from + i - base, s1 = lane1_from + i - base;
        if (s0 >= 0 && s0 < 16) b[i] = static_cast<char>(s0);
        if (s1 >= 0 && s1 < 16) b[8 + i] = static_cast<char>(s1);
    }
    return mask_of(b);
}

void unpack_sse(const qm_VST::PrimeSet* set, double* element, const void* packed) {
    // Vector v (0..3) takes group bytes [12v, 12v + 12); from the three loads
    // at bytes 0, 16 and 32.
    const __m128i v0 = scatter(0, 6, 0);
    const __m128i v1a = scatter(12, 18, 0), v1b = scatter(12, 18, 16);
    const __m128i v2a = scatter(24, 30, 16), v2b = scatter(24, 30, 32);
    const __m128i v3 = scatter(36, 42, 32);
    const __m128i pattern = _mm_set1_epi64x(i64(unpack_pattern));
    const __m128d bias = _mm_set1_pd(pack_bias);
    const __m128i* in = static_cast<const __m128i*>(packed);
    double* x = element;
    for (u64 j = 0; j < set->element_vectors; j += 4, in += 3, x += 8) {
        const __m128i L0 = _mm_load_si128(in), L1 = _mm_load_si128(in + 1),
                      L2 = _mm_load_si128(in + 2);
        const __m128i V0 = _mm_shuffle_epi8(L0, v0);
        const __m128i V1 = _mm_or_si128(_mm_shuffle_epi8(L0, v1a), _mm_shuffle_epi8(L1, v1b));
        const __m128i V2 = _mm_or_si128(_mm_shuffle_epi8(L1, v2a), _mm_shuffle_epi8(L2, v2b));
        const __m128i V3 = _mm_shuffle_epi8(L2, v3);
        _mm_store_pd(x, _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(V0, pattern)), bias));
        _mm_store_pd(x + 2, _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(V1, pattern)), bias));
        _mm_store_pd(x + 4, _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(V2, pattern)), bias));
        _mm_store_pd(x + 6, _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(V3, pattern)), bias));
    }
}

void unpack_scalar(const qm_VST::PrimeSet* set, double* element, const void* packed) {
    const u8* in = static_cast<const u8*>(packed);
    for (u64 r = 0; r < 2 * set->element_vectors; ++r, in += 6) {
        u64 v = 0;
        std::memcpy(&v, in, 6);
        element[r] = std::bit_cast<double>(v | unpack_pattern) - pack_bias;
    }
}

} // namespace

void qm_VST_pack48(const qm_VST::PrimeSet* set, const double* element, void* packed) {
    QM_ASSERT(set->block_points % 4 == 0);
    QM_ASSERT(!QM_OVERLAP(element, 2 * set->element_vectors, static_cast<const u8*>(packed),
                          12 * set->element_vectors));
    pack_sse(set, element, packed);
}

void qm_VST_unpack48(const qm_VST::PrimeSet* set, double* element, const void* packed) {
    QM_ASSERT(set->element_vectors % 4 == 0);
    unpack_sse(set, element, packed);
}

void vst_pack48_b(vst_backend be, const qm_VST::PrimeSet* set, const double* element,
                  void* packed) {
    if (be == vst_backend::sse)
        qm_VST_pack48(set, element, packed);
    else
        pack_scalar(set, element, packed);
}

void vst_unpack48_b(vst_backend be, const qm_VST::PrimeSet* set, double* element,
                    const void* packed) {
    if (be == vst_backend::sse)
        qm_VST_unpack48(set, element, packed);
    else
        unpack_scalar(set, element, packed);
}
