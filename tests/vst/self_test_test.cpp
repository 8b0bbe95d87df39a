// The VST self-test: its report after a second, the insufficient-memory
// message, the smallest budget (a product of table row 0), and a sizing that
// fills a budget without overrunning it and stays within the VST table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/capture_console.h"
#include "vst/vst_tp.h"
#include "vst_selftest/vst_self_test.h"

namespace {

struct block {
    std::unique_ptr<u8, decltype(&std::free)> p;
    explicit block(u64 bytes)
        : p(static_cast<u8*>(std::aligned_alloc(64, (bytes + 63) & ~u64(63))), &std::free) {}
};

TEST(VstSelfTest, RunsOneSecondAndPasses) {
    const u64 bytes = qm_VST_test_need(4096, 2);
    block b(bytes);
    capture_console console;
    qm_VST_test(b.p.get(), bytes, 2, 1.0);
    const std::string out = console.text();
    EXPECT_EQ(out.rfind("Preparing VST Test...", 0), 0u) << out;
    EXPECT_NE(out.find("VST Test: 0  Elapsed Time: "), std::string::npos) << out;
    EXPECT_NE(out.find("VST Test: Passed  Test Time: "), std::string::npos) << out;
    EXPECT_EQ(out.find("Failed"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
}

TEST(VstSelfTest, SmallestBudget) {
    const u64 need = qm_VST_test_need(256, 1);
    EXPECT_EQ(qm_VST_test_words(need, 1), 256u);
    // 256 words square to 32,768 bits: table row 0.
    EXPECT_EQ(qm_VST_memory(128 * 256, 1), qm_VST_memory(0, 1));
    block b(need);
    {
        capture_console console;
        qm_VST_test(b.p.get(), need, 1, 0.05);
        EXPECT_NE(console.text().find("VST Test: Passed"), std::string::npos) << console.text();
    }
    for (u64 bytes : {need - 1, u64(1) << 20, u64(0)}) {
        capture_console console;
        qm_VST_test(b.p.get(), bytes, 1, 0.05);
        EXPECT_EQ(console.text(), "VST Test: Insufficient memory to run this test.\n") << bytes;
    }
}

// The sizing fills a budget without overrunning it; a budget beyond every
// size stops below the last row of the VST table.
TEST(VstSelfTest, SizingIsBounded) {
    for (u64 bytes : {u64(1) << 27, u64(3) << 28, u64(1) << 34})
        for (u64 threads : {1u, 3u}) {
            const u64 W = qm_VST_test_words(bytes, threads);
            EXPECT_LE(qm_VST_test_need(W, threads), bytes);
            EXPECT_GT(qm_VST_test_need(W + 1, threads), bytes);
        }
    const u64 W = qm_VST_test_words(~u64(0) / 2, 1);
    EXPECT_LE(128 * W, 633318697598976ull);
    EXPECT_GT(128 * W, 633318697598976ull / 2);
    EXPECT_EQ(qm_VST_test_need(633318697598976ull / 128 + 1, 1), ~u64(0));
}

} // namespace
