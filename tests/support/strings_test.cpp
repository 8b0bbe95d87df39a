// String builders, heap copies, conversions and helpers.
#include <gtest/gtest.h>

#include <functional>

#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/exception.h"
#include "support/strings.h"

namespace {

// Converts each wchar_t to char by plain narrowing, so only units below 128 come through
// unchanged. The tests compare wide results against ASCII expected text, which this is enough for.
std::string narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

// Builds a text with one append on a fresh narrow and a fresh wide buffer,
// checks both give the same text, and returns it.
template <class F, class G> std::string both(F narrow_append, G wide_append) {
    // Both buffers start from a null heap. Each is handed back through its release call and freed
    // with qm_free, so a call leaves nothing allocated.
    qm_strbuf b;
    qm_wstrbuf w;
    qm_strbuf_init(nullptr, &b);
    qm_wstrbuf_init(nullptr, &w);
    narrow_append(&b);
    wide_append(&w);
    std::string t(b.data, b.length);
    std::wstring tw(w.data, w.length);
    // The wide result goes through narrow before the comparison. A non-ASCII wide unit would
    // therefore be cut down to its low byte before it is compared.
    EXPECT_EQ(narrow(tw), t);
    qm_free(qm_strbuf_release(nullptr, &b));
    qm_free(qm_wstrbuf_release(nullptr, &w));
    return t;
}

// Digits are grouped in threes from the right, with commas, and the sign comes before the first
// group. INT64_MIN checks a magnitude that has no positive i64, printed as
// 9,223,372,036,854,775,808.
TEST(Strings, GroupedText) {
    struct Case {
        i64 x;
        const char* text;
    } cases[] = {
        {0, "0"},
        {123, "123"},
        {1000, "1,000"},
        {-1234567, "-1,234,567"},
        {-999, "-999"},
        {100000, "100,000"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm_to_string_grouped(c.x), c.text);
        EXPECT_EQ(narrow(qm_to_wstring_grouped(c.x)), c.text);
        // The buffer appenders are also given UINT64_MAX below, so they take an unsigned value. A
        // negative i64 would reach them as a huge number, so only non-negative cases go through
        // them.
        if (c.x >= 0) {
            EXPECT_EQ(both([&](qm_strbuf* b) { qm_strbuf_append_grouped(nullptr, b, c.x); },
                           [&](qm_wstrbuf* b) { qm_wstrbuf_append_grouped(nullptr, b, c.x); }),
                      c.text);
        }
    }
    // UINT64_MAX is above every i64 and checks the longest unsigned text: 20 digits in seven
    // groups.
    EXPECT_EQ(both([](qm_strbuf* b) { qm_strbuf_append_grouped(nullptr, b, UINT64_MAX); },
                   [](qm_wstrbuf* b) { qm_wstrbuf_append_grouped(nullptr, b, UINT64_MAX); }),
              "18,446,744,073,709,551,615");
    EXPECT_EQ(qm_u64_to_string_grouped(UINT64_MAX), "18,446,744,073,709,551,615");
}

// The expected text comes from std::to_string, so the i64 appender must match standard decimal
// output, including "-9223372036854775808" for INT64_MIN.
TEST(Strings, IntegerText) {
    EXPECT_EQ(both([](qm_strbuf* b) { qm_strbuf_append_u64(nullptr, b, 0); },
                   [](qm_wstrbuf* b) { qm_wstrbuf_append_u64(nullptr, b, 0); }),
              "0");
    EXPECT_EQ(both([](qm_strbuf* b) { qm_strbuf_append_u64(nullptr, b, UINT64_MAX); },
                   [](qm_wstrbuf* b) { qm_wstrbuf_append_u64(nullptr, b, UINT64_MAX); }),
              "18446744073709551615");
    for (i64 x : {i64{0}, i64{-7}, INT64_MIN, INT64_MAX}) {
        EXPECT_EQ(both([&](qm_strbuf* b) { qm_strbuf_append_i64(nullptr, b, x); },
                       [&](qm_wstrbuf* b) { qm_wstrbuf_append_i64(nullptr, b, x); }),
                  std::to_string(x));
    }
}

// Three decimals are cut off, not rounded: 12.9999 gives 12.999 and 0.0004 gives 0.000. The last
// value is 1234567 + 1/512, which a double holds exactly, so truncation gives .001 with no binary
// approximation involved.
TEST(Strings, ThreeDecimalsTruncated) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {2.5, "2.500"},
        {0.0004, "0.000"},
        {0, "0.000"},
        {-1.25, "-1.250"},
        {12.9999, "12.999"},
        {0.05, "0.050"},
        {1234567.001953125, "1234567.001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(both([&](qm_strbuf* b) { qm_strbuf_append_f3(nullptr, b, c.x); },
                       [&](qm_wstrbuf* b) { qm_wstrbuf_append_f3(nullptr, b, c.x); }),
                  c.text)
            << c.x;
    }
}

// The last digit is rounded only when it needs no carry. 0.125 at 2 decimals becomes 0.13, but
// 1.96 at 1 decimal stays 1.9 instead of 2.0, and 0.9999 stays 0.99. With n = 0 the point is still
// written: 2.5 gives "2.".
TEST(Strings, FixedDecimalsRoundWithoutCarry) {
    struct Case {
        double x;
        u32 n;
        const char* text;
    } cases[] = {
        {0.9999, 2, "0.99"}, {3.14159, 3, "3.142"}, {2.5, 0, "2."},   {-1.5, 1, "-1.5"},
        {0.125, 2, "0.13"},  {7, 4, "7.0000"},      {1.96, 1, "1.9"},
    };
    for (const Case& c : cases) {
        qm_wstrbuf w;
        qm_wstrbuf_init(nullptr, &w);
        qm_wstrbuf_append_fixed(nullptr, &w, c.x, c.n);
        EXPECT_EQ(narrow(std::wstring(w.data, w.length)), c.text) << c.x << " " << c.n;
        qm_free(qm_wstrbuf_release(nullptr, &w));
    }
}

TEST(Strings, CompactSizeText) {
    struct Case {
        u64 bytes;
        bool snap;
        const char* text;
    } cases[] = {
        {0, false, "0 bytes"},
        {999, true, "999 bytes"},
        {1000, false, "0.97 KB"},
        {1023, false, "0.99 KB"},
        {1024, false, "1.00 KB"},
        {1536, false, "1.50 KB"},
        {10239, false, "9.99 KB"},
        {10240, false, "10.0 KB"},
        {102399, false, "99.9 KB"},
        {150000, false, "146 KB"},
        {1047552, false, "0.99 MB"}, // 1023 KB exactly
        {1048575, false, "0.99 MB"},
        {1048575, true, "1.00 MB"}, // one byte short of a round size
        {1048576, false, "1.00 MB"},
        {(u64{1} << 30) - 4096, false, "0.99 GB"},
        {(u64{1} << 30) - 4096, true, "1.00 GB"},
        {(u64{1} << 30) + 1, true, "1.00 GB"},
        {3 * (u64{1} << 40) / 2, false, "1.50 TB"},
        {UINT64_MAX, false, "15.9 EB"},
        {UINT64_MAX, true, "15.9 EB"}, // snapping would pass 2^64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm_size_text(c.bytes, c.snap), c.text) << c.bytes << " snap=" << c.snap;
        EXPECT_EQ(both([&](qm_strbuf* b) { qm_strbuf_append_size(nullptr, b, c.bytes, c.snap); },
                       [&](qm_wstrbuf* b) { qm_wstrbuf_append_size(nullptr, b, c.bytes, c.snap); }),
                  c.text);
    }
}

// A '/' is added only when dir is not empty and does not already end in '/' or '\\'. An empty name
// still gets the separator ("a/"), and an empty dir gives the name alone.
TEST(Strings, PathJoin) {
    struct Case {
        const wchar_t* dir;
        const wchar_t* name;
        const wchar_t* joined;
    } cases[] = {
        {L"", L"b", L"b"},
        {L"a/", L"b", L"a/b"},
        {L"a\\", L"b", L"a\\b"},
        {L"a", L"b", L"a/b"},
        {L"/x/y", L"f.sf", L"/x/y/f.sf"},
        {L"a", L"", L"a/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm_path_join(std::wstring(c.dir), c.name), c.joined);
        wchar_t* p = qm_path_join_heap(nullptr, c.dir, c.name);
        EXPECT_EQ(std::wstring(p), c.joined);
        qm_free(p);
    }
    // The heap version treats a null dir like an empty one.
    wchar_t* p = qm_path_join_heap(nullptr, nullptr, L"name");
    EXPECT_EQ(std::wstring(p), L"name");
    qm_free(p);
    // The rvalue overload takes over dir's storage and returns the joined text.
    std::wstring dir = L"moved";
    EXPECT_EQ(qm_path_join(std::move(dir), L"x"), L"moved/x");
}

// The buffer starts at capacity 16 on the given 64 KiB heap. Sixteen chars fit without growth, and
// the 17th doubles the capacity to 32. Later appends keep doubling: 17 + 300 = 317 chars needs 512
// (32, 64, 128, 256, 512).
TEST(Strings, BufferGrowsByDoublingAndKeepsItsText) {
    qm_heap h;
    qm_heap_create(nullptr, &h, 1 << 16);
    qm_strbuf b;
    qm_strbuf_init(&h, &b);
    EXPECT_EQ(b.capacity, 16u);
    for (int i = 0; i < 16; i++)
        qm_strbuf_append_char(&h, &b, static_cast<char>('a' + i));
    EXPECT_EQ(b.capacity, 16u);
    qm_strbuf_append_char(&h, &b, 'q');
    EXPECT_EQ(b.capacity, 32u);
    EXPECT_EQ(std::string(b.data, b.length), "abcdefghijklmnopq");
    EXPECT_EQ(h.live_count, 1u); // the old block went back to the heap
    for (int i = 0; i < 100; i++)
        qm_strbuf_append_cstr(&h, &b, "xyz");
    EXPECT_EQ(b.length, 317u);
    EXPECT_EQ(b.capacity, 512u);
    // Clearing resets the length but keeps the storage, so refilling up to 512 chars needs no
    // allocation.
    qm_strbuf_clear(&h, &b);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.capacity, 512u);

    qm_wstrbuf w;
    qm_wstrbuf_init(&h, &w);
    // The wide buffer's storage is 4-byte aligned even though it comes from the same heap as the
    // narrow one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w.data) % 4, 0u);
    for (int i = 0; i < 40; i++)
        qm_wstrbuf_append_char(&h, &w, static_cast<wchar_t>(0x10000 + i));
    // Forty appends grow the capacity 16, 32, 64. Values above 0xFFFF must be kept whole.
    EXPECT_EQ(w.capacity, 64u);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(w.data[i], static_cast<wchar_t>(0x10000 + i));

    // Release hands over the storage and leaves the buffer empty (null data, capacity 0). The
    // heap's live count only reaches 0 once both handed-over blocks are freed.
    qm_free(qm_strbuf_release(&h, &b));
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0u);
    qm_free(qm_wstrbuf_release(&h, &w));
    EXPECT_EQ(h.live_count, 0u);
    qm_heap_destroy(&h);
}

TEST(Strings, MixedWidthAppends) {
    // Narrow into wide widens with sign extension; wide into narrow keeps the low 8 bits.
    qm_wstrbuf w;
    qm_wstrbuf_init(nullptr, &w);
    // The 0xC3 byte is a negative char, so widening it gives -61 rather than 195.
    qm_wstrbuf_append_cstr(nullptr, &w, "A\xC3");
    ASSERT_EQ(w.length, 2u);
    EXPECT_EQ(w.data[0], L'A');
    EXPECT_EQ(w.data[1], static_cast<wchar_t>(-61));
    qm_wstrbuf_append_wcstr(nullptr, &w, L"\x20AC");
    EXPECT_EQ(w.data[2], L'\x20AC');
    qm_free(qm_wstrbuf_release(nullptr, &w));

    qm_strbuf b;
    qm_strbuf_init(nullptr, &b);
    // 0x141 keeps only its low byte, 0x41. append_bytes copies the embedded zero because it is
    // given an explicit length.
    qm_strbuf_append_wcstr(nullptr, &b, L"x\x141");
    qm_strbuf_append_bytes(nullptr, &b, "\0z", 2);
    EXPECT_EQ(std::string(b.data, b.length), std::string("x\x41\0z", 4));
    qm_free(qm_strbuf_release(nullptr, &b));
}

// Each call copies up to the delimiter, drops '\r', and returns the position past the delimiter.
// "ab\rc\t" gives "abc" and moves 5, and "d\r\n" with '\n' gives "d" and moves 3. "last" ends at
// the terminating zero, so the pointer moves 4 and the next call moves 0.
TEST(Strings, FieldsDropCarriageReturns) {
    const char* text = "ab\rc\td\r\n\tlast";
    struct Step {
        char delim;
        const char* field;
        long advance;
    } steps[] = {
        {'\t', "abc", 5}, {'\n', "d", 3}, {'\t', "", 1}, {'\t', "last", 4}, {'\t', "", 0},
    };
    const char* p = text;
    for (const Step& s : steps) {
        qm_strbuf b;
        qm_strbuf_init(nullptr, &b);
        const char* next = qm_strbuf_append_field(nullptr, &b, p, s.delim);
        EXPECT_EQ(std::string(b.data, b.length), s.field);
        EXPECT_EQ(next - p, s.advance);
        p = next;
        qm_free(qm_strbuf_release(nullptr, &b));
    }
    EXPECT_EQ(*p, 0); // stays on the terminating zero
}

TEST(Strings, HeapCopies) {
    qm_heap h;
    qm_heap_create(nullptr, &h, 4096);
    // Each copy is run once on the local heap and once with a null heap. qm_free releases results
    // from either source, and the heap's live count must return to 0.
    for (qm_heap* heap : {&h, static_cast<qm_heap*>(nullptr)}) {
        char* s = qm_strdup_checked(heap, "copy me");
        EXPECT_STREQ(s, "copy me");
        wchar_t* w = qm_wcsdup_checked(heap, L"wide \x3A9");
        EXPECT_EQ(std::wstring(w), L"wide \x3A9");
        // 0xE9 is widened with sign extension to -23. Going the other way, 0x162 keeps its low
        // byte 0x62.
        wchar_t* sw = qm_str_to_wcs_checked(heap, "p\xE9");
        EXPECT_EQ(sw[0], L'p');
        EXPECT_EQ(sw[1], static_cast<wchar_t>(-23));
        EXPECT_EQ(sw[2], 0);
        char* ws = qm_wcs_to_str_checked(heap, L"a\x162z");
        EXPECT_STREQ(ws, "a\x62z");
        wchar_t* cat = qm_wcscat_dup_checked(heap, L"left", L"right");
        EXPECT_EQ(std::wstring(cat), L"leftright");
        // The unchecked concatenation of two empty strings still returns a terminated empty
        // string.
        wchar_t* empty = qm_wcscat_dup(heap, L"", L"");
        EXPECT_EQ(empty[0], 0);
        for (void* p : {static_cast<void*>(s), static_cast<void*>(w), static_cast<void*>(sw),
                        static_cast<void*>(ws), static_cast<void*>(cat), static_cast<void*>(empty)})
            qm_free(p);
    }
    EXPECT_EQ(h.live_count, 0u);
    qm_heap_destroy(&h);
}

// Any char or wchar_t above 127 throws a qm_exception whose static message names the function.
// That includes char 200, 0x80, and units beyond 16 bits. The message is printed with a leading
// newline before the throw leaves.
TEST(Strings, AsciiConversionsThrowAProgramException) {
    EXPECT_EQ(qmb_STR_a_to_w_direct("plain ASCII ~"), L"plain ASCII ~");
    EXPECT_EQ(qmb_STR_w_to_a_direct(L"plain ASCII ~"), "plain ASCII ~");
    struct Case {
        std::function<void()> convert;
        const char* text;
    } cases[] = {
        {[] { qmb_STR_a_to_w_direct(std::string("ab") + static_cast<char>(200)); },
         "qmb_STR_a_to_w_direct(): Direct Conversion of > 127 char to wchar_t."},
        {[] { qmb_STR_w_to_a_direct(L"ab\x80"); },
         "qmb_STR_w_to_a_direct(): Direct Conversion of > 127 wchar_t to char."},
        {[] { qmb_STR_w_to_a_direct(L"\x10000"); },
         "qmb_STR_w_to_a_direct(): Direct Conversion of > 127 wchar_t to char."},
    };
    for (const Case& c : cases) {
        // A fresh capture per case makes the console text hold only this conversion's output.
        capture_console console;
        bool caught = false;
        try {
            c.convert();
        } catch (const qm_exception& e) {
            caught = true;
            ASSERT_NE(e.static_message, nullptr);
            EXPECT_STREQ(e.static_message, c.text);
        }
        EXPECT_TRUE(caught);
        EXPECT_EQ(console.text(), std::string("\n") + c.text);
        // The top-level handler reports it like any program exception.
        console.clear();
        // qm_run_guarded catches the same exception, reports it as a generic program exception,
        // and returns false.
        EXPECT_FALSE(qm_run_guarded(c.convert));
        EXPECT_NE(console.text().find("Exception Encountered: Generic Exception"),
                  std::string::npos);
    }
}

// Conversion keeps only the low 16 bits of each unit, so 0x1F600 becomes 0xF600 and does not come
// back on the way back to wide text.
TEST(Strings, SixteenBitUnits) {
    const std::wstring w = {L'A', static_cast<wchar_t>(0xFFFF), static_cast<wchar_t>(0x1F600)};
    const std::u16string u = qm_wstring_to_u16(w);
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[1], 0xFFFF);
    EXPECT_EQ(u[2], 0xF600); // low 16 bits, no surrogates
    EXPECT_EQ(qm_u16_to_wstring(u), (std::wstring{L'A', 0xFFFF, 0xF600}));
    EXPECT_EQ(qm_u16_to_wstring(u""), L"");
}

TEST(Strings, SmallHelpers) {
    EXPECT_EQ(qm_strlen(""), 0u);
    EXPECT_EQ(qm_wcslen(L"four"), 4u);
    const char* same = "same";
    // Equality returns 1 or 0, and a strict prefix ("ab" against "abc") counts as unequal.
    EXPECT_EQ(qm_str_equal(same, same), 1);
    EXPECT_EQ(qm_str_equal("abc", "abc"), 1);
    EXPECT_EQ(qm_str_equal("abc", "abd"), 0);
    EXPECT_EQ(qm_str_equal("ab", "abc"), 0);
    EXPECT_EQ(qm_wstr_equal(L"x", L"x"), 1);
    EXPECT_EQ(qm_wstr_equal(L"x", L""), 0);

    struct Parse {
        const char* text;
        u64 value;
        long used;
    } parses[] = {{"123abc", 123, 3},
                  {"x9", 0, 0},
                  {"", 0, 0},
                  {"18446744073709551615", UINT64_MAX, 20},
                  {"007\t", 7, 3}};
    // Parsing reads leading decimal digits and returns the position after the last one. When there
    // are no digits it still writes 0 over the 99. Leading zeros are accepted, and exactly
    // UINT64_MAX in 20 digits is read whole.
    for (const Parse& c : parses) {
        u64 v = 99;
        EXPECT_EQ(qm_parse_u64(c.text, &v) - c.text, c.used) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }

    const wchar_t* line = L"a\tbc\t";
    // Each call returns the position just past the next tab. The probe cases below stop when no
    // tab is found, or when a newline comes first.
    EXPECT_EQ(qm_skip_field(line), line + 2);
    EXPECT_EQ(qm_skip_field(line + 2), line + 5);

    // The result is the difference in units of 0.00001: 1.00001 - 1.0 gives 1, and 0.1 - 0.3 gives
    // -20000.
    EXPECT_EQ(qm_compare_fixed5(1.00001, 1.0), 1);
    EXPECT_EQ(qm_compare_fixed5(2.5, 2.5), 0);
    EXPECT_EQ(qm_compare_fixed5(0.1, 0.3), -20000);

    struct Depth {
        i32 k;
        u64 a, b;
        i32 result;
    } depths[] = {{3, 10, 20, 3},
                  {3, 10, 21, 2},
                  {3, 10, 1000, 0},
                  {8, 1, 16, 5},
                  {5, 0, 1, 0},
                  {0, 1, 100, 0},
                  {4, UINT64_MAX, UINT64_MAX, 4}};
    // In these cases the result falls from k as b grows against a. b equal to a or twice a leaves
    // k, 21 against 10 takes one off, and 16 against 1 takes three off 8. b = 1000 against 10 ends
    // at 0, and a zero a or zero k gives 0.
    for (const Depth& d : depths)
        EXPECT_EQ(qm_depth_reduce(d.k, d.a, d.b), d.result) << d.k << " " << d.a << " " << d.b;
}

TEST(StringsFatal, MisuseStops) {
    const fatal_stop_case cases[] = {
        {"skip_field_end", "Unexpected end of string."},
        {"skip_field_line", "Unexpected end of line."},
        {"strbuf_released", "Invalid Function Parameters:"},
    };
    // These stops end the process, so each named routine runs inside support_probe: a field with
    // no tab, a field with a newline before its tab, and an append to a released buffer.
    expect_fatal_stops("tests/support/support_probe", cases);
}

} // namespace
