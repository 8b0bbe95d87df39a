// Computations through the real binary, from the Custom Compute screen to
// the digit files and the validation report: every constant of the menu by
// every algorithm against reference digits, hexadecimal and compressed
// output, output paths, and a failing digit file.
#include <string>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/reference_digits.h"
#include "digits/digit_reader.h"

namespace {

using app_test::read_file;
using app_test::run_program;

// Answers of the Custom Compute screen: the constant (and its parameter),
// the algorithm, the decimal digits and the hexadecimal digits (0: none),
// then `more` (further settings), then start.
std::string custom_input(int id, const char* param, int alg, u64 digits, u64 hex,
                         const std::string& more = {}) {
    std::string in = "3\n1\n" + std::to_string(id) + "\n";
    if (param) in += std::string(param) + "\n";
    in += "2\n" + std::to_string(alg) + "\n";
    in += "3\n" + std::to_string(digits) + "\n";
    in += "4\n" + std::to_string(hex) + "\n";
    return in + more + "0\n";
}

struct constant_case {
    const char* label;
    int id;
    const char* param;
    int alg;
    const char* file; // the decimal digit file
    const char* reference;
};

void PrintTo(const constant_case& c, std::ostream* os) {
    *os << c.label;
}

class EveryConstant : public ::testing::TestWithParam<constant_case> {};

// Each constant from the menu, by each of its algorithms, to 10^5 digits:
// the text file is the reference's first 10^5 digits byte for byte.
TEST_P(EveryConstant, MatchesReferenceDigits) {
    const constant_case& c = GetParam();
    const u64 digits = 100000;
    const std::string dir = make_temp_dir("app_constant");
    const process_result r = run_program(custom_input(c.id, c.param, c.alg, digits, 0), dir, 300);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const std::string written = read_file(dir + "/" + c.file);
    EXPECT_TRUE(written == reference_digits::prefix(c.reference, digits))
        << c.file << ": " << written.size() << " bytes";
    remove_tree(dir);
}

INSTANTIATE_TEST_SUITE_P(
    App, EveryConstant,
    ::testing::Values(
        constant_case{"Sqrt2", 0, "2", 0, "Sqrt(2) - Dec - Newton.txt", "sqrt_2"},
        constant_case{"Sqrt1000001", 0, "1000001", 0, "Sqrt(1000001) - Dec - Newton.txt",
                      "sqrt_1000001"},
        constant_case{"GoldenRatio", 1, nullptr, 0, "Golden Ratio - Dec - Newton.txt",
                      "golden_ratio"},
        constant_case{"E1", 2, nullptr, 0, "e - Dec - exp(1).txt", "e"},
        constant_case{"E2", 2, nullptr, 1, "e - Dec - exp(-1).txt", "e"},
        constant_case{"Pi1", 3, nullptr, 0, "Pi - Dec - Chudnovsky.txt", "pi"},
        constant_case{"Pi2", 3, nullptr, 1, "Pi - Dec - Ramanujan.txt", "pi"},
        constant_case{"ArcCoth7", 4, "7", 0, "ArcCoth(7) - Dec - Taylor.txt", "arccoth_7"},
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
        constant_case{"EulerA", 9, nullptr, 0,
                      "Euler's Constant - Dec - Brent-McMillan (Refined).txt", "euler_mascheroni"},
        constant_case{"EulerB", 9, nullptr, 1, "Euler's Constant - Dec - Brent-McMillan.txt",
                      "euler_mascheroni"}),
    [](const ::testing::TestParamInfo<constant_case>& info) { return info.param.label; });

class ComputationTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir("app_compute"); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

// Hexadecimal digits from the binary words: the file is the reference.
TEST_F(ComputationTest, HexadecimalFileIsExact) {
    const process_result r = run_program(custom_input(3, nullptr, 0, 1000, 100000), dir);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(read_file(dir + "/Pi - Hex - Chudnovsky.txt") ==
                reference_digits::prefix("pi_hex", 100000));
    // Setting the hexadecimal count sets the decimal count that goes with it.
    EXPECT_TRUE(read_file(dir + "/Pi - Dec - Chudnovsky.txt") ==
                reference_digits::prefix("pi", 120411));
}

// Compressed output, as one file and as a set of files of 10^6 digits,
// read back by the digit readers: the two agree on every digit (the set
// across its file boundary) and with the reference as far as it goes.
TEST_F(ComputationTest, CompressedOutputReadsBack) {
    const u64 digits = 1100000;
    const std::string one = dir + "/one", set = dir + "/set";
    ASSERT_EQ(mkdir(one.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(set.c_str(), 0755), 0);
    ASSERT_EQ(run_program(custom_input(2, nullptr, 0, digits, 0, "7\n1\n"), one).exit_status, 0);
    ASSERT_EQ(
        run_program(custom_input(2, nullptr, 0, digits, 0, "7\n2\n1000000\n"), set).exit_status, 0);
    std::string read_back[2];
    const std::string members[2] = {one + "/e - Dec - exp(1) - 0.qzd",
                                    set + "/e - Dec - exp(1)/e - Dec - exp(1) - 0.qzd"};
    for (int i = 0; i < 2; i++) {
        NumeralKit::QZDReader reader(std::wstring(members[i].begin(), members[i].end()), false,
                                     1 << 16);
        EXPECT_EQ(reader.get_first_digits(10).substr(0, 12), "2.7182818284") << members[i];
        ASSERT_TRUE(reader.check_range(0, digits)) << members[i];
        read_back[i].resize(digits);
        reader.read(0, reinterpret_cast<u8*>(read_back[i].data()), digits);
    }
    EXPECT_TRUE(app_test::file_exists(set + "/e - Dec - exp(1)/e - Dec - exp(1) - 1.qzd"));
    EXPECT_FALSE(app_test::file_exists(set + "/e - Dec - exp(1)/e - Dec - exp(1) - 2.qzd"));
    EXPECT_TRUE(read_back[0] == read_back[1]);
    EXPECT_TRUE(read_back[0].substr(0, 1000000) ==
                reference_digits::prefix("e", 1000000).substr(2));
}

// An output path with a control character is refused at the prompt, which
// asks again; the next answer is taken and the digits go there.
TEST_F(ComputationTest, OutputPathRefusesControlCharacters) {
    const std::string out = dir + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    const std::string more = "6\n" + out + "\tx\n" + out + "\x1b[0m\n" + out + "\n";
    const process_result r = run_program(custom_input(1, nullptr, 0, 1000, 0, more), dir);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(app_test::count_of(r.output, "Error: The path may not contain a control character"),
              2u)
        << r.output;
    EXPECT_TRUE(read_file(out + "/Golden Ratio - Dec - Newton.txt") ==
                reference_digits::prefix("golden_ratio", 1000));
}

// A digit file that cannot be written (larger than the program may write a
// file, as a full disk would refuse it) is a handled exception: reported
// with the system's reason, no digit file keeps the name nor its temporary
// file is left, and the process ends with status 1. A link planted at the
// name a temporary file would once have had is neither followed nor
// removed.
TEST_F(ComputationTest, FailedOutputEndsWithStatusOne) {
    const std::string name = dir + "/Golden Ratio - Dec - Newton.txt";
    ASSERT_EQ(symlink("elsewhere", (name + ".partial").c_str()), 0);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The program inherits both: EFBIG instead of the signal.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {65536, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const process_result r = run_program(custom_input(1, nullptr, 0, 100000, 0), dir);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("Exception Encountered:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("errno 27: File too large\nGolden Ratio - Dec - Newton.txt"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"Golden Ratio - Dec - Newton.txt.partial"});
    EXPECT_FALSE(app_test::file_exists(dir + "/elsewhere"));
}

} // namespace
