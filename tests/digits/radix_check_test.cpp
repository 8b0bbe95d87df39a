// The conversion check against GMP: B = floor(Ftop R^N) mod 2^61 - 1 for
// both families, long and short inputs; and the check against conversions:
// a correct one agrees within one, a corrupted one does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "arith/hash.h"
#include "common/test_kit.h"
#include "digits/radix_check.h"
#include "digits/radix_convert.h"
#include "digits_harness.h"

namespace {

using digits_test::R19;
using test_kit::fill;

// Holds the check's hash B and its status code.
template <class W> struct check_result {
    u64 hash = 0;
    int status = 0;
};

// Sizes the workspace from the memory query, then hands the input through a guarded copy so that
// any write outside the workspace or into the input is caught.
template <class W> check_result<W> run_check(const std::vector<W>& in, W R, u64 N, u64 T) {
    const u64 bytes = qmp_CBRv2_ci_check_memory(R, N, T);
    // ~0 is the query's refusal, as the radix-1 case further down shows.
    EXPECT_NE(bytes, ~u64(0));
    // bytes / 8 + 1 words covers a byte count that is not a multiple of eight.
    test_kit::guarded<u64> work(bytes / 8 + 1);
    test_kit::guarded<W> input(in.size());
    std::copy(in.begin(), in.end(), input.data());
    check_result<W> r;
    // The input is passed by its end pointer with its word count, so the routine reads the
    // in.size() words below that address.
    r.status = qmp_CBRv2_ci_check(digits_test::tables_for_words(N), R, N, input.data() + in.size(),
                                  in.size(), &r.hash, work.data(), T, nullptr);
    EXPECT_GUARDS(work);
    // The check must leave its input unchanged.
    EXPECT_EQ(input.words(), in);
    return r;
}

// B is floor(Ftop R^N) or, where the product's window drops low partial
// products (basecase sizes), one less.
template <class W>
void expect_check(const std::vector<W>& in, W R, u64 N, u64 T, const std::string& where) {
    const auto got = run_check<W>(in, R, N, T);
    ASSERT_EQ(got.status, 0) << where;
    // The GMP reference computes floor(Ftop R^N) mod 2^61 - 1 exactly; want - 1 is formed with
    // qm_m61_sub, the hash's own subtraction.
    const u64 want = digits_test::gmp_check_hash(in, R, N);
    EXPECT_TRUE(got.hash == want || got.hash == qm_m61_sub(want, 1))
        << where << ": B " << got.hash << " want " << want;
}

TEST(RadixCheck, MatchesGmpForBothFamilies) {
    for (u64 N : {1, 2, 4, 15, 100, 1000, 20000}) {
        for (u64 extra : {u64(9), u64(0)}) {
            // extra 0: three input words, fewer than the product uses.
            const u64 n = extra ? N + extra : 3;
            for (fill f : {fill::random, fill::ones, fill::top_bit}) {
                const auto in = test_kit::make_words<u64>(n, f, N);
                for (u64 T : {1, 8})
                    expect_check<u64>(in, R19, N, T,
                                      "N " + std::to_string(N) + " n " + std::to_string(n) + " T " +
                                          std::to_string(T) + " " + test_kit::describe(f, N));
            }
        }
    }
    // The 32-bit family uses R = 10^9, which fits a u32 word; the u64 run uses the odd radix 3^40.
    for (u64 N : {1, 9, 500, 6000}) {
        const auto in = test_kit::make_words<u32>(N + 9, fill::random, N);
        expect_check<u32>(in, 1000000000u, N, 2, "10^9 in u32, N " + std::to_string(N));
        const auto in64 = test_kit::make_words<u64>(N + 9, fill::random, N);
        expect_check<u64>(in64, 12157665459056928801ull, N, 1, "3^40, N " + std::to_string(N));
    }
}

TEST(RadixCheck, NoDigitsOrNoInputHashToZero) {
    const std::vector<u64> in{1, 2, 3};
    EXPECT_EQ(run_check<u64>(in, R19, 0, 1).hash, 0u);
    EXPECT_EQ(run_check<u64>({}, R19, 50, 1).hash, 0u);
    u64 hash = 7;
    // A radix below 2 is refused with -3 before any table or workspace is used.
    EXPECT_EQ(qmp_CBRv2_ci_check(nullptr, u64(1), 5, in.data() + 3, 3, &hash, nullptr, 1, nullptr),
              -3);
    // For the same radix, the memory query answers with ~0.
    EXPECT_EQ(qmp_CBRv2_ci_check_memory(u64(1), 5, 1), ~u64(0));
}

// The writer's verification: the hash R of the output words against B.
TEST(RadixCheck, CatchesACorruptedConversion) {
    for (u64 N : {40, 5000}) {
        const auto in = test_kit::make_words<u64>(N + 4, fill::random, N + 1);
        std::vector<u64> out(N);
        // The conversion on four threads supplies the output words that are hashed against B.
        std::vector<u64> ws(qmp_CBRv2_ci_btrf_memory(R19, N, 4) / 8 + 1);
        ASSERT_EQ(qmp_CBRv2_ci_btrf(digits_test::tables_for_words(N), R19, out.data() + N, N,
                                    nullptr, in.data() + in.size(), in.size(), ws.data(), 4,
                                    nullptr),
                  0);
        const u64 B = run_check<u64>(in, R19, N, 4).hash;
        // Because these are unsigned, R - B == 1 holds only when R = B + 1, and B - R == 1 only
        // when B = R + 1, so exactly the three values B - 1, B and B + 1 pass.
        auto close = [&](const std::vector<u64>& words) {
            const u64 R = qm_hash_words64_radix(R19, words.data(), N, 0);
            return R == B || R - B == 1 || B - R == 1;
        };
        EXPECT_TRUE(close(out));
        struct corruption {
            const char* what;
            void (*apply)(std::vector<u64>&);
        };
        const corruption cases[] = {
            {"first digit word + 1", [](std::vector<u64>& w) { w.back() = (w.back() + 1) % R19; }},
            {"a middle word, bit 20 flipped",
             [](std::vector<u64>& w) { w[w.size() / 2] ^= 1u << 20; }},
            {"two words swapped", [](std::vector<u64>& w) { std::swap(w[3], w[4]); }},
            {"last word + 2", [](std::vector<u64>& w) { w[0] = (w[0] + 2) % R19; }},
            {"a word zeroed", [](std::vector<u64>& w) { w[7] = 0; }},
        };
        for (const corruption& c : cases) {
            std::vector<u64> bad = out;
            c.apply(bad);
            // A corruption can leave the words as they were, for example when word 7 is already
            // zero or words 3 and 4 are equal, so there is nothing to test.
            if (bad == out) continue;
            EXPECT_FALSE(close(bad)) << c.what << ", N " << N;
        }
    }
}

} // namespace
