// The lines of a checkpoint text: integers and strings written and read back
// by position, headers skipped, sections cut as the loader cuts them; and
// every malformed line stopping the program with its message.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "checkpoint/cpr_text.h"
#include "common/run_process.h"

namespace {

// Integers of every sign and width come back as written, also the unsigned
// values of 2^63 and more (written negative) and all ones ("-1").
TEST(CheckpointText, IntegersRoundTrip) {
    const struct {
        i64 value;
        const wchar_t* written;
    } cases[] = {{0, L"0"},
                 {7, L"7"},
                 {-5, L"-5"},
                 {INT64_MAX, L"9223372036854775807"},
                 {INT64_MIN, L"-9223372036854775808"},
                 {static_cast<i64>(~u64(0)), L"-1"},
                 {static_cast<i64>(u64(1) << 63), L"-9223372036854775808"}};
    for (const auto& c : cases) {
        std::wstring t;
        qzg_CPR_write_field_i64(t, L"key :", c.value);
        EXPECT_EQ(t, std::wstring(L"key :\t") + c.written + L"\r\n");
        t += L"tail";
        i64 back = 1;
        const wchar_t* p = qzg_CPR_parse_int(t.c_str(), &back);
        EXPECT_EQ(back, c.value) << c.written;
        EXPECT_EQ(std::wstring(p), L"tail");
    }
    // A CR anywhere in the number is ignored; the value ends at LF.
    i64 v = 0;
    qzg_CPR_parse_int(L"x:\t1\r2\r\n", &v);
    EXPECT_EQ(v, 12);
}

// Strings keep TABs and blanks, drop CR, end at LF; a "*" ends the value and
// leaves no next position.
TEST(CheckpointText, StringsRoundTrip) {
    std::wstring t;
    qzg_CPR_write_field(t, L"        Path       :", L"/a b\tc");
    EXPECT_EQ(t, L"        Path       :\t/a b\tc\r\n");
    std::wstring v;
    EXPECT_EQ(std::wstring(qzg_CPR_parse_string((t + L"next").c_str(), v)), L"next");
    EXPECT_EQ(v, L"/a b\tc");
    EXPECT_EQ(qzg_CPR_parse_string(L"Hash:\tab*cd\r\n", v), nullptr);
    EXPECT_EQ(v, L"ab");
}

// A header is CR LF, 64 "=", CR LF, "==> " title, CR LF, CR LF; skipping to
// the section gives its body, and a "*" before any "=" means no section.
TEST(CheckpointText, HeadersAndSections) {
    std::wstring t = L"junk";
    qzg_CPR_write_header(t, L"f()");
    EXPECT_EQ(t, L"junk\r\n" + std::wstring(64, L'=') + L"\r\n==> f()\r\n\r\n");
    qzg_CPR_write_field_i64(t, L"Depth:", -3);
    i64 d = 0;
    qzg_CPR_parse_int(qzg_CPR_skip_to_section(t.c_str()), &d);
    EXPECT_EQ(d, -3);
    EXPECT_EQ(qzg_CPR_skip_to_section(L"\r\n** End"), nullptr);

    // Two sections, then the end marker: each runs from its rule to the line
    // break before the next rule (or the end marker).
    std::wstring second;
    qzg_CPR_write_header(second, L"g()");
    qzg_CPR_write_field(second, L"k:", L"v");
    const std::wstring all = L"\xFEFF" + t + second + L"\r\n** End Stack Frames **\r\n\r\n";
    std::wstring s1, s2, s3;
    const wchar_t* p = qzg_CPR_cut_section(all.c_str(), s1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s1, t.substr(6) + L"\r\n");
    p = qzg_CPR_cut_section(p, s2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, L'*');
    EXPECT_EQ(s2, second.substr(2) + L"\r\n");
    EXPECT_EQ(qzg_CPR_cut_section(p, s3), nullptr);
    EXPECT_TRUE(s3.empty());
}

// Malformed lines and texts that end too early stop the program; so does
// writing a value or title that would break the file's structure.
TEST(CheckpointText, MalformedLinesStop) {
    const fatal_stop_case cases[] = {
        {"parse_plus", "Invalid Digit."},
        {"parse_blank", "Invalid Digit."},
        {"parse_no_tab", "Unexpected end of line."},
        {"parse_no_lf", "Unexpected end of string."},
        {"string_no_lf", "Unexpected end of string."},
        {"skip_short", "Unexpected end of string."},
        {"cut_unended", "Unexpected end of string."},
        {"write_value_equals", "A checkpoint value may not contain"},
        {"write_value_star", "A checkpoint value may not contain"},
        {"write_value_lf", "A checkpoint value may not contain"},
        {"write_title_equals", "A checkpoint value may not contain"},
    };
    expect_fatal_stops("tests/checkpoint/checkpoint_probe", cases);
}

} // namespace
