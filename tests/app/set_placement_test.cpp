// A set of compressed digit files put in place through the real program, run
// after run, each checked against an unbroken run's members byte for byte:
// - sequences of runs of one set, each failed, killed, stopped or run
//   through, end with the set of the last run that committed, whole, and
//   nothing of any run left once every program has ended (after a kill,
//   once any next run that writes into that folder has ended, whatever it
//   writes);
// - two writers of one set: the second waits while the first, killed or
//   stopped during its move, lets the set's lock go only with the process;
// - the set's folder is the user's: its inode, mode, group and attributes
//   stay through every run;
// - digits and a report that can take no name are kept, and said so truly.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/reference_digits.h"
#include "common/volumes.h"
#include "set_layouts.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::digit_temporaries;
using app_test::read_file;

using namespace set_layouts;

struct step {
    int layout;                    // the run's set (or `text`)
    std::vector<std::string> args; // the stop probe's arguments; empty: the program itself
    int exit_status;
    int holds;                      // the set's members after it: a layout, or `mixed` (a kill)
    const char* says[2] = {"", ""}; // texts its output shows
};

// Sequences of two to four runs of one set in one working folder.
TEST(SetPlacement, RunAfterRunTheLastCommittedSetIsLeftWhole) {
    const std::string ready_note =
        "The program tries again as it ends, and the next run that writes into this folder "
        "finishes what is still to do.";
    const std::string removal_note =
        "The program tries again as it ends, and so does each run that writes into this folder.";
    const std::string finished = "As the program ended, the set was put in place, whole:\n";
    const struct {
        const char* what;
        std::vector<step> steps;
    } cases[] = {
        {"a killed move, then a newer set, then a run stopped before its commit",
         {{three, {}, 0, three},
          {two, {"2", "digit_moving"}, 128 + SIGKILL, mixed},
          {three_other, {}, 0, three_other},
          {three, {"1", "digit_placing:int"}, 128 + SIGINT, three_other}}},
        {"a killed move whose finishing fails in the next run's sweep: the newer set wins",
         {{three, {}, 0, three},
          {two, {"2", "digit_moving"}, 128 + SIGKILL, mixed},
          {three_other, {"0", "kill", "fail", "moving", "1"}, 0, three_other},
          {three, {"1", "digit_placing:term"}, 128 + SIGTERM, three_other}}},
        {"a failed move that the exit clean-up finishes, then a killed commit, then another "
         "output",
         {{three, {}, 0, three},
          {two,
           {"0", "kill", "fail", "moving", "2"},
           1,
           two,
           {"Unable to rename file.\nerrno 5: Input/output error\n", ""}},
          {three_other, {"1", "digit_committing"}, 128 + SIGKILL, two},
          {text, {}, 0, two}}},
        {"a killed move, then only another output",
         {{two, {}, 0, two},
          {three, {"3", "digit_moving"}, 128 + SIGKILL, mixed},
          {text, {}, 0, three}}},
        {"a run killed as its report takes its name, then a run of another report",
         {{three, {"2", "digit_placing"}, 128 + SIGKILL, three}, {text, {}, 0, three}}},
        {"a set that shrinks, killed as its earlier member beyond it goes",
         {{three, {}, 0, three},
          {two, {"1", "digit_removing"}, 128 + SIGKILL, mixed},
          {text, {}, 0, two}}},
        {"a set that shrinks, its earlier member beyond it refusing to go",
         {{three, {}, 0, three},
          {two,
           {"0", "kill", "fail", "removing", "0"},
           1,
           two,
           {"Unable to delete file.\nerrno 5: Input/output error\n",
            "(at its removal)\nThe new set is in place, but this earlier member beyond it is "
            "still there, and a reader would take it for part of the set. It is no part of the "
            "new set: should it stay, remove it by hand."}},
          {three_other, {}, 0, three_other}}},
        {"a set that shrinks, its earlier member going at the second attempt",
         {{three, {}, 0, three}, {two, {"0", "kill", "fail", "removing", "1"}, 0, two}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("placement_w");
        const std::string set = w.file(k_set);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const step& s = c.steps[i];
            const std::string when = "after run " + std::to_string(i + 1);
            const process_result r = s.args.empty()
                                         ? app_test::run_program(answers(s.layout), w.path, 300)
                                         : probe(s.layout, w.path, s.args);
            EXPECT_EQ(r.exit_status, s.exit_status) << when << "\n" << r.output;
            for (const char* text : s.says)
                EXPECT_NE(r.output.find(text), std::string::npos) << when << "\n" << r.output;
            if (s.exit_status == 1) {
                // The stop names what failed and what the program does about
                // it, and then does it as it ends; a removal that may never
                // succeed is promised to no later run.
                const bool removal = std::string(s.says[0]).rfind("Unable to delete", 0) == 0;
                EXPECT_NE(r.output.find(removal ? removal_note : ready_note), std::string::npos)
                    << r.output;
                EXPECT_NE(r.output.find(finished + set + "\n"), std::string::npos) << r.output;
            }
            if (s.holds != mixed) expect_set(w.path, s.holds, when);
            if (s.exit_status != 128 + SIGKILL) {
                EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{}) << when;
            }
        }
    }
}

// Program A is held at a moment of its set (its lock held, committed, about
// to move its first member) while program B writes the same set and says
// that it waits; then A is stopped. A kill lets the lock go with the
// process, leaving A's move to B; Ctrl+C finishes A's move in its exit
// clean-up first, and says so. Either way B, the last to commit, leaves
// its set whole, and a next run of another output finds nothing to do.
TEST(SetPlacement, ASecondWriterWaitsUntilTheFirstIsGone) {
    const struct {
        const char* what;
        int signal;
    } cases[] = {{"A killed", SIGKILL}, {"A stopped by Ctrl+C", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("placement_two"), control("placement_control");
        ASSERT_EQ(app_test::run_program(answers(three), w.path, 300).exit_status, 0);
        const std::string set = w.file(k_set);
        process_result b;
        bool waited = false;
        const process_result a = run_process_answer(
            build_path("tests/app/app_stop_probe"),
            {"0", "kill", "hold", "moving", control.file("go")}, answers(two), w.path, 300,
            "\nHolding ", [&](int a_pid) {
                b = run_process_then(build_path("app/arvonel"), {}, answers(three_other), w.path,
                                     300, "Waiting for another program that writes " + set,
                                     [&](int) {
                                         waited = true;
                                         ::kill(a_pid, c.signal);
                                     });
                return std::string();
            });
        EXPECT_TRUE(waited) << b.output;
        EXPECT_EQ(a.exit_status, 128 + c.signal) << a.output;
        if (c.signal == SIGINT) {
            EXPECT_NE(a.output.find("As the program ended, the set was put in place, whole:\n" +
                                    set + "\n"),
                      std::string::npos)
                << a.output;
        }
        EXPECT_EQ(b.exit_status, 0) << b.output;
        expect_set(w.path, three_other, "after B");
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
        EXPECT_EQ(app_test::run_program(answers(text), w.path, 300).exit_status, 0);
        expect_set(w.path, three_other, "after another output");
        EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
    }
}

// The set's folder belongs to its user: a shared folder (setgid, mode 2770,
// group daemon) with an extended attribute keeps its inode, mode, group and
// attribute through a run that replaces the set, one that fails before its
// commit and one killed in its move; the user's file in it stays. A folder
// the program made for a run that then failed before its commit goes
// again.
TEST(SetPlacement, TheSetsFolderKeepsItsOwnAttributes) {
    temp_folder w("placement_folder");
    const std::string set = w.file(k_set);
    ASSERT_EQ(::mkdir(set.c_str(), 0700), 0);
    const gid_t group = 1; // daemon on Debian
    ASSERT_EQ(::chown(set.c_str(), ::geteuid(), group), 0);
    ASSERT_EQ(::chmod(set.c_str(), 02770), 0);
    const bool attributes = ::setxattr(set.c_str(), "user.arvonel_test", "kept", 4, 0) == 0;
    app_test::write_file(set + "/notes.txt", "the user's notes");
    struct stat before;
    ASSERT_EQ(::stat(set.c_str(), &before), 0);
    const auto expect_same_folder = [&](const std::string& when) {
        struct stat now;
        ASSERT_EQ(::stat(set.c_str(), &now), 0) << when;
        EXPECT_EQ(now.st_ino, before.st_ino) << when;
        EXPECT_EQ(now.st_mode, before.st_mode) << when;
        EXPECT_EQ(now.st_gid, group) << when;
        EXPECT_EQ(now.st_uid, before.st_uid) << when;
        if (attributes) {
            char value[8] = {};
            EXPECT_EQ(::getxattr(set.c_str(), "user.arvonel_test", value, sizeof value), 4) << when;
            EXPECT_STREQ(value, "kept") << when;
        }
        EXPECT_EQ(read_file(set + "/notes.txt"), "the user's notes") << when;
    };
    ASSERT_EQ(app_test::run_program(answers(three), w.path, 300).exit_status, 0);
    expect_same_folder("after a first set");
    expect_set(w.path, three, "after a first set");
    EXPECT_EQ(probe(two, w.path, {"0", "kill", "fail", "written", "1"}).exit_status, 1);
    expect_same_folder("after a run that failed");
    EXPECT_EQ(probe(two, w.path, {"2", "digit_moving"}).exit_status, 128 + SIGKILL);
    expect_same_folder("after a killed move");
    ASSERT_EQ(app_test::run_program(answers(two), w.path, 300).exit_status, 0);
    expect_same_folder("after a set that shrinks");
    expect_set(w.path, two, "after a set that shrinks");
    EXPECT_EQ(digit_temporaries(w.path), std::vector<std::string>{});
    if (!attributes) std::printf("[ note ] user attributes refused here: not checked\n");

    temp_folder fresh("placement_made");
    EXPECT_EQ(probe(two, fresh.path, {"0", "kill", "fail", "written", "1"}).exit_status, 1);
    EXPECT_FALSE(app_test::file_exists(fresh.file(k_set))) << "the folder the run made stays";
}

// Complete digits that can take neither their name nor a name of their own
// stay where they are, kept (their lock file gone, and marked read-only where
// the file system keeps a mode), and the stop names them exactly and says
// truly what holds; no later run of that output removes them, also where no
// mode holds: exFAT through FUSE, or a mode the fault hook leaves undone. A
// validation report that cannot take its name is kept as a report, never
// called digits.
TEST(SetPlacement, WhatCanTakeNoNameIsKeptAndNamedTruly) {
    const struct {
        const char* what;
        std::string input;
        bool set;
        std::vector<std::string> fault;
        bool exfat;      // on an exFAT volume, which keeps no mode
        bool mode_holds; // the read-only mark holds
    } cases[] = {
        {"a text file",
         app_test::pi_in_memory(100000),
         false,
         {"fail", "placing", "1", "fail", "keeping", "1"},
         false,
         true},
        {"a set",
         answers(two),
         true,
         {"fail", "committing", "1", "fail", "keeping", "1"},
         false,
         true},
        {"a text file whose mode does not hold",
         app_test::pi_in_memory(100000),
         false,
         {"fail", "placing", "1", "fail", "keeping", "1", "fail", "marking", "0"},
         false,
         false},
        {"a set whose mode does not hold",
         answers(two),
         true,
         {"fail", "committing", "1", "fail", "keeping", "1", "fail", "marking", "0"},
         false,
         false},
        {"a text file on exFAT",
         app_test::pi_in_memory(100000),
         false,
         {"fail", "placing", "1", "fail", "keeping", "1"},
         true,
         false},
        {"a set on exFAT",
         answers(two),
         true,
         {"fail", "committing", "1", "fail", "keeping", "1"},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<exfat_folder> volume;
        temp_folder local("placement_kept");
        std::string dir = local.path;
        if (c.exfat) {
            volume = std::make_unique<exfat_folder>("placement_kept");
            if (!volume->why.empty()) {
                std::printf("[ note ] %s: not tried: %s\n", c.what, volume->why.c_str());
                continue;
            }
            dir = volume->dir;
        }
        reference(two);
        std::vector<std::string> args = {"0", "kill"};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        const process_result r = app_test::run_stop_probe(c.input, dir, args);
        EXPECT_EQ(r.exit_status, 1) << r.output;
        // Where the digits are: the run's own temporary, without its lock
        // file.
        const std::string folder = c.set ? dir + "/" + k_set : dir;
        std::string left;
        for (const std::string& n : names_in(folder)) {
            EXPECT_EQ(n.find(".lock"), std::string::npos) << n;
            if (n.size() > 8 && n.compare(n.size() - 8, 8, ".partial") == 0) left = n;
        }
        ASSERT_FALSE(left.empty()) << r.output;
        const std::string where = folder + "/" + left;
        EXPECT_NE(r.output.find("Unable to rename file.\nerrno 5: Input/output error\n"),
                  std::string::npos)
            << r.output;
        const std::string note = c.mode_holds ? "is marked read-only, and no run removes it: "
                                              : "is kept where it is, and no run removes it: ";
        EXPECT_NE(r.output.find("The verified digits are complete in:\n" + where + "\nThat " +
                                (c.set ? "folder " : "file ") + note),
                  std::string::npos)
            << r.output;
        struct stat st;
        ASSERT_EQ(::stat(where.c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & 0222) == 0, c.mode_holds);
        const file_tree kept = tree_below(c.set ? where : dir);
        if (!c.set) {
            EXPECT_EQ(read_file(where), reference_digits::prefix("pi", 100000));
        }
        // The next run of the same output leaves them.
        const process_result next = app_test::run_program(c.input, dir, 300);
        EXPECT_EQ(next.exit_status, 0) << next.output;
        if (c.set) {
            EXPECT_TRUE(tree_below(where) == kept);
            expect_set(dir, two, "after the next run");
        } else {
            EXPECT_EQ(read_file(where), reference_digits::prefix("pi", 100000));
        }
        ::chmod(where.c_str(), 0755); // for the folder's removal
    }

    // The report: the second file the run puts in place.
    temp_folder w("placement_report");
    const process_result r = app_test::run_stop_probe(app_test::pi_in_memory(100000), w.path,
                                                      {"0", "kill", "fail", "placing", "2"});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    std::string kept;
    for (const std::string& n : names_in(w.path))
        if (n.rfind("Validation - Pi - 100,000 (kept ", 0) == 0) kept = n;
    ASSERT_FALSE(kept.empty()) << r.output;
    EXPECT_NE(r.output.find("The validation report is kept, complete, in:\n" + w.file(kept)),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("verified digits"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(w.file(kept)).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(read_file(w.file("Pi - Dec - Chudnovsky.txt")),
              reference_digits::prefix("pi", 100000));
}

} // namespace
