// The second wrap of products modulo 2^(n*b)+1.
#include <gtest/gtest.h>

#include "fft/fft.h"

namespace {
// One case: a word block, the carry handed to the release, and the block and return value the call
// must leave; carry -1 adds one at word 0 and +1 takes one away.
struct release_case {
    const char* what;
    std::vector<u32> words;
    i64 carry;
    std::vector<u32> want;
    i32 top;
};
// Builds n words all equal to rest, then writes each listed value at its index, so long blocks are
// given by their few nonzero words.
std::vector<u32> with(u64 n, std::initializer_list<std::pair<u64, u32>> set, u32 rest = 0) {
    std::vector<u32> v(n, rest);
    for (auto [i, x] : set)
        v[i] = x;
    return v;
}
} // namespace

TEST(FftCarryRelease, Cases) {
    // Words hold b = 16 bits, so mask is the largest word and a full word rolls over to 0 on an
    // add.
    const u32 b = 16, mask = 0xffff;
    std::vector<release_case> cases = {
        {"add absorbed at once", {5, 0, 0}, -1, {6, 0, 0}, 0},
        {"add through all-mask words", {mask, mask, mask}, -1, {0, 0, 0}, 1},
        {"subtract absorbed at once", {3, 7, 0}, 1, {2, 7, 0}, 0},
        {"subtract with one borrow", {0, 7, 0}, 1, {mask, 6, 0}, 0},
        {"borrow through 32 zero words is capped", with(40, {{32, 9}}), 1, with(40, {{32, 9}}), 1},
        {"borrow within the cap", with(40, {{20, 9}}), 1, with(40, {{20, 8}}, 0), 0},
        {"all zero, short", {0, 0, 0}, 1, {0, 0, 0}, 1},
        {"add stops at first absorbing word", {mask, mask, 4, mask}, -1, {0, 0, 5, mask}, 0},
    };
    // words 0..19 become mask in the borrow-within-the-cap case
    for (int i = 0; i < 20; ++i)
        cases[5].want[i] = mask;
    // Top is 1 when the add runs off the end or the borrow is not absorbed within 32 words, where
    // the block is left as it was; otherwise top is 0 and one absorbing word ends the carry.
    for (auto& c : cases) {
        std::vector<u32> w = c.words;
        // Runs on a copy so that c.words stays the expected input in the failure message.
        i32 top = qm_FFT_carry_release(w.data(), w.data() + w.size(), c.carry, b, mask);
        EXPECT_EQ(top, c.top) << c.what;
        EXPECT_EQ(w, c.want) << c.what;
    }
}
