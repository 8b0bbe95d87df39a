/*
 * Tests the digit conversion kernels against their scalar twins in cvn_scalar, against printf and
 * against integer division. The text kernels rewrite a byte buffer in place, from ASCII digits to
 * digit values and back, and return 1 when a byte is not a digit of the radix. The pack and unpack
 * kernels move between u64 or u32 words and raw digits, with 16 hex or 19 decimal digits per u64.
 * The preview functions format a fixed-point number from fraction words. The buffer helpers place
 * data at chosen alignments so that every start offset meets the vector code.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "arith/digits.h"
#include "arith/internal/digits_scalar.h"

namespace {

// 10^19, the decimal word radix: a decimal u64 word holds 19 digits and stays below this value,
// which still fits in 64 bits.
constexpr u64 ten19 = 10000000000000000000ull;

// A 16-byte aligned byte buffer with room for a start offset.
struct bytes_buf {
    std::vector<u8> storage;
    u8* p;
    // Rounding the base up to a multiple of 16 and then adding offset (below 16) makes p % 16
    // equal offset; at most 30 bytes of slack are used, so n + 64 always leaves room for n bytes.
    bytes_buf(u64 n, u64 offset) : storage(n + 64) {
        auto base = reinterpret_cast<uintptr_t>(storage.data());
        p = reinterpret_cast<u8*>((base + 15) & ~uintptr_t(15)) + offset;
    }
};

// u64 words starting at an 8-byte offset that is or is not 16-byte aligned.
struct words_buf {
    std::vector<u64> storage;
    u64* p;
    // p is 16-byte aligned when odd is false and one word past that when odd is true; the four
    // spare words cover the round-up and that extra word.
    words_buf(u64 n, bool odd) : storage(n + 4) {
        auto base = reinterpret_cast<uintptr_t>(storage.data());
        p = reinterpret_cast<u64*>((base + 15) & ~uintptr_t(15)) + (odd ? 1 : 0);
    }
};

// Builds the string with an explicit length, so zero bytes (the digit value 0) are kept and gtest
// compares and prints the whole buffer.
std::string text(const u8* p, u64 n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Lengths around 16, 32 and 64 bytes put the end of the data on both sides of each vector step; 0
// checks the empty case and 257 runs past a 256-byte span.
const u64 lengths[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 47, 64, 100, 257};

} // namespace

// Text kernels: the vector form against its scalar twin at every start
// offset within 16 bytes, for random text of the radix and for all 256 byte
// values, converted values and invalid flag alike.
TEST(Digits, TextKernelsMatchScalarTwins) {
    // A fixed seed makes every failure reproducible.
    std::mt19937_64 g(1);
    const std::string hex = "0123456789abcdef";
    for (u64 off = 0; off < 16; off++)
        for (u64 n : lengths)
            for (int radix : {16, 10}) {
                SCOPED_TRACE(testing::Message()
                             << "offset " << off << " length " << n << " radix " << radix);
                bytes_buf a(n, off), b(n, off);
                for (u64 i = 0; i < n; i++)
                    a.p[i] = b.p[i] = hex[g() % radix];
                int ra = radix == 16 ? CVN_str_to_raw_r16(a.p, n) : CVN_str_to_raw_r10(a.p, n);
                int rb = radix == 16 ? cvn_scalar::str_to_raw_r16(b.p, n)
                                     : cvn_scalar::str_to_raw_r10(b.p, n);
                EXPECT_EQ(ra, 0);
                EXPECT_EQ(rb, 0);
                ASSERT_EQ(text(a.p, n), text(b.p, n));
                // The comma operator runs both calls; the buffers are then compared with each
                // other, not with the original text.
                if (radix == 16)
                    CVN_raw_to_str_r16(a.p, n), cvn_scalar::raw_to_str_r16(b.p, n);
                else
                    CVN_raw_to_str_r10(a.p, n), cvn_scalar::raw_to_str_r10(b.p, n);
                ASSERT_EQ(text(a.p, n), text(b.p, n));
            }
    // Every byte value, in the vector part and in the scalar tail.
    for (int radix : {16, 10}) {
        // Byte c sits at position c, so the single 256-byte call sees each byte value exactly
        // once.
        bytes_buf a(256, 0), b(256, 0);
        for (int c = 0; c < 256; c++)
            a.p[c] = b.p[c] = (u8)c;
        int ra = radix == 16 ? CVN_str_to_raw_r16(a.p, 256) : CVN_str_to_raw_r10(a.p, 256);
        int rb = radix == 16 ? cvn_scalar::str_to_raw_r16(b.p, 256)
                             : cvn_scalar::str_to_raw_r10(b.p, 256);
        // Most bytes are invalid, so both forms report 1, and they must still leave identical
        // contents in the buffer.
        EXPECT_EQ(ra, 1);
        EXPECT_EQ(rb, 1);
        EXPECT_EQ(text(a.p, 256), text(b.p, 256)) << radix;
        for (int c = 0; c < 256; c++) {
            u8 one = (u8)c;
            // Only lowercase a-f count as hex letters; uppercase bytes are invalid in both
            // radices.
            bool valid = (c >= '0' && c <= '9') || (radix == 16 && c >= 'a' && c <= 'f');
            // One-byte calls test each value on its own, so a wrong byte cannot hide behind
            // another invalid byte in the same call.
            int r = radix == 16 ? CVN_str_to_raw_r16(&one, 1) : CVN_str_to_raw_r10(&one, 1);
            EXPECT_EQ(r, valid ? 0 : 1) << "byte " << c << " radix " << radix;
        }
    }
}

TEST(Digits, TextContract) {
    std::string s = "0123456789abcdef";
    // In-place conversion turns "0123456789abcdef" into the digit values 0..15, checked one by one
    // below.
    EXPECT_EQ(CVN_str_to_raw_r16(reinterpret_cast<u8*>(s.data()), 16), 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ((u8)s[i], i);
    s = "0123456789Abcdef";
    // A single uppercase 'A' makes the whole call report 1.
    EXPECT_EQ(CVN_str_to_raw_r16(reinterpret_cast<u8*>(s.data()), 16), 1);
    u8 untouched = '!';
    // Length 0 returns 0 and leaves the byte behind the pointer unchanged, for both radices.
    EXPECT_EQ(CVN_str_to_raw_r16(&untouched, 0), 0);
    EXPECT_EQ(CVN_str_to_raw_r10(&untouched, 0), 0);
    EXPECT_EQ(untouched, '!');
}

// One invalid byte anywhere in a long buffer is reported, wherever it stands:
// in the unaligned head, inside a 32-byte vector step, in the 16-byte step, in
// the tail, and as the last byte; for several kinds of invalid bytes.
TEST(Digits, InvalidByteReportedWhereItStands) {
    const u64 n = 200;
    // The bytes lie just outside the valid ranges: '/' and ':' around the digits, '@' and '`' just
    // below the letters, 'g' just above 'f', uppercase 'A' and 'F', plus 0, high bytes and space.
    const u8 invalid[] = {'/', ':', '@', 'A', 'F', '`', 'g', 'z', 0, 0x80, 0xFF, ' '};
    for (u64 off : {0, 1, 7, 15})
        for (int radix : {16, 10})
            for (u8 bad : invalid)
                for (u64 pos = 0; pos < n; pos++) {
                    // The buffer is rebuilt for each position because a call rewrites it in place.
                    bytes_buf a(n, off);
                    for (u64 i = 0; i < n; i++)
                        a.p[i] = (u8)('0' + i % 10);
                    a.p[pos] = bad;
                    int r = radix == 16 ? CVN_str_to_raw_r16(a.p, n) : CVN_str_to_raw_r10(a.p, n);
                    ASSERT_EQ(r, 1) << "offset " << off << " radix " << radix << " byte "
                                    << (int)bad << " at " << pos;
                }
    // Letters are valid hex but invalid decimal.
    for (u64 pos : {0, 5, 16, 40, 99}) {
        bytes_buf a(100, 3);
        for (u64 i = 0; i < 100; i++)
            a.p[i] = '7';
        a.p[pos] = 'c';
        EXPECT_EQ(CVN_str_to_raw_r10(a.p, 100), 1) << pos;
        // Refilled because the decimal call may have changed bytes before reporting the letter.
        for (u64 i = 0; i < 100; i++)
            a.p[i] = '7';
        a.p[pos] = 'c';
        EXPECT_EQ(CVN_str_to_raw_r16(a.p, 100), 0) << pos;
    }
}

// Packing and unpacking against the scalar twins at aligned and unaligned
// word starts, and round trips.
TEST(Digits, PackAndUnpackMatchScalarTwins) {
    std::mt19937_64 g(2);
    for (bool odd : {false, true})
        for (u64 n : {0, 1, 2, 3, 4, 5, 16, 33}) {
            SCOPED_TRACE(testing::Message() << "words " << n << (odd ? " unaligned" : " aligned"));
            for (int radix : {16, 10}) {
                // Digits per word: 16 hex digits fill 64 bits, and 19 decimal digits fit because
                // 10^19 is below 2^64.
                const u64 per = radix == 16 ? 16 : 19;
                words_buf w(n, odd), w2(n, odd);
                for (u64 k = 0; k < n; k++)
                    w.p[k] = radix == 16 ? g() : g() % ten19;
                // The vectors are zero-filled with one spare byte, and the whole-vector
                // comparisons include it, so a write one byte past the end by only one form shows
                // up.
                std::vector<u8> a(per * n + 1), b(per * n + 1);
                auto unpack = radix == 16 ? CVN_u64_to_raw_r16 : CVN_u64_to_raw_r10;
                auto unpack_s =
                    radix == 16 ? cvn_scalar::u64_to_raw_r16 : cvn_scalar::u64_to_raw_r10;
                auto str = radix == 16 ? CVN_u64_to_str_r16 : CVN_u64_to_str_r10;
                auto str_s = radix == 16 ? cvn_scalar::u64_to_str_r16 : cvn_scalar::u64_to_str_r10;
                auto cdi = radix == 16 ? CVN_cdi_to_raw_r16 : CVN_cdi_to_raw_r10;
                auto cdi_s = radix == 16 ? cvn_scalar::cdi_to_raw_r16 : cvn_scalar::cdi_to_raw_r10;
                auto pack = radix == 16 ? CVN_raw_to_u64_r16 : CVN_raw_to_u64_r10;
                auto pack_s = radix == 16 ? cvn_scalar::raw_to_u64_r16 : cvn_scalar::raw_to_u64_r10;

                unpack(a.data(), w.p, n);
                unpack_s(b.data(), w.p, n);
                ASSERT_EQ(a, b) << "u64_to_raw " << radix;
                // Packing the unpacked digits must restore every word, both in the vector form and
                // in the scalar form.
                pack(w2.p, a.data(), n);
                for (u64 k = 0; k < n; k++)
                    ASSERT_EQ(w2.p[k], w.p[k]) << "round trip " << k;
                pack_s(w2.p, a.data(), n);
                for (u64 k = 0; k < n; k++)
                    ASSERT_EQ(w2.p[k], w.p[k]);
                // The text form must put word k, most significant digit first, at byte per * k,
                // exactly as the zero-padded lowercase printf formats below print it.
                str(a.data(), w.p, n);
                str_s(b.data(), w.p, n);
                ASSERT_EQ(a, b) << "u64_to_str " << radix;
                for (u64 k = 0; k < n; k++) { // each word as printf writes it
                    char want[24];
                    std::snprintf(want, sizeof want, radix == 16 ? "%016llx" : "%019llu",
                                  (unsigned long long)w.p[k]);
                    ASSERT_EQ(text(a.data() + per * k, per), want) << "u64_to_str word " << k;
                }
                // The cdi form is only compared with its scalar twin here; PackedContractCases
                // pins down its word order.
                cdi(a.data(), w.p, n);
                cdi_s(b.data(), w.p, n);
                ASSERT_EQ(a, b) << "cdi_to_raw " << radix;
            }
        }
}

// Decimal unpacking equals integer division on the edge words, in both lanes
// of the vector form (each edge word paired with every other) and in the
// scalar paths, and on many random words.
TEST(Digits, DecimalUnpackingMatchesIntegerDivision) {
    std::vector<u64> edges = {0,
                              1,
                              9,
                              10,
                              ten19 - 1,
                              1000000000000000000ull,
                              999999999999999999ull,
                              1000000000,
                              999999999,
                              1000000001,
                              999999999999999999ull + 2};
    // For p = 10, 100, ... 10^17 this adds p, p - 1 and 10p - 1; for p = 100 that is 100, 99 and
    // 999.
    for (u64 p = 10; p < ten19 / 10; p *= 10) {
        edges.push_back(p);
        edges.push_back(p - 1);
        edges.push_back(p * 9 + (p - 1)); // 99..9 with the next digit
    }
    // k runs 1, 10, 73, 514, ... below 10^10, so k * 10^9 stays below 10^19; the words have nine
    // low digits that are all 0, or all 9 for the value one below.
    for (u64 k = 1; k < 10000000000ull; k = k * 7 + 3) {
        edges.push_back(k * 1000000000 % ten19);
        edges.push_back((k * 1000000000 - 1) % ten19);
    }
    // Builds the 19 digit values (0..9, not ASCII) by repeated division, most significant first;
    // 42 gives seventeen 0 values followed by 4 and 2.
    auto reference = [](u64 w) {
        std::string s(19, '0');
        for (int j = 18; j >= 0; j--, w /= 10)
            s[j] = (char)(w % 10);
        return s;
    };
    // Two words per call, with every edge value paired with every other, so each value is
    // converted in both lanes.
    words_buf w(2, false);
    for (u64 x : edges)
        for (u64 y : edges) {
            w.p[0] = x, w.p[1] = y;
            u8 out[38];
            CVN_u64_to_raw_r10(out, w.p, 2);
            ASSERT_EQ(text(out, 19), reference(x)) << x << " (lane 0, beside " << y << ")";
            ASSERT_EQ(text(out + 19, 19), reference(y)) << y << " (lane 1, beside " << x << ")";
        }
    for (u64 x : edges) {
        u8 out[19];
        // The single-word scalar path is checked against the same reference.
        cvn_scalar::word_to_raw_r10(out, x);
        ASSERT_EQ(text(out, 19), reference(x)) << x;
    }
    std::mt19937_64 g(4);
    const u64 n = 1 << 16;
    words_buf r(n, false);
    for (u64 k = 0; k < n; k++)
        r.p[k] = g() % ten19;
    std::vector<u8> a(19 * n), b(19 * n);
    CVN_u64_to_raw_r10(a.data(), r.p, n);
    cvn_scalar::u64_to_raw_r10(b.data(), r.p, n);
    EXPECT_EQ(a, b);
}

TEST(Digits, PackedContractCases) {
    // Nineteen 9 values must pack to 10^19 - 1, the largest decimal word; eighteen 0 values then a
    // 1 must pack to 1, so the last digit is the least significant.
    u8 nines[19], zeros_one[19] = {0};
    for (auto& d : nines)
        d = 9;
    zeros_one[18] = 1;
    u64 w[2];
    CVN_raw_to_u64_r10(w, nines, 1);
    EXPECT_EQ(w[0], ten19 - 1);
    CVN_raw_to_u64_r10(w, zeros_one, 1);
    EXPECT_EQ(w[0], 1u);
    u8 back[19];
    CVN_u64_to_raw_r10(back, std::vector<u64>{ten19 - 1}.data(), 1);
    EXPECT_EQ(text(back, 19), text(nines, 19));
    const u64 two[2] = {1, 2};
    u8 raw[32];
    // With words {1, 2}, byte 15 holds 2 and byte 31 holds 1: cdi writes the higher-index word
    // first, unlike u64_to_raw.
    CVN_cdi_to_raw_r16(raw, two, 2);
    std::string expect(32, '\0');
    expect[15] = 2, expect[31] = 1;
    EXPECT_EQ(text(raw, 32), expect);
    const u64 hexw = 0x0123456789abcdefull;
    CVN_u64_to_str_r16(raw, &hexw, 1);
    EXPECT_EQ(text(raw, 16), "0123456789abcdef");
}

TEST(Digits, C32Words) {
    const u32 hex[2] = {0xdeadbeef, 0x00000012};
    u8 raw[18];
    // The u32 forms also write the higher-index word first: {0xdeadbeef, 0x12} reads as
    // "00000012deadbeef", and each decimal word takes nine digits.
    CVN_c32_to_raw_r16(raw, hex, 2);
    std::string s;
    for (int i = 0; i < 16; i++)
        s += "0123456789abcdef"[raw[i]];
    EXPECT_EQ(s, "00000012deadbeef");
    const u32 dec[2] = {999999999, 100000000};
    CVN_c32_to_raw_r10(raw, dec, 2);
    s.clear();
    for (int i = 0; i < 18; i++)
        s += (char)('0' + raw[i]);
    EXPECT_EQ(s, "100000000999999999");
}

TEST(Digits, Previews) {
    // Fraction words below `top`: the top word first.
    const u64 hex_frac[4] = {0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull,
                             0x243f6a8885a308d3ull};
    // top points one past the last word; digits are read from hex_frac[3] downward.
    const u64* top = hex_frac + 4;
    // out starts as "old" so the checks show that the result replaces its contents rather than
    // adding to them.
    std::string out = "old";
    struct row {
        i64 d;
        u64 integer;
        std::string expect;
    } rows[] = {
        {8, 3, "3.243f6a88"},
        {0, 3, "3."},
        {5, 0, "0.243f6"},
        {16, 0xabc, "abc.243f6a8885a308d3"},
        {17, 1, "1.243f6a8885a308d33"},
        {-1, 1, "1.243f6a8885a308d33333333333333333222222222222222211"},
        {100, 1, "1.243f6a8885a308d33333333333333333222222222222222211"},
        {50, 1, "1.243f6a8885a308d33333333333333333222222222222222211"},
    };
    for (const auto& r : rows) {
        // Each row must be both returned and stored in out. d = 0 yields only the integer and the
        // point, d = 17 takes one digit from the second word, and d = -1, 50 and 100 all yield the
        // same 50 fraction digits.
        EXPECT_EQ(CVN_fixed_to_string_r16(out, r.d, top, 0, r.integer), r.expect) << r.d;
        EXPECT_EQ(out, r.expect);
    }
    const u64 dec_frac[3] = {3333333333333333333ull, 2222222222222222222ull,
                             1415926535897932384ull};
    const u64* dtop = dec_frac + 3;
    EXPECT_EQ(CVN_fixed_to_string_r10(out, 10, dtop, 0, 3), "3.1415926535");
    EXPECT_EQ(CVN_fixed_to_string_r10(out, 0, dtop, 0, 0), "0.");
    // Twenty digits: all 19 of the top word and the first digit of the next one.
    EXPECT_EQ(CVN_fixed_to_string_r10(out, 20, dtop, 0, 1000), "1000.14159265358979323842");
    EXPECT_EQ(CVN_fixed_to_string_r10(out, -5, dtop, 0, 1),
              "1.14159265358979323842222222222222222222333333333333");
}
