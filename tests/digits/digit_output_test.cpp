// Digit output of a result in memory: the files it writes and the
// statistics it leaves in the job (digit counts, last digits, binary hash),
// all against values computed here with GMP; and, in a real process, its
// bounded re-attempts, its fatal stops and the removal of digits that fail
// verification.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include <sys/stat.h>

#include "common/capture_console.h"
#include "digits/digit_reader.h"
#include "digits_harness.h"
#include "output_rig.h"
#include "arith/digits.h"
#include "common/test_kit.h"
#include "digits/internal/output_steps.h"
#include "support/strings.h"
#include "support/thread.h"

namespace {

using digits_test::output_rig;
using digits_test::read_file;

// The first `count` digits of the fraction in the radix, as characters.
std::string gmp_fraction_text(const output_rig& rig, u64 n, u32 radix, u64 count) {
    if (count == 0) return {};
    digits_test::mpz r, X;
    mpz_set_ui(r.v, radix);
    digits_test::scaled_floor(X, rig.store.data(), n, r, count);
    std::unique_ptr<char, void (*)(void*)> text(mpz_get_str(nullptr, radix, X.v), std::free);
    std::string s(text.get());
    return std::string(count - s.size(), '0') + s;
}

// floor(X 10^D) mod 2^61 - 1.
u64 gmp_binary_hash(const output_rig& rig, u64 n, u64 integer, u64 D) {
    digits_test::mpz r, X, I, p;
    mpz_set_ui(r.v, 10);
    digits_test::scaled_floor(X, rig.store.data(), n, r, D);
    mpz_ui_pow_ui(I.v, 10, D);
    mpz_mul_ui(I.v, I.v, integer);
    mpz_add(X.v, X.v, I.v);
    mpz_set_ui(p.v, 1);
    mpz_mul_2exp(p.v, p.v, 61);
    mpz_sub_ui(p.v, p.v, 1);
    mpz_mod(X.v, X.v, p.v);
    return mpz_get_ui(X.v);
}

struct output_case {
    u64 integer;
    u64 D, H;
    u64 per_file;
    const char* what;
};

class DigitOutput : public ::testing::TestWithParam<output_case> {};

TEST_P(DigitOutput, FilesAndStatisticsMatchGmp) {
    const output_case c = GetParam();
    temp_folder dir("output");
    const u64 n = c.D / 19 + 8;
    output_rig rig(c.integer, n, c.D + c.H, c.D, digits_test::widen(dir.path));
    rig.job.hex = c.H;
    rig.job.digits_per_file = c.per_file;
    capture_console console;
    qzr_write_hex_digits_B(rig.job, rig.x);
    qzr_write_dec_digits_B(rig.job, rig.x);

    const std::string dec = gmp_fraction_text(rig, n, 10, c.D);
    const std::string hex = gmp_fraction_text(rig, n, 16, c.H);
    const std::string integer = std::to_string(c.integer);
    u64 counts[10] = {}, hex_counts[16] = {};
    for (char ch : dec)
        ++counts[ch - '0'];
    for (char ch : hex)
        ++hex_counts[ch <= '9' ? ch - '0' : ch - 'a' + 10];
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(rig.job.dec_counts[d], counts[d]) << "digit " << d;
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ(rig.job.hex_counts[d], hex_counts[d]) << "hex digit " << d;
    const u64 start = c.D <= 100 ? 0 : (c.D - 51) / 50 * 50;
    EXPECT_EQ(rig.job.last_digits_start, start);
    EXPECT_EQ(std::string(rig.job.last_digits), dec.substr(start));
    EXPECT_EQ(rig.job.binary_hash, gmp_binary_hash(rig, n, c.integer, c.D));
    EXPECT_EQ(rig.heap.live_count, 0u) << "a buffer was not given back";
    std::vector<std::string> events{"Base Converting", "Writing Decimal Digits",
                                    "Verifying Base Conversion"};
    if (c.H) events.insert(events.begin(), "Writing hexadecimal Digits");
    EXPECT_EQ(digits_test::event_texts(rig.job.log), events);
    EXPECT_NE(console.text().find(qm_u64_to_string_grouped(c.D) + "  digits written\n\n"),
              std::string::npos);

    // The files, read back with the readers.
    for (u32 radix : {10u, 16u}) {
        const std::string& want = radix == 10 ? dec : hex;
        const char* infix = radix == 10 ? " - Dec - " : " - Hex - ";
        const std::string base = std::string("Pi") + infix + "Test";
        if (radix == 16 && c.H == 0) {
            EXPECT_TRUE(std::filesystem::is_empty(dir.path) ||
                        !digits_test::file_exists(dir.file(base + ".txt")));
            continue;
        }
        std::string path;
        if (c.per_file == 0) {
            path = dir.file(base + ".txt");
            EXPECT_EQ(read_file(path), integer + "." + want); // no line break, nothing else
            continue;
        }
        path = c.per_file == ~u64(0) ? dir.file(base + " - 0.qzd")
                                     : dir.file(base + "/" + base + " - 0.qzd");
        std::unique_ptr<NumeralKit::DigitReader> r(
            NumeralKit::open_reader(digits_test::widen(path), false, 4096));
        std::string got(want.size(), ' ');
        r->read(0, reinterpret_cast<u8*>(got.data()), got.size());
        EXPECT_EQ(got, want) << "radix " << radix;
        EXPECT_EQ(r->get_first_digits(0),
                  integer + "." + want.substr(0, std::min<size_t>(want.size(), 50)));
    }
}

const output_case outputs[] = {
    {3, 1000, 500, 0, "text files"},
    {0, 101, 0, 0, "below 1, no hexadecimal digits, 51 last digits"},
    {2, 150, 37, ~u64(0), "one compressed file, 100 last digits"},
    {1, 151, 16, 0, "51 last digits from 100"},
    {3, 25000, 2000, 7000, "compressed sets"},
};

INSTANTIATE_TEST_SUITE_P(Formats, DigitOutput, ::testing::ValuesIn(outputs));

// The raw digits and their counts come from ranges of words side by side:
// the same bytes as the one-pass conversion and the same counts as counting
// them one by one, on 1, 2, 3, 5 and 8 threads and when no thread can be
// made, with D ending inside a word, at a range's edge and at the end, and
// the guarded buffer untouched beyond its 19 W bytes.
TEST(DigitOutput, RawDigitsAndCountsOnEveryThreadCount) {
    const u64 W = 5 * digits::raw_split_words + 123;
    std::vector<u64> words(W);
    std::mt19937_64 rng(7);
    for (u64& w : words)
        w = rng() % 10000000000000000000ull;
    std::vector<u8> want(19 * W);
    CVN_cdi_to_raw_r10(want.data(), words.data(), W);
    for (u64 D : {u64(19 * W), 19 * W - 7, 19 * (W - digits::raw_split_words), u64(1)}) {
        u64 counts[10] = {};
        for (u64 i = 0; i < D; ++i)
            ++counts[want[i]];
        for (u64 threads : {1u, 2u, 3u, 5u, 8u, 0u}) {
            SCOPED_TRACE("D = " + std::to_string(D) + ", threads " + std::to_string(threads));
            test_kit::guarded<u8> raw(19 * W, 0xEE);
            u64 got[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; // the counts are added to
            capture_console console;
            qm_thread_set_fail_creation(threads == 0);
            digits::raw_digits_r10(raw.data(), words.data(), W, D, threads ? threads : 8, got);
            qm_thread_set_fail_creation(false);
            EXPECT_GUARDS(raw);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), raw.data()));
            for (int d = 0; d < 10; ++d)
                EXPECT_EQ(got[d], counts[d] + d + 1) << "digit " << d;
        }
    }
}

// The binary hash folds the guard digits out of R: A = (R - T) 10^(D - N),
// plus the integer word times 10^D.
TEST(DigitOutput, BinaryHashOfAKnownValue) {
    // X = 7.0123456789..., D = 10, N = 19: the words' value is the 19 digits
    // 0123456789 012345678, T = 12345678 (the nine guard digits).
    const u64 R = 123456789012345678ull, T = 12345678;
    EXPECT_EQ(qzr_binary_hash(R, T, 19, 10, 7), 70123456789ull);
    // An integer word above 2^61 is reduced first.
    const u64 p = (u64(1) << 61) - 1;
    EXPECT_EQ(qzr_binary_hash(0, 0, 19, 0, p + 5), 5u);
}

// Fatal stops and re-attempts, each in a real process (digits_probe).
struct stop_case {
    const char* scenario;
    const char* text;
    int retries; // "- Reattempting..." lines expected
};

TEST(DigitOutputStops, BoundedAttemptsAndFatalStops) {
    const stop_case cases[] = {
        {"convert_fails",
         "Radix Conversion Failed: 5 attempts failed, the last with status "
         "0x10000002.",
         4},
        {"check_fails", "Verification Failed: 5 attempts failed, the last with status 0x10000000.",
         4},
        {"out_of_range", "Number is out of range.", 0},
        {"below_zero", "Number is out of range.", 0},
        {"invalid_base", "Invalid Base", 0},
    };
    for (const stop_case& c : cases) {
        temp_folder dir("stops");
        const process_result r =
            run_process(build_path("tests/digits/digits_probe"), {c.scenario, dir.path}, "\n");
        EXPECT_TRUE(ended_in_fatal_stop(r, c.text)) << c.scenario;
        size_t retries = 0;
        for (size_t at = r.output.find("Reattempting..."); at != std::string::npos;
             at = r.output.find("Reattempting...", at + 1))
            ++retries;
        EXPECT_EQ(retries, static_cast<size_t>(c.retries)) << c.scenario << "\n" << r.output;
    }
    // A failure that goes away is only re-attempted.
    temp_folder dir("recovers");
    const process_result r = run_process(build_path("tests/digits/digits_probe"),
                                         {"convert_fails_twice", dir.path}, "\n");
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("returned normally"), std::string::npos) << r.output;
}

// A verified mismatch leaves no digit file behind: the files wait under the
// run's temporary names for the verification and are removed before the
// fatal stop.
TEST(DigitOutputStops, AMismatchRemovesTheDigitFiles) {
    for (const char* scenario : {"mismatch_text", "mismatch_one_file", "mismatch_set"}) {
        temp_folder dir("mismatch");
        const process_result r =
            run_process(build_path("tests/digits/digits_probe"), {scenario, dir.path}, "\n");
        EXPECT_TRUE(ended_in_fatal_stop(r, "Base Conversion Failed: Checksum Mismatch"))
            << scenario;
        EXPECT_NE(r.output.find("R = "), std::string::npos);
        EXPECT_NE(r.output.find("\nB = "), std::string::npos);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
            left.push_back(e.path().filename().string());
        // The hexadecimal file came straight from the binary words and stays.
        const bool text = std::string(scenario) == "mismatch_text";
        EXPECT_EQ(left, text ? std::vector<std::string>{"Pi - Hex - Test.txt"}
                             : std::vector<std::string>{})
            << scenario;
    }
}

// The mismatch removes nothing under a final name: a file that another run
// has put at one of the names meanwhile stays, and so do a set folder that
// holds it and one that was there before the run (empty or not).
TEST(DigitOutputStops, AMismatchLeavesWhatOtherRunsPutInPlace) {
    const struct {
        const char* scenario;
        bool folder_before; // an empty set folder is there before the run
        std::vector<std::string> left;
    } cases[] = {
        {"mismatch_text_replaced", false, {"Pi - Dec - Test.txt"}},
        {"mismatch_set_replaced",
         false,
         {"Pi - Dec - Test", "Pi - Dec - Test/Pi - Dec - Test - 1.qzd"}},
        {"mismatch_set", true, {"Pi - Dec - Test"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        temp_folder dir("mismatch_other");
        if (c.folder_before) {
            ASSERT_EQ(::mkdir(dir.file("Pi - Dec - Test").c_str(), 0755), 0);
        }
        const process_result r =
            run_process(build_path("tests/digits/digits_probe"), {c.scenario, dir.path}, "\n");
        EXPECT_TRUE(ended_in_fatal_stop(r, "Base Conversion Failed: Checksum Mismatch"));
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
            left.push_back(std::filesystem::relative(e.path(), dir.path).string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        for (const std::string& name : left) {
            if (std::filesystem::is_regular_file(dir.file(name))) {
                EXPECT_EQ(digits_test::read_file(dir.file(name)), "another run's file") << name;
            }
        }
    }
}

} // namespace
