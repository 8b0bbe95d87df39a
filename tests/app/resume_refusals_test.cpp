// A resume that cannot or must not go on, through the real program: a
// second program in a folder where a swap-mode run is live leaves it alone
// (at start-up, and at the start of a swap-mode run), and a checkpoint file
// that is damaged, unreadable or edited out of range stops the resume with
// its reason, the file's full path and the way out, touching no file of the
// computation, which then still finishes from an undamaged copy. A folder
// the resume cannot write to (read-only), a checkpoint or marker the system
// keeps from the program (no access, an I/O error; at its open or at its
// read) or a swap folder that is missing is an error of the system: the
// stop names the cause, the path and what to do, keeps the computation, and
// never advises a deletion; once it is mended the computation resumes.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "app_run.h"
#include "checkpoint/cpr_file.h"
#include "common/volumes.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/folder_lock.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::read_file;
using swap_test::constant_case;

const constant_case k_e{"E1", 2, nullptr, 0, "e - Dec - exp(1).txt", "e"};
constexpr char k_checkpoint[] = "Arvonel Checkpoint File.txt";
constexpr const char* k_new_checkpoint = swap_test::new_checkpoint_name;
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

enum class damage { half, empty, changed_character, folder, link, edited_value };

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
        {"tds -1 with the hash made again", damage::edited_value,
         "Value out of range - Checkpoint corrupted.\n\nKey:       tds\nValue:     -1", true, true},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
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
// on from parity, flags that drive once, naming it, and never tries it
// again (no refusal per swap file), and finishes with the reference digits;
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
    EXPECT_EQ(app_test::count_of(resumed.output, "This drive has been flagged as failed"), 1u)
        << resumed.output;
    EXPECT_NE(
        resumed.output.find("flagged as failed. Continuing from parity.\n\nFile: " + g1.path + "/"),
        std::string::npos)
        << resumed.output;
    EXPECT_LE(app_test::count_of(resumed.output, "Unable to create file."), 1u) << resumed.output;
    EXPECT_EQ(resumed.output.find("Unable to write the swap files"), std::string::npos)
        << resumed.output;

    const process_result next = app_test::run_program(input, w.path, 300);
    swap_test::expect_finished(next, w.path, swap_test::pi, swap_test::reference_prefix("pi"),
                               members);
}

// What every stop of the system at a resume must say after its own text:
// the checkpoint (by its full path in the working folder W) and the swap
// files are kept, and the computation resumes once the cause is mended.
void expect_system_stop(const process_result& r, const std::string& W, const std::string& stop) {
    EXPECT_EQ(r.exit_status, 1) << r.output;
    const std::size_t named = r.output.find(stop);
    EXPECT_NE(named, std::string::npos) << r.output;
    const std::size_t note =
        r.output.find("the checkpoint \"" + W + "/" + k_checkpoint +
                      "\" and the computation's swap files are kept as they are.\nOnce the cause "
                      "is mended (give back access to a file or folder, make a drive writable "
                      "again, create or mount a missing folder, free space, mend a drive, end "
                      "another program), start the program again in this folder: it resumes the "
                      "computation.");
    EXPECT_NE(note, std::string::npos) << r.output;
    EXPECT_GT(note, named) << "the note follows the stop";
    for (const char* never : {"delete", "another computation's", "cannot be resumed",
                              "Re-attempting", "Begin Computation", "taken as the failed drive"})
        EXPECT_EQ(r.output.find(never), std::string::npos) << never << " in\n" << r.output;
}

// Where the system refuses a file: at its open, or once it is open, at its
// read (a failing drive that lets the file open and then fails its pread);
// for a marker also at its second read only, once the resume has judged it
// readable and claimed its folder (the drive failing in between).
enum class refused_at { open, read, claimed_read };

// A file the system keeps from the program: by its mode where the test is
// not root and its open fails with EACCES, else through the stop probe's
// open or read hook (root reads any file, and an I/O error cannot be made
// at will).
struct kept_from_program {
    std::string path; // in full
    int error;
    refused_at at;
    bool by_mode;
    kept_from_program(std::string path_, int error_, refused_at at_ = refused_at::open)
        : path(std::move(path_)), error(error_), at(at_),
          by_mode(error_ == EACCES && at_ == refused_at::open && geteuid() != 0) {
        if (by_mode) EXPECT_EQ(chmod(path.c_str(), 0), 0);
    }
    // The program started in dir with the answers.
    process_result run(const std::string& dir, const std::string& input) const {
        if (by_mode) return app_test::run_program(input, dir, 300);
        const char* option = at == refused_at::read           ? "deny_read"
                             : at == refused_at::claimed_read ? "deny_held_read"
                                                              : "deny";
        return run_process(build_path("tests/app/app_stop_probe"),
                           {"0", "kill", option, path, std::to_string(error)}, input, dir, 300);
    }
    void give_back() const {
        if (by_mode) EXPECT_EQ(chmod(path.c_str(), 0644), 0);
    }
};

// X (Pi on one swap folder, on RAID 3 of three, or on the default path) is
// killed after its second commit; then the system keeps something of it
// from the program: its checkpoint or a marker cannot be read (EACCES,
// EIO; at the open, or a marker that opens and whose read fails: never an
// empty marker, which would make the folder another computation's), a
// RAID 3 member's folder is deleted, a RAID 0 folder moved away (its drive
// not mounted), or a RAID 3 member wiped and made read-only, so that its
// group cannot rebuild into it. The resume stops with status 1,
// naming the cause, the path and what to do, with the note that keeps the
// computation and advises no deletion; nothing of X changes. Mended (access
// given back, the folder made, moved back or made writable), X resumes to
// the reference digits and leaves nothing.
TEST(SystemErrorAtResume, EveryMendableStopSaysHowAndResumesOnceMended) {
    enum class fault { checkpoint, marker, deleted, moved, wiped_read_only };
    enum class layout { one_folder, raid3, default_path };
    const struct {
        const char* what;
        layout on;
        fault kind;
        int error;
        refused_at at = refused_at::open; // of a checkpoint or a marker
    } cases[] = {
        {"a checkpoint without access", layout::one_folder, fault::checkpoint, EACCES},
        {"a checkpoint on a failing drive", layout::one_folder, fault::checkpoint, EIO},
        {"a checkpoint whose read fails", layout::one_folder, fault::checkpoint, EIO,
         refused_at::read},
        {"a marker without access", layout::one_folder, fault::marker, EACCES},
        {"a marker on a failing drive", layout::one_folder, fault::marker, EIO},
        {"a RAID 0 marker whose read fails", layout::one_folder, fault::marker, EIO,
         refused_at::read},
        {"a RAID 0 marker whose second read fails", layout::one_folder, fault::marker, EIO,
         refused_at::claimed_read},
        {"the working folder's marker without access", layout::default_path, fault::marker, EACCES},
        {"the working folder's marker whose read fails", layout::default_path, fault::marker, EIO,
         refused_at::read},
        {"a RAID 3 member's folder deleted", layout::raid3, fault::deleted, 0},
        {"a RAID 0 folder moved away", layout::one_folder, fault::moved, 0},
        {"a RAID 3 member wiped and read-only", layout::raid3, fault::wiped_read_only, EROFS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == fault::wiped_read_only && !mounts_unavailable().empty()) {
            std::printf("skipped \"%s\": %s\n", c.what, mounts_unavailable().c_str());
            continue;
        }
        temp_folder w("mend_w"), g0("mend_g0"), g1("mend_g1"), g2("mend_g2");
        std::vector<std::string> swap;
        if (c.on == layout::one_folder) swap = {g0.path};
        if (c.on == layout::raid3) swap = {g0.path, g1.path, g2.path};
        const std::string input = swap_test::answers(
            swap_test::pi, false,
            swap.empty() ? std::string() : swap_test::raid_answers(c.on == layout::raid3, swap));
        const process_result x = swap_test::run_stopped(input, w.path, 2, "kill");
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        const std::string W = real_path(w.path);
        // The folder the fault is about, the member of a RAID 3 group, and
        // where a moved folder goes.
        const std::string& target = c.on == layout::raid3 ? g1.path : g0.path;
        const std::string away = target + ".away";
        std::vector<std::string> all{w.path, g0.path, g1.path, g2.path, away};

        std::unique_ptr<kept_from_program> kept;
        std::unique_ptr<read_only_folder> ro;
        std::string stop;
        const std::string one = "A swap path of this computation cannot be used now:\n\n  ";
        const std::string unchanged = "\n\nNothing has been changed.";
        const std::string reason = support::errno_reason(c.error);
        const std::string mend = support::mend_to_resume(c.error);
        file_tree before = snapshot(all);
        switch (c.kind) {
        case fault::checkpoint:
            kept = std::make_unique<kept_from_program>(W + "/" + k_checkpoint, c.error, c.at);
            stop = std::string("Unable to read the checkpoint file.\n\n") + W + "/" + k_checkpoint +
                   "\n" + reason + "\n\n" + mend;
            break;
        case fault::marker: {
            const std::string folder = c.on == layout::default_path ? W : target;
            kept = std::make_unique<kept_from_program>(folder + "/" + swap_test::marker_name,
                                                       c.error, c.at);
            stop = one + folder + "/" + swap_test::marker_name + "\n  " + reason + "\n  " + mend +
                   unchanged;
            break;
        }
        case fault::deleted:
            remove_tree(target);
            before = snapshot(all);
            stop = one + target +
                   "\n  The folder is missing. Create it (or mount its drive), then start the "
                   "program again: the resume goes on, and its RAID 3 group rebuilds this member "
                   "from parity." +
                   unchanged;
            break;
        case fault::moved:
            ASSERT_EQ(rename(target.c_str(), away.c_str()), 0);
            before = snapshot(all);
            stop = one + target +
                   "\n  The folder is missing. Mount its drive (or put the folder back with its "
                   "files), then start the program again: the resume goes on. Should it be gone "
                   "for good with its files, the computation cannot go on." +
                   unchanged;
            break;
        case fault::wiped_read_only:
            for (const std::string& n : names_in(target))
                remove_tree(target + "/" + n);
            before = snapshot(all);
            ro = std::make_unique<read_only_folder>(target);
            ASSERT_TRUE(ro->why.empty()) << ro->why;
            stop = one + target + "\n  " + reason +
                   "\n  The folder has lost its files, and its RAID 3 group rebuilds them from "
                   "parity only into a folder that can be written to. " +
                   mend + unchanged;
            break;
        }

        const process_result r =
            kept ? kept->run(w.path, "\n\n\n") : app_test::run_program("\n\n\n", w.path, 300);
        if (kept) kept->give_back();
        if (ro) ro->writable();
        if (c.kind == fault::deleted) ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        expect_system_stop(r, W, stop);
        EXPECT_EQ(first_difference(before, snapshot(all)), "") << "the stop changed a file";
        if (c.kind == fault::moved) ASSERT_EQ(rename(away.c_str(), target.c_str()), 0);

        const process_result resumed = swap_test::resume(w.path);
        swap_test::expect_finished(resumed, w.path, swap_test::pi,
                                   swap_test::reference_prefix("pi"), swap);
        if (c.kind == fault::deleted || c.kind == fault::wiped_read_only)
            EXPECT_NE(resumed.output.find("The swap path \"" + target +
                                          "\" has lost its files. It is taken as the failed "
                                          "drive of its RAID 3 group"),
                      std::string::npos)
                << resumed.output;
    }
}

// X (Pi on RAID 3 of three folders) is killed after its second commit, and
// the marker of one member cannot be read (no access, a failing drive; at
// its open, or at its read once open, also only at its second read, once
// the resume has claimed the folder): a drive the group may lose. The
// resume goes on without it as the group's failed drive, says so with the
// reason (never another computation's, never advice to delete or to put an
// empty folder there), finishes with the reference digits and changes
// nothing in that folder; its run record names the folder, and once the
// marker can be read again the next run clears it and leaves nothing.
TEST(SystemErrorAtResume, AnUnreadableRaid3MarkerIsTheGroupsFailedDrive) {
    const struct {
        int error;
        refused_at at;
    } cases[] = {
        {EACCES, refused_at::open},
        {EIO, refused_at::open},
        {EIO, refused_at::read},
        {EIO, refused_at::claimed_read},
    };
    for (const auto& [error, at] : cases) {
        const char* where = at == refused_at::read           ? " at the read"
                            : at == refused_at::claimed_read ? " at the second read"
                                                             : "";
        SCOPED_TRACE(support::errno_reason(error) + where);
        temp_folder w("unread3_w"), g0("unread3_g0"), g1("unread3_g1"), g2("unread3_g2");
        const std::vector<std::string> members{g0.path, g1.path, g2.path};
        const std::string input =
            swap_test::answers(swap_test::pi, false, swap_test::raid_answers(true, members));
        const process_result x = swap_test::run_stopped(input, w.path, 2, "kill");
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        const file_tree before = snapshot({g1.path});
        ASSERT_TRUE(swap_test::holds_saved_numbers(g1.path));

        const kept_from_program kept(g1.file(swap_test::marker_name), error, at);
        const process_result resumed = kept.run(w.path, "\n");
        const bool record = swap_test::record_names(w.path, g1.path);
        kept.give_back();
        EXPECT_EQ(resumed.exit_status, 0) << resumed.output;
        EXPECT_TRUE(read_file(w.file(swap_test::pi.file)) == swap_test::reference_prefix("pi"));
        EXPECT_NE(resumed.output.find("The marker of the swap path \"" + g1.path +
                                      "\" cannot be read (" + support::errno_reason(error) +
                                      "). The path is taken as the failed drive of its RAID 3 "
                                      "group, and its data comes from parity"),
                  std::string::npos)
            << resumed.output;
        for (const char* never :
             {"another computation's", "delete", "An empty folder", "cannot be resumed"})
            EXPECT_EQ(resumed.output.find(never), std::string::npos) << never << " in\n"
                                                                     << resumed.output;
        EXPECT_EQ(first_difference(before, snapshot({g1.path})), "") << "its folder changed";
        EXPECT_TRUE(record) << "the run record does not name " << g1.path;

        const process_result next = app_test::run_program(input, w.path, 300);
        swap_test::expect_finished(next, w.path, swap_test::pi, swap_test::reference_prefix("pi"),
                                   members);
    }
}

} // namespace
