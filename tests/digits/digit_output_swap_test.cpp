// Digit output of a result held in a swap file: the files of the swap-mode
// writers are byte for byte those of the in-memory writers, and so are the
// job's statistics and events, with chunked writes of several chunks (a
// heap of the least working memory and a little more); no scratch file is
// left. In a real process: a working memory too small ends, after the
// bounded attempts, in a fatal stop that names the memory; a verified
// mismatch removes the decimal files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "common/capture_console.h"
#include "common/volumes.h"
#include "digits_harness.h"
#include "output_rig.h"
#include "support/strings.h"

namespace {

using digits_test::caught;
using digits_test::output_rig;

// Every file below the folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir).string()] =
                digits_test::read_file(e.path().string());
    return files;
}

struct swap_output_case {
    u64 integer;
    u64 D, H;
    u64 per_file;
    const char* what;
};

class DigitOutputSwap : public ::testing::TestWithParam<swap_output_case> {};

TEST_P(DigitOutputSwap, SameFilesAndStatisticsAsInMemory) {
    const swap_output_case c = GetParam();
    const u64 n = c.D / 19 + 8;
    temp_folder memory_dir("memory"), swap_dir("swap");
    output_rig memory(c.integer, n, c.D + c.H, c.D, digits_test::widen(memory_dir.path));
    output_rig swap(c.integer, n, c.D + c.H, c.D, digits_test::widen(swap_dir.path));
    for (output_rig* r : {&memory, &swap}) {
        r->job.hex = c.H;
        r->job.digits_per_file = c.per_file;
    }
    digits_test::swap_rig disk(swap, 20 << 10);
    const u64 files_before = disk.device.stored_file_count();
    std::string swap_console;
    {
        capture_console console;
        qzr_write_hex_digits_B(memory.job, memory.x);
        qzr_write_dec_digits_B(memory.job, memory.x);
    }
    {
        capture_console console;
        qzr_write_hex_digits_S(swap.job, disk.x);
        qzr_write_dec_digits_S(swap.job, disk.x);
        swap_console = console.text();
    }
    EXPECT_EQ(files_below(swap_dir.path), files_below(memory_dir.path));
    EXPECT_EQ(std::vector<u64>(swap.job.dec_counts, swap.job.dec_counts + 10),
              std::vector<u64>(memory.job.dec_counts, memory.job.dec_counts + 10));
    EXPECT_EQ(std::vector<u64>(swap.job.hex_counts, swap.job.hex_counts + 16),
              std::vector<u64>(memory.job.hex_counts, memory.job.hex_counts + 16));
    EXPECT_EQ(std::string(swap.job.last_digits), std::string(memory.job.last_digits));
    EXPECT_EQ(swap.job.last_digits_start, memory.job.last_digits_start);
    EXPECT_EQ(swap.job.binary_hash, memory.job.binary_hash);
    EXPECT_EQ(digits_test::event_texts(swap.job.log), digits_test::event_texts(memory.job.log));
    EXPECT_EQ(disk.heap.live_count, 0u) << "a buffer was not given back";
    EXPECT_EQ(disk.device.stored_file_count(), files_before) << "a scratch file was left";
    // The writes took several chunks; the last line holds every digit.
    const std::string last = qm_u64_to_string_grouped(c.D) + "  digits written\n\n";
    EXPECT_NE(swap_console.find("Writing Decimal Digits:   " + last), std::string::npos);
    EXPECT_GT(std::count(swap_console.begin(), swap_console.end(), '\r'), 4);
}

// Sizes whose chunks end inside a word (neither a multiple of 19 nor of 16
// digits per chunk), a value below 1, no hexadecimal digits.
const swap_output_case swap_outputs[] = {
    {3, 100001, 80003, 0, "text files"},
    {0, 100000, 0, ~u64(0), "below 1, one compressed file, no hexadecimal digits"},
    {2, 90017, 70001, 33333, "compressed sets"},
};

INSTANTIATE_TEST_SUITE_P(Formats, DigitOutputSwap, ::testing::ValuesIn(swap_outputs));

// A set of compressed files whose second member does not fit the volume (a
// tmpfs that holds one member): both writers throw the write error and leave
// no file of the set, its finished first member included.
TEST(DigitOutputSwap, SetFailingPartWayLeavesNoMember) {
    const std::string why = mounts_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    const u64 H = 100000, per_file = 40000;
    // The size of one member, from a set written where it fits.
    u64 member = 0;
    {
        temp_folder dir("set_size");
        output_rig r(3, 1000, 1, 1000, digits_test::widen(dir.path));
        r.job.hex = H;
        r.job.digits_per_file = per_file;
        capture_console console;
        qzr_write_hex_digits_B(r.job, r.x);
        for (const auto& [name, bytes] : files_below(dir.path))
            member = std::max<u64>(member, bytes.size());
    }
    ASSERT_GT(member, 4096u);
    for (bool swap_mode : {false, true}) {
        SCOPED_TRACE(swap_mode ? "swap file" : "in memory");
        temp_folder dir("set_fails");
        std::string mount_why;
        ASSERT_TRUE(mount_tmpfs(dir.path, (member + 4095) / 4096 * 4096 + 4096, mount_why))
            << mount_why;
        {
            output_rig r(3, 1000, 1, 1000, digits_test::widen(dir.path));
            r.job.hex = H;
            r.job.digits_per_file = per_file;
            capture_console console;
            if (swap_mode) {
                digits_test::swap_rig disk(r, 20 << 10);
                EXPECT_EQ(caught([&] { qzr_write_hex_digits_S(r.job, disk.x); }).code, ENOSPC);
            } else {
                EXPECT_EQ(caught([&] { qzr_write_hex_digits_B(r.job, r.x); }).code, ENOSPC);
            }
        }
        for (const auto& [name, bytes] : files_below(dir.path))
            ADD_FAILURE() << "left: " << name;
        ::umount2(dir.path.c_str(), MNT_DETACH);
    }
}

// A write that fails part way leaves the result of an earlier run of the
// same names as it was, and no file of its own: in swap mode a read of the
// value's swap file that fails at the last chunk, after a set's first
// members are complete; in memory a file too large for the process.
TEST(DigitOutputSwap, AFailedWriteKeepsAnEarlierResult) {
    const u64 H = 100000, n = 7000; // every hexadecimal digit read from the file
    const struct {
        const char* what;
        u64 per_file;
    } formats[] = {
        {"text file", 0},
        {"one compressed file", ~u64(0)},
        {"a set of four compressed files", 33333},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.what);
        auto set_up = [&](output_rig& r) {
            r.job.hex = H;
            r.job.digits_per_file = f.per_file;
        };
        // A heap of some 24 KiB: chunks of 8,000 digits or so (the working
        // memory serves only the decimal writer). The I/O calls of the
        // swap-mode write, counted on a write elsewhere.
        i64 calls = 0;
        {
            temp_folder elsewhere("count");
            output_rig r(3, n, 6, 1000, digits_test::widen(elsewhere.path));
            set_up(r);
            digits_test::swap_rig disk(r, 20 << 10, 4096);
            const i64 many = i64(1) << 40;
            disk.device.faults_after = many;
            capture_console console;
            qzr_write_hex_digits_S(r.job, disk.x);
            calls = many - disk.device.faults_after;
        }
        ASSERT_GE(calls, 8) << "the first digits and the chunks";

        temp_folder dir("earlier");
        {
            output_rig earlier(3, n, 5, 1000, digits_test::widen(dir.path));
            set_up(earlier);
            capture_console console;
            qzr_write_hex_digits_B(earlier.job, earlier.x);
        }
        const auto before = files_below(dir.path);
        const std::vector<std::string> names_before = names_in(dir.path);
        ASSERT_FALSE(before.empty());
        {
            output_rig r(3, n, 6, 1000, digits_test::widen(dir.path));
            set_up(r);
            digits_test::swap_rig disk(r, 20 << 10, 4096);
            disk.device.faults_after = calls - 1;
            capture_console console;
            const qm_exception e = caught([&] { qzr_write_hex_digits_S(r.job, disk.x); });
            EXPECT_STREQ(e.static_message, "injected disk fault");
            EXPECT_EQ(disk.heap.live_count, 0u) << "a buffer was not given back";
        }
        EXPECT_EQ(first_difference(before, files_below(dir.path)), "");
        EXPECT_EQ(names_in(dir.path), names_before);
        {
            output_rig r(3, n, 6, 1000, digits_test::widen(dir.path));
            set_up(r);
            struct rlimit old;
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
            void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit small = {16384, old.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            capture_console console;
            const qm_exception e = caught([&] { qzr_write_hex_digits_B(r.job, r.x); });
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::signal(SIGXFSZ, old_handler);
            EXPECT_EQ(e.code, EFBIG);
        }
        EXPECT_EQ(first_difference(before, files_below(dir.path)), "");
    }
}

// Fatal stops of the swap-mode writers, each in a real process.
TEST(DigitOutputSwapStops, TooLittleMemoryAndAMismatch) {
    {
        temp_folder dir("swap_memory");
        const process_result r = run_process(build_path("tests/digits/digits_probe"),
                                             {"swap_small_memory", dir.path}, "\n");
        EXPECT_TRUE(ended_in_fatal_stop(r, "Radix Conversion Failed: 5 attempts failed, the last "
                                           "with status 0x10000000. The working memory of 1,000 "
                                           "bytes is below the "))
            << r.output;
        EXPECT_NE(r.output.find(" bytes the conversion needs."), std::string::npos) << r.output;
        size_t retries = 0;
        for (size_t at = r.output.find("Reattempting..."); at != std::string::npos;
             at = r.output.find("Reattempting...", at + 1))
            ++retries;
        EXPECT_EQ(retries, 4u);
    }
    for (const char* scenario : {"swap_mismatch_text", "swap_mismatch_set"}) {
        temp_folder dir("swap_mismatch");
        const process_result r =
            run_process(build_path("tests/digits/digits_probe"), {scenario, dir.path}, "\n");
        EXPECT_TRUE(ended_in_fatal_stop(r, "Base Conversion Failed: Checksum Mismatch"))
            << scenario << "\n"
            << r.output;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
            left.push_back(e.path().filename().string());
        EXPECT_TRUE(left.empty()) << scenario << ": " << left.front();
    }
}

} // namespace
