// The settings record: the default record, the validating setters' worked
// examples and refusals, the path check and the exact perfect-square test.
#include <gmp.h>
#include <random>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/thread.h"

namespace {

TEST(Settings, DefaultRecord) {
    qz_settings s;
    EXPECT_EQ(s.constant_id, 3);
    EXPECT_EQ(s.constant->get_name(), "Pi");
    EXPECT_EQ(s.algorithm, 0);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.dec, 50000000u);
    EXPECT_EQ(s.hex, 41524102u);
    EXPECT_EQ(s.p, 2595258u);
    EXPECT_EQ(s.digits_per_file, 0u);
    EXPECT_EQ(s.tds, qm_cpu_count());
    EXPECT_EQ(s.minIO, 1048576u);
    EXPECT_TRUE(s.path.empty());
    // RAM mode: the working memory is the in-memory need, no I/O buffers.
    EXPECT_EQ(s.ML, s.Msize);
    EXPECT_EQ(s.memIO, 0u);
    EXPECT_EQ(s.Osize, s.memTW);
    EXPECT_GT(s.ML, 0u);
    EXPECT_EQ(s.estimate_error, nullptr);
}

TEST(Settings, DigitCounts) {
    qz_settings s;
    EXPECT_EQ(s.set_decimal_digits(100), nullptr);
    EXPECT_EQ(s.hex, 84u);
    EXPECT_EQ(s.p, 7u);
    EXPECT_STREQ(s.set_decimal_digits(99), "# of digits is out of range");
    EXPECT_STREQ(s.set_decimal_digits(90000000000051ull), "# of digits is out of range");

    ASSERT_EQ(s.set_decimal_digits(1000), nullptr);
    const u64 p = s.p;
    EXPECT_EQ(s.set_hex_digits(0), nullptr); // disables hexadecimal output only
    EXPECT_EQ(s.hex, 0u);
    EXPECT_EQ(s.dec, 1000u);
    EXPECT_EQ(s.p, p);
    EXPECT_EQ(s.set_hex_digits(84), nullptr); // the decimal count follows
    EXPECT_EQ(s.dec, 101u);
    EXPECT_EQ(s.hex, 84u);
}

TEST(Settings, CompressionNeedsEnoughDigits) {
    qz_settings s;
    ASSERT_EQ(s.set_decimal_digits(2000000), nullptr);
    EXPECT_EQ(s.set_digits_per_file(qz_one_compressed_file), nullptr);
    EXPECT_STREQ(s.set_digits_per_file(999999), "Too few digits per file.");
    EXPECT_EQ(s.set_digits_per_file(1000000), nullptr);
    // Fewer digits than a compressed file takes: back to a text file.
    ASSERT_EQ(s.set_decimal_digits(1048575), nullptr);
    EXPECT_EQ(s.digits_per_file, 0u);
    EXPECT_STREQ(s.set_digits_per_file(1000000), "Too few digits to compress.");
    EXPECT_EQ(s.set_digits_per_file(0), nullptr);
}

TEST(Settings, ConstantChoices) {
    struct constant_case {
        i32 id;
        i64 param;
        const char* error; // null: accepted
        const char* name;  // the constant's name afterwards
    } cases[] = {
        {0, 49, "This is a perfect square.", "Pi"},
        {0, -8589934591ll, "This is a perfect square.", "Pi"}, // (2^32 - 1)^2
        {0, 2, nullptr, "Sqrt(2)"},
        {0, -1, nullptr, "Sqrt(18446744073709551615)"}, // 2^64 - 1 is no square
        {1, 77, nullptr, "Golden Ratio"},
        {4, 1, "Parameter out of range", "Golden Ratio"},
        {4, 4294967296ll, "Parameter out of range", "Golden Ratio"},
        {4, 4294967295ll, nullptr, "ArcCoth(4294967295)"},
        {5, 2147483648ll, "Parameter out of range", "ArcCoth(4294967295)"},
        {5, 10, nullptr, "Log(10)"},
        {10, 20, "Invalid constant, or not yet implemented.", "Log(10)"},
        {9, 0, nullptr, "Euler's Constant"},
    };
    qz_settings s;
    ASSERT_EQ(s.set_decimal_digits(10000), nullptr);
    capture_console quiet; // the Log(n) formula generator reports its work
    for (const constant_case& c : cases) {
        const char* e = s.set_constant(c.id, c.param);
        if (c.error)
            EXPECT_STREQ(e, c.error) << c.id << " " << c.param;
        else
            EXPECT_EQ(e, nullptr) << c.id << " " << c.param << ": " << e;
        EXPECT_EQ(s.constant->get_name(), c.name) << c.id << " " << c.param;
    }
}

TEST(Settings, AlgorithmAndMode) {
    qz_settings s;
    EXPECT_STREQ(s.set_algorithm(2), "Invalid Algorithm");
    EXPECT_EQ(s.set_algorithm(1), nullptr);
    // A one-algorithm constant takes algorithm 0 again.
    ASSERT_EQ(s.set_constant(4, 3), nullptr);
    EXPECT_EQ(s.algorithm, 0);

    ASSERT_EQ(s.set_decimal_digits(999999), nullptr);
    EXPECT_STREQ(s.set_mode(1), "Too few digits for swap mode.");
    EXPECT_STREQ(s.set_mode(2), "Invalid Mode");
    ASSERT_EQ(s.set_decimal_digits(10000000), nullptr);
    // Swap mode is not part of this build: refused, and the record stays in
    // RAM mode.
    EXPECT_STREQ(s.set_mode(1), app::swap_mode_missing);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.set_mode(0), nullptr);

    EXPECT_STREQ(s.set_threads(0), "# of threads is out of range");
    EXPECT_STREQ(s.set_threads(257), "# of threads is out of range");
    EXPECT_EQ(s.set_threads(256), nullptr);
    EXPECT_EQ(s.tds, 256u);
}

// Output paths: a control character, "=" or "*" anywhere is refused before
// the folder is even tried, since the path is stored in line-based files
// (the checkpoint file cuts its sections at "=" and "*"). The folders exist,
// so only the text can be refused.
TEST(Settings, OutputPath) {
    const std::string dir = make_temp_dir("app_settings_path");
    const std::wstring wdir(dir.begin(), dir.end());
    qz_settings s;
    const char* control = "The path may not contain a control character (line feed, TAB, ...).";
    const char* structural = "The path may not contain \"=\" or \"*\".";
    const struct {
        const wchar_t* name;
        const char* why;
    } refused[] = {{L"a\nb", control},      {L"\tx", control},   {L"x\r", control},
                   {L"x\x1b[31m", control}, {L"x\x7f", control}, {L"a=b", structural},
                   {L"=", structural},      {L"a*", structural}};
    for (const auto& c : refused) {
        const std::wstring folder = wdir + L"/" + c.name;
        mkdir(std::string(folder.begin(), folder.end()).c_str(), 0755);
        EXPECT_STREQ(s.set_path(folder), c.why);
        EXPECT_TRUE(s.path.empty());
    }
    EXPECT_STREQ(s.set_path(wdir + L"/missing"), "Unable to write to path.");
    EXPECT_EQ(s.set_path(wdir), nullptr);
    EXPECT_EQ(s.path, wdir);
    EXPECT_EQ(s.set_path(L""), nullptr); // the working directory
    remove_tree(dir);
}

// The exact integer square root, against GMP, where a double square root
// loses its last units: around every power of two from 2^50 up and at the
// top of the 64-bit range.
TEST(Settings, IntegerSquareRoot) {
    std::vector<u64> values = {0, 1, 2, 3, 4, 48, 49, 50, ~0ull, ~0ull - 1};
    for (u64 r : {u64(1) << 25, (u64(1) << 26) + 1, (u64(1) << 31) + 12345, (u64(1) << 32) - 1})
        for (u64 d : {u64(0), u64(1)}) {
            values.push_back(r * r - d);
            values.push_back(r * r + d);
        }
    std::mt19937_64 rng(12);
    for (int i = 0; i < 2000; i++) {
        const u64 r = rng() >> (rng() % 33);
        values.push_back(r * r + rng() % 3 - 1);
    }
    mpz_t z, root;
    mpz_inits(z, root, nullptr);
    for (u64 n : values) {
        mpz_import(z, 1, -1, sizeof n, 0, 0, &n);
        mpz_sqrt(root, z);
        ASSERT_EQ(app::integer_sqrt(n), mpz_get_ui(root)) << n;
        ASSERT_EQ(app::is_perfect_square(n), mpz_perfect_square_p(z) != 0) << n;
    }
    mpz_clears(z, root, nullptr);
}

} // namespace
