// What a stopped or failed digit write leaves, through the real program
// (app_stop_probe stops it at a moment of its digit files, fails a step
// there with EIO, refuses the exchange of folders, or makes the decimal
// verification fail):
// - a run killed while its digit file waits under its temporary name leaves
//   that file, and the next run (or the resume) removes it and ends with the
//   whole result;
// - a set is replaced whole or not at all: a failure or a stop at any
//   moment before the new set has the set's name leaves the earlier set
//   byte for byte (its files of 10^6 digits, the new one's of 1.1 * 10^6, so
//   a mix would show), with the user's other files in its folder, and the
//   next run clears what the stopped one left;
// - digits that fail their verification never replace the earlier file or
//   set, and leave no temporary.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/reference_digits.h"
#include "digits/digit_reader.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::read_file;

constexpr char k_file[] = "Pi - Dec - Chudnovsky.txt";
constexpr char k_set[] = "Pi - Dec - Chudnovsky";
constexpr u64 k_set_digits = 1200000;

std::string pi_in_memory(u64 digits) {
    return "3\n3\n" + std::to_string(digits) + "\n4\n0\n0\n";
}

// Pi to 1.2 * 10^6 digits in memory, as a set of `per_file` digits a file.
std::string pi_set(u64 per_file) {
    return "3\n3\n" + std::to_string(k_set_digits) + "\n4\n0\n7\n2\n" + std::to_string(per_file) +
           "\n0\n";
}

process_result probe(const std::string& input, const std::string& dir,
                     const std::vector<std::string>& args) {
    return run_process(build_path("tests/app/app_stop_probe"), args, input, dir, 300);
}

// The temporary files and folders of digit output below dir.
std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& [path, bytes] : tree_below(dir))
        if (path.find(".partial") != std::string::npos ||
            path.find(".earlier") != std::string::npos)
            found.push_back(path);
    return found;
}

// The set's digits read back through the compressed reader against the
// reference, and the digits per file each member's header names.
void expect_whole_set(const std::string& dir, u64 per_file) {
    const std::string first = dir + "/" + k_set + "/" + k_set + " - 0.qzd";
    NumeralKit::QZDReader reader(std::wstring(first.begin(), first.end()), false, 1 << 16);
    ASSERT_TRUE(reader.check_range(0, k_set_digits));
    std::string digits(1000000, '\0');
    reader.read(0, reinterpret_cast<u8*>(digits.data()), digits.size());
    EXPECT_TRUE("3." + digits == reference_digits::prefix("pi", 1000000));
    const u64 members = (k_set_digits + per_file - 1) / per_file;
    for (u64 i = 0; i < members + 1; ++i) {
        const std::string m = dir + "/" + k_set + "/" + k_set + " - " + std::to_string(i) + ".qzd";
        EXPECT_EQ(app_test::file_exists(m), i < members) << m;
        if (i < members) {
            EXPECT_NE(read_file(m).find("Blocksize:\t" + std::to_string(per_file) + "\r\n"),
                      std::string::npos)
                << m;
        }
    }
}

// A run killed as its decimal file waits under its temporary name (written,
// about to be renamed) or just after it took its name, in memory or in swap
// mode: the temporary file stays, as after any kill; the next run, or the
// resume of the swap-mode run, removes it and leaves the whole result.
TEST(DigitFileStops, AKilledRunsTemporaryFileGoesWithTheNextRun) {
    const struct {
        const char* what;
        bool swap_mode;
        const char* moment;
        bool temporary_left;
    } cases[] = {
        {"in memory, killed once written", false, "digit_written", true},
        {"in memory, killed at the rename", false, "digit_placing", true},
        {"in memory, killed once renamed", false, "digit_placed", false},
        {"swap mode, killed at the rename", true, "digit_placing", true},
    };
    const std::string digits = swap_test::reference_prefix("pi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("stops_w"), swap("stops_swap");
        const std::string input =
            c.swap_mode ? swap_test::answers(swap_test::pi, false,
                                             swap_test::raid_answers(false, {swap.path}))
                        : swap_test::answers(swap_test::pi, true);
        const process_result stopped = probe(input, w.path, {"1", c.moment});
        EXPECT_EQ(stopped.exit_status, 128 + SIGKILL) << stopped.output;
        const std::vector<std::string> left = temporaries(w.path);
        EXPECT_EQ(left.size(), c.temporary_left ? 1u : 0u);
        if (c.temporary_left && !left.empty()) {
            EXPECT_EQ(left[0].rfind(std::string(k_file) + ".", 0), 0u) << left[0];
            EXPECT_EQ(read_file(w.file(left[0])).size(), digits.size());
        }
        const process_result next =
            c.swap_mode ? swap_test::resume(w.path) : app_test::run_program(input, w.path, 300);
        swap_test::expect_finished(next, w.path, swap_test::pi, digits, {swap.path});
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

// The earlier set (10^6 digits a file, two files) with a file and a
// subfolder of the user's in its folder; a new run (1.1 * 10^6 digits a
// file) fails or is stopped at each moment of its members and its exchange.
// What the stop leaves, after the next run's sweep (a run that fails at its
// own exchange, so that the set's folder shows what the sweep made of it),
// is the earlier set byte for byte, or the new set whole once the exchange
// was made; no temporary is left. A run that then succeeds replaces the
// set whole and keeps the user's files.
TEST(DigitFileStops, ASetIsReplacedWholeOrNotAtAll) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exit_status;
        const char* error; // of a failure
        bool new_set;      // the stop came after the exchange
    } cases[] = {
        {"EIO at the first member's sync",
         {"0", "kill", "fail", "written", "1"},
         1,
         "Error writing to file.\nerrno 5: Input/output error\n",
         false},
        {"EIO at the last member's sync",
         {"0", "kill", "fail", "written", "2"},
         1,
         "Error writing to file.\nerrno 5: Input/output error\n",
         false},
        {"EIO at the exchange",
         {"0", "kill", "fail", "placing", "1"},
         1,
         "Unable to rename file.\nerrno 5: Input/output error\n",
         false},
        {"SIGKILL once the first member is written",
         {"1", "digit_written"},
         128 + SIGKILL,
         "",
         false},
        {"SIGINT once the last member is written",
         {"2", "digit_written:int"},
         128 + SIGINT,
         "",
         false},
        {"SIGKILL at the exchange", {"1", "digit_placing"}, 128 + SIGKILL, "", false},
        {"SIGINT at the exchange", {"1", "digit_placing:int"}, 128 + SIGINT, "", false},
        {"SIGTERM at the exchange", {"1", "digit_placing:term"}, 128 + SIGTERM, "", false},
        {"SIGKILL between the renames where the exchange is refused",
         {"1", "digit_set_aside", "no_exchange"},
         128 + SIGKILL,
         "",
         false},
        {"SIGKILL once the new set has the name", {"1", "digit_placed"}, 128 + SIGKILL, "", true},
    };
    std::map<std::string, std::string> new_set;
    {
        temp_folder ref("set_new");
        ASSERT_EQ(app_test::run_program(pi_set(1100000), ref.path, 300).exit_status, 0);
        new_set = tree_below(ref.file(k_set));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("set_w");
        const process_result first = app_test::run_program(pi_set(1000000), w.path, 300);
        ASSERT_EQ(first.exit_status, 0) << first.output;
        const std::string set = w.file(k_set);
        app_test::write_file(set + "/notes.txt", "the user's notes");
        ASSERT_EQ(::mkdir((set + "/sub").c_str(), 0755), 0);
        app_test::write_file(set + "/sub/kept.txt", "kept");
        const auto earlier = tree_below(set);

        const process_result stopped = probe(pi_set(1100000), w.path, c.args);
        EXPECT_EQ(stopped.exit_status, c.exit_status) << stopped.output;
        if (*c.error) {
            EXPECT_NE(stopped.output.find(c.error + std::string(k_set)), std::string::npos)
                << stopped.output;
            EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
        }
        const process_result next =
            probe(pi_set(1100000), w.path, {"0", "kill", "fail", "placing", "1"});
        EXPECT_EQ(next.exit_status, 1) << next.output;
        auto want = c.new_set ? new_set : earlier;
        if (c.new_set) {
            want["notes.txt"] = "the user's notes";
            want["sub/"] = "";
            want["sub/kept.txt"] = "kept";
        }
        EXPECT_TRUE(tree_below(set) == want)
            << "the set is not " << (c.new_set ? "the new" : "the earlier") << " one";
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
        if (&c != &cases[0]) continue;
        // A run that succeeds: the new set whole, the user's files kept.
        const process_result last = app_test::run_program(pi_set(1100000), w.path, 300);
        EXPECT_EQ(last.exit_status, 0) << last.output;
        expect_whole_set(w.path, 1100000);
        EXPECT_EQ(read_file(set + "/notes.txt"), "the user's notes");
        EXPECT_EQ(read_file(set + "/sub/kept.txt"), "kept");
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

// Digits that fail their verification (the check's hash changed) never take
// a final name: the earlier text file or set stays byte for byte, in memory
// and in swap mode, and no temporary is left. The run ends with the
// mismatch as it always has.
TEST(DigitFileStops, AFailedVerificationKeepsTheEarlierFiles) {
    const struct {
        const char* what;
        std::string earlier, input; // answers of the earlier run and of the failing one
        bool swap_mode;             // the failing run's: its swap folder is added
    } cases[] = {
        {"text in memory", pi_in_memory(100000), pi_in_memory(100000), false},
        {"set in memory", pi_set(1000000), pi_set(1100000), false},
        {"text in swap mode", swap_test::answers(swap_test::pi, true), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("mismatch_w"), swap("mismatch_swap");
        const std::string input =
            c.swap_mode ? swap_test::answers(swap_test::pi, false,
                                             swap_test::raid_answers(false, {swap.path}))
                        : c.input;
        ASSERT_EQ(app_test::run_program(c.earlier, w.path, 300).exit_status, 0);
        const auto earlier = tree_below(w.path);
        const process_result r = probe(input, w.path, {"0", "kill", "mismatch"});
        EXPECT_EQ(r.exit_status, 1) << r.output;
        const std::size_t verifying = r.output.find("Verifying Base Conversion...\n");
        EXPECT_NE(verifying, std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\nR = ", verifying), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Base Conversion Failed: Checksum Mismatch"), std::string::npos)
            << r.output;
        auto after = tree_below(w.path);
        // A swap-mode run stopped after its commits keeps its checkpoint.
        for (const std::string n : {swap_test::checkpoint_name, swap_test::record_name})
            after.erase(n);
        EXPECT_TRUE(after == earlier) << "the earlier files changed";
        EXPECT_EQ(temporaries(w.path), std::vector<std::string>{});
    }
}

} // namespace
