// The run record of a working folder: its text read back as written, never
// through a link or a FIFO, only in the folder it was written in; and what a
// run may clear by it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/run_process.h"
#include "support/file.h"
#include "support/run_record.h"

namespace {

using support::run_state;

const std::string id_a = "00112233445566778899aabbccddeeff";
const std::string id_b = "ffeeddccbbaa99887766554433221100";
const std::string id_c = "0123456789abcdef0123456789abcdef";

// A marker's proof as a file system with birth times and handles gives it.
support::file_proof a_proof() {
    support::file_proof p;
    p.ino = 12;
    p.has_birth = true;
    p.birth_sec = 1797474645;
    p.birth_nsec = 578436230;
    p.handle = "1.0c00000011223344";
    return p;
}

// A folder's proof, as the same file system gives it.
support::file_proof a_place() {
    support::file_proof p = a_proof();
    p.ino = 2;
    p.handle = "1.0200000055667788";
    return p;
}

bool file_exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Three runs: one in this working folder and two folders elsewhere, one of
// them with its marker's proof; an ending one whose checkpoint would not go;
// one whose only folder is the working folder.
support::run_record two_runs() {
    support::run_record r;
    r.runs.push_back(
        {id_a,
         run_state::committed,
         {{L"", 2049, 0}, {L"/mnt/a", 7, 41, a_proof(), a_place()}, {L"/mnt/b c", 0}}});
    r.runs.push_back({id_b, run_state::ending, {{L"/mnt/x", 12, 1u << 31}}});
    r.runs.back().unremoved = 13;
    r.runs.push_back({id_c, run_state::committing, {{L"", 2049, 5, a_proof()}}});
    return r;
}

// Written durably under its own name, it reads back as written, each
// folder's mount id after its device where it is known; a folder line of an
// earlier version (the device alone) reads as a folder of no known mount,
// and so does one whose mount id was cut or edited; a marker's proof and a
// failed removal of the checkpoint read back with their run; a record cut
// short names what its whole lines hold; one without its home line or whose
// home is another folder (a copied working folder, or a FUSE file system
// mounted again) names only the runs kept in the working folder alone,
// without their markers' proofs; a FIFO or a link at its name is no record,
// and is never waited on.
TEST(RunRecord, ReadsBackOnlyInItsOwnFolder) {
    in_temp_folder cwd("run-record");
    const support::run_record mine = two_runs();
    ASSERT_EQ(support::write_run_record(mine), 0);
    EXPECT_FALSE(file_exists("Arvonel Swap Run (new).txt"));
    const std::string whole = read_text("Arvonel Swap Run.txt");
    for (const std::string line :
         {std::string("\nfolder\t2049:0\t\n"),
          "\nfolder\t7:41\t/mnt/a\nmarker\t" + a_proof().text() + "\nplace\t" + a_place().text(),
          std::string("\nfolder\t0\t/mnt/b c\n"), std::string("\nfolder\t12:2147483648\t/mnt/x\n"),
          "\nrun\t" + id_b + "\tending\nunremoved\t13\n"})
        EXPECT_NE(whole.find(line), std::string::npos) << line << whole;
    const auto with_line = [&whole](const std::string& line) {
        const std::size_t at = whole.find("folder\t7:41");
        const std::size_t place = whole.find("place\t", at);
        return whole.substr(0, at) + line + whole.substr(whole.find('\n', place) + 1);
    };
    // The working folder's proof follows the home line where its file
    // system gives one; the runs come after both.
    const support::file_proof here = support::working_folder_proof();
    const std::string body = whole.substr(whole.find("run\t"));
    if (!here.empty())
        EXPECT_NE(whole.find("\nhome-place\t" + here.text() + "\n"), std::string::npos) << whole;

    const auto folders = [](const support::run_record& r) {
        std::vector<std::vector<support::recorded_folder>> out;
        for (const auto& run : r.runs)
            out.push_back(run.folders);
        return out;
    };
    const std::string second_run = "run\t" + id_b;
    const struct {
        const char* what;
        std::string text;
        support::record_found found;
        std::vector<std::vector<support::recorded_folder>> folders;
    } cases[] = {
        {"whole", whole, support::record_found::read, folders(mine)},
        {"cut inside a folder line",
         whole.substr(0, whole.find("/mnt/b")),
         support::record_found::read,
         {{{L"", 2049, 0}, {L"/mnt/a", 7, 41, a_proof(), a_place()}}}},
        {"cut inside the second run line",
         whole.substr(0, whole.find(second_run) + 9),
         support::record_found::read,
         {{{L"", 2049, 0}, {L"/mnt/a", 7, 41, a_proof(), a_place()}, {L"/mnt/b c", 0}}}},
        {"a marker line cut short",
         whole.substr(0, whole.find("marker\t") + 12),
         support::record_found::read,
         {{{L"", 2049, 0}, {L"/mnt/a", 7, 41}}}},
        {"a place line cut short",
         whole.substr(0, whole.find("place\t", whole.find("marker\t")) + 12),
         support::record_found::read,
         {{{L"", 2049, 0}, {L"/mnt/a", 7, 41, a_proof()}}}},
        {"a folder line of an earlier version",
         with_line("folder\t7\t/mnt/a\n"),
         support::record_found::read,
         {{{L"", 2049, 0}, {L"/mnt/a", 7}, {L"/mnt/b c", 0}},
          {{L"/mnt/x", 12, 1u << 31}},
          {{L"", 2049, 5, a_proof()}}}},
        {"a mount id cut short",
         with_line("folder\t7:\t/mnt/a\n"),
         support::record_found::read,
         {{{L"", 2049, 0}, {L"/mnt/a", 7}, {L"/mnt/b c", 0}},
          {{L"/mnt/x", 12, 1u << 31}},
          {{L"", 2049, 5, a_proof()}}}},
        {"an edited mount id",
         with_line("folder\t7:4x1\t/mnt/a\n"),
         support::record_found::read,
         {{{L"", 2049, 0}, {L"/mnt/a", 7}, {L"/mnt/b c", 0}},
          {{L"/mnt/x", 12, 1u << 31}},
          {{L"", 2049, 5, a_proof()}}}},
        {"a mount id past 64 bits",
         with_line("folder\t7:18446744073709551616\t/mnt/a\n"),
         support::record_found::read,
         {{{L"", 2049, 0}, {L"/mnt/a", 7}, {L"/mnt/b c", 0}},
          {{L"/mnt/x", 12, 1u << 31}},
          {{L"", 2049, 5, a_proof()}}}},
        {"a folder line without a device",
         whole.substr(0, whole.find("folder\t")) + "folder\t/mnt/old\n",
         support::record_found::read,
         {{{L"/mnt/old", 0}}}},
        {"an edited state",
         whole.substr(0, whole.find("committed")) + "resumed\n",
         support::record_found::none,
         {}},
        {"no home line", body, support::record_found::elsewhere, {{{L"", 2049, 5}}}},
        {"another folder's home",
         "home\t1\t2\n" + body,
         support::record_found::elsewhere,
         {{{L"", 2049, 5}}}},
        {"another folder's home and place",
         "home\t1\t2\nhome-place\t" + a_place().text() + "\n" + body,
         support::record_found::elsewhere,
         {{{L"", 2049, 5}}}},
        // Its drive attached again: another device number, the same folder.
        {"this folder's place under another device number",
         "home\t1\t2\nhome-place\t" + here.text() + "\n" + body,
         here.empty() ? support::record_found::elsewhere : support::record_found::read,
         here.empty() ? std::vector<std::vector<support::recorded_folder>>{{{L"", 2049, 5}}}
                      : folders(mine)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream("Arvonel Swap Run.txt", std::ios::binary | std::ios::trunc) << c.text;
        support::run_record back;
        EXPECT_EQ(support::read_run_record(back), c.found);
        EXPECT_EQ(folders(back), c.folders);
        if (c.found == support::record_found::read) {
            EXPECT_EQ(back.runs[0].identity, id_a);
            EXPECT_EQ(back.runs[0].state, run_state::committed);
            EXPECT_EQ(back.runs[0].unremoved, 0);
            if (back.runs.size() > 1) EXPECT_EQ(back.runs[1].unremoved, 13);
        } else if (!back.runs.empty()) {
            EXPECT_EQ(back.runs[0].identity, id_c);
            EXPECT_EQ(back.runs[0].state, run_state::committing);
        }
    }

    // The whole record, copied with its folder, is the original's only.
    temp_folder copy("run-record-copy");
    std::ofstream(copy.file("Arvonel Swap Run.txt"), std::ios::binary) << whole;
    in_temp_folder elsewhere("run-record-elsewhere");
    ASSERT_EQ(chdir(copy.path.c_str()), 0);
    support::run_record back;
    EXPECT_EQ(support::read_run_record(back), support::record_found::elsewhere);
    ASSERT_EQ(back.runs.size(), 1u);
    EXPECT_EQ(back.runs[0].identity, id_c);
    EXPECT_TRUE(back.runs[0].folders[0].marker.empty());
}

// The record's files are opened never through a link and never waiting: a
// FIFO at the record is none; a FIFO or a link at its "(new)" name refuses
// the write at once with not_regular_file, leaving that entry, the link's
// target and the old record as they were.
TEST(RunRecord, OddEntriesAreNeverWaitedOnNorFollowed) {
    in_temp_folder cwd("run-record-odd");
    ASSERT_EQ(mkfifo("Arvonel Swap Run.txt", 0600), 0);
    support::run_record none;
    EXPECT_EQ(support::read_run_record(none), support::record_found::none);
    ASSERT_EQ(unlink("Arvonel Swap Run.txt"), 0);

    ASSERT_EQ(support::write_run_record(two_runs()), 0);
    const std::string before = read_text("Arvonel Swap Run.txt");
    std::ofstream("target.txt") << "keep me";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        if (fifo)
            ASSERT_EQ(mkfifo("Arvonel Swap Run (new).txt", 0600), 0);
        else
            ASSERT_EQ(symlink("target.txt", "Arvonel Swap Run (new).txt"), 0);
        EXPECT_TRUE(support::odd_entry(support::run_record_new_name));
        const auto t0 = std::chrono::steady_clock::now();
        support::run_record other;
        other.runs.push_back({id_b, run_state::fresh, {}});
        EXPECT_EQ(support::write_run_record(other), support::not_regular_file);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(support::file_error_reason(support::not_regular_file), "Not a regular file.");
        struct stat st;
        ASSERT_EQ(lstat("Arvonel Swap Run (new).txt", &st), 0);
        EXPECT_EQ(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode), true);
        EXPECT_EQ(read_text("target.txt"), "keep me");
        EXPECT_EQ(read_text("Arvonel Swap Run.txt"), before);
        ASSERT_EQ(unlink("Arvonel Swap Run (new).txt"), 0);
    }
    EXPECT_FALSE(support::odd_entry(support::run_record_name)) << "a regular file";
    EXPECT_FALSE(support::odd_entry(support::run_record_new_name)) << "nothing there";
}

// Only runs the record proves beyond any resume are clearable: those before
// their first checkpoint (new), in their end (ending), or committing their
// first checkpoint whose "(new)" file never took its name (a torn first
// commit; without that file it did, and the checkpoint was moved), while no
// checkpoint is in place; or, to a resume, the others in those states (never
// its own). Saved numbers are reclaimable by their computation's own run, or
// by anyone when clearable; without a marker (no identity) never.
TEST(RunRecord, OnlyRunsBeyondAnyResumeAreClearable) {
    const std::string id_c = "0123456789abcdef0123456789abcdef";
    const std::string id_d = "fedcba9876543210fedcba9876543210";
    const std::string id_e = "00000000000000000000000000000001";
    support::run_record r;
    r.runs.push_back({id_a, run_state::fresh, {}});
    r.runs.push_back({id_b, run_state::committed, {}});
    r.runs.push_back({id_c, run_state::ending, {}});
    r.runs.push_back({id_d, run_state::committing, {}});
    // reclaimable: the runs whose marker lets a run take a folder's saved
    // numbers, its own computation's (a resume) among them.
    const struct {
        const char* what;
        support::checkpoint_files files;
        std::string own;
        std::set<std::string> clearable;
        std::set<std::string> reclaimable;
    } cases[] = {
        {"no checkpoint", {false, false}, "", {id_a, id_c}, {id_a, id_c}},
        {"a torn first commit's new file",
         {false, true},
         "",
         {id_a, id_c, id_d},
         {id_a, id_c, id_d}},
        {"a checkpoint, no resume", {true, false}, "", {}, {}},
        {"a resume of the first run", {true, true}, id_a, {id_c}, {id_a, id_c}},
        {"a resume of another computation", {true, false}, id_b, {id_a, id_c}, {id_a, id_b, id_c}},
        {"a resume of a computation not in the record",
         {true, false},
         id_e,
         {id_a, id_c},
         {id_a, id_c, id_e}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> clearable = support::clearable_runs(r, c.files, c.own);
        EXPECT_EQ(clearable, c.clearable);
        for (const std::string& held : {id_a, id_b, id_c, id_d, id_e})
            EXPECT_EQ(support::saved_numbers_reclaimable(held, c.own, clearable),
                      c.reclaimable.count(held) != 0)
                << held;
        EXPECT_FALSE(support::saved_numbers_reclaimable("", c.own, clearable)) << "no marker";
    }
}

} // namespace
