// Swap-file numbers: making them, reading them back by word, window and
// digit, the top trims and their reads, the two's complement across chunks,
// the scaled copy, and the ownership of their files. Every case runs on swap
// files in memory and on RAID-files in temporary folders; no file outlives
// the numbers that own it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arith/digits.h"
#include "common/capture_console.h"
#include "support/status.h"
#include "swap_rig.h"

namespace {

const u64 ones = ~u64(0);

class SwapNumber : public testing::TestWithParam<swap_kind> {
  protected:
    swap_device dev{GetParam()};
    void SetUp() override { SKIP_UNLESS_USABLE(dev); }
    void TearDown() override {
        if (dev.usable()) {
            EXPECT_EQ(dev.files(), 0u) << "a swap file was left behind";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Devices, SwapNumber, testing::ValuesIn(all_swap_kinds), swap_kind_suffix);

// Each constructor writes its words and sets the record; reading by word and
// by window gives them back, with zeros outside the stored range.
TEST_P(SwapNumber, MadeNumbersReadBackByWordAndWindow) {
    qm_SFP_sfd* d = dev.get();
    {
        qof_cdi_GFP_RAII z(d, L"z.sf"), w0(d, L"w0.sf", u64(0)), w(d, L"w.sf", u64(77));
        EXPECT_EQ(z.L, 0u);
        EXPECT_EQ(z.AL, 0u);
        EXPECT_EQ(w0.L, 0u);
        EXPECT_EQ(w0.AL, 1u);
        EXPECT_EQ(w.L, 1u);
        EXPECT_EQ(w.word_at(0), 77u);
        for (const qof_cdi_GFP_RAII* x : {&z, &w0, &w})
            EXPECT_TRUE(x->sign == 1 && x->exp == 0 && x->data_file == x->alloc_file &&
                        x->owned == 1 && x->name.empty());
    }
    auto words = random_words(40, 3);
    std::vector<u64> store(words);
    store.resize(45, 0xDEAD);
    qob_cdi_EFPh e;
    e.set_buffer(store.data(), store.size());
    e.L = 40;
    e.exp = -7;
    qob_cdi_GFP g;
    g.set_buffer(store.data(), store.size());
    g.L = 40;
    g.exp = 5;
    g.sign = 0;
    qof_cdi_GFP_RAII fe(d, nullptr, e), fg(d, nullptr, g);
    EXPECT_EQ(fe.AL, 45u);
    EXPECT_EQ(fe.exp, -7);
    EXPECT_EQ(fe.sign, 1u);
    EXPECT_EQ(fg.sign, 0u);
    EXPECT_EQ(stored_words(fe), words);
    EXPECT_EQ(fg.mag(), 45);
    // Windows: straddling the bottom, the top, both, inside, wholly outside.
    struct wcase {
        i64 first;
        u64 n;
    };
    for (const wcase c : {wcase{0, 10}, wcase{40, 10}, wcase{-2, 50}, wcase{10, 5}, wcase{-20, 5},
                          wcase{60, 3}, wcase{45, 1}, wcase{4, 1}}) {
        test_kit::guarded<u64> out(c.n, 0x5A5A);
        fg.read_words(out.data(), c.first, c.n);
        for (u64 j = 0; j < c.n; ++j) {
            i64 k = c.first + static_cast<i64>(j);
            u64 want = k >= 5 && k < 45 ? words[k - 5] : 0;
            ASSERT_EQ(out[j], want) << "window " << c.first << "+" << c.n << " word " << j;
        }
        EXPECT_GUARDS(out);
    }
    for (i64 k : {i64(4), i64(5), i64(44), i64(45), i64(1000), i64(-1000)})
        EXPECT_EQ(fg.word_at(k), k >= 5 && k < 45 ? words[k - 5] : 0) << "index " << k;
}

// Indices outside the stored words, and windows wholly outside or of a zero
// number, are answered without a read.
TEST(SwapNumberReads, OutsideTheWordsNothingIsRead) {
    qm_mem_sfd d;
    qof_cdi_GFP_RAII x = swap_number(&d, {1, 2, 3}, 10), z(&d, nullptr);
    const u64 before = d.read_calls;
    for (i64 k : {9, 13, 14, -5})
        EXPECT_EQ(x.word_at(k), 0u);
    u64 out[4] = {9, 9, 9, 9};
    x.read_words(out, 13, 4);
    x.read_words(out, 0, 4);
    z.read_words(out, 0, 4);
    EXPECT_EQ(d.read_calls, before);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0u);
    x.read_words(out, 8, 4); // straddles the bottom: one read
    EXPECT_EQ(d.read_calls, before + 1);
}

// load_top keeps the top min(p + 2, L) words; load_EFPh takes every word and
// the hash of the value.
TEST_P(SwapNumber, LoadsIntoMemoryNumbers) {
    auto words = random_words(30, 4);
    qof_cdi_GFP_RAII x = swap_number(dev.get(), words, -12, 0);
    for (u64 p : {0u, 5u, 28u, 40u}) {
        test_kit::guarded<u64> store(32);
        qob_cdi_GFP g;
        g.set_buffer(store.data(), 32);
        x.load_top(g, p);
        const u64 n = p + 2 < 30 ? p + 2 : 30;
        EXPECT_EQ(g.L, n);
        EXPECT_EQ(g.exp, -12 + static_cast<i64>(30 - n));
        EXPECT_EQ(g.sign, 0u);
        EXPECT_EQ(std::vector<u64>(g.words, g.words + n),
                  std::vector<u64>(words.end() - n, words.end()));
        EXPECT_GUARDS(store);
    }
    test_kit::guarded<u64> store(30);
    qob_cdi_EFPh e;
    e.set_buffer(store.data(), 30);
    x.load_EFPh(e);
    EXPECT_EQ(e.exp, -12);
    EXPECT_EQ(e.L, 30u);
    EXPECT_EQ(e.hash, e.compute_hash());
    EXPECT_EQ(store.words(), words);
    EXPECT_GUARDS(store);
}

// The top trims read from the top in blocks of 512, 1,024, ... words, capped
// by the buffer, and stop at the first word to keep.
TEST(SwapNumberTrims, ReadFromTheTopInGrowingBlocks) {
    struct tcase {
        const char* what;
        u64 n, keep; // words, words kept
        u64 fill;    // the dropped words' value
        u64 buffer_words;
        u64 reads;
    };
    const tcase cases[] = {
        {"1,000 words, top 700 zero", 1000, 300, 0, 4096, 2},
        {"a few zero top words: one read", 1000, 997, 0, 4096, 1},
        {"no zero word", 10, 10, 0, 4096, 1},
        {"the buffer caps the blocks", 1000, 300, 0, 100, 8},
        {"a one-word buffer", 6, 2, 0, 1, 5},
        {"all-ones top words", 1500, 1, ones, 4096, 2},
        {"all-ones top words, one kept low", 2000, 1000, ones, 4096, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qm_mem_sfd d;
        std::vector<u64> w(c.n, c.fill);
        std::mt19937_64 rng(c.n);
        for (u64 i = 0; i < c.keep; ++i)
            w[i] = rng() | 2; // neither zero nor all ones
        qof_cdi_GFP_RAII x = swap_number(&d, w, 3, 0);
        test_kit::guarded<u64> buf(c.buffer_words);
        const u64 before = d.read_calls;
        if (c.fill == 0)
            x.trim_top_zeros(buf.data(), 8 * c.buffer_words);
        else
            x.trim_top_ones(buf.data(), 8 * c.buffer_words);
        EXPECT_EQ(x.L, c.keep);
        EXPECT_EQ(x.exp, 3);
        EXPECT_EQ(x.sign, 0u);
        EXPECT_EQ(d.read_calls - before, c.reads);
        EXPECT_GUARDS(buf);
    }
}

TEST(SwapNumberTrims, AllZeroGivesZeroAndAllOnesOneWord) {
    qm_mem_sfd d;
    u64 buf[4];
    qof_cdi_GFP_RAII z = swap_number(&d, std::vector<u64>(700, 0), -9, 0);
    z.trim_top_zeros(buf, sizeof buf);
    EXPECT_EQ(z.L, 0u);
    EXPECT_EQ(z.exp, 0);
    EXPECT_EQ(z.sign, 1u);
    qof_cdi_GFP_RAII o = swap_number(&d, std::vector<u64>(700, ones), -9, 0);
    o.trim_top_ones(buf, sizeof buf);
    EXPECT_EQ(o.L, 1u);
    EXPECT_EQ(o.exp, -9);
    EXPECT_EQ(o.word_at(-9), ones);
}

// keep_below: the words below an index, top zeros trimmed.
TEST(SwapNumberTrims, KeepBelow) {
    qm_mem_sfd d;
    u64 buf[8];
    struct kcase {
        i64 t;
        u64 L;
        i64 exp;
    };
    // Words at indices 10 .. 15: 1, 2, 0, 0, 5, 6.
    for (const kcase c : {kcase{100, 6, 10}, kcase{16, 6, 10}, kcase{15, 5, 10}, kcase{14, 2, 10},
                          kcase{12, 2, 10}, kcase{11, 1, 10}, kcase{10, 0, 0}, kcase{-3, 0, 0}}) {
        qof_cdi_GFP_RAII x = swap_number(&d, {1, 2, 0, 0, 5, 6}, 10, 0);
        x.keep_below(buf, sizeof buf, c.t);
        EXPECT_EQ(x.L, c.L) << "t=" << c.t;
        EXPECT_EQ(x.exp, c.exp) << "t=" << c.t;
        EXPECT_EQ(x.sign, c.L ? 0u : 1u) << "t=" << c.t;
    }
}

// The two's complement within L words equals 2^(64 L) - x, chunk boundaries
// anywhere in the run of low zero words, at the first non-zero word or above.
TEST_P(SwapNumber, ComplementAcrossChunks) {
    struct ccase {
        const char* what;
        std::vector<u64> w;
        u64 buffer_words;
    };
    std::vector<u64> low_zeros = random_words(40, 5);
    for (u64 i = 0; i < 3; ++i)
        low_zeros[i] = 0;
    std::vector<u64> long_zeros(40, 0);
    long_zeros[17] = 1;
    long_zeros[39] = ones;
    const ccase cases[] = {
        {"zero stays zero", std::vector<u64>(9, 0), 2},
        {"three low zero words, two-word chunks", low_zeros, 2},
        {"three low zero words, one-word chunks", low_zeros, 1},
        {"three low zero words, one chunk", low_zeros, 64},
        {"zeros over several chunks", long_zeros, 3},
        {"a single word", {5}, 1},
        {"all ones", std::vector<u64>(7, ones), 4},
    };
    for (const auto& c : cases) {
        if (GetParam() != swap_kind::memory && c.buffer_words != 2) continue; // slow transfers
        SCOPED_TRACE(c.what);
        qof_cdi_GFP_RAII x = swap_number(dev.get(), c.w, -2);
        x.L = c.w.size(); // also a zero number's words
        test_kit::guarded<u64> buf(c.buffer_words);
        x.complement_words(buf.data(), 8 * c.buffer_words, nullptr);
        EXPECT_GUARDS(buf);
        gmp_value v;
        v.set_words(c.w, 0, 1);
        if (mpz_sgn(v.m) != 0) {
            mpz_t t;
            mpz_init(t);
            mpz_ui_pow_ui(t, 2, 64 * c.w.size());
            mpz_sub(v.m, t, v.m);
            mpz_clear(t);
        }
        std::vector<u64> want(c.w.size(), 0);
        mpz_export(want.data(), nullptr, -1, 8, 0, 0, v.m);
        EXPECT_EQ(stored_words(x), want);
    }
}

// The chunks' progress is shown while they run, and removed afterwards.
TEST(SwapNumberComplement, ShowsTheChunkProgress) {
    qm_mem_sfd d;
    qof_cdi_GFP_RAII x = swap_number(&d, random_words(10, 6), 0);
    capture_console con;
    qm_status status(true, 200, 0.0);
    u64 buf[4];
    x.complement_words(buf, sizeof buf, &status);
    EXPECT_NE(con.text().find("( 0 / 3 )"), std::string::npos) << con.text();
    EXPECT_NE(con.text().find("( 2 / 3 )"), std::string::npos) << con.text();
    EXPECT_TRUE(status.segments.empty());
}

// The scaled copy: x w in a new file, a carry word appended; the source is
// never written.
TEST_P(SwapNumber, ScaledCopies) {
    struct mcase {
        const char* what;
        std::vector<u64> w;
        u64 s;
        u64 buffer_words;
    };
    const mcase cases[] = {
        {"w = 1 copies", random_words(30, 7), 1, 8},
        {"a carry word, long chunked run", random_words(300, 8), 0xFFFFFFFFFFFFFFC5ull, 16},
        {"all ones times all ones", std::vector<u64>(20, ones), ones, 4},
        {"no carry", {3, 1}, 2, 2},
        {"zero", {}, 12345, 8},
    };
    for (const auto& c : cases) {
        if (GetParam() != swap_kind::memory && c.w.size() > 100) continue; // slow transfers
        SCOPED_TRACE(c.what);
        qof_cdi_GFP_RAII x = swap_number(dev.get(), c.w, -4, 0);
        swap_context_rig rig(dev.get(), 8 * c.buffer_words);
        qof_cdi_GFP_RAII y = x.mul_word_copy(rig.get(), L"qzr_Qn.sf", c.s);
        EXPECT_GUARDS(rig.buffer);
        gmp_value v;
        v.set(x);
        mpz_mul_ui(v.m, v.m, c.s);
        expect_number(y, expect_of(v));
        EXPECT_EQ(stored_words(x), c.w);
        if (!c.w.empty()) {
            EXPECT_EQ(y.AL, c.w.size() + 10);
        }
        EXPECT_NE(y.alloc_file, x.alloc_file);
    }
}

// Digits of a fraction: hexadecimal from binary words, decimal from words of
// radix 10^19, any first digit and count, across word boundaries.
TEST(SwapNumberDigits, RawDigitsOfTheFraction) {
    qm_mem_sfd d;
    // Fraction words, most significant first (index -1, -2, ...).
    const std::vector<u64> hex_top = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull,
                                      0x00000000000000A5ull};
    const std::vector<u64> dec_top = {1234567890123456789ull, 9876543210987654321ull, 5ull};
    std::string hex_text, dec_text;
    for (u64 w : hex_top) {
        u8 raw[16];
        CVN_u64_to_str_r16(raw, &w, 1);
        hex_text.append(reinterpret_cast<char*>(raw), 16);
    }
    for (u64 w : dec_top) {
        u8 raw[19];
        CVN_u64_to_str_r10(raw, &w, 1);
        dec_text.append(reinterpret_cast<char*>(raw), 19);
    }
    hex_text += std::string(64, '0'); // words below the number read as zero
    dec_text += std::string(64, '0');
    auto lowest_first = [](std::vector<u64> v) { return std::vector<u64>(v.rbegin(), v.rend()); };
    qof_cdi_GFP_RAII hx = swap_number(&d, lowest_first(hex_top), -3);
    qof_cdi_GFP_RAII dx = swap_number(&d, lowest_first(dec_top), -3);
    struct dcase {
        u64 first, n;
    };
    for (const dcase c : {dcase{0, 1}, dcase{0, 16}, dcase{15, 2}, dcase{5, 40}, dcase{37, 19},
                          dcase{18, 1}, dcase{19, 0}, dcase{40, 17}}) {
        test_kit::guarded<u8> out(c.n);
        u64 scratch[8];
        hx.read_digits_r16(c.first, c.n, out.data(), scratch);
        std::string got(out.data(), out.data() + c.n);
        CVN_raw_to_str_r16(reinterpret_cast<u8*>(got.data()), got.size());
        EXPECT_EQ(got, hex_text.substr(c.first, c.n)) << "hex from " << c.first;
        EXPECT_GUARDS(out);
        dx.read_digits_r10(c.first, c.n, out.data(), scratch);
        got.assign(out.data(), out.data() + c.n);
        CVN_raw_to_str_r10(reinterpret_cast<u8*>(got.data()), got.size());
        EXPECT_EQ(got, dec_text.substr(c.first, c.n)) << "decimal from " << c.first;
        EXPECT_GUARDS(out);
    }
}

// Ownership: the owner destroys its file; a move hands the file over with an
// empty name; a move assignment releases the target's file and keeps its
// name; self-assignment changes nothing; an owner with owned = 0 (a pooled
// checkpoint number at the end of a run) leaves its file alone.
TEST(SwapNumberOwnership, FilesFollowTheirOwners) {
    qm_mem_sfd d;
    {
        qof_cdi_GFP_RAII a = swap_number(&d, {1, 2}, 0, 1, L"a.sf");
        a.name = L"checkpoint-a";
        qof_cdi_GFP_RAII b(std::move(a));
        EXPECT_TRUE(b.name.empty());
        EXPECT_EQ(a.alloc_file, nullptr);
        EXPECT_EQ(a.L, 0u);
        EXPECT_EQ(b.L, 2u);
        EXPECT_EQ(d.live_file_count(), 1u);

        qof_cdi_GFP_RAII c = swap_number(&d, {7}, 3, 0, L"c.sf");
        c.name = L"checkpoint-c";
        c = std::move(b);
        EXPECT_EQ(c.name, L"checkpoint-c");
        EXPECT_FALSE(d.file_exists(L"c.sf"));
        EXPECT_TRUE(d.file_exists(L"a.sf"));
        EXPECT_EQ(c.word_at(1), 2u);

        qof_cdi_GFP_RAII& same = c;
        c = std::move(same);
        EXPECT_EQ(c.L, 2u);
        EXPECT_TRUE(d.file_exists(L"a.sf"));

        qof_cdi_GFP view = c; // a view shares the file and never destroys it
        view.release();
        EXPECT_FALSE(d.file_exists(L"a.sf"));
        c.alloc_file = c.data_file = nullptr; // the view destroyed it
    }
    EXPECT_EQ(d.live_file_count(), 0u);

    qm_SFP_sf* kept = nullptr;
    {
        qof_cdi_GFP_RAII k = swap_number(&d, {9}, 0, 1, L"k.sf");
        k.rename_file(L"kept.sf", true);
        k.owned = 0;
        kept = k.alloc_file;
    }
    EXPECT_EQ(d.live_file_count(), 1u);
    qm_sf_destroy(kept, 0);
    EXPECT_EQ(d.live_file_count(), 0u);
}

} // namespace
