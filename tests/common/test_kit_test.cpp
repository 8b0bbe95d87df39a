// The kit's guards must report a write on either side, and only then.
#include "common/test_kit.h"

using namespace test_kit;

TEST(TestKit, GuardsReportTheSideThatWasHit) {
    guarded<u64> a(5);
    EXPECT_GUARDS(a);
    // Index 5 of a five-element buffer is one element past the end, so the report must mention the
    // side "after".
    a.data()[5] = 0;
    EXPECT_NE(a.guards().find("after"), std::string::npos) << a.guards();

    guarded<u32> b(3);
    // Index -1 is the element just before the data, and flipping a single bit there must be
    // reported as "before".
    b.data()[-1] ^= 1;
    EXPECT_NE(b.guards().find("before"), std::string::npos) << b.guards();

    // A buffer of zero elements still has guards, and they must pass while untouched.
    guarded<double> c(0);
    EXPECT_GUARDS(c);

    // Data is 64-byte aligned whatever the element size, and preset.
    guarded<u8> d(3, 7);
    guarded<double> e(5);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.data()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e.data()) % 64, 0u);
    EXPECT_EQ(d[2], 7);
    EXPECT_TRUE(d.intact());
    // For u8, index -64 is 64 bytes before the data, and the report must name that offset.
    d.data()[-64] = 0;
    EXPECT_FALSE(d.intact());
    EXPECT_NE(d.guards().find("-64"), std::string::npos) << d.guards();
}

TEST(TestKit, FillsHaveTheirShape) {
    for (u64 n : {1, 2, 7, 64}) {
        auto ones = make_words<u32>(n, fill::ones, 1);
        for (u32 w : ones)
            EXPECT_EQ(w, ~0u);
        auto top = make_words<u64>(n, fill::top_bit, 1);
        EXPECT_EQ(top[n - 1], u64(1) << 63);
        for (u64 i = 0; i + 1 < n; ++i)
            EXPECT_EQ(top[i], 0u);
        auto high = make_words<u64>(n, fill::zero_high, 3);
        // The upper half must be zero: for n = 7 this checks indices 4 to 6, and for n = 1 it
        // checks none.
        for (u64 i = (n + 1) / 2; i < n; ++i)
            EXPECT_EQ(high[i], 0u);
        auto ends = make_words<u32>(n, fill::end_bits, 1);
        EXPECT_EQ(ends[0] & 1, 1u);
        EXPECT_EQ(ends[n - 1] >> 31, 1u);
        for (u64 i = 1; i + 1 < n; ++i)
            EXPECT_EQ(ends[i], 0u);
    }
    // With one word, both end bits fall in the same word.
    EXPECT_EQ(make_words<u64>(1, fill::end_bits, 0)[0], (u64(1) << 63) | 1);
    EXPECT_EQ(make_words<u64>(9, fill::random, 42), make_words<u64>(9, fill::random, 42));
}
