#include <gtest/gtest.h>

#include <cctype>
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

// Splits output that ends in the passed report
// "BKT Test: Passed  Test Time: <seconds> seconds  ( 0.000 hours )\n" into
// the text before the report and the seconds' digits (a digit, a point and
// at least one more digit); false when the output does not end so.
bool split_passed_report(const std::string& out, std::string* before, std::string* seconds) {
    const std::string head = "BKT Test: Passed  Test Time: ", tail = " seconds  ( 0.000 hours )\n";
    const size_t at = out.rfind(head);
    if (at == std::string::npos || out.size() < at + head.size() + tail.size()) return false;
    if (out.compare(out.size() - tail.size(), tail.size(), tail) != 0) return false;
    *before = out.substr(0, at);
    *seconds = out.substr(at + head.size(), out.size() - tail.size() - at - head.size());
    const std::string& t = *seconds;
    if (t.size() < 3 || !std::isdigit((unsigned char)t[0]) || t[1] != '.') return false;
    for (size_t i = 2; i < t.size(); ++i)
        if (!std::isdigit((unsigned char)t[i])) return false;
    return true;
}

} // namespace

TEST(BktTest, InsufficientMemory) {
    EXPECT_EQ(run_bkt(smallest_buffer_one_thread - 1, 1, 1.0),
              "BKT Test: Insufficient memory to run this test.\n");
    EXPECT_EQ(run_bkt(100, 0, 1.0), "BKT Test: Insufficient memory to run this test.\n");
}

TEST(BktTest, NoTimePassesAtOnce) {
    std::string out = run_bkt(smallest_buffer_one_thread, 1, 0.0);
    std::string before, seconds;
    ASSERT_TRUE(split_passed_report(out, &before, &seconds)) << out;
    // The preparing line, cleared by the status line: blanks between two
    // carriage returns, and no round at all.
    const std::string preparing = "Preparing BKT Test...\r";
    ASSERT_GT(before.size(), preparing.size() + 1) << out;
    EXPECT_EQ(before.substr(0, preparing.size()), preparing) << out;
    EXPECT_EQ(before.back(), '\r') << out;
    EXPECT_EQ(before.find_first_not_of(' ', preparing.size()), before.size() - 1) << out;
    EXPECT_EQ(seconds.substr(0, 3), "0.0") << out;
    EXPECT_GT(seconds.size(), 3u) << out;
}

// Two workers for a short time: the passes are reported, each product is
// checked, and the test passes.
TEST(BktTest, RunsAndPasses) {
    std::string out = run_bkt(1 << 20, 2, 0.3);
    EXPECT_NE(out.find("Preparing BKT Test..."), std::string::npos) << out;
    EXPECT_NE(out.find("BKT Test: 0  Elapsed Time: 0.0"), std::string::npos) << out;
    std::string before, seconds;
    ASSERT_TRUE(split_passed_report(out, &before, &seconds)) << out;
    EXPECT_EQ(seconds.substr(0, 2), "0.") << out;
    EXPECT_GE(seconds[2], '3') << out;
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
