// Cutting words into b-bit points and packing points back into words.
//
// A number of 32-bit words is one little-endian bit string; point j is bits
// [j*b, j*b + b). A 64-bit accumulator carries the bits between words and
// points (at most 31 + 21 bits are pending). b = 8 and b = 16 take whole
// bytes and half-words.
#include <cstring>

#include "fft/fft.h"

void qm_FFT_split_points(u32* points, u64 count, const u32* words, u64 nwords, u32 b) {
    u64 j = 0;
    if (b == 16) {
        for (u64 i = 0; i < nwords; ++i) {
            points[j++] = words[i] & 0xffff;
            points[j++] = words[i] >> 16;
        }
    } else if (b == 8) {
        for (u64 i = 0; i < nwords; ++i)
            for (int s = 0; s < 32; s += 8) points[j++] = (words[i] >> s) & 0xff;
    } else {
        u64 acc = 0, mask = (u64(1) << b) - 1;
        u32 have = 0;
        for (u64 i = 0; i < nwords; ++i) {
            acc |= u64(words[i]) << have;
            have += 32;
            while (have >= b) {
                points[j++] = u32(acc & mask);
                acc >>= b;
                have -= b;
            }
        }
        while (acc != 0) {
            points[j++] = u32(acc & mask);
            acc >>= b;
        }
    }
    if (j < count) std::memset(points + j, 0, (count - j) * sizeof(u32));
}

void qm_FFT_merge_points(const u32* points, u64 count, u32* words, u64 nwords, i32 b) {
    // Points past `count` read as zero, so a short point array never runs over.
    u64 j = 0;
    if (b == 16 && 2 * nwords <= count) {
        for (u64 i = 0; i < nwords; ++i, j += 2) words[i] = points[j] | (points[j + 1] << 16);
        return;
    }
    u64 acc = 0;
    u32 have = 0;
    for (u64 i = 0; i < nwords; ++i) {
        while (have < 32) {
            acc |= u64(j < count ? points[j] : 0) << have;
            ++j;
            have += u32(b);
        }
        words[i] = u32(acc);
        acc >>= 32;
        have -= 32;
    }
}
