// The FFT self-test: its console report, its sizing, and runs that pass on
// several threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/capture_console.h"
#include "arith/mul_params.h"
#include "arith/test_words.h"
#include "fft/fft.h"
#include "fft/fft_params.h"
#include "fft/fft_self_test.h"
#include "support/thread.h"

namespace {

struct run_result {
    std::string text;
};

run_result run(u64 bytes, u64 threads, double seconds) {
    capture_console console;
    std::vector<u64> block(bytes / 8 + 1);
    qm_FFT_test(block.data(), bytes, threads, seconds);
    return {console.text()};
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(FftSelfTest, TooSmallABudgetSaysSo) {
    auto r = run(64 * 1024, 1, 1.0);
    EXPECT_EQ("FFT Test: Insufficient memory to run this test.\n", r.text);
}

TEST(FftSelfTest, ZeroSecondsRunsNoIteration) {
    auto r = run(4 << 20, 2, 0.0);
    EXPECT_EQ(0u, r.text.find("Preparing FFT Test..."));
    EXPECT_EQ(std::string::npos, r.text.find("Elapsed Time"));
    EXPECT_NE(std::string::npos, r.text.find("FFT Test: Passed  Test Time: "));
    EXPECT_TRUE(ends_with(r.text, "\n"));
}

TEST(FftSelfTest, ThreadsSquareAndPass) {
    for (u64 threads : {1, 3}) {
        auto r = run(6 << 20, threads, 0.3);
        EXPECT_NE(std::string::npos, r.text.find("FFT Test: 0  Elapsed Time: 0.")) << r.text;
        EXPECT_NE(std::string::npos, r.text.find("FFT Test: Passed  Test Time: ")) << r.text;
        EXPECT_EQ(std::string::npos, r.text.find("Failed"));
    }
}

// One thread's body: it counts its products and flags the first whose hash
// is wrong (here after the twiddle tables have been spoiled).
TEST(FftSelfTest, TaskFlagsAWrongProduct) {
    const u64 n = 1000;
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    auto* tp = qm_FFT_params_for_bits(storage, 128 * n, nullptr);
    u32 code = tp->code + 4;
    std::vector<u64> set_block(2128 / 8), data(qm_FFT_twiddle_bytes(code) / 8 + 2);
    qm_MUL_tables tables;
    tables.fft = reinterpret_cast<qm_FFT_twiddle_set*>(set_block.data());
    qm_FFT_build_twiddles(tables.fft, data.data(), code);
    std::vector<u64> operand(n),
        work((16 * n + 2 * tp->transform_bytes + tp->scratch_bytes) / 8 + 2);
    qm_rand_fill64(operand.data(), n, 0);
    qm_FFT_test_params p{&tables, operand.data(), work.data(), n, 0.05, 7, 0};
    qm_thread t;
    t.param = &p;
    qm_FFT_test_task(&t);
    EXPECT_EQ(1u, t.finished);
    EXPECT_EQ(0u, p.failed);
    EXPECT_GT(p.count, 0u);

    for (u64 i = 16; i < data.size(); i += 3)
        data[i] ^= 0x0010000000000000ull;
    qm_FFT_test_task(&t);
    EXPECT_EQ(1u, p.failed);
    EXPECT_EQ(1u, p.count);
}

TEST(FftSelfTest, Sizing) {
    u64 words, table_words;
    // Everything up to 2^27 words fits: the doubling stops at 2^27 and the
    // bisection settles just below it.
    ASSERT_TRUE(qm_FFT_test_size(u64(1) << 50, 1, &words, &table_words));
    EXPECT_EQ(u64(1) << 27, table_words);
    EXPECT_EQ((u64(1) << 27) - 1, words);
    // More threads leave less for each.
    u64 w1, w4, t;
    ASSERT_TRUE(qm_FFT_test_size(64 << 20, 1, &w1, &t));
    ASSERT_TRUE(qm_FFT_test_size(64 << 20, 4, &w4, &t));
    EXPECT_GT(w1, w4);
    EXPECT_GE(w4, 256u);
    EXPECT_FALSE(qm_FFT_test_size(64 * 1024, 1, &w1, &t));
}

} // namespace
