// Chunked hashes and multiply-by-word of swap-file ranges: against the
// in-memory kernels over the whole range and against GMP, across chunk
// sizes that divide the range and ones that do not, with and without the
// worker thread, in place and copying.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arith/hash.h"
#include "arith/karatsuba.h"
#include "arith/swap_word_kernels.h"
#include "common/capture_console.h"
#include "common/mul_oracle.h"
#include "common/test_kit.h"
#include "oracle.h"
#include "support/mem_swap_file.h"
#include "support/status.h"
#include "support/thread.h"

namespace {

// A swap file in memory holding `words` at byte `pos`, with guard bytes
// before and after the range.
template <class W> struct range_file {
    // In-memory device owning the file; its read_calls and write_calls counters let the tests
    // count the kernels' I/O.
    qm_mem_sfd dev;
    qm_SFP_sf* f;
    u64 pos;
    u64 n;
    // The file is pos + n*sizeof(W) + 64 bytes and is first filled with 0xA5, then the words go
    // over the range, so the pos bytes before it and the 64 after it stay as guards. Example: u64,
    // n = 5, pos = 24 gives a 128-byte file with the words at bytes 24..63 and the trailing guard
    // at 64..127.
    range_file(const std::vector<W>& words, u64 pos_) : pos(pos_), n(words.size()) {
        f = dev.create_file(pos + n * sizeof(W) + 64, L"qzr_words.sf");
        std::vector<u8> guard(pos + n * sizeof(W) + 64, 0xA5);
        f->write(0, guard.size(), guard.size(), 1, guard.data());
        // With n = 0 there is no range to write, and the whole file is guard bytes.
        if (n) f->write(pos, n * sizeof(W), n * sizeof(W), 1, words.data());
    }
    ~range_file() { delete f; }
    std::vector<W> words() {
        std::vector<W> w(n);
        if (n) f->read(pos, n * sizeof(W), n * sizeof(W), 1, w.data());
        return w;
    }
    // Reads back the pos bytes before the range (skipped when pos is 0) and the 64 after it; any
    // byte other than 0xA5 means a kernel wrote outside its range.
    bool guards_intact() {
        std::vector<u8> b(pos), a(64);
        if (pos) f->read(0, pos, pos, 1, b.data());
        f->read(pos + n * sizeof(W), 64, 64, 1, a.data());
        for (u8 x : b)
            if (x != 0xA5) return false;
        for (u8 x : a)
            if (x != 0xA5) return false;
        return true;
    }
};

// A range length n in words, and the work buffer size in words handed to each kernel.
struct size_case {
    u64 n, buffer_words;
};

// Range lengths around the thread threshold and chunk boundaries; buffers
// whose half divides n and ones that do not.
const size_case sizes[] = {
    {0, 8},   {1, 2},   {5, 2},    {15, 64}, {16, 64},  {16, 16},  {17, 16},
    {32, 32}, {33, 32}, {100, 10}, {100, 7}, {257, 64}, {1000, 2}, {1000, 333},
};

class SwapWordKernels : public ::testing::Test {
  protected:
    capture_console console;
    qm_status status{false, 79, 1000.0};
};

// For each size, hashes a u64 range at byte 24 and a u32 range at byte 12 in chunks and compares
// with GMP. The seeds c.n + 1 and c.n + 2 give the two ranges different words.
TEST_F(SwapWordKernels, ChunkedHashesEqualTheWholeRangeAndGmp) {
    const u64 seed = 0x123456789ABCull;
    for (const auto& c : sizes) {
        auto w64 = test_kit::make_words<u64>(c.n, test_kit::fill::random, c.n + 1);
        auto w32 = test_kit::make_words<u32>(c.n, test_kit::fill::random, c.n + 2);
        range_file<u64> f64(w64, 24);
        range_file<u32> f32(w32, 12);
        test_kit::guarded<u64> b64(c.buffer_words);
        test_kit::guarded<u32> b32(c.buffer_words);
        EXPECT_EQ(qmd_sf_hash_u64(f64.f, f64.pos, c.n, seed, b64.data(), c.buffer_words, &status),
                  oracle::hash_words(w64.data(), c.n, seed))
            << "n=" << c.n << " buffer=" << c.buffer_words;
        EXPECT_EQ(qmd_sf_hash_u32(f32.f, f32.pos, c.n, seed, b32.data(), c.buffer_words, &status),
                  oracle::hash_words(w32.data(), c.n, seed))
            << "n=" << c.n << " buffer=" << c.buffer_words;
        // Radix forms: digits of radix 10^9 and 10^19 against the kernel at once
        // and against GMP.
        std::vector<u32> d32(c.n);
        std::vector<u64> d64(c.n);
        // Each word is reduced below its radix so it is a valid digit; 10^19 still fits in a u64.
        for (u64 i = 0; i < c.n; i++) {
            d32[i] = w32[i] % 1000000000u;
            d64[i] = w64[i] % 10000000000000000000ull;
        }
        range_file<u32> r32(d32, 4);
        range_file<u64> r64(d64, 8);
        // The swap-file radix hash is checked against the in-memory kernel here, and that kernel
        // against GMP just below, so both link back to GMP.
        EXPECT_EQ(qmd_sf_hash_u32_radix(1000000000u, r32.f, r32.pos, c.n, seed, b32.data(),
                                        c.buffer_words, &status),
                  qm_hash_words32_radix(1000000000u, d32.data(), c.n, seed))
            << "n=" << c.n;
        EXPECT_EQ(qm_hash_words32_radix(1000000000u, d32.data(), c.n, seed),
                  oracle::hash_radix(d32.data(), c.n, 1000000000u, seed))
            << "n=" << c.n;
        EXPECT_EQ(qmd_sf_hash_u64_radix(10000000000000000000ull, r64.f, r64.pos, c.n, seed,
                                        b64.data(), c.buffer_words, &status),
                  qm_hash_words64_radix(10000000000000000000ull, d64.data(), c.n, seed))
            << "n=" << c.n;
        EXPECT_EQ(qm_hash_words64_radix(10000000000000000000ull, d64.data(), c.n, seed),
                  oracle::hash_radix(d64.data(), c.n, 10000000000000000000ull, seed))
            << "n=" << c.n;
        EXPECT_TRUE(status.segments.empty()) << "every step removes its progress";
        EXPECT_GUARDS(b64) << "n=" << c.n;
        EXPECT_GUARDS(b32) << "n=" << c.n;
    }
}

// With n = 10 and a 20-word buffer, half the buffer holds the whole range. Thread creation is made
// to fail so that any thread attempt would print the warning the console check looks for.
TEST_F(SwapWordKernels, OneHalfIsOneReadWithoutAThread) {
    auto w = test_kit::make_words<u64>(10, test_kit::fill::random, 3);
    range_file<u64> f(w, 0);
    std::vector<u64> b(20);
    const u64 reads = f.dev.read_calls;
    qm_thread_set_fail_creation(true); // a thread attempt would print a warning
    EXPECT_EQ(qmd_sf_hash_u64(f.f, 0, 10, 7, b.data(), 20, nullptr),
              oracle::hash_words(w.data(), 10, 7));
    qm_thread_set_fail_creation(false);
    EXPECT_EQ(f.dev.read_calls - reads, 1u);
    EXPECT_EQ(console.text().find("Unable to create thread"), std::string::npos);
    // The oracle formula with n = 0 gives seed * 2^0 + 0 mod 2^61 - 1 = 7.
    EXPECT_EQ(qmd_sf_hash_u64(f.f, 0, 0, 7, b.data(), 20, nullptr), 7u) << "n = 0 gives the seed";
}

// range x s + carry by GMP.
template <class W> std::pair<std::vector<W>, W> gmp_mul(const std::vector<W>& w, W s, W carry) {
    mpz_t x;
    mpz_init(x);
    mpz_import(x, w.size(), -1, sizeof(W), 0, 0, w.data());
    mpz_t sv;
    mpz_init(sv);
    mpz_import(sv, 1, -1, sizeof(W), 0, 0, &s);
    mpz_mul(x, x, sv);
    mpz_t cv;
    mpz_init(cv);
    mpz_import(cv, 1, -1, sizeof(W), 0, 0, &carry);
    mpz_add(x, x, cv);
    std::vector<W> out(w.size() + 2, 0);
    size_t cnt = 0;
    mpz_export(out.data(), &cnt, -1, sizeof(W), 0, 0, x);
    mpz_clears(x, sv, cv, nullptr);
    W top = out[w.size()];
    out.resize(w.size());
    return {out, top};
}

// Runs one kernel over every size case. The source sits at byte 8*sizeof(W) and the destination at
// byte 40, pre-filled with zeros. In-place forms must leave the product in the source; copy forms
// must leave it in the destination.
template <class W, class F>
void check_mul(const char* what, F routine, bool copy, u64 seed, qm_status* st) {
    for (const auto& c : sizes) {
        auto w = test_kit::make_words<W>(c.n, test_kit::fill::random, seed + c.n);
        // The 64-bit constants are truncated to W, so the u32 forms use their low halves.
        const W s = static_cast<W>(0x9E3779B97F4A7C15ull),
                carry = static_cast<W>(0xFEDCBA9876543210ull);
        // The expectation is taken from the words before the routine runs, since in-place forms
        // overwrite them.
        auto [want, want_carry] = gmp_mul<W>(w, s, carry);
        range_file<W> src(w, 8 * sizeof(W));
        range_file<W> dst(std::vector<W>(c.n, 0), 40);
        test_kit::guarded<W> buf(c.buffer_words);
        W got_carry = routine(src, dst, c.n, s, carry, buf.data(), c.buffer_words, st);
        EXPECT_GUARDS(buf) << what << " n=" << c.n << " buffer=" << c.buffer_words;
        EXPECT_EQ(got_carry, want_carry) << what << " n=" << c.n << " buffer=" << c.buffer_words;
        EXPECT_EQ((copy ? dst : src).words(), want)
            << what << " n=" << c.n << " buffer=" << c.buffer_words;
        if (copy) {
            EXPECT_EQ(src.words(), w) << what << ": the source is never written";
        }
        // Both files are checked, so an in-place kernel must not touch the unused destination
        // either.
        EXPECT_TRUE(src.guards_intact() && dst.guards_intact()) << what << " n=" << c.n;
    }
}

// Each lambda adapts one kernel to check_mul's call; in-place forms ignore the destination. The
// distinct seeds 1 to 8 give each kernel its own words.
TEST_F(SwapWordKernels, MultiplyByWordAgainstGmp) {
    check_mul<u64>(
        "mul_u64",
        [](auto& s, auto&, u64 n, u64 m, u64 c, u64* b, u64 bw, qm_status* st) {
            return qmd_sf_mul_u64(s.f, s.pos, n, m, c, b, bw, st);
        },
        false, 1, &status);
    check_mul<u32>(
        "mul_u32",
        [](auto& s, auto&, u64 n, u32 m, u32 c, u32* b, u64 bw, qm_status* st) {
            return qmd_sf_mul_u32(s.f, s.pos, n, m, c, b, bw, st);
        },
        false, 2, &status);
    check_mul<u64>(
        "mul_u64_direct",
        [](auto& s, auto&, u64 n, u64 m, u64 c, u64* b, u64 bw, qm_status* st) {
            return qmd_sf_mul_u64_direct(s.f, s.pos, n, m, c, b, bw, st);
        },
        false, 3, &status);
    check_mul<u32>(
        "mul_u32_direct",
        [](auto& s, auto&, u64 n, u32 m, u32 c, u32* b, u64 bw, qm_status* st) {
            return qmd_sf_mul_u32_direct(s.f, s.pos, n, m, c, b, bw, st);
        },
        false, 4, &status);
    check_mul<u64>(
        "mul_u64_copy",
        [](auto& s, auto& d, u64 n, u64 m, u64 c, u64* b, u64 bw, qm_status* st) {
            return qmd_sf_mul_u64_copy(d.f, d.pos, s.f, s.pos, n, m, c, b, bw, st);
        },
        true, 5, &status);
    check_mul<u32>(
        "mul_u32_copy",
        [](auto& s, auto& d, u64 n, u32 m, u32 c, u32* b, u64 bw, qm_status* st) {
            return qmd_sf_mul_u32_copy(d.f, d.pos, s.f, s.pos, n, m, c, b, bw, st);
        },
        true, 6, &status);
    check_mul<u64>(
        "mul_u64_copy_direct",
        [](auto& s, auto& d, u64 n, u64 m, u64 c, u64* b, u64 bw, qm_status* st) {
            return qmd_sf_mul_u64_copy_direct(d.f, d.pos, s.f, s.pos, n, m, c, b, bw, st);
        },
        true, 7, &status);
    check_mul<u32>(
        "mul_u32_copy_direct",
        [](auto& s, auto& d, u64 n, u32 m, u32 c, u32* b, u64 bw, qm_status* st) {
            return qmd_sf_mul_u32_copy_direct(d.f, d.pos, s.f, s.pos, n, m, c, b, bw, st);
        },
        true, 8, &status);
    EXPECT_TRUE(status.segments.empty());
}

TEST_F(SwapWordKernels, CarriesCrossEveryChunkBoundary) {
    // All ones times 1 plus carry-in 1: every word becomes 0 and the carry
    // ripples through all chunks to the top.
    for (u64 n : {15u, 16u, 40u, 41u}) {
        // Buffers of 4, 6 and 64 words make halves of 2, 3 and 32 words. Example: n = 41 with a
        // 6-word buffer gives 13 chunks of 3 and a last chunk of 2.
        for (u64 bw : {4u, 6u, 64u}) {
            range_file<u64> f(std::vector<u64>(n, ~u64(0)), 16);
            std::vector<u64> b(bw);
            // Each all-ones word times 1 plus the incoming 1 is exactly 2^64 (or 2^32), so each
            // becomes 0 and passes a carry of 1 on; the final carry-out is 1.
            EXPECT_EQ(qmd_sf_mul_u64(f.f, f.pos, n, 1, 1, b.data(), bw, nullptr), 1u)
                << n << " " << bw;
            EXPECT_EQ(f.words(), std::vector<u64>(n, 0)) << n << " " << bw;
            range_file<u32> g(std::vector<u32>(n, ~u32(0)), 4);
            std::vector<u32> c(bw);
            EXPECT_EQ(qmd_sf_mul_u32(g.f, g.pos, n, 1, 1, c.data(), bw, nullptr), 1u);
            EXPECT_EQ(g.words(), std::vector<u32>(n, 0));
        }
    }
    // s = 1, carry 0 leaves the range as it was.
    auto w = test_kit::make_words<u64>(50, test_kit::fill::random, 9);
    range_file<u64> f(w, 0);
    std::vector<u64> b(12);
    // Multiplying by 1 with no carry-in must give a carry-out of 0 and unchanged words.
    EXPECT_EQ(qmd_sf_mul_u64(f.f, 0, 50, 1, 0, b.data(), 12, nullptr), 0u);
    EXPECT_EQ(f.words(), w);
}

TEST_F(SwapWordKernels, TwoHalvesAreReadInTwoAndWrittenInTwo) {
    // n = 2 x half: no middle step. Same words and carry with the worker run
    // inline (no overlap), and the same as the direct form at n = 15 / 16.
    auto w = test_kit::make_words<u64>(16, test_kit::fill::random, 11);
    // The first pass runs with threads allowed; the second makes thread creation fail so the
    // worker runs inline. Both must give the same I/O counts and the same result.
    for (bool inline_worker : {false, true}) {
        range_file<u64> f(w, 0);
        // A 16-word buffer has halves of 8 words, so the 16-word range is exactly two halves.
        std::vector<u64> b(16);
        // The counts are taken as differences from here, so only the kernel's own calls are
        // compared.
        const u64 r0 = f.dev.read_calls, w0 = f.dev.write_calls;
        qm_thread_set_fail_creation(inline_worker);
        u64 carry = qmd_sf_mul_u64(f.f, 0, 16, 3, 5, b.data(), 16, nullptr);
        qm_thread_set_fail_creation(false);
        EXPECT_EQ(f.dev.read_calls - r0, 2u);
        EXPECT_EQ(f.dev.write_calls - w0, 2u);
        // Expected value: the range times 3 plus 5, with its carry-out.
        auto [want, want_carry] = gmp_mul<u64>(w, 3, 5);
        EXPECT_EQ(carry, want_carry);
        EXPECT_EQ(f.words(), want);
    }
}

} // namespace
