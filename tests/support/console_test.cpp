#include <gtest/gtest.h>

#include "common/capture_console.h"
#include "support/console.h"

namespace {
template <class F> std::string printed(F f) {
    capture_console c;
    f();
    return c.text();
}
} // namespace

TEST(Console, ByteSizes) {
    struct {
        u64 bytes;
        i32 mode;
        const char* text;
    } rows[] = {
        {999, 0, "999 bytes"},
        {1000, 0, "0.97 KB"},
        {1000, 1, "0.98 KB"},
        {1023, 1, "1.00 KB"},
        {1536, 0, "1.50 KB"},
        {1048575, 0, "0.99 MB"},
        {1048575, -1, "1.00 MB"},
        {1000000000, 0, " 953 MB"},
        {12345678, 0, "11.7 MB"},
        {12345678, 1, "11.8 MB"},
        {1023000, 0, " 999 KB"},
        {1023000, 1, "0.98 MB"},
        {1046000, 1, "1.00 MB"},
        {u64(1) << 55, 0, "32.0 PB"},
        {u64(0xBF) << 24, 0, "2.98 GB"},
        {u64(0xBF) << 24, -1, "3.00 GB"},
        {~u64(0), 0, "15.9 EB"},
        {~u64(0), 1, "16.0 EB"},
    };
    for (auto r : rows) EXPECT_EQ(qm_format_bytes(r.bytes, r.mode), r.text) << r.bytes << " mode " << r.mode;
}

TEST(Console, WidthsAndGrouping) {
    u64 ret = 0;
    EXPECT_EQ(printed([&] { ret = qm_print_u64_width(7, 3); }), "  7");
    EXPECT_EQ(ret, 3u);
    EXPECT_EQ(printed([&] { ret = qm_print_u64_width(7, 53); }), std::string(52, ' ') + "7");
    EXPECT_EQ(ret, 53u);
    EXPECT_EQ(printed([] { qm_print_i64_width(-12345, 3); }), "-12345");
    EXPECT_EQ(printed([] { qm_print_i64_width(-5, 4); }), "  -5");
    EXPECT_EQ(printed([] { qm_print_u64_grouped(1234567, 0); }), "1,234,567");
    EXPECT_EQ(printed([] { qm_print_u64_grouped(999, 0); }), "999");
    EXPECT_EQ(printed([] { qm_print_u64_grouped(1000, 0); }), "1,000");
    EXPECT_EQ(printed([&] { ret = qm_print_i32_grouped(-1000, 6); }), "- 1,000");
    EXPECT_EQ(ret, 7u);
}

TEST(Console, Arrays) {
    const u32 a[] = {1, 2, 3};
    EXPECT_EQ(printed([&] { qm_print_u32_array(a, 0); }), "{}\n");
    EXPECT_EQ(printed([&] { qm_print_u32_array(a, 3); }), "{1,2,3}\n");
    EXPECT_EQ(printed([&] { qm_print_u32_array_reversed(a, 3); }), "{3,2,1}\n");
    const i64 b[] = {-1, 5};
    EXPECT_EQ(printed([&] { qm_print_i64_array(b, 2); }), "{-1,5}\n");
}

TEST(Console, ParsesSizes) {
    struct {
        const wchar_t* text;
        bool ok;
        u64 value;
    } rows[] = {
        {L"1.5G", true, 3 * (u64(1) << 29)},
        {L"0.1k", true, 103},
        {L"12", true, 12},
        {L"12.9", true, 12},
        {L"2 g", true, u64(1) << 31},
        {L"7q", true, 7},
        {L"", true, 0},
        {L"15E", true, 15 * (u64(1) << 60)},
        {L"16E", false, 0},
        {L"20E", false, 0},
        {L"99999999999999999999", false, 0},
        {L"18446744073709551615", true, ~u64(0)},
    };
    for (auto r : rows) {
        u64 v = 0;
        EXPECT_EQ(qm_parse_size(r.text, &v), r.ok) << static_cast<int>(&r - rows);
        if (r.ok) {
            EXPECT_EQ(v, r.value);
        }
    }
}

TEST(Console, ReadIntRepromptsUntilInRange) {
    capture_console c(L"\n0\n5\n3x\n");
    EXPECT_EQ(qm_read_int(L"n = ", 1, 4), 3u);
    std::string out = c.text();
    size_t prompts = 0;
    for (size_t p = out.find("n = "); p != std::string::npos; p = out.find("n = ", p + 1)) prompts++;
    EXPECT_EQ(prompts, 4u);
}

TEST(Console, ReadSizeAsksAgainForAnOverlongValue) {
    capture_console c(L"20E\n2 g\n");
    EXPECT_EQ(qm_read_size(), u64(1) << 31);
}
