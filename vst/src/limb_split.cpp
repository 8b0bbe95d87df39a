// The limb splitters of the operand readers.
//
// Every point starts on a byte (72 and 168 bits are whole bytes), so the
// scalar form reads each limb with one unaligned load: with 4 primes the low
// limb is bytes 0..5 and the high limb bytes 6..8 of the point (read as the
// 32 bits at byte 5, shifted down by 8, so nothing past the point is read);
// with 8 primes bytes 0..5, 6..11, 12..17 and 18..20.
//
// The SSE form takes 16 points (144 or 336 bytes, 9 or 21 aligned loads) per
// step and builds each limb pair in one vector: the bytes of the pair are
// brought into one register (alignr when they straddle two loads) and a byte
// shuffle spreads them over the two 64-bit lanes, zero-extended.
#include <tmmintrin.h>

#include <cstring>
#include <utility>

#include "vst/internal/limbs.h"

namespace {

constexpr u64 mask48 = (u64(1) << 48) - 1;

u64 load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
u32 load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Shuffle mask: lane 0 <- bytes [r, r + n0), lane 1 <- bytes [r + n0, r + n0 + n1).
template <int r, int n0, int n1> __m128i spread_mask() {
    u8 b[16];
    for (int i = 0; i < 16; ++i)
        b[i] = 0x80;
    for (int i = 0; i < n0; ++i)
        b[i] = u8(r + i);
    for (int i = 0; i < n1; ++i)
        b[8 + i] = u8(r + n0 + i);
    __m128i m;
    std::memcpy(&m, b, 16);
    return m;
}

// The limb pair made of group bytes [S, S + n0 + n1).
template <int S, int n0, int n1> inline __m128i limb_pair(const __m128i* c) {
    constexpr int ci = S / 16, r = S % 16;
    if constexpr (r + n0 + n1 <= 16)
        return _mm_shuffle_epi8(c[ci], spread_mask<r, n0, n1>());
    else
        return _mm_shuffle_epi8(_mm_alignr_epi8(c[ci + 1], c[ci], r), spread_mask<0, n0, n1>());
}

template <int primes, std::size_t... j>
inline void step16(const __m128i* c, __m128i* out, std::index_sequence<j...>) {
    if constexpr (primes == 4) {
        ((out[j] = limb_pair<int(9 * j), 6, 3>(c)), ...);
    } else {
        ((out[2 * j] = limb_pair<int(21 * j), 6, 6>(c)), ...);
        ((out[2 * j + 1] = limb_pair<int(21 * j + 12), 6, 3>(c)), ...);
    }
}

} // namespace

template <int primes> void vst::split_points(const u8* bytes, u64 points, u64* limbs) {
    for (u64 j = 0; j < points; ++j) {
        const u8* p = bytes + j * point_bytes<primes>;
        u64* l = limbs + j * point_limbs<primes>;
        if constexpr (primes == 4) {
            l[0] = load64(p) & mask48;
            l[1] = load32(p + 5) >> 8;
        } else {
            l[0] = load64(p) & mask48;
            l[1] = load64(p + 6) & mask48;
            l[2] = load64(p + 12) & mask48;
            l[3] = load32(p + 17) >> 8;
        }
    }
}

template <int primes> void vst::split_points_sse(const u8* bytes, u64 steps, u64* limbs) {
    constexpr u64 step_bytes = 16 * point_bytes<primes>;
    for (u64 i = 0; i < steps; ++i) {
        __m128i c[step_bytes / 16];
        for (u64 v = 0; v < step_bytes / 16; ++v)
            c[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + i * step_bytes) + v);
        step16<primes>(c, reinterpret_cast<__m128i*>(limbs + i * 16 * point_limbs<primes>),
                       std::make_index_sequence<16>());
    }
}

template void vst::split_points<4>(const u8*, u64, u64*);
template void vst::split_points<8>(const u8*, u64, u64*);
template void vst::split_points_sse<4>(const u8*, u64, u64*);
template void vst::split_points_sse<8>(const u8*, u64, u64*);
