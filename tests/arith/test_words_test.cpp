#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "arith/test_words.h"
#include "common/capture_console.h"
#include "support/thread.h"

TEST(TestWords, KnownValues) {
    EXPECT_EQ(qm_rand_word64(0), 0x916F3FA9FB3A2ED8ull);
    EXPECT_EQ(qm_rand_word64(1), 0xC7E4CE167AA50D63ull);
    EXPECT_EQ(qm_rand_word32(0), 0xFB3A2ED8u);
    for (u64 i : {u64(0), u64(1), u64(12345), ~u64(0), u64(1) << 40})
        EXPECT_EQ(qm_rand_word32(i), (u32)qm_rand_word64(i)) << i;
    // The fill thread bodies fill and finish.
    std::vector<u64> a(50), b(50);
    std::vector<u32> c(50);
    qm_rand_fill64_params p64{a.data(), 50, 7};
    qm_rand_fill32_params p32{c.data(), 50, 7};
    qm_thread t[2];
    qm_thread_start(&t[0], qm_rand_fill64_task, &p64);
    qm_thread_start(&t[1], qm_rand_fill32_task, &p32);
    qm_thread_join_if_started(&t[0]);
    qm_thread_join_if_started(&t[1]);
    EXPECT_EQ(t[0].finished, 1u);
    EXPECT_EQ(t[1].finished, 1u);
    qm_rand_fill64(b.data(), 50, 7);
    EXPECT_EQ(a, b);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(c[i], (u32)b[i]);
}

namespace {

// The smallest buffer the stress test runs in, for one thread: the operand of
// 256 words and one block for the product and the Karatsuba scratch, sized by
// the test's own estimate (worked out by hand: 16,272 bytes).
constexpr u64 smallest_buffer_one_thread = 16272;

std::string run_bkt(u64 bytes, u64 threads, double seconds) {
    std::vector<u64> buffer(bytes / 8 + 1);
    capture_console c;
    qm_BKT_test(buffer.data(), bytes, threads, seconds);
    return c.text();
}

} // namespace

TEST(BktTest, InsufficientMemory) {
    EXPECT_EQ(run_bkt(smallest_buffer_one_thread - 1, 1, 1.0),
              "BKT Test: Insufficient memory to run this test.\n");
    EXPECT_EQ(run_bkt(100, 0, 1.0), "BKT Test: Insufficient memory to run this test.\n");
}

TEST(BktTest, NoTimePassesAtOnce) {
    std::string out = run_bkt(smallest_buffer_one_thread, 1, 0.0);
    EXPECT_TRUE(std::regex_search(
        out, std::regex("^Preparing BKT Test\\.\\.\\.\\r +\\rBKT Test: Passed  Test Time: "
                        "0\\.0[0-9]+ seconds  \\( 0\\.000 hours \\)\\n$")))
        << out;
}

// Two workers for a short time: the passes are reported, each product is
// checked, and the test passes.
TEST(BktTest, RunsAndPasses) {
    std::string out = run_bkt(1 << 20, 2, 0.3);
    EXPECT_NE(out.find("Preparing BKT Test..."), std::string::npos) << out;
    EXPECT_NE(out.find("BKT Test: 0  Elapsed Time: 0.0"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("BKT Test: Passed  Test Time: 0\\.[3-9][0-9]* "
                                                  "seconds  \\( 0\\.000 hours \\)\\n$")))
        << out;
    EXPECT_EQ(out.find("Failed"), std::string::npos);
}

// The worker squares the operand for its budget and counts the products; a
// budget of 0 does no product at all.
TEST(BktTest, Worker) {
    const u64 m = 300;
    std::vector<u64> A(m), R(2 * m + 4 * m);
    qm_rand_fill64(A.data(), m, 0);
    qm_BKT_test_params p{A.data(), R.data(), m, 0.05, 7, 7};
    qm_thread t;
    qm_thread_run_inline(qm_BKT_test_task, &p);
    EXPECT_EQ(p.failed, 0u);
    EXPECT_GT(p.count, 0u);
    p.budget = 0;
    qm_thread_start(&t, qm_BKT_test_task, &p);
    qm_thread_join_if_started(&t);
    EXPECT_EQ(t.finished, 1u);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.failed, 0u);
}
