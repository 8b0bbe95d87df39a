// A resume that cannot or must not go on, through the real program: a
// second program in a folder where a swap-mode run is live leaves it alone
// (at start-up, and at the start of a swap-mode run), and a checkpoint file
// that is damaged, unreadable or edited out of range stops the resume with
// its reason, the file's full path and the way out, touching no file of the
// computation, which then still finishes from an undamaged copy. A folder
// the resume cannot write to (read-only) is an error of the system: the stop
// names it and keeps the computation, which resumes once it is mended.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "app_run.h"
#include "checkpoint/cpr_file.h"
#include "common/volumes.h"
#include "support/folder_lock.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::read_file;
using swap_test::constant_case;

const constant_case k_e{"E1", 2, nullptr, 0, "e - Dec - exp(1).txt", "e"};
constexpr char k_checkpoint[] = "Arvonel Checkpoint File.txt";
constexpr char k_new_checkpoint[] = "Arvonel Checkpoint File (new).txt";
constexpr char k_not_regular[] = "Not a regular file.";
constexpr char k_new_record[] = "Arvonel Swap Run (new).txt";

bool is_fifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The swap files of a computation in a folder: saved numbers and scratch.
std::size_t swap_files_in(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& [path, bytes] : snapshot({folder})) {
        const std::string name = path.substr(path.rfind('/') + 1);
        const bool number = name.rfind("qzr_checkpoint", 0) == 0 && name.size() > 4 &&
                            name.compare(name.size() - 4, 4, ".qsf") == 0;
        const bool scratch = name.rfind("qzr_", 0) == 0 && name.size() > 3 &&
                             name.compare(name.size() - 3, 3, ".sf") == 0;
        n += number || scratch;
    }
    return n;
}

std::string real_path(const std::string& path) {
    char b[PATH_MAX];
    return realpath(path.c_str(), b) ? std::string(b) : path;
}

// The file's 16-bit units as characters, and back.
std::wstring units_of(const std::string& bytes) {
    std::wstring t;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        t += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
    return t;
}
std::string bytes_of(const std::wstring& text) {
    std::string b;
    for (const wchar_t c : text) {
        b += static_cast<char>(c & 0xFF);
        b += static_cast<char>((c >> 8) & 0xFF);
    }
    return b;
}

// The checkpoint with the value of one line replaced and its hash made
// again, as anyone can: an edit that only the checks of the values catch.
std::string edited(const std::string& bytes, const std::wstring& key, const std::wstring& value) {
    std::wstring t = units_of(bytes);
    const std::size_t line = t.find(L"\n" + key);
    const std::size_t tab = t.find(L'\t', line);
    t.replace(tab + 1, t.find(L'\r', tab) - tab - 1, value);
    const std::size_t end =
        t.find(checkpoint::end_marker) + std::wstring(checkpoint::end_marker).size();
    t.erase(end);
    const std::string hash = checkpoint::text_hash(t.data(), t.size());
    t += L"Hash:\t" + std::wstring(hash.begin(), hash.end()) + L"\r\n";
    return bytes_of(t);
}

// A swap-mode run in a folder, stopped (SIGSTOP) right after its first
// commit; a second program started there with ENTER for the resume it finds
// ends with the refusal and changes no file. The first then goes on and
// finishes with the right digits.
TEST(OneProgramPerFolder, ASecondProgramLeavesALiveRunAlone) {
    temp_folder dir("live_run");
    process_result second;
    bool stopped = false;
    file_tree before, after;
    const process_result first =
        run_process_then(build_path("tests/app/app_stop_probe"), {"0", "list"},
                         swap_test::answers(k_e), dir.path, 300, "Commit 1: ", [&](int pid) {
                             kill(pid, SIGSTOP);
                             stopped = wait_until_stopped(pid);
                             before = snapshot({dir.path});
                             second = app_test::run_program("\n", dir.path, 60);
                             after = snapshot({dir.path});
                             kill(pid, SIGCONT);
                         });
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(before.count(dir.file(k_checkpoint))) << "no checkpoint after the first commit";
    EXPECT_EQ(second.exit_status, 1) << second.output;
    EXPECT_NE(second.output.find(app::folder_in_use_at_start), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Resuming..."), std::string::npos) << second.output;
    EXPECT_TRUE(before == after) << "the second program changed the folder";
    swap_test::expect_finished(first, dir.path, k_e, swap_test::reference_prefix("e"));
}

// With the folder held by another process (this test), the Custom Compute
// screen refuses to start a swap-mode run and comes back; nothing is made.
TEST(OneProgramPerFolder, TheScreenRefusesASwapRunInAHeldFolder) {
    temp_folder dir("held_folder");
    char b[4096];
    const std::string old = getcwd(b, sizeof b) ? b : ".";
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    const bool held = support::claim_working_folder();
    ASSERT_EQ(chdir(old.c_str()), 0);
    ASSERT_TRUE(held);
    const process_result r = app_test::run_program(swap_test::answers(k_e) + "\n", dir.path, 60);
    support::release_working_folder();
    EXPECT_NE(r.output.find(app::folder_in_use_at_run), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Begin Computation"), std::string::npos) << r.output;
    // The screen came back after the refusal (then the answers ran out).
    const std::size_t refused = r.output.find(app::folder_in_use_at_run);
    EXPECT_NE(r.output.find("Custom Compute a Constant", refused), std::string::npos);
    EXPECT_TRUE(snapshot({dir.path}).empty());
}

enum class damage { half, empty, changed_character, folder, link, no_permission, edited_value };

struct damage_case {
    const char* what;
    damage kind;
    std::string stop;   // the stop's own text
    bool names_folders; // the file tells its swap folders
    bool trusted;       // its hash holds: it tells whose the folders' files are
};

// e on RAID 0 over two folders, killed at its second commit; each case
// damages the checkpoint file, starts the program (ENTER at the resume
// notice) and expects the stop, the note and every file as it was. The
// undamaged file put back then resumes to the right digits.
TEST(DamagedCheckpoint, StopsWithThePathAndTheWayOut) {
    temp_folder dir("damaged"), a("damaged_a"), b("damaged_b");
    const process_result s = swap_test::run_stopped(
        swap_test::answers(k_e, false, swap_test::raid_answers(false, {a.path, b.path})), dir.path,
        2, "kill");
    ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
    const std::string file = dir.file(k_checkpoint);
    const std::string good = read_file(file);
    ASSERT_FALSE(good.empty());
    // An undamaged copy elsewhere, for a link at the file's name.
    temp_folder elsewhere("damaged_copy");
    app_test::write_file(elsewhere.file(k_checkpoint), good);

    const std::string W = real_path(dir.path);
    const std::string not_a_file =
        "Unable to read the checkpoint file.\n\n" + W + "/" + k_checkpoint + "\n" + k_not_regular;
    const damage_case cases[] = {
        {"half of its bytes", damage::half, "Unexpected end of string.", true, false},
        {"emptied", damage::empty, "Unexpected end of string.", false, false},
        {"one character changed", damage::changed_character,
         "Checksum Mismatch. Checkpoint file is corrupted.", true, false},
        {"a folder of its name", damage::folder, not_a_file, false, false},
        // Never read through a link, whatever it leads to.
        {"a symbolic link to an undamaged copy", damage::link, not_a_file, false, false},
        {"no read permission", damage::no_permission,
         "Unable to read the checkpoint file.\n\nerrno 13: Permission denied", false, false},
        {"tds -1 with the hash made again", damage::edited_value,
         "Value out of range - Checkpoint corrupted.\n\nKey:       tds\nValue:     -1", true, true},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == damage::no_permission && geteuid() == 0) {
            std::printf("skipped \"%s\": root reads any file\n", c.what);
            continue;
        }
        switch (c.kind) {
        case damage::half:
            app_test::write_file(file, good.substr(0, good.size() / 2));
            break;
        case damage::empty:
            app_test::write_file(file, "");
            break;
        case damage::changed_character: {
            // A digit of a step number, in the middle of the sections.
            std::string bad = good;
            const std::size_t at = bad.find(bytes_of(L"Step:\t")) + 12;
            bad[at] = bad[at] == '1' ? '2' : '1';
            app_test::write_file(file, bad);
            break;
        }
        case damage::folder:
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
            break;
        case damage::link:
            unlink(file.c_str()); // the case before may have left none
            ASSERT_EQ(symlink(elsewhere.file(k_checkpoint).c_str(), file.c_str()), 0);
            break;
        case damage::no_permission:
            app_test::write_file(file, good);
            ASSERT_EQ(chmod(file.c_str(), 0), 0);
            break;
        case damage::edited_value:
            app_test::write_file(file, edited(good, L"tds", L"-1"));
            break;
        }
        const auto before = snapshot({dir.path, a.path, b.path});
        const process_result r = app_test::run_program("\n\n", dir.path, 60);
        const auto after = snapshot({dir.path, a.path, b.path});

        EXPECT_EQ(r.exit_status, 1) << r.output;
        const std::string& out = r.output;
        const std::size_t stop = out.find(c.stop);
        EXPECT_NE(stop, std::string::npos) << out;
        const std::string note =
            "\n\nThe checkpoint \"" + W + "/" + k_checkpoint +
            "\" cannot be resumed.\nTo go on with this computation, put back undamaged copies "
            "of that file and of any file named above, and start the program again.\nTo start "
            "afresh, delete it and the "
            "computation's swap files (qzr_checkpoint*.qsf, qzr_*.sf and the marker "
            "qzr_SwapPathID.txt)" +
            (c.trusted ? ":\n" : " in:\n");
        const std::size_t at = out.find(note);
        EXPECT_NE(at, std::string::npos) << out;
        EXPECT_GT(at, stop) << "the note comes after the stop's text";
        // Files are counted as the computation's only when the file is
        // whole and so tells whose they are.
        const auto line = [&](const std::string& f) {
            return c.trusted ? "  " + std::to_string(swap_files_in(f)) + " files in " + f + "\n"
                             : "  " + f + "\n";
        };
        std::string folders;
        if (c.names_folders) {
            for (const std::string& f : {a.path, b.path})
                folders += line(f);
        } else {
            folders = line(W) + "  and those in the computation's swap folders elsewhere.\n";
        }
        EXPECT_NE(out.find(note + folders), std::string::npos) << out;
        EXPECT_EQ(out.find("The checkpoint cannot tell which files are this computation's") !=
                      std::string::npos,
                  !c.trusted)
            << out;
        EXPECT_GT(swap_files_in(a.path), 0u);
        EXPECT_TRUE(before == after) << "files changed";

        if (c.kind == damage::folder) {
            ASSERT_EQ(rmdir(file.c_str()), 0);
        }
        if (c.kind == damage::link) {
            struct stat st;
            EXPECT_TRUE(lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "link left";
            ASSERT_EQ(unlink(file.c_str()), 0);
        }
        if (c.kind == damage::no_permission) chmod(file.c_str(), 0644);
    }
    app_test::write_file(file, good);
    const process_result t = swap_test::resume(dir.path);
    swap_test::expect_finished(t, dir.path, k_e, swap_test::reference_prefix("e"),
                               {a.path, b.path});
}

// A FIFO at the name of the checkpoint file, of its "(new)" twin or of the
// run record's "(new)" file is never opened to wait on (a FIFO's open waits
// for the other end, for ever): the program stops within seconds with
// status 1, naming the file in full as "Not a regular file.", and leaves the
// FIFO and every other file as they were (an earlier checkpoint stays
// whole). A fresh swap-mode run refuses such a name before it starts; the
// "(new)" FIFO is also put in place before a resumed run's first commit, or
// by the stop probe while a fresh run makes its first commit.
TEST(CheckpointNotAFile, AFifoAtItsNameStopsWithoutWaiting) {
    enum class when { resume_empty_folder, fresh_start, fresh_first_commit, resume_first_commit };
    const struct {
        const char* what;
        const char* name;
        when at;
    } cases[] = {
        {"the checkpoint in an otherwise empty folder", k_checkpoint, when::resume_empty_folder},
        {"the new checkpoint as a fresh swap-mode run makes its first commit", k_new_checkpoint,
         when::fresh_first_commit},
        {"the new checkpoint before a fresh swap-mode run", k_new_checkpoint, when::fresh_start},
        {"the new run record before a fresh swap-mode run", k_new_record, when::fresh_start},
        {"the new checkpoint before a resumed run's first commit", k_new_checkpoint,
         when::resume_first_commit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder dir("fifo_checkpoint");
        const std::string fifo = dir.file(c.name);
        std::string old_checkpoint;
        if (c.at == when::resume_first_commit) {
            const process_result s =
                swap_test::run_stopped(swap_test::answers(k_e), dir.path, 2, "kill");
            ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
            old_checkpoint = read_file(dir.file(k_checkpoint));
            ASSERT_FALSE(old_checkpoint.empty());
        }
        // The fresh run's FIFO is made beside and moved in inside the commit.
        const std::string made = c.at == when::fresh_first_commit ? dir.file("fifo.aside") : fifo;
        ASSERT_EQ(mkfifo(made.c_str(), 0644), 0);
        const file_tree before = snapshot({dir.path});
        process_result r;
        if (c.at == when::fresh_first_commit)
            r = run_process(build_path("tests/app/app_stop_probe"),
                            {"0", "kill", "move", "new_file", "fifo.aside", k_new_checkpoint},
                            swap_test::answers(k_e), dir.path, 30);
        else if (c.at == when::fresh_start)
            r = app_test::run_program(swap_test::answers(k_e), dir.path, 30);
        else
            r = app_test::run_program("\n", dir.path, 30);

        EXPECT_FALSE(r.timed_out) << "the program waited on the FIFO";
        EXPECT_EQ(r.exit_status, 1) << r.output;
        const std::string full = real_path(dir.path) + "/" + c.name;
        EXPECT_NE(r.output.find(full), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(k_not_regular), std::string::npos) << r.output;
        EXPECT_TRUE(is_fifo(fifo)) << "the FIFO is left where it was";
        switch (c.at) {
        case when::resume_empty_folder:
            EXPECT_EQ(first_difference(before, snapshot({dir.path})), "");
            break;
        case when::fresh_start:
            // Nothing made, not even the working folder's marker.
            EXPECT_EQ(first_difference(before, snapshot({dir.path})), "");
            EXPECT_EQ(names_in(dir.path), std::vector<std::string>{c.name});
            break;
        case when::fresh_first_commit:
            EXPECT_FALSE(app_test::file_exists(dir.file(k_checkpoint)));
            break;
        case when::resume_first_commit:
            EXPECT_TRUE(read_file(dir.file(k_checkpoint)) == old_checkpoint)
                << "the old checkpoint changed";
            break;
        }
    }
}

// X (Pi on RAID 0 of one swap folder) is killed after its second commit,
// then its working folder or its swap folder is made read-only. The resume
// stops with status 1 before any work, naming the system's reason and the
// folder; its note keeps the checkpoint and advises no deletion; nothing of
// X changes. With the folder writable again, X resumes to the reference
// digits.
TEST(SystemErrorAtResume, AReadOnlyFolderKeepsTheComputation) {
    if (!mounts_unavailable().empty()) GTEST_SKIP() << mounts_unavailable();
    const struct {
        const char* what;
        bool working; // else the swap folder
    } cases[] = {
        {"a read-only working folder", true},
        {"a read-only swap folder", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("ro_w"), g("ro_g");
        const process_result x = swap_test::run_stopped(
            swap_test::answers(swap_test::pi, false, swap_test::raid_answers(false, {g.path})),
            w.path, 2, "kill");
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        const file_tree before = snapshot({w.path, g.path});
        const std::string W = real_path(w.path);
        const std::string reason = "errno 30: Read-only file system";
        // The default output path is the working folder, named in full.
        const std::string stop = c.working ? "Unable to write to path.\n\n" + W + "\n" + reason
                                           : "Unable to write the swap files to a swap folder.\n" +
                                                 reason + "\n" + g.path;

        read_only_folder ro(c.working ? w.path : g.path);
        if (!ro.why.empty()) GTEST_SKIP() << ro.why;
        const process_result r = app_test::run_program("\n\n", w.path, 60);
        ro.writable();
        ASSERT_FALSE(ro.bound);

        EXPECT_EQ(r.exit_status, 1) << r.output;
        const std::size_t named = r.output.find(stop);
        EXPECT_NE(named, std::string::npos) << r.output;
        const std::string kept = "the checkpoint \"" + W + "/" + k_checkpoint +
                                 "\" and the computation's swap files are kept as they are.\n"
                                 "Once the cause is mended";
        const std::size_t note = r.output.find(kept);
        EXPECT_NE(note, std::string::npos) << r.output;
        EXPECT_GT(note, named) << "the note follows the stop";
        EXPECT_NE(r.output.find("start the program again in this folder: it resumes the "
                                "computation."),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("cannot be resumed"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("delete"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Begin Computation"), std::string::npos) << r.output;
        EXPECT_EQ(first_difference(before, snapshot({w.path, g.path})), "");

        const process_result resumed = swap_test::resume(w.path);
        swap_test::expect_finished(resumed, w.path, swap_test::pi,
                                   swap_test::reference_prefix("pi"), {g.path});
    }
}

// X (Pi on RAID 3 of three folders) is killed after its second commit and
// one member is made read-only: a drive the group may lose. The resume goes
// on from parity, flags that drive and finishes with the reference digits;
// what it could not remove there stays named, and once the drive is
// writable again the next run clears it and leaves nothing.
TEST(SystemErrorAtResume, AReadOnlyRaid3MemberIsTheGroupsFailedDrive) {
    if (!mounts_unavailable().empty()) GTEST_SKIP() << mounts_unavailable();
    temp_folder w("ro3_w"), g0("ro3_g0"), g1("ro3_g1"), g2("ro3_g2");
    const std::vector<std::string> members{g0.path, g1.path, g2.path};
    const std::string input =
        swap_test::answers(swap_test::pi, false, swap_test::raid_answers(true, members));
    const process_result x = swap_test::run_stopped(input, w.path, 2, "kill");
    ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;

    read_only_folder ro(g1.path);
    if (!ro.why.empty()) GTEST_SKIP() << ro.why;
    const process_result resumed = swap_test::resume(w.path);
    ro.writable();
    ASSERT_FALSE(ro.bound);
    EXPECT_EQ(resumed.exit_status, 0) << resumed.output;
    EXPECT_TRUE(read_file(w.file(swap_test::pi.file)) == swap_test::reference_prefix("pi"));
    EXPECT_NE(resumed.output.find("flagged as failed"), std::string::npos) << resumed.output;
    EXPECT_EQ(resumed.output.find("Unable to write the swap files"), std::string::npos)
        << resumed.output;

    const process_result next = app_test::run_program(input, w.path, 300);
    swap_test::expect_finished(next, w.path, swap_test::pi, swap_test::reference_prefix("pi"),
                               members);
}

} // namespace
