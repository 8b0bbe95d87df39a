// What a stopped or failed digit write leaves, through the real program
// (app_stop_probe stops it at a moment of its digit files, fails a step
// there with EIO, or makes the decimal verification fail):
// - a run killed while its digit file waits under its temporary name leaves
//   that file, and the next run (or the resume) removes it and ends with the
//   whole result;
// - a set is replaced whole or not at all: a failure or a stop at any
//   moment leaves, once the program has ended (after a kill, once the next
//   run has swept), the earlier set byte for byte (its files of 10^6 digits,
//   the new one's of 1.1 * 10^6, so a mix would show) or the new one whole,
//   in the same folder, with the user's entries in it, never moved (runs
//   after runs: tests/app/set_placement_test.cpp);
// - verified digits that can take no name are kept under a name of their
//   own, and what stands at the output's name is judged before the run;
// - digits that fail their verification never replace the earlier file or
//   set, and leave no temporary.
#include <sys/stat.h>
#include <unistd.h>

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

using app_test::digit_temporaries;
using app_test::pi_in_memory;
using app_test::read_file;

constexpr char k_file[] = "Pi - Dec - Chudnovsky.txt";
constexpr char k_set[] = "Pi - Dec - Chudnovsky";
constexpr u64 k_set_digits = 1200000;

std::string pi_set(u64 per_file) {
    return app_test::pi_set(k_set_digits, per_file);
}

process_result probe(const std::string& input, const std::string& dir,
                     const std::vector<std::string>& args) {
    return app_test::run_stop_probe(input, dir, args);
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
// mode: the temporary file and its lock file stay, as after any kill (the
// lock file alone once the file has its name); the next run, or the resume
// of the swap-mode run, removes them and leaves the whole result.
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
        std::vector<std::string> left, locks;
        for (const std::string& name : digit_temporaries(w.path))
            (name.find(".partial") != std::string::npos ? left : locks).push_back(name);
        EXPECT_EQ(left.size(), c.temporary_left ? 1u : 0u);
        EXPECT_EQ(locks.size(), 1u);
        if (c.temporary_left && !left.empty()) {
            EXPECT_EQ(left[0].rfind(std::string(k_file) + ".", 0), 0u) << left[0];
            EXPECT_EQ(read_file(w.file(left[0])).size(), digits.size());
        }
        const process_result next =
            c.swap_mode ? swap_test::resume(w.path) : app_test::run_program(input, w.path, 300);
        swap_test::expect_finished(next, w.path, swap_test::pi, digits, {swap.path});
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
    }
}

// The user's entries in a set's folder: a file, a link, a FIFO and, where
// asked, a subfolder.
void add_users_entries(const std::string& set, bool subfolder) {
    app_test::write_file(set + "/notes.txt", "the user's notes");
    ASSERT_EQ(::symlink("notes.txt", (set + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((set + "/fifo").c_str(), 0600), 0);
    if (!subfolder) return;
    ASSERT_EQ(::mkdir((set + "/sub").c_str(), 0755), 0);
    app_test::write_file(set + "/sub/kept.txt", "kept");
}

ino_t inode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The earlier set (10^6 digits a file, two files) with the user's entries
// in its folder; a new run (1.1 * 10^6 digits a file) runs through, fails or
// is stopped at a moment of its members, its commit or its moves. The
// moment the program has ended (a kill aside), the set's folder, the same
// folder, holds the earlier set byte for byte or the new one whole, the
// user's entries are the same entries, and nothing of the run is left;
// after a kill, the next run of the set (which fails at its first member,
// so that the set's folder shows what its sweep made of it) leaves one of
// the two whole.
TEST(DigitFileStops, ASetIsReplacedWholeOrNotAtAllAndTheUsersEntriesStay) {
    enum class holds { earlier, fresh };
    const struct {
        const char* what;
        bool subfolder;
        std::vector<std::string> args;
        int exit_status;
        const char* error; // of a failure
        holds after;       // once the program has ended, or after the next run of a kill
    } cases[] = {
        {"an unbroken run", false, {"0", "kill"}, 0, "", holds::fresh},
        {"an unbroken run, a subfolder", true, {"0", "kill"}, 0, "", holds::fresh},
        {"EIO at the first member's sync",
         true,
         {"0", "kill", "fail", "written", "1"},
         1,
         "Error writing to file.\nerrno 5: Input/output error\n",
         holds::earlier},
        {"EIO at a move, finished as the program ends",
         true,
         {"0", "kill", "fail", "moving", "2"},
         1,
         "Unable to rename file.\nerrno 5: Input/output error\n",
         holds::fresh},
        {"SIGINT once the last member is written",
         true,
         {"2", "digit_written:int"},
         128 + SIGINT,
         "",
         holds::earlier},
        {"SIGKILL as the set's lock is taken",
         false,
         {"1", "digit_placing"},
         128 + SIGKILL,
         "",
         holds::earlier},
        {"SIGINT as the set's lock is taken",
         false,
         {"1", "digit_placing:int"},
         128 + SIGINT,
         "",
         holds::earlier},
        {"SIGTERM at the commit",
         false,
         {"1", "digit_committing:term"},
         128 + SIGTERM,
         "",
         holds::earlier},
        {"SIGKILL at the commit",
         false,
         {"1", "digit_committing"},
         128 + SIGKILL,
         "",
         holds::earlier},
        {"SIGINT between moves", false, {"2", "digit_moving:int"}, 128 + SIGINT, "", holds::fresh},
        {"SIGTERM between moves, a subfolder",
         true,
         {"2", "digit_moving:term"},
         128 + SIGTERM,
         "",
         holds::fresh},
        {"SIGHUP between moves", true, {"2", "digit_moving:hup"}, 128 + SIGHUP, "", holds::fresh},
        {"SIGKILL between moves", true, {"2", "digit_moving"}, 128 + SIGKILL, "", holds::fresh},
        {"SIGKILL once every member has its name",
         false,
         {"1", "digit_placed"},
         128 + SIGKILL,
         "",
         holds::fresh},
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
        add_users_entries(set, c.subfolder);
        const auto earlier = tree_below(set);
        auto fresh = new_set;
        for (const auto& [name, bytes] : earlier)
            if (name.rfind(k_set, 0) != 0) fresh[name] = bytes;
        const ino_t notes = inode_of(set + "/notes.txt");
        const ino_t folder = inode_of(set);
        const auto& want = c.after == holds::earlier ? earlier : fresh;

        const process_result stopped = probe(pi_set(1100000), w.path, c.args);
        EXPECT_EQ(stopped.exit_status, c.exit_status) << stopped.output;
        if (*c.error) {
            EXPECT_NE(stopped.output.find(c.error + std::string(k_set)), std::string::npos)
                << stopped.output;
        }
        if (c.exit_status != 128 + SIGKILL) {
            EXPECT_TRUE(tree_below(set) == want)
                << "the set is not the " << (c.after == holds::fresh ? "new" : "earlier")
                << " one as the program ends: " << first_difference(want, tree_below(set));
            EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
        }
        EXPECT_EQ(inode_of(set + "/notes.txt"), notes);
        EXPECT_EQ(inode_of(set), folder);

        const process_result next =
            probe(pi_set(1100000), w.path, {"0", "kill", "fail", "written", "1"});
        EXPECT_EQ(next.exit_status, 1) << next.output;
        EXPECT_TRUE(tree_below(set) == want)
            << "after the next run: " << first_difference(want, tree_below(set));
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
        EXPECT_EQ(inode_of(set), folder);
        if (c.after == holds::fresh && c.exit_status == 0) expect_whole_set(w.path, 1100000);
    }
}

// Verified digits that can take no name (the rename refused, a set's commit
// refused) are kept, complete, under a name of their own that the stop
// names and no later run removes; the earlier file or set stays, the exit
// status is 1. In swap mode the checkpoint stays, and the resume puts the
// digits in place.
TEST(DigitFileStops, VerifiedDigitsThatCannotTakeTheirNameAreKept) {
    const struct {
        const char* what;
        std::string input;
        bool swap_mode;
        std::vector<std::string> fault;
        const char* kept_prefix;
    } cases[] = {
        {"text in memory",
         pi_in_memory(100000),
         false,
         {"fail", "placing", "1"},
         "Pi - Dec - Chudnovsky (verified "},
        {"set in memory",
         pi_set(1100000),
         false,
         {"fail", "committing", "1"},
         "Pi - Dec - Chudnovsky (verified "},
        {"text in swap mode",
         {},
         true,
         {"fail", "placing", "1"},
         "Pi - Dec - Chudnovsky (verified "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("kept_w"), swap("kept_swap");
        const std::string input =
            c.swap_mode ? swap_test::answers(swap_test::pi, false,
                                             swap_test::raid_answers(false, {swap.path}))
                        : c.input;
        const bool set = c.input == pi_set(1100000);
        if (!c.swap_mode) {
            ASSERT_EQ(app_test::run_program(set ? pi_set(1000000) : input, w.path, 300).exit_status,
                      0);
            if (set) add_users_entries(w.file(k_set), false);
        }
        const auto earlier = tree_below(w.path);
        std::vector<std::string> args = {"0", "kill"};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        const process_result r = probe(input, w.path, args);
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_NE(r.output.find("Unable to rename file.\nerrno 5: Input/output error\n"),
                  std::string::npos)
            << r.output;
        // A set's digits are kept inside its folder, a file's beside it.
        const std::string folder = set ? std::string(k_set) + "/" : "";
        std::string kept;
        for (const std::string& n : names_in(w.file(folder)))
            if (n.rfind(c.kept_prefix, 0) == 0) kept = folder + n;
        ASSERT_FALSE(kept.empty());
        EXPECT_NE(r.output.find("The verified digits are kept, complete, in:\n" + w.file(kept)),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
        auto after = tree_below(w.path);
        for (auto it = after.begin(); it != after.end();)
            it = it->first.rfind(kept, 0) == 0 ? after.erase(it) : std::next(it);
        for (const std::string n : {swap_test::checkpoint_name, swap_test::record_name})
            EXPECT_EQ(after.erase(n), c.swap_mode ? 1u : 0u) << n;
        EXPECT_TRUE(after == earlier) << first_difference(earlier, after);
        if (c.swap_mode) {
            EXPECT_EQ(read_file(w.file(kept)), swap_test::reference_prefix("pi"));
            const process_result resumed = swap_test::resume(w.path);
            swap_test::expect_finished(resumed, w.path, swap_test::pi,
                                       swap_test::reference_prefix("pi"), {swap.path});
        } else if (!set) {
            EXPECT_EQ(read_file(w.file(kept)), reference_digits::prefix("pi", 100000));
        }
        const auto kept_tree = tree_below(w.file(kept));
        // No later run takes it.
        const process_result again = app_test::run_program(
            c.swap_mode ? swap_test::answers(swap_test::pi, true) : input, w.path, 300);
        EXPECT_EQ(again.exit_status, 0) << again.output;
        EXPECT_TRUE(app_test::file_exists(w.file(kept)));
        if (set) {
            // The kept members are the set that run put in place.
            expect_whole_set(w.path, 1100000);
            EXPECT_TRUE(tree_below(w.file(kept)) == kept_tree);
            for (const auto& [name, bytes] : kept_tree)
                EXPECT_TRUE(read_file(w.file(k_set) + "/" + name) == bytes) << name;
        }
    }
}

// What stands at a set's name is judged before the run, never after its
// digits are computed: a file, or a link to a file or to nothing, stops the
// run before "Start Time" (the menu comes back; the piped answers end
// there), and so does a folder at a text file's name. A link to a folder is
// followed: the set is written where it leads, and the link stays.
TEST(DigitFileStops, WhatStandsAtTheOutputsNameIsJudgedBeforeTheRun) {
    const struct {
        const char* what;
        bool set;
        const char* make;    // "file", "link_file", "dangling", "folder", "link_folder"
        const char* refusal; // empty: runs
    } cases[] = {
        {"a file at the set's name", true, "file", "errno 20: Not a directory\n"},
        {"a link to a file", true, "link_file", "errno 20: Not a directory\n"},
        {"a link to nothing", true, "dangling", "errno 2: No such file or directory\n"},
        {"a folder at the text file's name", false, "folder", "errno 21: Is a directory\n"},
        {"a link to a folder", true, "link_folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("names_w"), elsewhere("names_elsewhere");
        const std::string at = c.set ? w.file(k_set) : w.file(k_file);
        const std::string make = c.make;
        const std::string target = elsewhere.file("target");
        if (make == "file" || make == "link_file") app_test::write_file(target, "the user's");
        if (make == "folder" || make == "link_folder") {
            ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
        }
        if (make == "file" || make == "folder") {
            ASSERT_EQ(::rename(target.c_str(), at.c_str()), 0);
        } else {
            ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
        }
        const auto before = tree_below(w.path);
        const process_result r =
            app_test::run_program(c.set ? pi_set(1000000) : pi_in_memory(100000), w.path, 300);
        if (*c.refusal) {
            EXPECT_EQ(r.exit_status, 1) << r.output;
            EXPECT_NE(r.output.find("Unable to write the digits under their name.\n\n" + at + "\n" +
                                    c.refusal),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(r.output.find("Start Time"), std::string::npos) << r.output;
            EXPECT_TRUE(tree_below(w.path) == before);
            continue;
        }
        EXPECT_EQ(r.exit_status, 0) << r.output;
        struct stat st;
        ASSERT_EQ(::lstat(at.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(names_in(target).size(), 2u);
        expect_whole_set(w.path, 1000000);
        EXPECT_EQ(digit_temporaries(elsewhere.path), std::vector<std::string>{});
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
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
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
    }
}

} // namespace
