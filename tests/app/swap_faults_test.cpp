// Faults a swap-mode run meets between a kill and its restart, through the
// real program (Pi, Chudnovsky, 10^6 digits with the least memory):
//   - a saved number damaged on disk (16 bytes in the middle of the largest
//     "P" or "Q" number's member file): on the working folder and on RAID 0
//     the restart stops before any work and names the number; on RAID 3 the
//     parity catches it; no layout writes wrong digits;
//   - a checkpoint value edited, the hash line sealed again as the program
//     seals it (so only the value is wrong): the restart stops with the key
//     and the value, exit status 1, before it touches a file;
//   - two kills (the second after a commit or at a step boundary of the
//     resumed run), then a finished resume; a kill before the first commit,
//     then a fresh run in the same folders: the digits are right and nothing
//     of the runs is left (checkpoint, saved numbers, scratch files,
//     markers).
// One run per swap layout is killed at a chosen commit and its folders kept;
// each case starts from a copy of them put back in the same places (the
// checkpoint names the swap folders).
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "checkpoint/cpr_file.h"
#include "common/volumes.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;

// The program's texts that the cases look for.
constexpr const char* k_found = "An unfinished computation has been found.";
constexpr const char* k_damaged_number =
    "A saved number does not match its hash - Checkpoint corrupted.";
constexpr const char* k_out_of_range = "Value out of range - Checkpoint corrupted.";
constexpr const char* k_key_line = "Key:       ";
constexpr const char* k_value_line = "Value:     ";
constexpr const char* k_accepted_line = "Accepted:  ";
constexpr const char* k_checksum_mismatch = "Checksum Mismatch. Checkpoint file is corrupted.";
constexpr const char* k_parity_mismatch = "A parity mismatch has been detected.";
constexpr const char* k_marker_refused =
    "Unable to create marker file. Are you already using this path?";
constexpr const char* k_begin = "Begin Computation";

const swap_test::constant_case k_pi{"Pi", 3, nullptr, 0, "Pi - Dec - Chudnovsky.txt", "pi"};

// The commit at which the kept runs are killed and what its checkpoint holds
// innermost: the series' block loop between a block and its join, with its
// row index ("PSR:"), the block's three numbers and the running sum's two.
constexpr long k_kill_commit = 10;
constexpr const char* k_kill_frame = "qz_BSS_P2B3_Type0::S_PSR()";
constexpr const char* k_kill_step = "2";

// A restart that should stop before any work gets this long (a spin would
// otherwise hold the suite for the whole run's timeout).
constexpr double k_stop_timeout = 30;

// How a run ended.
std::string ending(const process_result& r) {
    if (r.timed_out) return "timed out";
    if (r.stopped) return "ended by the test at \"" + std::string(k_begin) + "\"";
    if (r.exit_status > 128)
        return "killed by signal " + std::to_string(r.exit_status - 128) + " (" +
               strsignal(r.exit_status - 128) + ")";
    return "exit status " + std::to_string(r.exit_status);
}

// The last lines of a run's output.
std::string output_end(const process_result& r) {
    std::size_t at = r.output.size();
    for (int lines = 0; lines < 12 && at != std::string::npos && at > 0; ++lines)
        at = r.output.rfind('\n', at - 1);
    return "the output ends:\n" + r.output.substr(at == std::string::npos ? 0 : at);
}

// ---------------------------------------------------------------------------
// Folders

enum class layout { working_folder, raid0, raid3 };

const char* layout_name(layout l) {
    switch (l) {
    case layout::working_folder:
        return "working folder";
    case layout::raid0:
        return "RAID 0 of two folders";
    case layout::raid3:
        return "RAID 3 of three folders";
    }
    return "?";
}
void PrintTo(layout l, std::ostream* os) {
    *os << layout_name(l);
}

// The working folder of a run and the swap folders of its layout (none for
// the default swap path, the working folder itself).
struct run_folders {
    temp_folder work{"fault_work"};
    std::deque<temp_folder> swap;
    layout where;

    explicit run_folders(layout l) : where(l) {
        const int n = l == layout::raid0 ? 2 : l == layout::raid3 ? 3 : 0;
        for (int i = 0; i < n; ++i)
            swap.emplace_back("fault_swap");
    }
    std::vector<std::string> swap_paths() const {
        std::vector<std::string> p;
        for (const temp_folder& f : swap)
            p.push_back(f.path);
        return p;
    }
    std::vector<std::string> all() const {
        std::vector<std::string> p = swap_paths();
        p.insert(p.begin(), work.path);
        return p;
    }
    // The answers of a run on this layout.
    std::string input() const {
        if (where == layout::working_folder) return swap_test::answers(k_pi);
        return swap_test::answers(k_pi, false,
                                  swap_test::raid_answers(where == layout::raid3, swap_paths()));
    }
    // The folder of the first data member of every swap file.
    const std::string& first_member_folder() const {
        return swap.empty() ? work.path : swap[0].path;
    }
    std::string digit_file() const { return work.file(k_pi.file); }
};

// Empties the folders and writes the snapshot's files back into them.
void put_back(const std::vector<std::string>& folders, const file_tree& t) {
    for (const std::string& folder : folders)
        for (const std::string& n : names_in(folder))
            remove_tree(folder + "/" + n);
    for (const auto& [path, bytes] : t)
        app_test::write_file(path, bytes);
}

// ---------------------------------------------------------------------------
// The checkpoint file

std::string checkpoint_path(const std::string& dir) {
    return dir + "/Arvonel Checkpoint File.txt";
}

// The file's 16-bit units, each a character.
std::wstring read_checkpoint(const std::string& dir) {
    const std::string bytes = read_file(checkpoint_path(dir));
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    return text;
}

void write_checkpoint(const std::string& dir, const std::wstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    app_test::write_file(checkpoint_path(dir), bytes);
}

std::wstring widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

std::string narrow(const std::wstring& s) {
    std::string out;
    for (const wchar_t c : s)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The values of the lines whose key is `key`, as [begin, end) in the text: a
// line that is, leading blanks aside, the key, blanks, ":" and TAB, then the
// value up to CR LF ("Step:", "tds               :", "    L   :").
std::vector<std::pair<std::size_t, std::size_t>> value_spans(const std::wstring& text,
                                                             const std::string& key) {
    const std::wstring k = widen(key);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t line = 0; line < text.size();) {
        std::size_t eol = text.find(L'\n', line);
        if (eol == std::wstring::npos) eol = text.size();
        std::size_t p = text.find_first_not_of(L' ', line);
        if (p < eol && text.compare(p, k.size(), k) == 0) {
            p += k.size();
            while (p < eol && text[p] == L' ')
                ++p;
            if (p + 1 < eol && text[p] == L':' && text[p + 1] == L'\t') {
                const std::size_t end = text[eol - 1] == L'\r' ? eol - 1 : eol;
                spans.emplace_back(p + 2, end);
            }
        }
        line = eol + 1;
    }
    return spans;
}

// The n-th such line (negative: from the end, -1 the last); false when the
// text has no such line.
bool find_value(const std::wstring& text, const std::string& key, int n,
                std::pair<std::size_t, std::size_t>* span) {
    const auto spans = value_spans(text, key);
    const long i = n < 0 ? static_cast<long>(spans.size()) + n : n;
    if (i < 0 || i >= static_cast<long>(spans.size())) return false;
    *span = spans[static_cast<std::size_t>(i)];
    return true;
}

std::string value_of(const std::wstring& text, const std::string& key, int n) {
    std::pair<std::size_t, std::size_t> s;
    if (!find_value(text, key, n, &s)) return "(no " + key + ")";
    return narrow(text.substr(s.first, s.second - s.first));
}

// The text with its end marker and hash line made anew over what precedes
// the marker, as the program seals a checkpoint.
std::wstring reseal(const std::wstring& text) {
    const std::size_t end = text.find(checkpoint::end_marker);
    if (end == std::wstring::npos) return text;
    return checkpoint::sealed_text(text.substr(0, end));
}

// Puts `value` in place of the value of the n-th line keyed `key` and seals
// the file again; false when there is no such line.
bool edit_checkpoint(const std::string& dir, const std::string& key, int n,
                     const std::string& value) {
    std::wstring text = read_checkpoint(dir);
    std::pair<std::size_t, std::size_t> s;
    if (!find_value(text, key, n, &s)) return false;
    text.replace(s.first, s.second - s.first, widen(value));
    write_checkpoint(dir, reseal(text));
    return true;
}

// "title Step: s" of the innermost function frame (the last section before
// the run-time sections).
std::string innermost_frame(const std::wstring& text) {
    const std::string t = narrow(text);
    const std::size_t end = t.find("==> Run-Time Parameters");
    if (end == std::string::npos) return "(no run-time section)";
    const std::size_t title = t.rfind("==> ", end - 1);
    if (title == std::string::npos) return "?";
    const std::string frame = t.substr(title, end - title);
    const std::string name = frame.substr(4, frame.find('\r') - 4);
    return name + " Step: " + value_of(text.substr(title, end - title), "Step", 0);
}

// ---------------------------------------------------------------------------
// Runs killed at a commit, one per layout, kept for the cases

struct killed_run {
    run_folders folders;
    file_tree files; // as the kill left them
    explicit killed_run(layout l) : folders(l) {}
};

// The run of layout l killed at commit k_kill_commit, made on first use;
// null (with the failure reported) when the kill did not leave the
// checkpoint the cases expect.
const killed_run* killed(layout l) {
    static std::map<layout, std::unique_ptr<killed_run>> runs;
    if (const auto it = runs.find(l); it != runs.end()) return it->second.get();
    auto run = std::make_unique<killed_run>(l);
    const run_folders& f = run->folders;
    const process_result s = swap_test::run_stopped(f.input(), f.work.path, k_kill_commit, "kill");
    const std::wstring text = read_checkpoint(f.work.path);
    const std::string frame = innermost_frame(text);
    const bool ok = s.exit_status == 128 + SIGKILL && !text.empty() &&
                    frame == std::string(k_kill_frame) + " Step: " + k_kill_step;
    if (!ok) {
        ADD_FAILURE() << layout_name(l) << ": the run killed at commit " << k_kill_commit
                      << " ended with status " << s.exit_status << " and innermost frame " << frame
                      << "\n"
                      << output_end(s);
        runs[l] = nullptr;
        return nullptr;
    }
    run->files = snapshot(f.all());
    return (runs[l] = std::move(run)).get();
}

// The kept run of layout l put back in its folders.
const killed_run* killed_again(layout l) {
    const killed_run* k = killed(l);
    if (k) {
        put_back(k->folders.all(), k->files);
        swap_test::reprove_markers(k->folders.work.path);
    }
    return k;
}

// ---------------------------------------------------------------------------
// The harness itself

// The re-sealing is the program's own: an unedited checkpoint comes back
// byte for byte, and an edited one passes the program's hash check (the
// edited-value cases below look for the checksum stop).
TEST(SwapFaultHarness, ResealingAnUneditedCheckpointChangesNothing) {
    const killed_run* k = killed_again(layout::working_folder);
    ASSERT_TRUE(k);
    const std::wstring text = read_checkpoint(k->folders.work.path);
    EXPECT_TRUE(reseal(text) == text);
    EXPECT_EQ(value_of(text, "Step", -1), k_kill_step);
    EXPECT_EQ(value_of(text, "tds", 0), "2");
}

// ---------------------------------------------------------------------------
// A damaged saved number

// Overwrites 16 bytes in the middle of the written part of the member file
// of the largest "P" or "Q" saved number in the folder (the written part
// ends at its last nonzero byte: a member file is made at its full size,
// zeros past what the number's words fill). Returns the number's name, or
// empty when there is none or the bytes did not change.
std::string damage_largest_number(const std::string& folder) {
    std::string name;
    std::size_t written = 0;
    for (const std::string& n : names_in(folder)) {
        if (n.rfind("qzr_checkpoint", 0) != 0 || n.size() < 4 ||
            n.compare(n.size() - 4, 4, ".qsf") != 0)
            continue;
        // "qzr_checkpoint<id>_<index>_<key>.qsf"
        const std::size_t key = n.find('_', n.find('_', 14) + 1) + 1;
        if (key == 0 || (n[key] != 'P' && n[key] != 'Q')) continue;
        const std::string bytes = read_file(folder + "/" + n);
        const std::size_t last = bytes.find_last_not_of('\0');
        if (last != std::string::npos && last + 1 > written) {
            written = last + 1;
            name = n;
        }
    }
    if (name.empty()) return {};
    const std::string path = folder + "/" + name;
    const std::string before = read_file(path);
    std::string after = before;
    const std::size_t at = written / 2 / 16 * 16;
    for (std::size_t i = at; i < at + 16; ++i)
        after[i] = static_cast<char>(after[i] ^ 0xA5);
    app_test::write_file(path, after);
    const std::string back = read_file(path);
    return back.size() == before.size() && back != before ? name : std::string();
}

// Cuts the member file of the largest "P" or "Q" saved number in the folder
// to an eighth of its size, as a drive that lost the file's tail. Returns
// the number's name, or empty when there is none.
std::string cut_largest_number(const std::string& folder) {
    std::string name;
    std::size_t largest = 0;
    for (const std::string& n : names_in(folder)) {
        if (n.rfind("qzr_checkpoint", 0) != 0) continue;
        const std::size_t key = n.find('_', n.find('_', 14) + 1) + 1;
        if (key == 0 || (n[key] != 'P' && n[key] != 'Q')) continue;
        struct stat st;
        if (stat((folder + "/" + n).c_str(), &st) == 0 &&
            static_cast<std::size_t>(st.st_size) > largest) {
            largest = static_cast<std::size_t>(st.st_size);
            name = n;
        }
    }
    if (name.empty() || truncate((folder + "/" + name).c_str(), largest / 8) != 0) return {};
    return name;
}

// A digit file, if the run wrote one, holds the right digits.
void expect_no_wrong_digits(const run_folders& f) {
    if (file_exists(f.digit_file())) {
        EXPECT_TRUE(read_file(f.digit_file()) == swap_test::reference_prefix("pi"))
            << "wrong digits written";
    }
}

class SwapFaultDamagedNumber : public ::testing::TestWithParam<layout> {};

// Without parity nothing on disk tells the damage but the number's hash, or
// the file's size when it was cut short: the restart stops before any work,
// naming the number as this computation's damaged one (not its folder as
// another computation's), and writes no digits. The numbers are checked
// before the resume clears anything: a saved number its checkpoint no longer
// names and a scratch file beside the damaged one are still there after the
// stop, and every other file is as it was.
TEST_P(SwapFaultDamagedNumber, StopsTheRestartNamingTheNumber) {
    const struct {
        const char* what;
        std::string (*damage)(const std::string& folder);
        std::string stop; // the stop's text, the number's name follows
    } cases[] = {
        {"bytes changed", damage_largest_number, std::string(k_damaged_number) + "\n\nNumber:   "},
        {"cut short", cut_largest_number,
         "A saved number is cut short - Checkpoint corrupted.\n\nNumber:   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const killed_run* k = killed_again(GetParam());
        ASSERT_TRUE(k);
        const run_folders& f = k->folders;
        const std::string name = c.damage(f.first_member_folder());
        ASSERT_FALSE(name.empty()) << "no saved number damaged in " << f.first_member_folder();
        for (const char* n : {"qzr_checkpoint1_0_P0.qsf", "qzr_0123456789abcdef.sf"})
            app_test::write_file(f.first_member_folder() + "/" + n, std::string(4096, 'x'));
        const file_tree before = snapshot(f.all());
        const process_result r = swap_test::resume(f.work.path);
        EXPECT_EQ(first_difference(before, snapshot(f.all())), "");
        EXPECT_NE(r.output.find(k_found), std::string::npos);
        EXPECT_EQ(r.exit_status, 1) << ending(r);
        EXPECT_NE(r.output.find(c.stop + name + "\n"), std::string::npos) << output_end(r);
        EXPECT_EQ(r.output.find("another computation's"), std::string::npos) << output_end(r);
        EXPECT_EQ(r.output.find(k_begin), std::string::npos);
        EXPECT_FALSE(file_exists(f.digit_file()));
        expect_no_wrong_digits(f);
    }
}

INSTANTIATE_TEST_SUITE_P(App, SwapFaultDamagedNumber,
                         ::testing::Values(layout::working_folder, layout::raid0),
                         [](const ::testing::TestParamInfo<layout>& info) {
                             return info.param == layout::raid0 ? "Raid0" : "WorkingFolder";
                         });

// On RAID 3 the parity row of the damaged bytes no longer matches: the read
// stops at the parity menu, which names the number's member files, and
// quitting there ends the run with status 1 and no digits. Whatever the
// program does, it never writes wrong digits.
TEST(SwapFaultDamagedNumberRaid3, ParityStopsTheRestartAndNoWrongDigits) {
    const killed_run* k = killed_again(layout::raid3);
    ASSERT_TRUE(k);
    const run_folders& f = k->folders;
    const std::string name = damage_largest_number(f.first_member_folder());
    ASSERT_FALSE(name.empty()) << "no saved number damaged in " << f.first_member_folder();
    // ENTER at the notice, "1" (quit) at the parity menu, ENTER at the stop.
    const process_result r = app_test::run_program("\n1\n\n", f.work.path, 300);
    expect_no_wrong_digits(f);
    EXPECT_EQ(r.exit_status, 1) << ending(r);
    EXPECT_NE(r.output.find(k_parity_mismatch), std::string::npos) << output_end(r);
    EXPECT_NE(r.output.find(f.first_member_folder() + "/" + name), std::string::npos) << name;
    EXPECT_FALSE(file_exists(f.digit_file()));
}

// ---------------------------------------------------------------------------
// Edited checkpoint values

struct value_case {
    const char* label;
    layout where;
    const char* key;
    int occurrence; // of the key's lines; negative from the end
    const char* value;
    // A setting, read when the checkpoint is loaded: the stop comes before
    // the computation begins, and a run that begins it is ended there (a
    // wrong digit count or file size would otherwise write until the
    // volume is full).
    bool setting;
};
void PrintTo(const value_case& c, std::ostream* os) {
    *os << c.label;
}

class SwapFaultEditedValue : public ::testing::TestWithParam<value_case> {};

// Every value a resume takes from the checkpoint is checked before it is
// used: one out of range stops the restart, with the key, the value and
// what is accepted, before any file is touched (no crash, no spin, no
// digits).
TEST_P(SwapFaultEditedValue, StopsBeforeTouchingAFile) {
    const value_case& c = GetParam();
    const killed_run* k = killed_again(c.where);
    ASSERT_TRUE(k);
    const run_folders& f = k->folders;
    const std::string old = value_of(read_checkpoint(f.work.path), c.key, c.occurrence);
    ASSERT_TRUE(edit_checkpoint(f.work.path, c.key, c.occurrence, c.value))
        << "no \"" << c.key << "\" line in the checkpoint";
    ASSERT_NE(old, c.value);
    const file_tree before = snapshot(f.all());
    const process_result r =
        app_test::run_program("\n", f.work.path, k_stop_timeout, c.setting ? k_begin : "");
    SCOPED_TRACE(std::string(c.key) + " " + old + " -> " + c.value);
    EXPECT_EQ(r.output.find(k_checksum_mismatch), std::string::npos) << "the edit broke the hash";
    EXPECT_NE(r.output.find(k_found), std::string::npos);
    EXPECT_EQ(r.exit_status, 1) << ending(r);
    EXPECT_NE(r.output.find(k_out_of_range), std::string::npos) << output_end(r);
    EXPECT_NE(r.output.find(std::string(k_key_line) + c.key + "\n"), std::string::npos);
    EXPECT_NE(r.output.find(std::string(k_value_line) + c.value + "\n"), std::string::npos);
    EXPECT_NE(r.output.find(k_accepted_line), std::string::npos);
    EXPECT_FALSE(file_exists(f.digit_file()));
    expect_no_wrong_digits(f);
    EXPECT_EQ(first_difference(before, snapshot(f.all())), "");
}

constexpr const char* k_i64_max = "9223372036854775807";

INSTANTIATE_TEST_SUITE_P(
    App, SwapFaultEditedValue,
    ::testing::Values(
        // The innermost frame (the block loop at its step 2; its steps end
        // there) and its row index.
        value_case{"StepBeyondTheLast", layout::working_folder, "Step", -1, "3", false},
        value_case{"StepMinusOne", layout::working_folder, "Step", -1, "-1", false},
        value_case{"RowMinusOne", layout::working_folder, "PSR", 0, "-1", false},
        value_case{"RowHuge", layout::working_folder, "PSR", 0, k_i64_max, false},
        // The settings.
        value_case{"ThreadsMinusOne", layout::working_folder, "tds", 0, "-1", true},
        value_case{"MemoryMinusOne", layout::working_folder, "ML", 0, "-1", true},
        value_case{"PrecisionMinusOne", layout::working_folder, "p", 0, "-1", true},
        value_case{"HexDigitsMinusOne", layout::working_folder, "hex", 0, "-1", true},
        value_case{"DigitsPerFileOne", layout::working_folder, "digits_per_file", 0, "1", true},
        value_case{"ModeRamOnly", layout::working_folder, "mode", 0, "0", true},
        // A saved number's record in the innermost frame.
        value_case{"ExponentHuge", layout::working_folder, "exp", -1, k_i64_max, false},
        value_case{"LengthHuge", layout::working_folder, "L", -1, k_i64_max, false},
        value_case{"LengthTwoTo32", layout::working_folder, "L", -1, "4294967296", false},
        // The run-time totals, bit patterns of doubles: two NaNs, a negative
        // time and an infinite one would otherwise reach the report.
        value_case{"WallTimeNaN", layout::working_folder, "m_bench_wall_time", 0, "-1", false},
        value_case{"WallTimeNaNHuge", layout::working_folder, "m_bench_wall_time", 0, k_i64_max,
                   false},
        value_case{"CpuTimeMinusOneSecond", layout::working_folder, "m_bench_cpu_time", 0,
                   "-4616189618054758400", false},
        value_case{"CpuTimeInfinite", layout::working_folder, "m_bench_cpu_time", 0,
                   "9218868437227405312", false},
        // The RAID block of the swap configuration.
        value_case{"RaidBlockZero", layout::raid0, "block", 0, "0", true},
        value_case{"RaidBufferRowsZero", layout::raid0, "buffer_L", 0, "0", true}),
    [](const ::testing::TestParamInfo<value_case>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// A RAID 3 group on parity

struct kill_point {
    const char* how; // as for swap_test::run_stopped
    long k;          // of the process's commits or boundaries
};

// Resumes, killed at each point in turn, each kill after something of the
// run before it: the group must stay on parity through all of them.
void resume_killed(const run_folders& f, const std::vector<kill_point>& kills) {
    for (const kill_point& p : kills) {
        SCOPED_TRACE(std::string(p.how) + " " + std::to_string(p.k));
        const process_result s = swap_test::run_stopped("\n", f.work.path, p.k, p.how);
        ASSERT_EQ(s.exit_status, 128 + SIGKILL) << ending(s) << "\n" << output_end(s);
        EXPECT_EQ(s.output.find(k_parity_mismatch), std::string::npos) << output_end(s);
    }
}

// A member of a RAID 3 group emptied while the run is stopped (a new drive)
// is taken back as the failed drive, and every commit from then on records
// it so: killed after that or before any commit of its own, and again
// later, the run resumes from parity each time and finishes with the right
// digits, never meeting a parity mismatch.
TEST(SwapFaultRaid3OnParity, AWipedMemberStaysOnParityThroughLaterKills) {
    const struct {
        const char* what;
        std::vector<kill_point> kills;
    } cases[] = {
        {"killed after the first and the second commit of resumed runs",
         {{"kill", 1}, {"kill", 2}}},
        {"killed before the first commit, then after one", {{"boundary", 1}, {"kill", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const killed_run* k = killed_again(layout::raid3);
        ASSERT_TRUE(k);
        const run_folders& f = k->folders;
        for (const std::string& n : names_in(f.swap[1].path))
            remove_tree(f.swap[1].path + "/" + n);
        resume_killed(f, c.kills);
        const std::wstring text = read_checkpoint(f.work.path);
        EXPECT_EQ(value_of(text, "Status", 1), "-1");
        EXPECT_EQ(value_of(text, "failed", 0), "1");
        const process_result t = swap_test::resume(f.work.path);
        EXPECT_EQ(t.output.find(k_parity_mismatch), std::string::npos) << output_end(t);
        swap_test::expect_finished(t, f.work.path, k_pi, swap_test::reference_prefix("pi"),
                                   f.swap_paths());
    }
}

// A member on a small volume that fills up while the run works is flagged
// failed ("Continuing from parity."), and the next commits record it: a
// kill two commits later resumes from parity and finishes right.
TEST(SwapFaultRaid3OnParity, ADriveFlaggedDuringTheRunStaysOnParity) {
    const std::string& why = mounts_unavailable();
    if (!why.empty()) GTEST_SKIP() << "no tmpfs volume: " << why;
    temp_folder work("parity_work"), a("parity_a"), b("parity_b"), small("parity_small");
    std::string failed;
    if (!mount_tmpfs(small.path, u64(24) << 20, failed)) GTEST_SKIP() << failed;
    SKIP_WITHOUT_DIRECT_IO(small.path);
    const std::vector<std::string> swap{a.path, b.path, small.path};
    const std::string input = swap_test::answers(k_pi, false, swap_test::raid_answers(true, swap));
    const process_result s =
        swap_test::run_stopped(input, work.path, 7, "kill", {"fill", "5", small.path});
    ASSERT_EQ(s.exit_status, 128 + SIGKILL) << ending(s) << "\n" << output_end(s);
    EXPECT_NE(s.output.find("This drive has been flagged as failed. Continuing from parity."),
              std::string::npos)
        << output_end(s);
    const std::wstring text = read_checkpoint(work.path);
    EXPECT_EQ(value_of(text, "Status", 2), "-1");
    EXPECT_EQ(value_of(text, "failed", 0), "1");
    const process_result t = swap_test::resume(work.path);
    EXPECT_EQ(t.output.find(k_parity_mismatch), std::string::npos) << output_end(t);
    swap_test::expect_finished(t, work.path, k_pi, swap_test::reference_prefix("pi"), swap);
}

// Two members of a RAID 3 group lost, one of them already taken back as the
// failed drive by a resume killed before its next commit (so the checkpoint
// still counts it whole, and its own marker is there): the restart judges
// every member before it writes, and stops once, naming both, with nothing
// written in any folder.
TEST(SwapFaultRaid3OnParity, TwoLostMembersStopBeforeAnythingIsWritten) {
    const killed_run* k = killed_again(layout::raid3);
    ASSERT_TRUE(k);
    const run_folders& f = k->folders;
    const auto wipe = [](const std::string& folder) {
        for (const std::string& n : names_in(folder))
            remove_tree(folder + "/" + n);
    };
    wipe(f.swap[1].path);
    resume_killed(f, {{"boundary", 1}});
    ASSERT_TRUE(file_exists(f.swap[1].path + "/qzr_SwapPathID.txt")) << "member 1 was not taken";
    EXPECT_EQ(value_of(read_checkpoint(f.work.path), "Status", 1), "0");
    wipe(f.swap[0].path);
    const file_tree before = snapshot(f.all());
    const process_result r = app_test::run_program("\n\n\n", f.work.path, k_stop_timeout);
    EXPECT_EQ(r.exit_status, 1) << ending(r);
    EXPECT_NE(r.output.find("Swap paths have lost their files:\n\n  " + f.swap[0].path + "\n  " +
                            f.swap[1].path + "\n"),
              std::string::npos)
        << output_end(r);
    EXPECT_EQ(r.output.find("is taken as the failed drive"), std::string::npos) << output_end(r);
    EXPECT_EQ(r.output.find("Exception Encountered"), std::string::npos) << output_end(r);
    EXPECT_EQ(first_difference(before, snapshot(f.all())), "");
}

// ---------------------------------------------------------------------------
// A marker that is not a file

// A swap folder's marker replaced by a FIFO, or by a symbolic link to a
// copy of it elsewhere: the restart never waits on it nor asks again and
// again. It stops at once, naming the marker, and changes nothing (the
// link's target neither); with the marker put back, the run resumes to the
// right digits.
TEST(SwapFaultOddMarker, AMarkerThatIsNoFileIsAClearStop) {
    const killed_run* k = killed_again(layout::raid0);
    ASSERT_TRUE(k);
    const run_folders& f = k->folders;
    const std::string marker = f.swap[1].path + "/qzr_SwapPathID.txt";
    const std::string kept = read_file(marker);
    temp_folder aside("odd_marker");
    const std::string copy = aside.file("qzr_SwapPathID.txt");
    app_test::write_file(copy, kept);
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        ASSERT_EQ(unlink(marker.c_str()), 0);
        if (fifo)
            ASSERT_EQ(mkfifo(marker.c_str(), 0644), 0);
        else
            ASSERT_EQ(symlink(copy.c_str(), marker.c_str()), 0);
        const file_tree before = snapshot(f.all());
        const process_result r = app_test::run_program("\n\n\n", f.work.path, k_stop_timeout);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 1) << ending(r);
        EXPECT_NE(r.output.find("The marker of a swap path is not a regular file:\n\n  " + marker),
                  std::string::npos)
            << output_end(r);
        EXPECT_EQ(r.output.find("Re-attempting"), std::string::npos) << output_end(r);
        EXPECT_EQ(first_difference(before, snapshot(f.all())), "");
        EXPECT_TRUE(read_file(copy) == kept) << "the link's target changed";
        struct stat st;
        EXPECT_TRUE(lstat(marker.c_str(), &st) == 0 &&
                    (fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)));
        ASSERT_EQ(unlink(marker.c_str()), 0);
        app_test::write_file(marker, kept);
    }
    const process_result t = swap_test::resume(f.work.path);
    swap_test::expect_finished(t, f.work.path, k_pi, swap_test::reference_prefix("pi"),
                               f.swap_paths());
}

// ---------------------------------------------------------------------------
// Leftovers

// The value of "checkpoint_id" in the folder's checkpoint.
std::string checkpoint_id(const std::string& dir) {
    return value_of(read_checkpoint(dir), "checkpoint_id", 0);
}

// A finished run's folders hold its digit file and validation report and
// nothing else: no swap file of any name (scratch files with fixed names
// begin "qzf_"), besides what swap_test::leftovers looks for.
void expect_only_results(const run_folders& f) {
    for (const std::string& folder : f.all())
        for (const std::string& n : names_in(folder))
            EXPECT_TRUE(folder == f.work.path &&
                        (n == k_pi.file || n.rfind("Validation - ", 0) == 0))
                << folder << "/" << n << " left";
}

struct second_kill_case {
    const char* label;
    layout where;
    const char* how;   // "kill": after the commit; "boundary": at the step boundary before it
    long k;            // of the resumed run's commits or boundaries
    const char* frame; // the innermost frame the checkpoint then holds
};
void PrintTo(const second_kill_case& c, std::ostream* os) {
    *os << c.label;
}

class SwapFaultKilledTwice : public ::testing::TestWithParam<second_kill_case> {};

// Killed at a commit of the series, resumed and killed again later in the
// resumed run (after a commit of Pi's own steps, or at a step boundary of the
// series while its working numbers are scratch files), then resumed to the
// end: the right digits, and nothing of the three processes left in the
// working folder or the swap folders.
TEST_P(SwapFaultKilledTwice, FinishedResumeLeavesNothing) {
    const second_kill_case& c = GetParam();
    const killed_run* k = killed_again(c.where);
    ASSERT_TRUE(k);
    const run_folders& f = k->folders;
    const std::string first = checkpoint_id(f.work.path);
    const process_result s = swap_test::run_stopped("\n", f.work.path, c.k, c.how);
    ASSERT_EQ(s.exit_status, 128 + SIGKILL) << ending(s) << "\n" << output_end(s);
    ASSERT_NE(s.output.find(k_found), std::string::npos);
    ASSERT_TRUE(file_exists(checkpoint_path(f.work.path)));
    EXPECT_EQ(innermost_frame(read_checkpoint(f.work.path)), c.frame);
    EXPECT_GT(std::stol(checkpoint_id(f.work.path)), std::stol(first))
        << "the second kill was not after the first one's commit";
    const process_result t = swap_test::resume(f.work.path);
    EXPECT_NE(t.output.find(k_found), std::string::npos);
    swap_test::expect_finished(t, f.work.path, k_pi, swap_test::reference_prefix("pi"),
                               f.swap_paths());
    expect_only_results(f);
}

INSTANTIATE_TEST_SUITE_P(
    App, SwapFaultKilledTwice,
    ::testing::Values(second_kill_case{"WorkingFolder", layout::working_folder, "kill", 6,
                                       "qzf_Pi_S() Step: 2"},
                      second_kill_case{"WorkingFolderAtABoundary", layout::working_folder,
                                       "boundary", 2, "qz_BSS_P2B3_Type0::S_PSR() Step: 1"},
                      second_kill_case{"Raid0", layout::raid0, "kill", 6, "qzf_Pi_S() Step: 2"},
                      second_kill_case{"Raid0AtABoundary", layout::raid0, "boundary", 2,
                                       "qz_BSS_P2B3_Type0::S_PSR() Step: 1"}),
    [](const ::testing::TestParamInfo<second_kill_case>& info) { return info.param.label; });

struct early_kill_case {
    const char* label;
    layout where;
    bool at_boundary; // at the first step boundary; else once the output shows k_begin
};
void PrintTo(const early_kill_case& c, std::ostream* os) {
    *os << c.label;
}

class SwapFaultKilledBeforeFirstCommit : public ::testing::TestWithParam<early_kill_case> {};

// Killed while the run is set up or in its first work, before any checkpoint
// exists: the next run in the same folders finds no checkpoint, is not
// refused for the marker left behind, finishes, and leaves nothing of either
// run.
TEST_P(SwapFaultKilledBeforeFirstCommit, NextRunFinishesAndLeavesNothing) {
    const early_kill_case& c = GetParam();
    run_folders f(c.where);
    process_result s;
    if (c.at_boundary) {
        s = swap_test::run_stopped(f.input(), f.work.path, 1, "boundary");
        // No number is saved yet at the first boundary.
        for (const std::string& n : swap_test::leftovers(f.all()))
            EXPECT_EQ(n.find("qzr_checkpoint"), std::string::npos) << n;
    } else {
        s = app_test::run_program_then(f.input(), f.work.path, 300, k_begin,
                                       [](int pid) { kill(pid, SIGKILL); });
        EXPECT_TRUE(s.stopped);
    }
    ASSERT_EQ(s.exit_status, 128 + SIGKILL) << ending(s) << "\n" << output_end(s);
    ASSERT_FALSE(file_exists(checkpoint_path(f.work.path)));
    const process_result t = app_test::run_program(f.input(), f.work.path, 300);
    EXPECT_EQ(t.output.find(k_found), std::string::npos);
    EXPECT_EQ(t.output.find(k_marker_refused), std::string::npos);
    swap_test::expect_finished(t, f.work.path, k_pi, swap_test::reference_prefix("pi"),
                               f.swap_paths());
    expect_only_results(f);
}

INSTANTIATE_TEST_SUITE_P(
    App, SwapFaultKilledBeforeFirstCommit,
    ::testing::Values(early_kill_case{"SetUpWorkingFolder", layout::working_folder, false},
                      early_kill_case{"FirstBoundaryWorkingFolder", layout::working_folder, true},
                      early_kill_case{"SetUpRaid0", layout::raid0, false},
                      early_kill_case{"FirstBoundaryRaid0", layout::raid0, true}),
    [](const ::testing::TestParamInfo<early_kill_case>& info) { return info.param.label; });

} // namespace
