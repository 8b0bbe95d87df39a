// The Pi benchmark through the real binary: the power-of-two list's bounds
// and a run at 2^20 digits judged by its last ten digits.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/benchmark.h"
#include "app_run.h"
#include "arith_num/num_EFPh.h"
#include "common/capture_console.h"
#include "common/reference_digits.h"
#include "support/thread.h"

namespace {

TEST(BenchmarkPi, PowerOfTwoRunSucceeds) {
    const std::string dir = make_temp_dir("app_benchmark");
    const std::string type = qm_cpu_count() > 1 ? "1\n" : "";
    // 19 and 38 lie outside the list and are asked again.
    const process_result r = app_test::run_program("0\n" + type + "0\n19\n38\n20\n", dir, 300);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find(" 37    128 G   -   137,438,953,472"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(" 38 "), std::string::npos);
    EXPECT_NE(r.output.find("Benchmark Successful. The digits appear to be OK."), std::string::npos)
        << r.output;
    // The last line of the block holds the 26 digits after 1,048,550.
    EXPECT_NE(r.output.find("4907353317 0994591637 429204\n"), std::string::npos);
    EXPECT_TRUE(app_test::file_exists(dir + "/Validation - Pi - 1,048,576.txt"));
    EXPECT_FALSE(app_test::file_exists(dir + "/Pi - Hex - Chudnovsky.txt"));
    remove_tree(dir);
}

// The verdict: wrong last digits, or right ones after corrected
// multiplication errors, fail the benchmark (and so end the process with
// status 1); only right digits without corrections pass.
TEST(BenchmarkPi, Verdicts) {
    const std::string dir = make_temp_dir("app_verdict");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string pi = reference_digits::prefix("pi", 10000);
    const u64 right = std::stoull(pi.substr(pi.size() - 10));
    const struct {
        u64 expected;
        u64 recovered;
        bool passes;
        const char* text;
    } cases[] = {
        {right + 1, 0, false, "Benchmark Failed. The digits are not correct."},
        {right, 1, false, "The digits are correct, but errors were detected and fixed via ECC."},
        {right, 0, true, "Benchmark Successful. The digits appear to be OK."},
    };
    for (const auto& c : cases) {
        capture_console console;
        qm_mul_recovered_errors = c.recovered;
        EXPECT_EQ(qzr_benchmark_pi_run(10000, 1, c.expected), c.passes) << c.text;
        EXPECT_NE(console.text().find(c.text), std::string::npos) << console.text();
    }
    qm_mul_recovered_errors = 0;
    ASSERT_EQ(chdir(old), 0);
    remove_tree(dir);
}

TEST(BenchmarkPi, LastTenDigits) {
    EXPECT_EQ(app::last_ten_digits("31415926535897932384"), 5897932384u);
    EXPECT_EQ(app::last_ten_digits("0187751592"), 187751592u);
    EXPECT_EQ(app::last_ten_digits("123456789"), 0u);
}

} // namespace
