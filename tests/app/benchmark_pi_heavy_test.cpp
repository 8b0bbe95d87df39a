// The Pi benchmark at larger sizes through the real binary: the powers of
// two from 2^21 to 2^24 digits and the first standard size, each judged by
// its table's last ten digits, which end its digit file.
#include <string>

#include <gtest/gtest.h>

#include "app_run.h"
#include "support/thread.h"

namespace {

TEST(BenchmarkPiHeavy, LargerSizesSucceed) {
    const std::string type = qm_cpu_count() > 1 ? "1\n" : "";
    const struct {
        const char* size;
        std::string answers;
        const char* last;
    } cases[] = {
        {"2^21", "0\n21\n", "3664312379"},   {"2^22", "0\n22\n", "0638311120"},
        {"2^23", "0\n23\n", "6340425119"},   {"2^24", "0\n24\n", "5273188571"},
        {"25,000,000", "1\n", "6191884322"},
    };
    for (const auto& c : cases) {
        const std::string dir = make_temp_dir("app_benchmark_heavy");
        const process_result r = app_test::run_program("0\n" + type + c.answers, dir, 1200);
        EXPECT_EQ(r.exit_status, 0) << c.size << "\n" << r.output;
        EXPECT_NE(r.output.find("Benchmark Successful. The digits appear to be OK."),
                  std::string::npos)
            << c.size;
        const std::string digits = app_test::read_file(dir + "/Pi - Dec - Chudnovsky.txt");
        EXPECT_EQ(digits.substr(digits.size() - 10), c.last) << c.size;
        remove_tree(dir);
    }
}

} // namespace
