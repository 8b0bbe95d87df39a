// The Pi benchmark through the real binary: the power-of-two list's bounds
// and a run at 2^20 digits judged by its last ten digits.
#include <string>

#include <gtest/gtest.h>

#include "app/benchmark.h"
#include "app_run.h"
#include "support/thread.h"

namespace {

TEST(BenchmarkPi, PowerOfTwoRunSucceeds) {
    const std::string dir = make_temp_dir("app_benchmark");
    const std::string type = qm_cpu_count() > 1 ? "1\n" : "";
    // 19 and 38 lie outside the list and are asked again.
    const process_result r = app_test::run_program("0\n" + type + "0\n19\n38\n20\n", dir, 300);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find(" 37    128 G   - 137,438,953,472"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(" 38 "), std::string::npos);
    EXPECT_NE(r.output.find("Benchmark Successful. The digits appear to be OK."), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("1637429204  :  1,048,576\n"), std::string::npos);
    EXPECT_TRUE(app_test::file_exists(dir + "/Validation - Pi - 1,048,576.txt"));
    EXPECT_FALSE(app_test::file_exists(dir + "/Pi - Hex - Chudnovsky.txt"));
    remove_tree(dir);
}

TEST(BenchmarkPi, LastTenDigits) {
    EXPECT_EQ(app::last_ten_digits("31415926535897932384"), 5897932384u);
    EXPECT_EQ(app::last_ten_digits("0187751592"), 187751592u);
    EXPECT_EQ(app::last_ten_digits("123456789"), 0u);
}

} // namespace
