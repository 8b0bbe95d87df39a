/*
 * Checks the console layer through capture_console, which either collects what a call prints or
 * feeds scripted input to the reads that follow. Output tests compare text(), the plain
 * characters, and raw(), the wide stream that still holds the colour escape sequences. Input tests
 * depend on order: each read consumes lines from the script, so a later read also proves what the
 * earlier one left behind. Printing calls return how many characters they wrote, and several tests
 * check that count against the expected text's length.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>

#include "common/capture_console.h"
#include "support/console.h"
#include "support/internal/console_internal.h"
#include "support/version.h"

namespace {
// The capture lives only around f, so the returned text is exactly what f printed, without the
// colour sequences that raw() would keep.
template <class F> std::string printed(F f) {
    capture_console c;
    f();
    return c.text();
}
} // namespace

// Sizes under 1000 bytes print as bytes; from 1000 on, the value is shown in binary units with
// three significant digits in four columns. Mode 0 cuts off the extra digits, and the other modes
// round up in these rows: 0xBF << 24 is 2.984375 GB, so mode 0 shows 2.98 and mode -1 shows 3.00.
// Rounding can cross into the next unit: 1023000 bytes is 999.02 KB, which mode 1 lifts past 999
// KB to 0.98 MB.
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
    for (auto r : rows)
        EXPECT_EQ(qm_format_bytes(r.bytes, r.mode), r.text) << r.bytes << " mode " << r.mode;
}

// The return value is the count of characters written. A number wider than its field prints whole,
// as -12345 does in width 3. In the grouped signed form the sign comes first and the padding goes
// between it and the digits, so -1000 in width 6 is the sign plus a six-column field, seven
// characters.
TEST(Console, WidthsAndGrouping) {
    u64 ret = 0;
    EXPECT_EQ(printed([&] { ret = qm_print_u64_width(7, 3); }), "  7");
    EXPECT_EQ(ret, 3u);
    // Width 53 gives 52 spaces and the digit, so a wide field is padded in full.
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

// Each row's printer returns its character count, and the loop requires that count to equal the
// length of the expected text, padding and separators included.
TEST(Console, FieldRules) {
    struct {
        std::function<u64()> print;
        std::string text;
    } rows[] = {
        {[] { return qm_print_u64_width(0, 0); }, "0"},
        {[] { return qm_print_u64_width(12345, 3); }, "12345"},
        {[] { return qm_print_u64_width(1, 50); }, std::string(49, ' ') + "1"},
        {[] { return qm_print_i64_width(-12345, 3); }, "-12345"},
        {[] { return qm_print_i64_width(-7, 54); }, std::string(52, ' ') + "-7"},
        {[] { return qm_print_i64_width(INT64_MIN, 0); }, "-9223372036854775808"},
        {[] { return qm_print_u64_grouped(1234567, 12); }, "   1,234,567"},
        {[] { return qm_print_u64_grouped(~u64(0), 0); }, "18,446,744,073,709,551,615"},
        {[] { return qm_print_u64_grouped(0, 2); }, " 0"},
        {[] { return qm_print_u64_grouped(1, 52); }, std::string(51, ' ') + "1"},
        {[] { return qm_print_u32_grouped(4294967295u, 0); }, "4,294,967,295"},
        {[] { return qm_print_i32_grouped(INT32_MIN, 0); }, "-2,147,483,648"},
        {[] { return qm_print_u64(0); }, "0"},
        {[] { return qm_print_i64(-1); }, "-1"},
    };
    for (const auto& r : rows) {
        u64 ret = 0;
        EXPECT_EQ(printed([&] { ret = r.print(); }), r.text);
        EXPECT_EQ(ret, r.text.size()) << r.text;
    }
}

// hex32 writes 32 bytes as 64 hex digits, low nibble first: 0x12 prints as 21, 0xab as ba and 0xf0
// as 0f, and the 28 zero bytes after them give 56 zeros.
TEST(Console, FormattedValues) {
    const u8 bytes[32] = {0x12, 0xab, 0x00, 0xf0};
    EXPECT_EQ(printed([&] { qm_print_hex32(bytes); }), "21ba000f" + std::string(56, '0'));
    EXPECT_EQ(printed([] { qm_print_g(1.5e10); }), "1.5e+10");
    EXPECT_EQ(printed([] { qm_print_f3(2.0 / 3); }), "0.667");
    const u64 list[] = {5, 6};
    // A count of zero prints empty braces and the line end.
    EXPECT_EQ(printed([&] { qm_print_u64_list(list, 0); }), "{}\n");
    EXPECT_EQ(printed([&] { qm_print_u64_array_reversed(list, 2); }), "{6,5}\n");
    const u8 small[] = {0, 255};
    EXPECT_EQ(printed([&] { qm_print_u8_array(small, 2); }), "{0,255}\n");
    const i32 neg[] = {-2147483647 - 1, 3};
    EXPECT_EQ(printed([&] { qm_print_i32_array(neg, 2); }), "{-2147483648,3}\n");
}

// Each row's colour letter, as listed in ColourLetters, picks the value's colour, while the label
// and the end of the line use the default colour.
TEST(Console, OptionLines) {
    struct {
        std::function<void()> print;
        const char* text;
        const wchar_t* value_colour;
    } rows[] = {
        {[] { qm_print_option("Constant:  ", "Pi", 'T'); }, "Constant:  Pi\n", L"\x1b[01;36m"},
        {[] { qm_print_option_w(L"Path:  ", L"/tmp/x", 'y'); }, "Path:  /tmp/x\n", L"\x1b[22;33m"},
        {[] { qm_print_option_g("Memory:  ", "GB", 'G', 1.5); }, "Memory:  1.5 GB\n",
         L"\x1b[01;32m"},
        {[] { qm_print_option_i("Threads:  ", 8, "threads", 'Y'); }, "Threads:  8 threads\n",
         L"\x1b[01;33m"},
        {[] { qm_print_option_grouped("Digits:  ", 1000000, "digits", 'B'); },
         "Digits:  1,000,000 digits\n", L"\x1b[01;34m"},
        {[] { qm_print_time_api(); }, "Time:      \tPOSIX\n", L"\x1b[01;32m"},
        {[] { qm_print_file_api(); }, "File IO:   \tDefault\n", L"\x1b[01;31m"},
        {[] { qm_print_thread_api(); }, "Threads:   \tPOSIX\n", L"\x1b[01;32m"},
    };
    for (const auto& r : rows) {
        capture_console c;
        r.print();
        EXPECT_EQ(c.text(), r.text);
        // Default colour, label, the value's colour, value, default colour.
        const std::wstring& raw = c.raw();
        const std::wstring def = L"\x1b[01;37m";
        EXPECT_EQ(raw.find(def), 0u) << r.text;
        size_t value = raw.find(r.value_colour);
        EXPECT_NE(value, std::wstring::npos) << r.text;
        // The last default-colour sequence sits one character before the end, so the colour is
        // reset before the closing newline.
        EXPECT_EQ(raw.rfind(def), raw.size() - def.size() - 1) << r.text;
        EXPECT_LT(value, raw.rfind(def)) << r.text;
    }
}

// Upper-case letters select the bright form (01) and lower-case letters the normal one (22); W and
// a letter outside the table, here x, both give the default bright white.
TEST(Console, ColourLetters) {
    struct {
        char letter;
        const wchar_t* seq;
    } rows[] = {
        {'B', L"\x1b[01;34m"}, {'G', L"\x1b[01;32m"}, {'P', L"\x1b[01;35m"}, {'R', L"\x1b[01;31m"},
        {'T', L"\x1b[01;36m"}, {'Y', L"\x1b[01;33m"}, {'b', L"\x1b[22;34m"}, {'g', L"\x1b[22;32m"},
        {'p', L"\x1b[22;35m"}, {'r', L"\x1b[22;31m"}, {'t', L"\x1b[22;36m"}, {'y', L"\x1b[22;33m"},
        {'W', L"\x1b[01;37m"}, {'x', L"\x1b[01;37m"},
    };
    for (const auto& r : rows) {
        capture_console c;
        qm_color_by_letter(r.letter);
        EXPECT_EQ(c.raw(), r.seq) << r.letter;
    }
}

// The leading control characters are skipped, the 4-slot buffer keeps three characters and the
// terminator, and the rest of the long line is dropped up to its newline.
TEST(Console, ReadLineKeepsAtMostCapacityMinusOne) {
    capture_console c(L"\x01\tabcdef\nnext\n");
    wchar_t b[4];
    qm_read_line_w(b, 4);
    EXPECT_EQ(std::wstring(b), L"abc");
    wchar_t n[16];
    qm_read_line_w(n, 16); // the rest of the long line does not leak here
    EXPECT_EQ(std::wstring(n), L"next");
    wchar_t untouched[1] = {L'z'};
    // With capacity 0 the safe form writes nothing, not even a terminator.
    qm_read_line_w_safe(untouched, 0);
    EXPECT_EQ(untouched[0], L'z');
}

// read_line skips the empty first line and the tab, then returns the length of the whole line, so
// comparing the result with the capacity shows whether the stored text was cut.
TEST(Console, ReadLineTellsTheWholeLength) {
    capture_console c(L"\n\tabcdefghij\nxy\n");
    wchar_t b[4];
    EXPECT_EQ(support::read_line(b, 4), 10u) << "the line, not what was stored";
    EXPECT_EQ(std::wstring(b), L"abc");
    EXPECT_EQ(support::read_line(b, 4), 2u);
    EXPECT_EQ(std::wstring(b), L"xy");
}

// The expected text holds three prompts: 5 answers the first, the 1 to 6 prompt refuses the empty
// CR LF line with its message, and 3 answers the repeated prompt. The path reads print no prompt.
TEST(Console, CrLfEndsOneAnswer) {
    // A line read up to its CR must not leave the LF to answer the next
    // prompt (a menu whose range includes 0 would take it as 0).
    capture_console c(L"/swap/a\r\n5\r\n/swap/b\r\n\r\n3\r\n");
    wchar_t b[32];
    qm_read_line_w(b, 32);
    EXPECT_EQ(std::wstring(b), L"/swap/a");
    EXPECT_EQ(qm_read_int(L"option: ", 0, 6), 5u);
    qm_read_line_w(b, 32);
    EXPECT_EQ(std::wstring(b), L"/swap/b");
    EXPECT_EQ(qm_read_int(L"option: ", 1, 6), 3u) << "an empty CR LF line asks again";
    EXPECT_EQ(c.text(), "option: option: Please enter a whole number from 1 to 6 (digits "
                        "only).\noption: ");
}

// A path answer is its whole line up to LF: a control character inside
// stays in it for the caller to refuse, and never cuts it short to leave
// the rest for the next prompt (".<TAB>0" or ".<CR>0" used to answer "."
// and then "0", which started a run). A CR is part of the line end only
// right before the LF or the end of input.
TEST(Console, WholeLineReadsUpToItsLineFeed) {
    // Each input is followed by 7, and reading it as the next number checks that the whole line,
    // CR included, was consumed. Only the CR right before the LF is dropped, so a\r\r\n keeps one
    // CR.
    const struct {
        const wchar_t* input;
        const wchar_t* line;
    } cases[] = {
        {L"abc\n", L"abc"},         {L".\t0\n", L".\t0"},     {L".\r0\n", L".\r0"},
        {L".\r0\r\n", L".\r0"},     {L"x\r\n", L"x"},         {L"a\r\r\n", L"a\r"},
        {L"\rx\n", L"\rx"},         {L"\x1b[A\n", L"\x1b[A"}, {L"a\x7f\n", L"a\x7f"},
        {L"\n\r\n\nx y\n", L"x y"}, // empty lines before the answer are skipped
    };
    for (const auto& c : cases) {
        const std::wstring in = c.input;
        const std::string shown(in.begin(), in.end());
        capture_console console(in + L"7\n");
        std::wstring line;
        EXPECT_EQ(qm_read_line_whole(line, 64), wcslen(c.line)) << shown;
        EXPECT_EQ(line, c.line) << shown;
        EXPECT_EQ(qm_read_int(L"", 0, 9), 7u) << shown << ": the next answer";
    }
    {
        capture_console console(L"x\r");
        std::wstring line;
        EXPECT_EQ(qm_read_line_whole(line, 64), 1u);
        EXPECT_EQ(line, L"x") << "a CR before the end of input ends the line";
    }
    // Here a capacity of 3 keeps three characters, while the return value still gives the full
    // length of 6.
    capture_console console(L"abcdef\n");
    std::wstring line;
    EXPECT_EQ(qm_read_line_whole(line, 3), 6u) << "the whole length";
    EXPECT_EQ(line, L"abc");
}

// 9 is refused with the 0 to 8 range and 8 is taken; the prompt starts with a newline.
TEST(Console, ReadKAsksForZeroToEight) {
    capture_console c(L"9\n8\n");
    EXPECT_EQ(qm_read_k(), 8u);
    EXPECT_EQ(c.text(), "\nk = This number is out of range: please enter a whole number from 0 to "
                        "8.\nk = ");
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
    using t = qm_size_answer;
    struct {
        const wchar_t* text;
        qm_size_answer form;
        u64 value;
    } rows[] = {
        {L"1.5G", t::ok, 3 * (u64(1) << 29)},
        {L"0.1k", t::ok, 103},
        {L"12", t::ok, 12},
        {L"12.9", t::ok, 12},
        {L"2 g", t::ok, u64(1) << 31},
        {L"768MB", t::ok, 768 * (u64(1) << 20)},
        {L"2.5gb ", t::ok, 5 * (u64(1) << 29)},
        {L"15E", t::ok, 15 * (u64(1) << 60)},
        {L"16E", t::too_large, 0},
        {L"20E", t::too_large, 0},
        {L"99999999999999999999", t::too_large, 0},
        {L"18446744073709551615", t::ok, ~u64(0)},
        // Fractions that are exact in binary give exact byte counts.
        {L"0.75k", t::ok, 768},
        {L"0.875M", t::ok, 917504},
        {L".5k", t::ok, 512},
        {L"0.25G", t::ok, u64(1) << 28},
        {L"1.5 m", t::ok, 3 * (u64(1) << 19)},
        {L"0.5", t::ok, 0}, // no unit: the fraction is ignored
        {L"0.001k", t::ok, 2},
        {L"15.99E", t::ok, 15 * (u64(1) << 60) + 1141392289560778496ull},
        // Only a whole size is one: these used to read as 7, 0, 5, 0, 1, 1.
        {L"7q", t::not_a_size, 0},
        {L"", t::not_a_size, 0},
        {L"5X", t::not_a_size, 0},
        {L"abc", t::not_a_size, 0},
        {L"1e6", t::not_a_size, 0},
        {L"1,000,000", t::not_a_size, 0},
        {L" 2G", t::not_a_size, 0},
        {L"-1", t::not_a_size, 0},
        {L"+6", t::not_a_size, 0},
        {L"0x6", t::not_a_size, 0},
        {L".", t::not_a_size, 0},
        {L"2GG", t::not_a_size, 0},
    };
    for (const auto& r : rows) {
        u64 v = 0;
        // The row's index, taken from its position in the array, identifies a failing row.
        EXPECT_EQ(qm_parse_size(r.text, &v), r.form) << static_cast<int>(&r - rows);
        if (r.form == t::ok) {
            EXPECT_EQ(v, r.value) << static_cast<int>(&r - rows);
        }
    }
}

// Counts occurrences, overlapping ones included, since each search resumes one character after the
// last match.
static std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        n++;
    return n;
}

// A number prompt takes a line only when all of it is a number in range;
// every other line is refused with the range and asked again. Trailing
// blanks and a CR LF line end are no part of the answer.
TEST(Console, ReadIntRepromptsUntilInRange) {
    // Ten lines are refused before "3 \t\r\n" is taken, so the prompt appears 11 times. The empty
    // line, 3x, the leading blank, both signs, hex, the exponent and 3.0 give the digits-only
    // message (8 times); 0 and 5 give the range message (2 times).
    capture_console c(L"\n0\n5\n3x\n 3\n+3\n-3\n0x3\n1e0\n3.0\n3 \t\r\n");
    EXPECT_EQ(qm_read_int(L"n = ", 1, 4), 3u);
    const std::string out = c.text();
    EXPECT_EQ(occurrences(out, "n = "), 11u) << out;
    EXPECT_EQ(occurrences(out, "Please enter a whole number from 1 to 4 (digits only).\n"), 8u)
        << out;
    EXPECT_EQ(occurrences(out, "This number is out of range: please enter a whole number from 1 "
                               "to 4.\n"),
              2u)
        << out;
}

// The press-ENTER prompt (the full range) takes any line; a number prompt
// over the full range still refuses what is no number.
TEST(Console, EnterPromptTakesAnyLineNumberPromptDoesNot) {
    // Over the full range, the first two prompts take "go on" and the empty line as 0. The number
    // prompt over the same range still refuses abc and -5, refuses 2^64 as out of range, and takes
    // 2^64 - 1.
    capture_console c(L"go on\n\nabc\n-5\n18446744073709551616\n18446744073709551615\n");
    EXPECT_EQ(qm_read_int(L"Press ENTER: ", 0, UINT64_MAX), 0u);
    EXPECT_EQ(qm_read_int(L"Press ENTER: ", 0, UINT64_MAX), 0u);
    EXPECT_EQ(qm_read_number(L"Digits: ", 0, UINT64_MAX), ~u64(0));
    const std::string out = c.text();
    EXPECT_NE(out.find("Digits: Please enter a whole number (digits only).\nDigits: Please enter "
                       "a whole number (digits only).\nDigits: This number is out of range: "
                       "please enter a whole number below 2^64.\nDigits: "),
              std::string::npos)
        << out;
}

// 20E is too large, the empty line and 5X are no size, and "2 g" gives 2^31 bytes on the fourth
// prompt.
TEST(Console, ReadSizeAsksAgainUntilTheLineIsASize) {
    capture_console c(L"20E\n\n5X\n2 g\n");
    EXPECT_EQ(qm_read_size(L"bytes = "), u64(1) << 31);
    const std::string out = c.text();
    EXPECT_NE(out.find("bytes = This size is too large: the largest is 16 EB minus one byte.\n"
                       "bytes = Please enter a size"),
              std::string::npos)
        << out;
    EXPECT_EQ(occurrences(out, "bytes = "), 4u) << out;
}

// The banner's first line is the name and version padded to 32 columns; the
// banner and the About screen name the same version and build target.
TEST(Console, ScreensShowTheProjectVersion) {
    // The name must fit in 32 columns; the first 33 characters of the banner are the name, its
    // padding and the newline.
    const std::string name = std::string("Arvonel v") + ARVONEL_VERSION;
    ASSERT_LE(name.size(), 32u);
    capture_console banner;
    qm_print_banner();
    EXPECT_EQ(banner.text().substr(0, 33), name + std::string(32 - name.size(), ' ') + "\n");
    // One build-target text everywhere, the one the reports print.
    EXPECT_NE(banner.text().find("Version: x64 SSE4.1 - Linux ~ Orvik\n"), std::string::npos)
        << banner.text();
    capture_console about;
    qm_print_about();
    EXPECT_NE(about.text().find(name + "  -  x64 SSE4.1 - Linux ~ Orvik\n"), std::string::npos)
        << about.text();
}
