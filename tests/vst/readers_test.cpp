// The operand readers: every block's residues against the operand's bit
// string (unsigned __int128), over word counts that end anywhere, for both
// word sizes, aligned and misaligned 64-bit operands.
#include "vst/operands.h"
#include "vst_harness.h"

namespace {

using namespace vt;

// Bits [at, at + len) of a little-endian byte string (zero past its end), len <= 64.
u64 bits_of(const u8* bytes, u64 nbytes, u64 at, u64 len) {
    u64 v = 0;
    for (u64 i = 0; i < len; ++i) {
        const u64 bit = at + i;
        if (bit / 8 < nbytes && (bytes[bit / 8] >> (bit % 8) & 1)) v |= u64(1) << i;
    }
    return v;
}

// The residues block `block` must hold: point j's value modulo each prime.
void expect_block(const qm_VST::PrimeSet& st, const double* e, const u8* bytes, u64 nbytes,
                  u64 block, const std::string& what) {
    const u64 P = st.block_points, n = 2 * st.pair_count, b = 24 * (n - 1);
    for (u64 j = 0; j < P; ++j) {
        const u64 at = (block * P + j) * b;
        for (u64 i = 0; i < n; ++i) {
            const u64 q = prime(*st.pairs[i / 2], int(i % 2));
            u64 r = 0; // from the top 24 bits down, 48 bits at a time
            r = bits_of(bytes, nbytes, at + b - 24, 24) % q;
            for (u64 t = b - 24; t > 0; t -= 48)
                r = u64((u128(r) << 48 | bits_of(bytes, nbytes, at + t - 48, 48)) % q);
            const double x = e[2 * (P * (i / 2) + j) + i % 2];
            if (as_int(x) != balanced(r, q)) {
                ADD_FAILURE() << what << ": block " << block << " point " << j << " prime " << i;
                return;
            }
        }
    }
}

struct reader_case {
    int slot;
    u64 words32; // operand length in 32-bit words
};

template <class W>
void run_reader(const qm_VST::PrimeSet& st, const W* op, u64 words, const u8* bytes, u64 nbytes,
                const std::string& what) {
    const u64 P = st.block_points, n = 2 * st.pair_count;
    const u64 Wb = P * 3 * (n - 1) / sizeof(W);
    const u64 blocks = words / Wb + 2;
    doubles e(2 * st.element_vectors);
    aligned_guarded<u64> scratch(P * (n == 4 ? 2 : 4));
    for (u64 blk = 0; blk < blocks; ++blk) {
        if (n == 4) {
            vst::operand_reader<W, 4> r(&st, op, words);
            r.load_block(e.data(), blk, scratch.data());
        } else {
            vst::operand_reader<W, 8> r(&st, op, words);
            r.load_block(e.data(), blk, scratch.data());
        }
        expect_block(st, e.data(), bytes, nbytes, blk, what);
    }
    EXPECT_GUARDS(e);
    EXPECT_GUARDS(scratch);
}

TEST(VstReaders, EveryBlockOfOperandsEndingAnywhere) {
    // Lengths: empty, one word, inside a point, a 100-word worked example, ending
    // inside a group, on a group, on a block and one block and a bit.
    const u64 lengths[] = {0, 1, 3, 100, 145, 36 * 9 / 4, 2 * 252, 2 * 588 + 20};
    for (int s = 0; s < 8; ++s)
        for (u64 len : lengths)
            for (test_kit::fill f : {test_kit::fill::random, test_kit::fill::ones}) {
                const qm_VST::PrimeSet& st = set(s);
                SCOPED_TRACE(std::string(set_names[s]) + " " + std::to_string(len) + " words " +
                             test_kit::describe(f, 70 + len));
                const u64 len64 = (len + 1) / 2;
                // One memory: an aligned 64-bit operand and, over the same
                // bytes, a 32-bit one of len words.
                aligned_guarded<u64> a64(len64 + 1);
                std::vector<u32> w32 = test_kit::make_words<u32>(len, f, 70 + len);
                if (len) std::memcpy(a64.data(), w32.data(), 4 * len);
                const u8* bytes = reinterpret_cast<const u8*>(w32.data());
                run_reader<u32>(st, reinterpret_cast<const u32*>(a64.data()), len, bytes, 4 * len,
                                "32-bit");
                // 64-bit words: the first len / 2 words, aligned and then at an
                // address that is 8 but not 16 mod 16.
                run_reader<u64>(st, a64.data(), len / 2, bytes, 8 * (len / 2), "64-bit aligned");
                if (len > 1) std::memmove(a64.data() + 1, a64.data(), 8 * (len / 2));
                run_reader<u64>(st, a64.data() + 1, len / 2, bytes, 8 * (len / 2),
                                "64-bit misaligned");
                EXPECT_GUARDS(a64);
            }
}

// A worked example: 32-bit words, 4 primes, P = 64 (W = 144), 100 words:
// block 0 holds bits 0 .. 3199, point 44 is bits 3168 .. 3199 and zero above,
// points 45 .. 63 are zero, block 1 reads as zero.
TEST(VstReaders, ShortOperandPointsPastTheEndAreZero) {
    const qm_VST::PrimeSet& st = set(0);
    std::vector<u32> op = test_kit::make_words<u32>(100, test_kit::fill::ones, 1);
    doubles e(2 * st.element_vectors);
    aligned_guarded<u64> scratch(2 * st.block_points, ~u64(0));
    vst::operand_reader<u32, 4> r(&st, op.data(), 100);
    r.load_block(e.data(), 0, scratch.data());
    EXPECT_EQ(scratch[2 * 44], (u64(1) << 32) - 1); // 32 ones then zeros
    EXPECT_EQ(scratch[2 * 44 + 1], 0u);
    for (u64 j = 45; j < 64; ++j) {
        EXPECT_EQ(scratch[2 * j] | scratch[2 * j + 1], 0u) << j;
        EXPECT_EQ(e[2 * j], 0.0);
    }
    r.load_block(e.data(), 1, scratch.data());
    for (u64 i = 0; i < 2 * st.element_vectors; ++i)
        ASSERT_EQ(e[i], 0.0);
    // set(): the word count is the byte count / 4, rounded down.
    r.set(op.data(), 4 * 100 + 3);
    EXPECT_EQ(r.words, 100u);
    EXPECT_GUARDS(scratch);
}

} // namespace
