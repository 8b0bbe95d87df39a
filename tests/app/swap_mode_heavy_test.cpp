// Swap mode through the real program for the constants outside the CI set,
// and the Euler-Mascheroni constant with the least memory (the CI set runs it
// with a larger cap), label heavy: each at 10^6 digits with the least memory
// equals the reference and the RAM run, and a run killed at its middle
// commit and started again finishes with the same digit files and leaves
// nothing behind. Log(10) by its primary formula, whose Machin-like sum checkpoints
// before each term, is also stopped at every term's checkpoint.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using swap_test::constant_case;

class SwapModeHeavy : public ::testing::TestWithParam<constant_case> {};

TEST_P(SwapModeHeavy, EqualsReferenceAndRamAndResumes) {
    const constant_case& c = GetParam();
    temp_folder swap("swap_run"), ram("ram_run");
    process_result r;
    const std::vector<std::string> commits =
        swap_test::list_commits(swap_test::answers(c), swap.path, &r);
    const std::string digits = read_file(swap.path + "/" + c.file);
    const std::string reference = swap_test::reference_prefix(c.reference);
    EXPECT_EQ(digits.substr(0, reference.size()), reference);
    const process_result m = app_test::run_program(swap_test::answers(c, true), ram.path, 600);
    ASSERT_EQ(m.exit_status, 0) << m.output;
    swap_test::expect_finished(r, swap.path, c, read_file(ram.path + "/" + c.file));
    ASSERT_FALSE(commits.empty());

    std::vector<long> ks{static_cast<long>(commits.size() + 1) / 2};
    // The sum of Log's terms: every checkpoint before a term.
    if (c.id == 5)
        for (long k = 1; k <= static_cast<long>(commits.size()); ++k)
            if (commits[k - 1] == "qzf_Log_Machin_S() Step: 1") ks.push_back(k);
    for (const long k : ks) {
        SCOPED_TRACE("killed at commit " + std::to_string(k) + " of " +
                     std::to_string(commits.size()) + ": " + commits[k - 1]);
        temp_folder dir("swap_stop");
        const process_result s = swap_test::run_stopped(swap_test::answers(c), dir.path, k, "kill");
        ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
        ASSERT_TRUE(file_exists(dir.file("Arvonel Checkpoint File.txt")));
        swap_test::expect_finished(swap_test::resume(dir.path), dir.path, c, digits);
    }
}

INSTANTIATE_TEST_SUITE_P(
    App, SwapModeHeavy,
    ::testing::Values(
        constant_case{"GoldenRatio", 1, nullptr, 0, "Golden Ratio - Dec - Newton.txt",
                      "golden_ratio"},
        constant_case{"Log10a", 5, "10", 0, "Log(10) - Dec - Machin 1.txt", "log_10"},
        constant_case{"Log10b", 5, "10", 1, "Log(10) - Dec - Machin 2.txt", "log_10"},
        constant_case{"Zeta3a", 6, nullptr, 0, "Zeta(3) - Dec - Amdeberhan-Zeiberger 2.txt",
                      "zeta3"},
        constant_case{"Zeta3b", 6, nullptr, 1, "Zeta(3) - Dec - Amdeberhan-Zeiberger 1.txt",
                      "zeta3"},
        constant_case{"LemniscateA", 7, nullptr, 0, "Lemniscate - Dec - Gauss.txt", "lemniscate"},
        constant_case{"LemniscateB", 7, nullptr, 1, "Lemniscate - Dec - Sebah.txt", "lemniscate"},
        constant_case{"CatalanA", 8, nullptr, 0, "Catalan - Dec - Lupas.txt", "catalan"},
        constant_case{"CatalanB", 8, nullptr, 1, "Catalan - Dec - Huvent.txt", "catalan"},
        constant_case{"EulerALeast", 9, nullptr, 0,
                      "Euler's Constant - Dec - Brent-McMillan (Refined).txt", "euler_mascheroni"},
        constant_case{"EulerBLeast", 9, nullptr, 1, "Euler's Constant - Dec - Brent-McMillan.txt",
                      "euler_mascheroni"}),
    [](const ::testing::TestParamInfo<constant_case>& info) { return info.param.label; });

} // namespace
