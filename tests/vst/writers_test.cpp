// The operand writers: blocks of known coefficients stored four at a time
// through the carry records, then the carries between groups (in memory),
// within stripes and across stripes in a swap file; every result against the
// exact sum with GMP, including windows that start and end inside blocks and
// carries that ripple over all-ones regions.
#include <gmp.h>

#include "common/mul_oracle.h"
#include "support/mem_swap_file.h"
#include "vst/operands.h"
#include "vst_harness.h"

namespace {

using namespace vt;

// 2^k blocks of coefficients and the elements that an inverse transform of
// length m 2^(s+k) would hand the writer for them.
struct product_model {
    const qm_VST::PrimeSet& st;
    u64 n, P, bits, k, level, blocks;
    std::vector<mpz> Y; // point (block b, point j) at b P + j
    std::vector<std::vector<double>> elements;

    enum class shape { random, ones_region };

    product_model(const qm_VST::PrimeSet& set, u64 levels, shape sh, u64 region_blocks, u64 seed)
        : st(set), n(2 * set.pair_count), P(set.block_points), bits(24 * (n - 1)), k(levels),
          level(u64(set.s) + levels), blocks(u64(1) << levels), Y(blocks * P) {
        gmp_randstate_t gr;
        gmp_randinit_mt(gr);
        gmp_randseed_ui(gr, seed);
        for (u64 b = 0; b < blocks; ++b)
            for (u64 j = 0; j < P; ++j) {
                mpz_t& y = Y[b * P + j].v;
                // Coefficients of a product: up to 2^(2 bits + 8).
                mpz_urandomb(y, gr, 2 * bits + 8);
                // In the ones shape every region but the first and the last
                // holds exactly 2^bits - 1 per point: all-ones words before
                // the carries come in, so the first region's carry ripples
                // through all of them.
                const u64 region = b / region_blocks, regions = blocks / region_blocks;
                if (sh == shape::ones_region && region > 0 && region + 1 < regions) {
                    mpz_set_ui(y, 0);
                    mpz_setbit(y, bits);
                    mpz_sub_ui(y, y, 1);
                }
            }
        gmp_randclear(gr);
        for (u64 b = 0; b < blocks; ++b) {
            std::vector<double> e(2 * st.element_vectors);
            for (u64 i = 0; i < n; ++i) {
                const u64 q = prime(*st.pairs[i / 2], int(i % 2));
                const u64 N = mulmod(st.m, powmod(2, level, q), q);
                for (u64 j = 0; j < P; ++j)
                    e[2 * (P * (i / 2) + j) + i % 2] =
                        as_residue(balanced(mulmod(mpz_fdiv_ui(Y[b * P + j].v, q), N, q), q));
            }
            elements.push_back(e);
        }
    }

    // The exact product words, modulo 2^(blocks P bits).
    template <class W> std::vector<W> exact() const {
        mpz sum, t;
        for (u64 p = 0; p < blocks * P; ++p) {
            mpz_mul_2exp(t.v, Y[p].v, bits * p);
            mpz_add(sum.v, sum.v, t.v);
        }
        mpz_fdiv_r_2exp(sum.v, sum.v, bits * P * blocks);
        std::vector<W> w(bits * P * blocks / (8 * sizeof(W)), 0);
        mpz_export(w.data(), nullptr, -1, sizeof(W), 0, 0, sum.v);
        return w;
    }
    u64 words_per_block(u64 word_bytes) const { return P * bits / (8 * word_bytes); }
};

// Stores every block in the order of an output pass on one thread: the four
// quarters' blocks b0 + {0, 1, 2, 3} B/4 for b0 = 0 .. B/4 - 1.
template <class W>
u64 store_all(qm_VST::RawOperandOut& w, const product_model& pm, aligned_guarded<W>& scratch) {
    const u64 B = pm.blocks;
    std::vector<doubles*> el;
    u64 check = 0;
    for (u64 b0 = 0; b0 < B / 4; ++b0) {
        doubles e[4] = {doubles(2 * pm.st.element_vectors), doubles(2 * pm.st.element_vectors),
                        doubles(2 * pm.st.element_vectors), doubles(2 * pm.st.element_vectors)};
        for (u64 i = 0; i < 4; ++i)
            std::memcpy(e[i].data(), pm.elements[b0 + i * B / 4].data(),
                        16 * pm.st.element_vectors);
        check |= w.store_blocks(b0, e[0].data(), b0 + B / 4, e[1].data(), b0 + B / 2, e[2].data(),
                                b0 + 3 * B / 4, e[3].data(), scratch.data());
        for (auto& x : e)
            EXPECT_GUARDS(x);
    }
    return check;
}

template <class W, int primes> using writer = vst::operand_writer<W, primes>;

struct window {
    const char* name;
    // start and end as (block, word offset); end block -1 means the end.
    i64 start_block, start_off, end_block, end_off;
};

const window windows[] = {
    {"whole product", 0, 0, -1, 0},
    {"inside blocks 1 and 13", 1, 5, 13, 7},
    {"at a group boundary", 4, 0, -1, 0},
    {"inside a carry field", 4, 2, 12, 3},
    {"ending inside a carry field", 0, 0, 8, 1},
};

struct writer_case {
    int slot;
    u32 d, e; // carry groups: 2^(d+e)
};
void PrintTo(const writer_case& c, std::ostream* os) {
    *os << set_names[c.slot] << ", d " << c.d << ", e " << c.e;
}
const writer_case writer_cases[] = {{0, 2, 0}, {3, 1, 1}, {5, 2, 1}, {6, 3, 1}, {2, 2, 2}};

template <class W, int primes> void run_windows(const writer_case& c, product_model::shape sh) {
    const qm_VST::PrimeSet& st = set(c.slot);
    const u64 k = 4, g = c.d + c.e;
    product_model pm(st, k, sh, u64(1) << (k - g), 80 + c.slot);
    const std::vector<W> exact = pm.exact<W>();
    const u64 Wb = pm.words_per_block(sizeof(W)), total = exact.size();
    for (const window& wd : windows) {
        SCOPED_TRACE(wd.name);
        const u64 start = u64(wd.start_block) * Wb + u64(wd.start_off);
        const u64 end = wd.end_block < 0 ? total : u64(wd.end_block) * Wb + u64(wd.end_off);
        aligned_guarded<W> out(end - start, W(0x77));
        const u64 nrec = (u64(1) << (g - 1)) * (primes == 4 ? 6 : 10);
        aligned_guarded<i64> rec(nrec);
        aligned_guarded<W> scratch(sizeof(W) == 4 ? Wb : 2 * Wb);
        writer<W, primes> w(&st, out.data(), start, end, u32(k), u32(pm.level), st.m, c.e, c.d,
                            rec.data());
        const u64 check = store_all<W>(w, pm, scratch);
        w.propagate_carries();
        // Coefficients below 2^(2 bits + 8): top digits below 2^(2 bits + 9 - 48(n-1)).
        EXPECT_LT(check, u64(1) << (2 * pm.bits + 9 - 48 * (pm.n - 1)));
        const std::vector<W> want = window_of(exact, start, end);
        // Words below the window count as zero: a window that starts inside a
        // carry field, or above a carry that would ripple through all-ones
        // words into it, falls short by that carry, one unit at most.
        const bool in_field = wd.start_off > 0 &&
                              wd.start_off < (primes == 4 ? 24 : 32) / i64(sizeof(W)) &&
                              u64(wd.start_block) % (u64(1) << (k - g)) == 0;
        const bool ripple_below = sh == product_model::shape::ones_region && start > 0;
        if (in_field || ripple_below)
            EXPECT_LE(window_shortfall(want, out.data(), end - start), 1u);
        else
            EXPECT_EQ(out.words(), want);
        EXPECT_GUARDS(out);
        EXPECT_GUARDS(rec);
        EXPECT_GUARDS(scratch);
    }
}

// The disk-backed path: carries within stripes in memory, then across
// stripes in a swap file (an in-memory one), whole and windowed.
template <class W, int primes> void run_stripes(const writer_case& c, product_model::shape sh) {
    const qm_VST::PrimeSet& st = set(c.slot);
    const u64 k = 4, g = c.d + c.e;
    product_model pm(st, k, sh, u64(1) << (k - g), 90 + c.slot);
    const std::vector<W> exact = pm.exact<W>();
    const u64 Wb = pm.words_per_block(sizeof(W)), total = exact.size();
    aligned_guarded<W> out(total, W(0x77));
    aligned_guarded<i64> rec((u64(1) << (g - 1)) * (primes == 4 ? 6 : 10));
    aligned_guarded<W> scratch(sizeof(W) == 4 ? Wb : 2 * Wb);
    writer<W, primes> w(&st, out.data(), 0, total, u32(k), u32(pm.level), st.m, c.e, c.d,
                        rec.data());
    store_all<W>(w, pm, scratch);
    w.propagate_split_carries();
    const u64 Ws = total >> c.d, nf = (primes == 4 ? 24 : 32) / sizeof(W);
    struct file_window {
        const char* name;
        u64 start, end;
        bool exact;
    };
    const file_window fws[] = {{"whole product", 0, total, true},
                               {"inside stripes", Ws / 2 + 3, total - Ws / 3, true},
                               {"starting inside a carry field", Ws + 1, total, false}};
    for (const file_window& fw : fws) {
        SCOPED_TRACE(fw.name);
        qm_mem_sfd device;
        const u64 offset = 40, bytes = (fw.end - fw.start) * sizeof(W);
        qm_SFP_sf* f = device.create_file(offset + bytes + 8, L"qzr_product.sf");
        f->write(offset, bytes, bytes, 1, out.data() + fw.start);
        test_kit::guarded<W> buffer(16);
        auto fn = [&] {
            if constexpr (sizeof(W) == 4 && primes == 4)
                return qm_VST_file_carries_c32_p4;
            else if constexpr (sizeof(W) == 8 && primes == 4)
                return qm_VST_file_carries_c64_p4;
            else if constexpr (sizeof(W) == 4)
                return qm_VST_file_carries_c32_p8;
            else
                return qm_VST_file_carries_c64_p8;
        }();
        fn(f, offset, fw.start, fw.end, Ws, rec.data(), c.d, c.e, buffer.data(), 16);
        std::vector<W> got(fw.end - fw.start);
        f->read(offset, bytes, bytes, 1, got.data());
        const std::vector<W> want = window_of(exact, fw.start, fw.end);
        if (fw.exact && (sh == product_model::shape::random || fw.start == 0))
            EXPECT_EQ(got, want);
        else
            EXPECT_LE(window_shortfall(want, got.data(), got.size()), 1u);
        EXPECT_GUARDS(buffer);
        delete f;
        (void)nf;
    }
    EXPECT_GUARDS(out);
    EXPECT_GUARDS(rec);
}

class VstWriters : public ::testing::TestWithParam<writer_case> {};

TEST_P(VstWriters, StoredBlocksAndGroupCarriesEqualTheExactSum) {
    const writer_case c = GetParam();
    for (auto sh : {product_model::shape::random, product_model::shape::ones_region}) {
        SCOPED_TRACE(sh == product_model::shape::random ? "random" : "all-ones regions");
        if (c.slot < 4) {
            run_windows<u32, 4>(c, sh);
            run_windows<u64, 4>(c, sh);
        } else {
            run_windows<u32, 8>(c, sh);
            run_windows<u64, 8>(c, sh);
        }
    }
}

TEST_P(VstWriters, StripeCarriesInMemoryThenAcrossStripesInAFile) {
    const writer_case c = GetParam();
    if (c.e == 0) GTEST_SKIP() << "no stripes to split";
    for (auto sh : {product_model::shape::random, product_model::shape::ones_region}) {
        SCOPED_TRACE(sh == product_model::shape::random ? "random" : "all-ones regions");
        if (c.slot < 4) {
            run_stripes<u32, 4>(c, sh);
            run_stripes<u64, 4>(c, sh);
        } else {
            run_stripes<u32, 8>(c, sh);
            run_stripes<u64, 8>(c, sh);
        }
    }
}

// Without thread levels there is nothing to split; without carry groups
// nothing to propagate.
TEST(VstWritersEdges, NoSplitWithoutThreadLevelsNoPropagationWithoutGroups) {
    const qm_VST::PrimeSet& st = set(0);
    product_model pm(st, 2, product_model::shape::random, 1, 7);
    const u64 Wb = pm.words_per_block(4), total = 4 * Wb;
    aligned_guarded<u32> out(total);
    aligned_guarded<i64> rec(6);
    aligned_guarded<u32> scratch(Wb);
    // One store of blocks 0 .. 3 with a single carry group (d = e = 0): blocks
    // 0 and 1 through lane 0, 2 and 3 through lane 1 of record 0.
    writer<u32, 4> w(&st, out.data(), 0, total, 2, u32(pm.level), st.m, 0, 0, rec.data());
    store_all<u32>(w, pm, scratch);
    const std::vector<u32> stored = out.words();
    const std::vector<i64> records = rec.words();
    w.propagate_split_carries();
    w.propagate_carries();
    EXPECT_EQ(out.words(), stored);
    EXPECT_EQ(rec.words(), records);
    // Blocks 0 and 1 form one carry chain: their words are exact.
    const std::vector<u32> exact = pm.exact<u32>();
    EXPECT_EQ(window_of(stored, 0, 2 * Wb), window_of(exact, 0, 2 * Wb));
}

// A residue that is wrong recombines to a random value: the check value
// leaves the bound the parameter objects test.
TEST(VstWritersEdges, CorruptResidueFailsTheCheckBound) {
    for (int slot : {0, 5}) {
        const qm_VST::PrimeSet& st = set(slot);
        product_model pm(st, 2, product_model::shape::random, 1, 8);
        pm.elements[1][2 * 17 + 1] += 0x1p-25 * 12345;
        const u64 Wb = pm.words_per_block(8), total = 4 * Wb;
        aligned_guarded<u64> out(total);
        aligned_guarded<i64> rec(slot < 4 ? 6 : 10);
        aligned_guarded<u64> scratch(2 * Wb);
        u64 check;
        if (slot < 4) {
            writer<u64, 4> w(&st, out.data(), 0, total, 2, u32(pm.level), st.m, 0, 0, rec.data());
            check = store_all<u64>(w, pm, scratch);
        } else {
            writer<u64, 8> w(&st, out.data(), 0, total, 2, u32(pm.level), st.m, 0, 0, rec.data());
            check = store_all<u64>(w, pm, scratch);
        }
        const u64 bm = st.m == 1 ? 1 : st.m == 3 ? 2 : 3;
        EXPECT_GE(check, u64(1) << (bm + pm.level)) << set_names[slot];
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, VstWriters, ::testing::ValuesIn(writer_cases), [](const auto& info) {
    return std::string(set_names[info.param.slot]) + "_d" + std::to_string(info.param.d) + "_e" +
           std::to_string(info.param.e);
});

} // namespace
