// Twiddle tables and sets: layout, bit-identical levels, radix headers, sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fft_testing.h"

using namespace fft_testing;

namespace {

// Twiddles are stored in groups of four doubles for each pair of indices: the cosines of j and j +
// 1, then their sines; e.g. j = 3 reads its cosine at index 5 and its sine at index 7.
double cos_of(const qm_FFT_twiddle_table& t, int l, u64 j) {
    return t.level[l][4 * (j / 2) + (j & 1)];
}
double sin_of(const qm_FFT_twiddle_table& t, int l, u64 j) {
    return t.level[l][4 * (j / 2) + 2 + (j & 1)];
}
// Compares bit patterns, so 0.0 and -0.0 count as different.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, 8) == 0;
}

} // namespace

TEST(FftTwiddleTable, SmallTopLevelsBecomeThree) {
    // Every top level up to 3 becomes 3: only level 3 is set, at buf + 4, holding entries j = 0
    // and 1 of the 8 points in the group layout: cos 0 = 1, cos(π/4), sin 0 = 0, sin(π/4).
    for (int L : {0, 1, 2, 3}) {
        double buf[8];
        qm_FFT_twiddle_table t;
        qm_FFT_twiddle_table_init_k1(&t, buf, L);
        EXPECT_EQ(t.top_level, 3u);
        EXPECT_EQ(t.level[0], nullptr);
        EXPECT_EQ(t.level[2], nullptr);
        EXPECT_EQ(t.level[3], buf + 4);
        const double want[8] = {0, 0, 0, 0, 1, std::cos(M_PI / 4), 0, std::sin(M_PI / 4)};
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(buf[i], want[i], 1e-16) << i;
    }
}

TEST(FftTwiddleTable, LevelsAreRootsAndCopiesOfTheLevelAbove) {
    for (int m : {1, 3, 5, 7}) {
        int T = 10;
        auto buf = make_aligned<double>(u64(m) << T);
        qm_FFT_twiddle_table t;
        qm_FFT_twiddle_table_init(&t, buf.get(), m, T);
        for (int l = 3; l <= T; ++l) {
            // Level l covers m × 2^l points and holds pts/4 twiddles in pts/2 doubles, starting at
            // double pts/2, so each level ends where the next one begins and level T ends the m ×
            // 2^T buffer; e.g. m = 1, T = 10 puts level 10 at 512.
            u64 pts = u64(m) << l;
            EXPECT_EQ(t.level[l], buf.get() + (pts / 2)) << m << " " << l;
            EXPECT_EQ(cos_of(t, l, 0), 1.0);
            EXPECT_EQ(sin_of(t, l, 0), 0.0);
            for (u64 j = 0; j < pts / 4; ++j) {
                long double a = 2 * 3.141592653589793238462643383279502884L * j / pts;
                ASSERT_NEAR(cos_of(t, l, j), double(cosl(a)), 3e-16);
                ASSERT_NEAR(sin_of(t, l, j), double(sinl(a)), 3e-16);
                // Each level's twiddles must equal the even entries of the level above bit for
                // bit, not merely be close to them.
                if (l < T) {
                    ASSERT_TRUE(same_bits(cos_of(t, l, j), cos_of(t, l + 1, 2 * j)));
                    ASSERT_TRUE(same_bits(sin_of(t, l, j), sin_of(t, l + 1, 2 * j)));
                }
            }
        }
    }
}

TEST(FftTwiddleTable, RadixHeadersAreCopiesOfLevelThree) {
    auto b3 = make_aligned<double>(3 << 6), b5 = make_aligned<double>(5 << 10);
    qm_FFT_twiddle_table t3, t5;
    qm_FFT_twiddle_table_init_k3(&t3, b3.get(), 6);
    qm_FFT_twiddle_table_init_k5(&t5, b5.get(), 10);
    // The radix-3 header stores each value twice: the sine and then the cosine of entry j = 2 of
    // level 3, whose 24 points make that angle 2π·2/24.
    const double* h3 = b3.get();
    EXPECT_EQ(h3[0], 0.0);
    EXPECT_EQ(h3[1], 0.0);
    EXPECT_EQ(h3[2], 0.49999999999999994);
    EXPECT_EQ(h3[3], 0.49999999999999994);
    EXPECT_EQ(h3[4], 0.8660254037844387);
    EXPECT_EQ(h3[5], 0.8660254037844387);
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(h3[i], 0.0);
    EXPECT_TRUE(same_bits(h3[2], sin_of(t3, 3, 2)));
    EXPECT_TRUE(same_bits(h3[4], cos_of(t3, 3, 2)));
    // The radix-5 header stores four values twice each: the sine and cosine of entry 2 of level 3
    // (40 points), then minus the cosine and the sine of entry 4.
    const double* h5 = b5.get();
    const double want5[] = {0.3090169943749474, 0.9510565162951535, -0.8090169943749475,
                            0.5877852522924731};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(h5[2 + 2 * c], want5[c], 1e-16);
        EXPECT_TRUE(same_bits(h5[2 + 2 * c], h5[3 + 2 * c]));
    }
    EXPECT_TRUE(same_bits(h5[2], sin_of(t5, 3, 2)));
    EXPECT_TRUE(same_bits(h5[4], cos_of(t5, 3, 2)));
    EXPECT_TRUE(same_bits(h5[6], -cos_of(t5, 3, 4)));
    EXPECT_TRUE(same_bits(h5[8], sin_of(t5, 3, 4)));
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(h5[i], 0.0);
    // m = 5 at top level 10: 5120 doubles, level 10 of 1280 twiddles
    EXPECT_EQ(t5.level[10], b5.get() + 2560);
}

TEST(FftTwiddleSet, TopLevelsAndSizesPerCode) {
    struct c {
        i32 code;
        u32 L1, L3, L5;
    };
    for (c x : {c{24, 6, 4, 3}, c{28, 7, 5, 4}, c{64, 16, 14, 13}}) {
        twiddles tw(x.code);
        EXPECT_EQ(tw.set.code, u32(x.code));
        EXPECT_EQ(tw.set.table[0].top_level, x.L1) << x.code;
        EXPECT_EQ(tw.set.table[1].top_level, x.L3) << x.code;
        EXPECT_EQ(tw.set.table[2].top_level, x.L5) << x.code;
        // Each table takes 8 bytes per point of its top level, with the radix-3 and radix-5 tables
        // never sized below level 4; e.g. code 24 gives 512 + 384 + 640 bytes. The tables lie one
        // after another in that order.
        u64 b1 = 8ull << x.L1, b3 = 24ull << std::max(x.L3, 4u), b5 = 40ull << std::max(x.L5, 4u);
        EXPECT_EQ(qm_FFT_twiddle_bytes(u32(x.code)), b1 + b3 + b5);
        EXPECT_EQ(reinterpret_cast<char*>(tw.set.table[1].base),
                  reinterpret_cast<char*>(tw.set.table[0].base) + b1);
        EXPECT_EQ(reinterpret_cast<char*>(tw.set.table[2].base),
                  reinterpret_cast<char*>(tw.set.table[1].base) + b3);
    }
    // one octave above the largest table code: L1 = 32, L3 = 30, L5 = 29
    EXPECT_EQ(qm_FFT_twiddle_bytes(128), (8ull << 32) + (24ull << 30) + (40ull << 29));
    EXPECT_EQ((sizeof(qm_FFT_twiddle_set) + 15) / 16 * 16, 2128u);
}
