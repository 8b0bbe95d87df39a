// Pi to a million digits through the Custom Compute screen, its digit file
// and report, and the Benchmark Validator on that report: accepted as
// written (also without its extension, with blanks inside the checksum or
// text after it), refused with exit status 1 after any edit above its
// "----" line, and its refusals of files that are no reports.
#include <string>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/reference_digits.h"

namespace {

using app_test::from_utf16;
using app_test::read_file;
using app_test::run_program;
using app_test::utf16;
using app_test::write_file;

const char k_report[] = "Validation - Pi - 1,000,000.txt";

class ValidatorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new std::string(make_temp_dir("app_validator"));
        // Pi, 10^6 decimal digits, no hexadecimal digits.
        run = new process_result(run_program("3\n3\n1000000\n4\n0\n0\n", *dir, 300));
        report = new std::string(read_file(*dir + "/" + k_report));
    }
    static void TearDownTestSuite() {
        remove_tree(*dir);
        delete dir;
        delete run;
        delete report;
    }

    // The validator on a file of the given bytes; its answer is `path`.
    static process_result validate(const std::string& bytes, const std::string& path = "v.txt") {
        write_file(*dir + "/v.txt", bytes);
        return run_program("4\n" + path + "\n", *dir);
    }
    // The report with `from` replaced by `to` (both ASCII) at its first place.
    static std::string edited(const std::string& from, const std::string& to) {
        std::string bytes = *report;
        const std::size_t at = bytes.find(utf16(from, false));
        EXPECT_NE(at, std::string::npos) << from;
        return bytes.replace(at, 2 * from.size(), utf16(to, false));
    }

    static std::string* dir;
    static process_result* run;
    static std::string* report;
};

std::string* ValidatorTest::dir;
process_result* ValidatorTest::run;
std::string* ValidatorTest::report;

TEST_F(ValidatorTest, PiMillionDigitsAndReport) {
    ASSERT_EQ(run->exit_status, 0) << run->output;
    const std::string digits = read_file(*dir + "/Pi - Dec - Chudnovsky.txt");
    EXPECT_EQ(digits.size(), 1000002u);
    EXPECT_EQ(digits.substr(digits.size() - 10), "5779458151");
    EXPECT_TRUE(digits == reference_digits::prefix("pi", 1000000));
    EXPECT_NE(run->output.find("5779458151  :  1,000,000\n"), std::string::npos);
    EXPECT_NE(run->output.find("Result File: Validation - Pi - 1,000,000.txt"), std::string::npos);
    ASSERT_EQ(report->substr(0, 2), "\xFF\xFE");
    const std::string text = from_utf16(*report);
    EXPECT_NE(text.find("Decimal Digits:        1,000,000\r\n"), std::string::npos);
    EXPECT_NE(text.find("Timer Sanity Check:        Passed\r\n"), std::string::npos);
}

TEST_F(ValidatorTest, AcceptsTheReportAsWritten) {
    const std::string checksum = from_utf16(*report).substr(from_utf16(*report).find("Checksum:"));
    std::string spaced = *report;
    const std::size_t at = spaced.find(utf16("Checksum:   ", false)) + 2 * 12 + 2 * 8;
    spaced.insert(at, utf16("  ", false)); // blanks between the digits
    const struct {
        const char* what;
        std::string bytes;
        std::string path;
    } cases[] = {
        {"as written", *report, "v.txt"},
        {"named without its extension", *report, "v"},
        {"blanks inside the checksum", spaced, "v.txt"},
        {"text after the checksum line", *report + utf16("comment\r\n", false), "v.txt"},
    };
    for (const auto& c : cases) {
        const process_result r = validate(c.bytes, c.path);
        EXPECT_EQ(r.exit_status, 0) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find("Validation Passed!"), std::string::npos) << c.what;
        EXPECT_NE(r.output.find("Computation Time: "), std::string::npos) << c.what;
    }
}

// One changed character anywhere above the "----" line, or in the times the
// checksum carries, fails the validation with exit status 1.
TEST_F(ValidatorTest, RefusesEditedReports) {
    const std::string text = from_utf16(*report);
    const std::string last = text.substr(text.find("5779458151  :  1,000,000"), 10);
    const std::string sum = text.substr(text.find("Checksum:   ") + 12, 8);
    std::string other_sum = sum;
    other_sum[7] = other_sum[7] == '0' ? '1' : '0';
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a last digit", edited(last, "5779458152")},
        {"the digit count",
         edited("Decimal Digits:        1,000,000", "Decimal Digits:        1,000,001")},
        {"the event log", edited("Begin Computation", "Begin Computatiom")},
        {"the computation time", edited("Checksum:   " + sum, "Checksum:   " + other_sum)},
        {"version 1.20", edited("Validation Version:    1.2", "Validation Version:    1.20")},
    };
    for (const auto& c : cases) {
        const process_result r = validate(c.bytes);
        EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find("Validation Failed - File is either invalid or has been tampered "
                                "with."),
                  std::string::npos)
            << c.what << "\n"
            << r.output;
    }
}

TEST_F(ValidatorTest, RefusesFilesThatAreNoReports) {
    const std::string header = "Validation Version:    1.2\r\nrest\r\n";
    const struct {
        const char* what;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"one byte", "x", "Invalid File"},
        {"UTF-8", header, "Please re-save this validation file in UTF-16."},
        {"too old", utf16("Validation Version:    1.1\r\n"),
         "This validation file version is too old."},
        {"too new", utf16("Validation Version:    1.3\r\n"),
         "This validation file version is too new."},
        // Versions beyond 32 bits once converted: unreadable, never "too old".
        {"version 1e10", utf16("Validation Version:    1e10\r\n"),
         "The validation version of this file cannot be read.\n\n\nInvalid File"},
        {"version inf", utf16("Validation Version:    inf\r\n"),
         "The validation version of this file cannot be read.\n\n\nInvalid File"},
        {"version of 25 digits", utf16("Validation Version:    1234567890123456789012345\r\n"),
         "The validation version of this file cannot be read.\n\n\nInvalid File"},
        {"version -1e10", utf16("Validation Version:    -1e10\r\n"),
         "The validation version of this file cannot be read.\n\n\nInvalid File"},
        {"no version", utf16("Hello\r\n"), "Invalid File"},
        {"no dashes", utf16(header), "Invalid File"},
        {"no checksum", utf16(header + "\n----\r\n"), "Invalid File"},
        {"short checksum", utf16(header + "\n----\r\n\r\nChecksum:   0123"), "Invalid File"},
        {"forged checksum", utf16(header + "\n----\r\n\r\nChecksum:   " + std::string(64, '0')),
         "Validation Failed"},
    };
    for (const auto& c : cases) {
        const process_result r = validate(c.bytes);
        EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.what << "\n" << r.output;
        if (std::string(c.text).find("cannot be read") != std::string::npos) {
            EXPECT_EQ(r.output.find("too old"), std::string::npos) << c.what << "\n" << r.output;
        }
    }
}

// A name that does not open is reported with the system's reason and asked
// again (it used to re-attempt the same name forever); the report then
// validates.
TEST_F(ValidatorTest, AsksAgainForAFileThatDoesNotExist) {
    write_file(*dir + "/v.txt", *report);
    const process_result r = run_program("4\nnope\nmissing/report.txt\nv\n", *dir);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("Unable to open or create file.\n\nnope.txt\nerrno 2: No such file or "
                            "directory\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Unable to open or create file.\n\nmissing/report.txt\nerrno 2: No "
                            "such file or directory\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(app_test::count_of(r.output, "Enter Path of Validation File:"), 3u) << r.output;
    EXPECT_EQ(r.output.find("Re-attempting"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Validation Passed!"), std::string::npos) << r.output;
}

} // namespace
