// The validation report: its signature, the timer sanity check, the user
// name from "Username.txt", and the text of a report made from a job whose
// fields the test sets, read back by the validator's check.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/validation.h"
#include "app_run.h"
#include "common/capture_console.h"
#include "constants/job.h"
#include "support/exception.h"
#include "support/strings.h"

namespace {

std::u16string units_of(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Runs body with the working directory set to a fresh folder.
template <class F> void in_temp_dir(const char* tag, F body) {
    const std::string dir = make_temp_dir(tag);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    body(dir);
    ASSERT_EQ(chdir(old), 0);
    remove_tree(dir);
}

TEST(ValidationSignature, VerifiesOnlyTheTextAndTimesItSigned) {
    const std::u16string text = units_of("\xFF\xFE"
                                         "Validation Version:    1.2\r\n...\r\n----");
    const std::string sig = app::validation_signature(text, 12.5, 30.25, 0x0123456789abcdefull);
    ASSERT_EQ(sig.size(), 64u);
    EXPECT_EQ(sig.substr(16, 16), "0123456789abcdef"); // the nonce stands in clear
    double c = 0, t = 0;
    ASSERT_TRUE(app::validation_signature_check(text, sig, &c, &t));
    EXPECT_EQ(c, 12.5);
    EXPECT_EQ(t, 30.25);

    // Any changed unit of the text, digit of a time, of the nonce or of the
    // hash, and any malformed signature, is refused.
    for (std::size_t at : {std::size_t(0), std::size_t(5), text.size() / 2, text.size() - 1}) {
        std::u16string edited = text;
        edited[at] ^= 1;
        EXPECT_FALSE(app::validation_signature_check(edited, sig, &c, &t)) << "unit " << at;
    }
    for (std::size_t at : {0, 9, 17, 31, 32, 63}) {
        std::string edited = sig;
        edited[at] = edited[at] == '0' ? '1' : '0';
        EXPECT_FALSE(app::validation_signature_check(text, edited, &c, &t)) << "digit " << at;
    }
    std::string upper = sig;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(ch));
    if (upper != sig) {
        EXPECT_FALSE(app::validation_signature_check(text, upper, &c, &t));
    }
    EXPECT_FALSE(app::validation_signature_check(text, sig.substr(0, 63), &c, &t));

    // Without a nonce given, two signatures of one text differ.
    EXPECT_NE(app::validation_signature(text, 1, 2, app::random_nonce()),
              app::validation_signature(text, 1, 2, app::random_nonce()));
}

TEST(TimerSanityCheck, WallClockAgainstCycleCounter) {
    const u64 f = 1000000000; // 1 GHz
    struct mark_case {
        const char* what;
        std::vector<qzr_time_mark_record> marks;
        u64 frequency;
        i32 expected;
    } cases[] = {
        {"no marks", {}, f, 0},
        {"one mark", {{100, 0, 5}}, f, 0},
        {"agreeing", {{100, 0, 0}, {102, 500000, 2500000000ull}, {110, 0, 10000000000ull}}, f, 0},
        {"clock ran fast", {{100, 0, 0}, {120, 0, 10000000000ull}}, f, 1},
        {"clock stepped back", {{100, 0, 0}, {99, 0, 1000}}, f, 1},
        {"zero interval", {{100, 5, 0}, {100, 5, 0}}, f, -1},
        {"no frequency", {{100, 0, 0}, {101, 0, 1000}}, 0, -1},
    };
    for (const mark_case& c : cases)
        EXPECT_EQ(qzr_timer_sanity_check(c.marks, c.frequency), c.expected) << c.what;
}

TEST(ValidationUserName, FromUsernameFile) {
    struct name_case {
        const char* what;
        const char* content; // null: no file
        const wchar_t* expected;
    } cases[] = {
        {"no file", nullptr, L"\"Username.txt\" Not found."},
        {"after a header", "# my name\r\nUsername: Ann Lee\r\nmore\r\n", L"Ann Lee"},
        {"keyword on the first line", "Username: Ann\r\n", L"Invalid Username"},
        {"last line without line end", "x\nUsername:   Bo", L"Bo"},
        {"a TAB inside the name", "x\nUsername: A\tB\n", L"Invalid Username"},
        {"file ends before the name", "x\nUsername:  ", L"Invalid Username"},
        {"keyword never completed", "x\nUser: Ann\n", L"Invalid Username"},
    };
    in_temp_dir("app_username", [&](const std::string&) {
        for (const name_case& c : cases) {
            unlink("Username.txt");
            if (c.content) app_test::write_file("Username.txt", app_test::utf16(c.content));
            EXPECT_EQ(app::validation_user_name(), c.expected) << c.what;
        }
        // Nothing but a file is read: a FIFO is never waited on, and a link
        // is not followed to another file.
        unlink("Username.txt");
        ASSERT_EQ(mkfifo("Username.txt", 0644), 0);
        EXPECT_EQ(app::validation_user_name(), L"Invalid Username") << "a FIFO";
        unlink("Username.txt");
        app_test::write_file("name.txt", app_test::utf16("x\nUsername: Ann\n"));
        ASSERT_EQ(symlink("name.txt", "Username.txt"), 0);
        EXPECT_EQ(app::validation_user_name(), L"Invalid Username") << "a link";
    });
}

// A job as a finished in-memory run of Pi to 120 digits leaves it.
void fill_job(qz_job& job, u64 hex) {
    job.name = "Pi";
    job.full_name = "Pi";
    job.algorithm_name = "Chudnovsky Formula";
    job.dec = 120;
    job.hex = hex;
    job.threads = 4;
    job.ML = 1234567;
    job.start_date = L"Mon Dec 14 10:00:00 2026";
    job.end_date = L"Mon Dec 14 10:00:01 2026";
    job.stopwatch.wall_total = 12.5;
    job.stopwatch.cpu_total = 40;
    job.total_time = 30.25;
    job.logical_cores = 8;
    job.last_digits_start = 50;
    std::strcpy(job.last_digits,
                "5923078164062862089986280348253421170679821480865132823066470938446095505822");
    job.dec_counts[3] = 120;
    job.hex_counts[15] = hex;
    job.binary_hash = 987654321;
    job.log.open(nullptr);
    job.log.append_raw("Mon Dec 14 10:00:00 2026\t0.000\tBegin Computation\r\n");
}

TEST(ValidationReport, TextOfAJob) {
    qz_job job;
    fill_job(job, 0);
    const qzr_validation_record r = qzr_make_validation_text(job, true);
    const std::string text = app_test::from_utf16(
        std::string(reinterpret_cast<const char*>(r.text.data()), 2 * r.text.size()));
    EXPECT_EQ(r.text[0], 0xFEFF);
    EXPECT_EQ(qzr_validation_file_name(r), L"Validation - Pi - 120.txt");
    for (const char* line : {
             "Validation Version:    1.2\r\n\r\n",
             "\r\nDecimal Digits:        120\r\n",
             "\r\nHexadecimal Digits:    Disabled\r\n",
             "\r\nThreading Mode:        4 threads\r\n",
             "\r\nWorking Memory:        1,234,567 bytes  ( 1.17 MB )\r\n",
             "\r\nComputation Time:      12.500 seconds\r\n",
             "\r\nTotal Time:            30.250 seconds\r\n",
             "\r\nCPU Utilization:           320.000 %\r\n",
             "\r\nMulti-core Efficiency:     40.000 %\r\n",
             // Digits 50..119: a full line ending at 100, then 20 digits.
             "Last Digits:\r\n5923078164 0628620899 8628034825 3421170679 8214808651  :  "
             "100\r\n3282306647 0938446095 \r\n\r\n",
             "\r\nDec Counts: {0,0,0,120,0,0,0,0,0,0}\r\n",
             "Binary Hash: Floor(bin * 10^dec) mod (2^61 - 1) = 987654321\r\n",
             "\r\nEvent Log:\r\nMon Dec 14 10:00:00 2026\t0.000\tBegin Computation\r\n\r\n----"
             "\r\n\r\nChecksum:   ",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("Hex Counts"), std::string::npos);

    // The signature covers the text through "----" and carries both times.
    const std::size_t dashes = text.find("\r\n----") + 6;
    const std::string digits = text.substr(text.find("Checksum:   ") + 12, 64);
    double c = 0, t = 0;
    EXPECT_TRUE(app::validation_signature_check(r.text.substr(0, dashes), digits, &c, &t));
    EXPECT_EQ(c, 12.5);
    EXPECT_EQ(t, 30.25);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(ValidationReport, ResumedRunAndHexCounts) {
    qz_job job;
    fill_job(job, 100);
    const qzr_validation_record r = qzr_make_validation_text(job, false);
    const std::string text = app_test::from_utf16(
        std::string(reinterpret_cast<const char*>(r.text.data()), 2 * r.text.size()));
    EXPECT_NE(text.find("Total Time:            30.250 seconds (since last checkpoint)\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Timer Sanity Check:        Disabled due to checkpoint restart\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Hex Counts: {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,100}\r\n"), std::string::npos);
}

// A written report passes the validator's check in this process and
// reports its times.
TEST(ValidationReport, WrittenFilePassesTheValidator) {
    in_temp_dir("app_report", [&](const std::string& dir) {
        qz_job job;
        fill_job(job, 0);
        capture_console console;
        qzr_write_validation_file(qzr_make_validation_text(job, true));
        qzr_validate_file(L"Validation - Pi - 120.txt");
        const std::string out = console.text();
        EXPECT_NE(out.find("Result File: Validation - Pi - 120.txt"), std::string::npos);
        EXPECT_NE(out.find("Validation Passed!"), std::string::npos) << out;
        EXPECT_NE(out.find("Computation Time: 12.5\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Total Time:       30.25\n"), std::string::npos) << out;
    });
}

// The report is a file of its own: a link at its name is not followed (the
// file it leads to stays as it was) and a FIFO is not written into (the
// report would be lost while the run said where it was): either is an error
// naming the report's file, never waited on.
TEST(ValidationReport, WrittenOnlyAsAFileOfItsOwn) {
    in_temp_dir("app_report_odd", [&](const std::string& dir) {
        qz_job job;
        fill_job(job, 0);
        const qzr_validation_record report = qzr_make_validation_text(job, true);
        const std::string name = "Validation - Pi - 120.txt";
        app_test::write_file("notes.txt", "my notes");
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(fifo ? "a FIFO" : "a link");
            unlink(name.c_str());
            if (fifo)
                ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
            else
                ASSERT_EQ(symlink("notes.txt", name.c_str()), 0);
            capture_console console;
            try {
                qzr_write_validation_file(report);
                ADD_FAILURE() << "written";
            } catch (const qm_exception& e) {
                EXPECT_STREQ(e.static_message, "Unable to write the validation report.");
                EXPECT_EQ(e.message, "Not a regular file.");
                EXPECT_EQ(e.wide_message, std::wstring(dir.begin(), dir.end()) + L"/" +
                                              std::wstring(name.begin(), name.end()));
            }
            EXPECT_EQ(console.text().find("Result File"), std::string::npos);
            struct stat st;
            EXPECT_TRUE(lstat(name.c_str(), &st) == 0 &&
                        (fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)));
        }
        EXPECT_EQ(app_test::read_file("notes.txt"), "my notes");
    });
}

} // namespace
