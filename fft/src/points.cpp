// Cutting words into b-bit points and packing points back into words.
//
// A number of 32-bit words is one little-endian bit string; point j is bits
// [j*b, j*b + b). A 64-bit accumulator carries the bits between words and
// points (at most 31 + 21 bits are pending). Each b of the size tables
// (7..21) has its own instantiation, so shifts and masks are constants; b = 8
// and b = 16 take whole bytes and half-words.
#include <cstring>

#include "fft/fft.h"
#include "fft/internal/threads_impl.h"
#include "support/contract.h"

namespace {

constexpr u32 smallest_bits = 7, largest_bits = 21;

// B whole words hold exactly 32 points: a group with compile-time offsets.
template <u32 B> inline void split_group(u32* p, const u32* w) {
    constexpr u32 mask = (u32(1) << B) - 1;
#pragma GCC unroll 32
    for (u32 k = 0; k < 32; ++k) {
        const u32 lo = k * B / 32, off = k * B % 32;
        u32 v = w[lo] >> off;
        if (off + B > 32) v |= w[lo + 1] << (32 - off);
        p[k] = v & mask;
    }
}
// The words are built in a 64-bit register and stored whole, once each: a
// word array assembled on the stack and copied out stalls on store
// forwarding.
template <u32 B> inline void merge_group(const u32* p, u32* w) {
    u64 acc = 0;
#pragma GCC unroll 32
    for (u32 k = 0; k < 32; ++k) {
        const u32 off = k * B % 32;
        if (off + B <= 32)
            acc |= u64(p[k] << off); // the point ends inside its word
        else
            acc |= u64(p[k]) << off;
        if (off + B >= 32) { // word k*B/32 is complete
            w[k * B / 32] = u32(acc);
            acc >>= 32;
        }
    }
}

template <u32 B> u64 split_fixed(u32* points, const u32* words, u64 nwords) {
    constexpr u64 mask = (u64(1) << B) - 1;
    u64 j = 0;
    if constexpr (B != 8 && B != 16) { // whole groups first; the rest starts at a point boundary
        for (; nwords >= B; nwords -= B, words += B, j += 32)
            split_group<B>(points + j, words);
    }
    if constexpr (B == 16) {
        for (u64 i = 0; i < nwords; ++i) {
            points[j++] = words[i] & 0xffff;
            points[j++] = words[i] >> 16;
        }
    } else if constexpr (B == 8) {
        for (u64 i = 0; i < nwords; ++i)
            for (int s = 0; s < 32; s += 8)
                points[j++] = (words[i] >> s) & 0xff;
    } else {
        u64 acc = 0;
        u32 have = 0;
        for (u64 i = 0; i < nwords; ++i) {
            acc |= u64(words[i]) << have;
            have += 32;
            while (have >= B) {
                points[j++] = u32(acc & mask);
                acc >>= B;
                have -= B;
            }
        }
        while (acc != 0) {
            points[j++] = u32(acc & mask);
            acc >>= B;
        }
    }
    return j;
}

// Needs ceil(32 * nwords / B) points.
template <u32 B> void merge_fixed(const u32* points, u32* words, u64 nwords) {
    if constexpr (B == 16) {
        for (u64 i = 0; i < nwords; ++i)
            words[i] = points[2 * i] | (points[2 * i + 1] << 16);
    } else if constexpr (B == 8) {
        for (u64 i = 0; i < nwords; ++i, points += 4)
            words[i] = points[0] | (points[1] << 8) | (points[2] << 16) | (points[3] << 24);
    } else {
        for (; nwords >= B; nwords -= B, words += B, points += 32)
            merge_group<B>(points, words);
        u64 acc = 0;
        u32 have = 0;
        for (u64 i = 0; i < nwords; ++i) {
            while (have < 32) {
                acc |= u64(*points++) << have;
                have += B;
            }
            words[i] = u32(acc);
            acc >>= 32;
            have -= 32;
        }
    }
}

template <u32... B> struct by_bits {
    static u64 split(u32 b, u32* p, const u32* w, u64 n) {
        u64 j = 0;
        ((b == B ? (j = split_fixed<B>(p, w, n), true) : false) || ...);
        return j;
    }
    static void merge(u32 b, const u32* p, u32* w, u64 n) {
        ((b == B ? (merge_fixed<B>(p, w, n), true) : false) || ...);
    }
};
using all_bits = by_bits<7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21>;

} // namespace

void qm_FFT_split_points(u32* points, u64 count, const u32* words, u64 nwords, u32 b) {
    QM_ASSERT(b >= smallest_bits && b <= largest_bits);
    QM_ASSERT(count * b >= 32 * nwords);
    QM_ASSERT(!QM_OVERLAP(points, count, words, nwords));
    u64 j = all_bits::split(b, points, words, nwords);
    if (j < count) std::memset(points + j, 0, (count - j) * sizeof(u32));
}

void qm_FFT_merge_points(const u32* points, u64 count, u32* words, u64 nwords, i32 b) {
    QM_ASSERT(!QM_OVERLAP(points, count, words, nwords));
    if (u32(b) < smallest_bits || u32(b) > largest_bits) return;
    u64 need = (32 * nwords + u64(b) - 1) / u64(b);
    if (need <= count) {
        all_bits::merge(u32(b), points, words, nwords);
        return;
    }
    // Fewer points than the words need: the words made of given points alone
    // are packed as usual, the rest gathered here with the missing points as
    // zero.
    u64 full = count * u64(b) / 32;
    all_bits::merge(u32(b), points, words, full);
    u64 j = 32 * full / u64(b);
    u32 have = u32(b) - u32(32 * full % u64(b));
    u64 acc = j < count ? points[j] >> (u32(b) - have) : 0;
    for (++j; full < nwords; ++full) {
        for (; have < 32; have += u32(b), ++j)
            if (j < count) acc |= u64(points[j]) << have;
        words[full] = u32(acc);
        acc >>= 32;
        have -= 32;
    }
}

// Runs of whole groups (b words, 32 points) are independent: each thread
// cuts or packs its own run, the last part of a group after the runs.
void qm_FFT_split_points_threads(u32* points, u64 count, const u32* words, u64 nwords, u32 b,
                                 u32 levels) {
    const u64 groups = nwords / b;
    if (levels == 0 || 32 * groups < u64(2 * fftk::thread_min_points))
        return qm_FFT_split_points(points, count, words, nwords, b);
    QM_ASSERT(b >= smallest_bits && b <= largest_bits);
    QM_ASSERT(count * b >= 32 * nwords);
    QM_ASSERT(!QM_OVERLAP(points, count, words, nwords));
    fftk::par_span(0, long(groups), 1, fftk::thread_min_points / 32, levels, [&](long g0, long g1) {
        all_bits::split(b, points + 32 * g0, words + b * g0, b * u64(g1 - g0));
    });
    u64 j = 32 * groups +
            all_bits::split(b, points + 32 * groups, words + b * groups, nwords - b * groups);
    if (j < count) std::memset(points + j, 0, (count - j) * sizeof(u32));
}

void qm_FFT_merge_points_threads(const u32* points, u64 count, u32* words, u64 nwords, i32 b,
                                 u32 levels) {
    const u64 groups = u32(b) >= smallest_bits && u32(b) <= largest_bits ? nwords / u64(b) : 0;
    const u64 need = groups ? (32 * nwords + u64(b) - 1) / u64(b) : 0;
    if (levels == 0 || need > count || 32 * groups < u64(2 * fftk::thread_min_points))
        return qm_FFT_merge_points(points, count, words, nwords, b);
    QM_ASSERT(!QM_OVERLAP(points, count, words, nwords));
    fftk::par_span(0, long(groups), 1, fftk::thread_min_points / 32, levels, [&](long g0, long g1) {
        all_bits::merge(u32(b), points + 32 * g0, words + u64(b) * g0, u64(b) * u64(g1 - g0));
    });
    all_bits::merge(u32(b), points + 32 * groups, words + u64(b) * groups,
                    nwords - u64(b) * groups);
}
