// The swap configuration of a run read back from its checkpoint block: every
// group, path, status and size as the device wrote them, each path's marker
// checked against its place; markers swapped between two paths stop the
// resume, and so does a folder another program holds. Every value of the
// block is checked before a folder is touched. A RAID 3 group takes back one
// path whose files are lost as its failed drive, and goes on without one
// whose marker cannot be read; a folder missing or a marker that cannot be
// read beyond that is a stop the user can mend, and any other loss a stop
// naming the lost paths.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "checkpoint/cpr_file.h"
#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/file.h"
#include "support/raid_file.h"

namespace {

std::string narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

// The computation whose checkpoint the blocks below are: its markers name it.
const std::string k_identity = "4f1c0a9e77d2b3c58e6a1f0d2c3b4a59";
const std::string k_other = "4f1c0a9e77d2b3c58e6a1f0d2c3b4a5a";

// The checkpoint block of a RAID 3 group of three fresh folders (path
// `flagged` flagged failed, when one is given), written by a configuration
// that is gone again; the markers stay, kept by the checkpoint file this
// makes in the working folder.
struct raid3_folders {
    std::vector<std::unique_ptr<temp_folder>> f;
    std::vector<std::wstring> paths;
    std::wstring text;
    u64 block = 0;
    raid3_folders(const char* tag, int flagged) {
        for (int i = 0; i < 3; ++i) {
            f.push_back(std::make_unique<temp_folder>(tag));
            paths.push_back(f.back()->wide());
        }
        qm_R03_rfd d;
        d.settings.identity = k_identity;
        EXPECT_EQ(d.settings.quick_raid3(paths), nullptr);
        if (flagged >= 0) {
            d.settings.groups[0].paths[flagged].status = -1;
            d.settings.groups[0].failed = 1;
        }
        block = d.settings.groups[0].block;
        qm_R03_rfd::write_settings_text(text, d);
        std::fclose(std::fopen("Arvonel Checkpoint File.txt", "wb"));
        d.reset();
    }
};

TEST(CheckpointRaid, RestoresWhatTheDeviceWrote) {
    capture_console console;
    // The checkpoint file keeps the markers when the writing device lets
    // its folders go, as when a run stops; the restore then holds them.
    in_temp_folder cwd("checkpoint-raid-cwd");
    std::vector<std::unique_ptr<temp_folder>> f;
    for (int i = 0; i < 5; ++i)
        f.push_back(std::make_unique<temp_folder>("checkpoint-raid"));
    qm_R03_rfd d;
    d.min_io = 0x80000;
    qm_R03_settings& s = d.settings;
    s.identity = k_identity;
    ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
    ASSERT_EQ(s.add_path(0, f[0]->wide()), nullptr);
    ASSERT_EQ(s.add_path(0, f[1]->wide()), nullptr);
    ASSERT_EQ(s.add_group(raid::type_raid3), nullptr);
    for (int i = 2; i < 5; ++i)
        ASSERT_EQ(s.add_path(1, f[i]->wide()), nullptr);
    s.compute_block_sizes();
    s.compute_buffers();
    s.groups[0].paths[1].status = 4;
    s.groups[1].paths[2].status = -1; // flagged failed
    s.groups[1].failed = 1;

    std::wstring text;
    qm_R03_rfd::write_settings_text(text, d);
    text += L"ML                :\t5\r\n";
    struct group_values {
        u32 type;
        i32 failed;
        u64 block, buffer_L;
        std::vector<std::pair<std::wstring, i32>> paths;
    };
    std::vector<group_values> wrote;
    for (const qm_R03_group& g : s.groups) {
        wrote.push_back({g.type, g.failed, g.block, g.buffer_L, {}});
        for (const qm_R03_path& p : g.paths)
            wrote.back().paths.emplace_back(p.path, p.status);
    }
    const u64 per_file = s.buffer_per_file, total = s.buffer_total;
    std::fclose(std::fopen("Arvonel Checkpoint File.txt", "wb"));
    d.reset();

    qm_R03_rfd back;
    const wchar_t* p = qzg_CPR_restore_raid_settings(text.c_str(), back, k_identity, {});
    // What follows is the block's closing empty line, then the next field.
    EXPECT_EQ(std::wstring(p), L"\r\nML                :\t5\r\n");

    EXPECT_EQ(back.min_io, 0x80000u);
    EXPECT_EQ(back.settings.identity, k_identity);
    EXPECT_EQ(back.settings.buffer_per_file, per_file);
    EXPECT_EQ(back.settings.buffer_total, total);
    ASSERT_EQ(back.settings.groups.size(), 2u);
    for (u64 g = 0; g < 2; ++g) {
        const group_values& a = wrote[g];
        const qm_R03_group& b = back.settings.groups[g];
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.failed, a.failed);
        EXPECT_EQ(b.block, a.block);
        EXPECT_EQ(b.buffer_L, a.buffer_L);
        ASSERT_EQ(b.paths.size(), a.paths.size());
        for (u64 j = 0; j < a.paths.size(); ++j) {
            EXPECT_EQ(b.paths[j].path, a.paths[j].first);
            EXPECT_EQ(b.paths[j].status, a.paths[j].second);
        }
    }
    // The restored device writes the same block again.
    std::wstring again;
    qm_R03_rfd::write_settings_text(again, back);
    EXPECT_EQ(again + L"ML                :\t5\r\n", text);
}

// A group's two markers swapped (the folders mounted the other way round):
// "Raid Files are in the wrong path.".
TEST(CheckpointRaid, SwappedMarkersStop) {
    temp_folder dir("checkpoint-raid-swap");
    const process_result r = run_process(build_path("tests/checkpoint/checkpoint_probe"),
                                         {"raid_wrong_path"}, "\n", dir.path);
    EXPECT_TRUE(ended_in_fatal_stop(r, "Raid Files are in the wrong path."));
}

// Each edited value stops the resume naming its key, before any folder is
// looked at (the folders have lost their markers: a value let through would
// end in the lost-paths stop instead).
TEST(CheckpointRaid, ValuesOutsideWhatAConfigurationHoldsStop) {
    const struct {
        const char* edit;
        const char* key;
    } cases[] = {
        {"groups_65", "files"},
        {"groups_negative", "files"},
        {"type_2", "type"},
        {"paths_0", "files"},
        {"paths_9", "files"},
        {"raid3_of_one_path", "files"},
        {"failed_in_raid0", "failed"},
        {"failed_2", "failed"},
        {"failed_without_a_flagged_path", "failed"},
        {"flagged_path_not_counted", "failed"},
        {"status_below_minus_1", "Status"},
        {"status_past_32_bits", "Status"},
        {"block_0", "block"},
        {"block_other", "block"},
        {"buffer_L_0", "buffer_L"},
        {"buffer_per_file", "buffer_per_file"},
        {"buffer_total", "buffer_total"},
        {"path_tab", "Path"},
        {"path_escape", "Path"},
        {"path_twice", "Path"},
        {"path_twice_spelled", "Path"},
    };
    for (const auto& c : cases) {
        temp_folder dir("checkpoint-raid-value");
        const process_result r = run_process(build_path("tests/checkpoint/checkpoint_probe"),
                                             {std::string("raid_value_") + c.edit}, "\n", dir.path);
        const std::string text =
            std::string("Value out of range - Checkpoint corrupted.\n\nKey:       ") + c.key + "\n";
        EXPECT_TRUE(ended_in_fatal_stop(r, text.c_str())) << c.edit << "\n" << r.output;
    }
}

// Losses no group survives stop with every lost path named, never with the
// re-attempt prompt of the marker's open, and with the note of the files. A
// folder another program holds, a folder missing (its drive not mounted) or
// a marker the system keeps from the program (EACCES) is a stop the user
// can mend: it names the path, the cause and what to do, with the note of
// the system. Creating a missing folder is offered only where the group's
// parity rebuilds it.
TEST(CheckpointRaid, LostAndHeldPathsStop) {
    const std::string rule = "\nA RAID 0 group cannot lose a path, and a RAID 3 group at most one.";
    const std::string one = "A swap path of this computation cannot be used now:\n\n";
    const std::string unchanged = "\n\nNothing has been changed.";
    const std::string mount = "\n  The folder is missing. Mount its drive (or put the folder back "
                              "with its files), then start the program again: the resume goes "
                              "on. Should it be gone for good with its files, the computation "
                              "cannot go on.";
    const std::string denied = "/b/qzr_SwapPathID.txt\n  errno 13: Permission denied\n  Give back "
                               "access to it, then start the program again: the resume goes on.";
    // Opened, its read refused: the same stop, never another computation's.
    const std::string failing = "/b/qzr_SwapPathID.txt\n  errno 5: Input/output error\n  Mend its "
                                "drive (or reconnect it), then start the program again: the "
                                "resume goes on.";
    const struct {
        const char* scenario;
        std::string text;
        bool system;
    } cases[] = {
        {"raid_lost_raid0", "Swap paths have lost their files:\n\n  b\n" + rule, false},
        {"raid_lost_two_of_raid3", "Swap paths have lost their files:\n\n  a\n  c\n" + rule, false},
        {"raid_lost_beside_a_failed_drive", "Swap paths have lost their files:\n\n  c\n" + rule,
         false},
        {"raid_lost_default_path",
         "Swap paths have lost their files:\n\n  ** Default Path **\n" + rule, false},
        {"raid_lost_with_its_folder",
         one +
             "  c\n  The folder is missing. Create it (or mount its drive), then start the "
             "program again: the resume goes on, and its RAID 3 group rebuilds this member "
             "from parity." +
             unchanged,
         true},
        {"raid_missing_raid0", one + "  b" + mount + unchanged, true},
        // Created empty, c would be a second lost path beside a.
        {"raid_missing_beside_a_lost_path", one + "  c" + mount + unchanged, true},
        {"raid_unreadable_raid0", denied + unchanged, true},
        {"raid_unreadable_at_read_raid0", failing + unchanged, true},
        {"raid_unreadable_beside_a_failed_drive", denied + unchanged, true},
        {"raid_unreadable_beside_a_lost_path", denied + unchanged, true},
        {"raid_in_use", "The swap path is in use by another program:\n\na\n", true},
    };
    for (const auto& c : cases) {
        temp_folder dir("checkpoint-raid-lost");
        const process_result r = run_process(build_path("tests/checkpoint/checkpoint_probe"),
                                             {c.scenario}, "\n\n\n", dir.path);
        EXPECT_TRUE(ended_in_fatal_stop(r, c.text.c_str())) << c.scenario << "\n" << r.output;
        EXPECT_EQ(r.output.find("Re-attempting"), std::string::npos) << c.scenario;
        const std::size_t note =
            r.output.find(c.system ? "NOTE OF THE SYSTEM" : "NOTE OF THE FILES");
        EXPECT_NE(note, std::string::npos) << c.scenario << "\n" << r.output;
        EXPECT_GT(note, r.output.find(c.text)) << c.scenario << ": the note follows the stop";
        EXPECT_EQ(r.output.find(c.system ? "NOTE OF THE FILES" : "NOTE OF THE SYSTEM"),
                  std::string::npos)
            << c.scenario;
        EXPECT_EQ(r.output.find("taken as the failed drive"), std::string::npos) << c.scenario;
    }
}

// A RAID 3 group whose path lost its files (a new or wiped drive) goes on
// with it as its failed drive: a new marker in its place, held, status -1
// and the failed count 1, and a notice that names it. A path already
// flagged failed is counted once.
TEST(CheckpointRaid, Raid3TakesALostPathBackAsItsFailedDrive) {
    for (const int flagged : {-1, 2}) {
        SCOPED_TRACE(flagged < 0 ? "no drive flagged" : "the lost drive flagged before");
        capture_console console;
        in_temp_folder cwd("checkpoint-raid-lost-cwd");
        const raid3_folders r("checkpoint-raid-lost", flagged);
        const auto& f = r.f;
        const std::wstring& text = r.text;
        // The drive is replaced: its folder is there, empty.
        std::remove(f[2]->file("qzr_SwapPathID.txt").c_str());

        qm_R03_rfd back;
        qzg_CPR_restore_raid_settings(text.c_str(), back, k_identity, {});
        const qm_R03_group& g = back.settings.groups[0];
        EXPECT_EQ(g.failed, 1);
        EXPECT_EQ(g.paths[0].status, 0);
        EXPECT_EQ(g.paths[1].status, 0);
        EXPECT_EQ(g.paths[2].status, -1);
        std::ifstream in(f[2]->file("qzr_SwapPathID.txt"), std::ios::binary);
        // The new marker names the computation: a later resume knows it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "00\t2\t" + k_identity);
        // Held by the restored configuration, as the other paths are.
        for (int i = 0; i < 3; ++i) {
            const int fd = open(f[i]->file("qzr_SwapPathID.txt").c_str(), O_RDONLY);
            EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << i;
            close(fd);
        }
        EXPECT_NE(console.text().find("The swap path \"" + f[2]->path +
                                      "\" has lost its files. It is taken as the failed drive of "
                                      "its RAID 3 group, and its data comes from parity."),
                  std::string::npos)
            << console.text();
        // Written again, the block carries the failed drive.
        std::wstring again;
        qm_R03_rfd::write_settings_text(again, back);
        EXPECT_NE(again.find(L"        failed     :\t1\r\n"), std::wstring::npos);
    }
}

// The marker the open or read hook below keeps from the program, and the
// error.
std::string g_denied_marker;
int g_denied_error = 0;
int deny_marker(const char* path) {
    return path == g_denied_marker ? g_denied_error : 0;
}

// A RAID 3 group whose member's marker the system keeps from the program
// (no access, a failing drive: EACCES or EIO through the open hook, or EIO
// through the read hook once it is open; both deny where the test runs as
// root too) goes on without that member as its failed drive: status -1 and
// the failed count 1 (a drive flagged before counted once), its marker
// neither opened, held nor changed, and a notice that names the path with
// the reason. A marker whose read fails is never taken for an empty one,
// which would make the folder another computation's. The block written
// again carries the failed drive.
TEST(CheckpointRaid, Raid3GoesOnWithoutAMemberWhoseMarkerCannotBeRead) {
    const struct {
        int error;
        const char* reason;
        int flagged;
        bool at_read = false;
    } cases[] = {
        {EACCES, "errno 13: Permission denied", -1},
        {EIO, "errno 5: Input/output error", -1},
        {EACCES, "errno 13: Permission denied", 1},
        {EIO, "errno 5: Input/output error", -1, true},
        {EIO, "errno 5: Input/output error", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason + std::string(c.at_read ? " at the read" : "") +
                     std::string(c.flagged < 0 ? "" : ", the drive flagged before"));
        capture_console console;
        in_temp_folder cwd("checkpoint-raid-unread-cwd");
        const raid3_folders r("checkpoint-raid-unread", c.flagged);
        const std::string marker = r.f[1]->file("qzr_SwapPathID.txt");
        std::ifstream was(marker, std::ios::binary);
        const std::string before{std::istreambuf_iterator<char>(was), {}};

        g_denied_marker = marker;
        g_denied_error = c.error;
        if (c.at_read)
            support::set_read_hook(deny_marker);
        else
            support::set_open_hook(deny_marker);
        qm_R03_rfd back;
        qzg_CPR_restore_raid_settings(r.text.c_str(), back, k_identity, {});
        support::set_open_hook(nullptr);
        support::set_read_hook(nullptr);

        const qm_R03_group& g = back.settings.groups[0];
        EXPECT_EQ(g.failed, 1);
        EXPECT_EQ(g.paths[0].status, 0);
        EXPECT_EQ(g.paths[1].status, -1);
        EXPECT_EQ(g.paths[2].status, 0);
        EXPECT_EQ(g.paths[1].marker.fp, nullptr);
        EXPECT_EQ(g.paths[1].folder, nullptr);
        // Nobody holds its marker, and it is as it was.
        const int fd = open(marker.c_str(), O_RDONLY);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        close(fd);
        std::ifstream now(marker, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(now), {}), before);
        EXPECT_NE(console.text().find("The marker of the swap path \"" + r.f[1]->path +
                                      "\" cannot be read (" + c.reason +
                                      "). The path is taken as the failed drive of its RAID 3 "
                                      "group, and its data comes from parity; nothing in its "
                                      "folder is changed."),
                  std::string::npos)
            << console.text();
        std::wstring again;
        qm_R03_rfd::write_settings_text(again, back);
        EXPECT_NE(again.find(L"        failed     :\t1\r\n"), std::wstring::npos);
    }
}

// Each folder is judged by its marker before anything is opened or made:
// the marker names the computation. A folder whose marker names another
// computation (its saved numbers the same bytes under the same names, as
// those of an identical computation stopped at the same commit), or that
// holds saved numbers without a marker, throws with that folder and leaves
// every folder as it was; one whose marker is cut short (here it holds only
// its place) over saved numbers, with no run record to prove it anyone's,
// throws the stop of a marker nothing proves, which names the marker, why,
// and its whole text to put back, never another computation's; this
// computation's restores, whatever is missing or left over there (the check
// of the numbers deals with that); a lost one without saved numbers is
// taken back. A drive flagged failed is needed by nothing: holding another
// computation's files, or files nothing proves anyone's, it is gone on
// without, its folder untouched and no marker of it held, and the notice
// says which.
TEST(CheckpointRaid, FoldersOfAnotherComputationStopBeforeAnythingIsTouched) {
    enum class outcome { restored, foreign, unproven, taken_back, gone_without };
    const std::string p0 = "qzr_checkpoint9_1_P0.qsf", q0 = "qzr_checkpoint9_1_Q0.qsf";
    // What the judged folder holds: "M" its marker, "O" a marker naming
    // another computation, "N" a marker without an identity (its place
    // alone: cut short), "X" one whose identity is no identity, "P" and "Q" the
    // numbers' members (every folder holds the same bytes), "L" a saved
    // number of the commit before (a clean-up cut short), "S" a killed run's
    // scratch file. The other folders hold their marker, P and Q.
    const struct {
        const char* what;
        int path; // of the RAID 3 group of three
        bool flagged;
        const char* holds;
        outcome expect;
    } cases[] = {
        {"its own, with a leftover of a cut clean-up", 1, false, "M P Q L S", outcome::restored},
        {"its own, its numbers lost", 1, false, "M S", outcome::restored},
        {"another computation's with the same files", 1, false, "O P Q", outcome::foreign},
        {"another computation's without saved numbers", 0, false, "O", outcome::foreign},
        {"a marker cut after its place", 2, false, "N P Q", outcome::unproven},
        {"a marker whose identity is not one", 2, false, "X P Q", outcome::foreign},
        {"saved numbers without a marker", 2, false, "P Q", outcome::foreign},
        {"a flagged drive, its own", 2, true, "M P", outcome::restored},
        {"a flagged drive, another computation's", 2, true, "O P Q", outcome::gone_without},
        {"a flagged drive, a marker cut short over numbers", 2, true, "N P Q",
         outcome::gone_without},
        {"a flagged drive, saved numbers without a marker", 1, true, "P Q", outcome::gone_without},
        {"a wiped drive", 0, false, "", outcome::taken_back},
        {"a wiped drive with a killed run's scratch", 0, false, "S", outcome::taken_back},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture_console console;
        in_temp_folder cwd("checkpoint-raid-judge-cwd");
        const raid3_folders r("checkpoint-raid-judge", c.flagged ? c.path : -1);
        const auto& f = r.f;
        const auto put = [](const std::string& path, const std::string& bytes) {
            std::ofstream(path, std::ios::binary) << bytes;
        };
        const std::string words(2 * r.block, 'w');
        for (const auto& folder : f)
            for (const std::string& n : {p0, q0})
                put(folder->file(n), words);
        const temp_folder& mine = *f[c.path];
        for (const std::string& n : names_in(mine.path))
            std::remove(mine.file(n).c_str());
        const std::string place = "00\t" + std::to_string(c.path);
        std::istringstream holds(c.holds);
        for (std::string item; holds >> item;) {
            const std::string marker = mine.file("qzr_SwapPathID.txt");
            if (item == "M") put(marker, place + "\t" + k_identity);
            if (item == "O") put(marker, place + "\t" + k_other);
            if (item == "N") put(marker, place);
            if (item == "X") put(marker, place + "\tnot an identity");
            if (item == "P") put(mine.file(p0), words);
            if (item == "Q") put(mine.file(q0), words);
            if (item == "L") put(mine.file("qzr_checkpoint8_1_P0.qsf"), words);
            if (item == "S") put(mine.file("qzr_00007f3a1c2b4d5e.sf"), words);
        }
        std::vector<std::string> all;
        for (const auto& folder : f)
            all.push_back(folder->path);
        const auto before = snapshot(all);

        qm_R03_rfd back;
        try {
            qzg_CPR_restore_raid_settings(r.text.c_str(), back, k_identity, {});
            EXPECT_NE(c.expect, outcome::foreign) << "no stop";
            EXPECT_NE(c.expect, outcome::unproven) << "no stop";
        } catch (const checkpoint::unproven_markers_found& stop) {
            EXPECT_EQ(c.expect, outcome::unproven) << narrow(stop.text);
            EXPECT_EQ(stop.folders, std::vector<std::wstring>{r.paths[c.path]});
            const std::string marker = mine.file("qzr_SwapPathID.txt");
            const std::string text = narrow(stop.text);
            EXPECT_NE(text.find("\n  " + marker + "\n  The marker is cut short"), std::string::npos)
                << text;
            EXPECT_NE(text.find("there is no run record"), std::string::npos) << text;
            EXPECT_NE(text.find("\n    printf '00\\t" + std::to_string(c.path) + "\\t" +
                                k_identity + "' > '" + marker + "'\n"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("another computation's"), std::string::npos) << text;
            EXPECT_TRUE(back.settings.groups.empty());
            EXPECT_TRUE(snapshot(all) == before) << "a folder was changed";
            continue;
        } catch (const checkpoint::foreign_folders_found& stop) {
            EXPECT_EQ(c.expect, outcome::foreign) << narrow(stop.text);
            EXPECT_EQ(stop.folders, std::vector<std::wstring>{r.paths[c.path]});
            EXPECT_NE(narrow(stop.text).find("  " + mine.path + "\n"), std::string::npos);
            EXPECT_TRUE(back.settings.groups.empty());
            EXPECT_TRUE(snapshot(all) == before) << "a folder was changed";
            continue;
        }
        ASSERT_EQ(back.settings.groups.size(), 1u);
        const bool taken = c.expect == outcome::taken_back;
        const qm_R03_path& judged = back.settings.groups[0].paths[c.path];
        EXPECT_EQ(judged.status, taken || c.flagged ? -1 : 0);
        EXPECT_EQ(back.settings.groups[0].failed, taken || c.flagged ? 1 : 0);
        if (!taken) {
            EXPECT_TRUE(snapshot(all) == before) << "a folder was changed";
        }
        const bool without = c.expect == outcome::gone_without;
        EXPECT_EQ(judged.others, without);
        if (without) {
            EXPECT_EQ(judged.marker.fp, nullptr);
            EXPECT_EQ(judged.folder, nullptr);
            // A cut marker over numbers that nothing proves anyone's is not
            // called another computation's.
            const bool cut = std::string(c.holds).find('N') != std::string::npos;
            EXPECT_NE(console.text().find(
                          cut ? "the failed drive of its RAID 3 group, holds saved numbers under a "
                                "marker cut short, which the program cannot prove this "
                                "computation's (there is no run record"
                              : "the failed drive of its RAID 3 group, holds another "
                                "computation's files"),
                      std::string::npos)
                << console.text();
            if (cut) {
                EXPECT_EQ(console.text().find("another computation's"), std::string::npos)
                    << console.text();
            }
        }
    }
}

} // namespace
