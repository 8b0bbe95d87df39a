// The HNT self-test: its sizing, its report, and the insufficient-memory
// message.
#include <gtest/gtest.h>

#include "../common/capture_console.h"
#include "hnt_harness.h"
#include "hnt_selftest/hnt_self_test.h"

namespace {

TEST(hnt_self_test, runs_one_second_and_passes) {
    const u64 bytes = 48u << 20;
    auto buffer = make_buffer<u8>(bytes);
    capture_console console;
    qm_HNT_test(buffer.get(), bytes, 2, 1.0);
    const std::string out = console.text();
    EXPECT_EQ(out.rfind("Preparing HNT Test...", 0), 0u) << out;
    EXPECT_NE(out.find("HNT Test: 0  Elapsed Time: "), std::string::npos) << out;
    EXPECT_NE(out.find("HNT Test: Passed  Test Time: "), std::string::npos) << out;
    EXPECT_EQ(out.find("Failed"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
}

TEST(hnt_self_test, smallest_budget) {
    const u64 need = qm_HNT_test_need(256, 1);
    EXPECT_EQ(qm_HNT_test_words(need, 1), 256u);
    auto buffer = make_buffer<u8>(need);
    {
        capture_console console;
        qm_HNT_test(buffer.get(), need, 1, 0.05);
        EXPECT_NE(console.text().find("HNT Test: Passed"), std::string::npos) << console.text();
    }
    for (u64 bytes : {need - 1, (u64)4096, (u64)0}) {
        capture_console console;
        qm_HNT_test(buffer.get(), bytes, 1, 0.05);
        EXPECT_EQ(console.text(), "HNT Test: Insufficient memory to run this test.\n") << bytes;
    }
}

// The sizing fills a budget without overrunning it, and a budget beyond
// every HNT size stops at the largest square the in-memory HNT serves
// instead of asking the tables for a size they do not hold.
TEST(hnt_self_test, sizing_is_bounded) {
    for (u64 bytes : {(u64)1 << 24, (u64)3 << 26, (u64)1 << 30}) {
        for (u64 threads : {1u, 3u}) {
            const u64 W = qm_HNT_test_words(bytes, threads);
            EXPECT_LE(qm_HNT_test_need(W, threads), bytes);
            EXPECT_GT(qm_HNT_test_need(W + 1, threads), bytes);
        }
    }
    u64 W = 0;
    EXPECT_NO_THROW(W = qm_HNT_test_words(~(u64)0 / 2, 1));
    EXPECT_LE(128 * W, ((u64)1 << 38) - 1);
    EXPECT_GT(W, (u64)1 << 30);
}

} // namespace
