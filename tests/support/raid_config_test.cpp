// RAID-file configuration: marker files (kept while a checkpoint file needs
// them, claiming their folder for one live run), limits and refusals (paths
// the checkpoint file cannot store among them), one folder given twice,
// validity and minimum I/O, the free space a swap file needs, the menus and
// settings screen, the checkpoint settings block, and the clean-up loops over
// every path (a run's leftovers among them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "common/capture_console.h"
#include "common/volumes.h"
#include "raid_rig.h"
#include "support/console.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/run_record.h"

namespace {

const char* const in_use =
    "This raid file descriptor is already in use and has active allocations.";
const char* const marker_failed = "Unable to create marker file. Are you already using this path?";

void write_text(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
}

std::string marker_of(const std::string& folder) {
    auto b = read_whole(folder + "/qzr_SwapPathID.txt");
    return std::string(b.begin(), b.end());
}

// Runs a body with the working directory set to a temporary folder.
struct in_folder {
    temp_folder dir{"raid-cwd"};
    std::string old;
    in_folder() {
        char b[4096];
        old = getcwd(b, sizeof b) ? b : ".";
        EXPECT_EQ(chdir(dir.path.c_str()), 0);
    }
    ~in_folder() { (void)!chdir(old.c_str()); }
};

TEST(RaidConfig, MarkerFilesHoldGroupTabPath) {
    capture_console console;
    std::vector<std::unique_ptr<temp_folder>> f;
    std::vector<std::wstring> paths;
    for (int i = 0; i < 3; i++) {
        f.push_back(std::make_unique<temp_folder>("raid-marker"));
        paths.push_back(f.back()->wide());
    }
    {
        qm_R03_settings s;
        ASSERT_EQ(s.quick_raid3(paths), nullptr);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(marker_of(f[i]->path), std::string("00\t") + char('0' + i));
        ASSERT_EQ(s.quick_raid0(paths), nullptr); // replaces the configuration
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(marker_of(f[i]->path), std::string("0") + char('0' + i) + "\t0");
        EXPECT_EQ(s.groups.size(), 3u);
        // A run that starts names its computation in every marker, and
        // every marker made later carries it too; the text still begins
        // with the place, and reads back as both.
        const std::string id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
        ASSERT_EQ(s.set_identity(id), nullptr);
        for (int i = 0; i < 3; i++) {
            const std::string text = marker_of(f[i]->path);
            EXPECT_EQ(text, std::string("0") + char('0' + i) + "\t0\t" + id);
            const raid::marker_fields m = raid::parse_marker(text.c_str());
            EXPECT_EQ(m.group, u64(i));
            EXPECT_EQ(m.path, 0u);
            EXPECT_EQ(m.identity, id);
        }
        temp_folder later("raid-marker");
        ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
        ASSERT_EQ(s.add_path(3, later.wide()), nullptr);
        EXPECT_EQ(marker_of(later.path), "03\t0\t" + id);
        EXPECT_EQ(s.identity, id);
        s.clear();
        EXPECT_EQ(s.identity, id) << "a new layout is still the same computation's";
    }
    // Only a whole identity is one: a marker cut or edited names none.
    for (const char* text : {"00\t1", "00\t1\t0f1e2d3c", "00\t1\t0F1E2D3C4B5A69788796A5B4C3D2E1F0",
                             "00\t1\t0f1e2d3c4b5a69788796a5b4c3d2e1f0x"})
        EXPECT_EQ(raid::parse_marker(text).identity, "") << text;
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(file_exists(f[i]->file("qzr_SwapPathID.txt")));

    // Group 12, path 0 gets "12", TAB, "0".
    qm_R03_settings s;
    for (int g = 0; g < 13; g++)
        ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
    ASSERT_EQ(s.add_path(12, f[0]->wide()), nullptr);
    EXPECT_EQ(marker_of(f[0]->path), "12\t0");
}

// A process that holds the lock of a marker file, as a live run holds its
// folder's; ended (and the lock with it) at scope exit.
struct marker_holder {
    pid_t pid = -1;
    explicit marker_holder(const std::string& marker) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid = fork();
        if (pid == 0) {
            const int fd = open(marker.c_str(), O_RDWR);
            const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            for (;;)
                pause();
        }
        char ok = 'n';
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y') << "the holder took the lock";
        close(ready[0]);
        close(ready[1]);
    }
    ~marker_holder() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The run record of a stopped run in the working folder: its identity, how
// far it got and its swap folders.
void write_record(const std::string& identity, const std::vector<std::string>& folders = {},
                  support::run_state state = support::run_state::fresh) {
    support::run_record r;
    r.runs.push_back({identity, state, {}});
    for (const std::string& f : folders)
        r.runs.back().folders.push_back({std::wstring(f.begin(), f.end()), 0});
    ASSERT_EQ(support::write_run_record(r), 0);
}

// A marker goes with its path record, and at an early end of the program
// (the record the exit handlers keep), only when no stopped run needs it,
// judged from its own folder at that moment: the folder holds none of the
// computation's saved numbers, and (for a marker that names the run's
// computation) no checkpoint file is in the working folder, whose resume
// finds its folders by their markers. A marker whose folder entry is no
// longer the file the run holds (deleted by hand, another run's made since)
// is never removed. The handlers remove the run record after the markers,
// and only when every marker went and no checkpoint is in place.
TEST(RaidConfig, MarkersStayWhileTheirFolderNeedsThem) {
    capture_console console;
    const std::string id = "a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0";
    const struct {
        const char* what;
        bool checkpoint;
        bool named;    // the markers name the run's computation
        int numbers;   // the folder (0 or 1) holding a saved number, or -1
        bool replaced; // folder 0's marker deleted and another run's made there
        bool kept[2];
    } cases[] = {
        {"nothing to resume or clear", false, true, -1, false, {false, false}},
        {"a checkpoint, markers of no computation yet", true, false, -1, false, {false, false}},
        {"a checkpoint, the run's markers", true, true, -1, false, {true, true}},
        {"a saved number in one folder", false, true, 0, false, {true, false}},
        {"a saved number, markers of no computation yet", false, false, 1, false, {false, true}},
        {"another run's marker in place of ours", false, true, -1, true, {true, false}},
    };
    for (const bool handlers : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (handlers ? ", the exit handlers" : ", the record"));
            in_folder cwd;
            temp_folder f0("raid-marker-kept"), f1("raid-marker-kept");
            const std::string m[2] = {f0.file("qzr_SwapPathID.txt"), f1.file("qzr_SwapPathID.txt")};
            if (c.checkpoint) write_text("Arvonel Checkpoint File.txt", "");
            {
                qm_R03_settings s;
                ASSERT_EQ(s.quick_raid0({f0.wide(), f1.wide()}), nullptr);
                if (c.named) {
                    ASSERT_EQ(s.set_identity(id), nullptr);
                }
                if (c.numbers >= 0)
                    write_text((c.numbers == 0 ? f0 : f1).file("qzr_checkpoint3_0_P.qsf"), "w");
                if (c.replaced) {
                    std::remove(m[0].c_str());
                    write_text(m[0], "00\t0\tb1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1");
                }
                if (handlers) {
                    // What a signal or a fatal stop does while the records
                    // live: markers first, then the run record.
                    write_text("Arvonel Swap Run.txt", "home\t1\t2\n");
                    const u64 record = support::cleanup_register("Arvonel Swap Run.txt",
                                                                 support::cleanup_kind::run_record);
                    support::cleanup_run_now();
                    for (int i = 0; i < 2; ++i)
                        EXPECT_EQ(file_exists(m[i]), c.kept[i]) << "folder " << i;
                    // Another run's marker is not this run's to keep.
                    EXPECT_EQ(file_exists("Arvonel Swap Run.txt"),
                              (c.kept[0] && !c.replaced) || c.kept[1] || c.checkpoint);
                    support::cleanup_forget(record);
                }
            }
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(file_exists(m[i]), c.kept[i]) << "folder " << i;
            if (c.replaced) {
                EXPECT_EQ(marker_of(f0.path), "00\t0\tb1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1");
            }
        }
    }
}

// A checkpoint file whose "Compute Parameters" name the identity, as its
// 16-bit little-endian units; none ("") makes an empty file, which names
// nothing.
void write_checkpoint(const std::string& path, const std::string& identity) {
    std::string units;
    if (!identity.empty()) {
        const std::string text = "==> Compute Parameters\r\nconstant_id       :\t3\r\n"
                                 "identity          :\t" +
                                 identity + "\r\n\r\n";
        for (char ch : text)
            units += std::string{ch, '\0'};
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(units.data(), 1, units.size(), f);
    std::fclose(f);
}

// A marker claims its folder for one live run: a marker another run holds
// refuses the folder; one that nobody holds is the leftover of a run that
// ended and is taken over, unless the folder holds saved numbers that a
// stopped run may still resume from. Whose they are, its marker's identity
// tells: only the run's own computation (a resume) or the stopped run that
// the working folder's run record names while no checkpoint is in place
// (nothing resumes from it) may take them; saved numbers without a marker
// belong to no proven run. What is refused stays as it was, and so does a
// stopped run's marker taken over before a run has started. The refusal
// says what fits the working folder: with no checkpoint of the numbers'
// computation there, which files to delete to use the path; with that
// computation's checkpoint there, to resume it and keep them; and the
// general advice where the checkpoint cannot tell.
TEST(RaidConfig, MarkerClaimsItsFolderForOneLiveRun) {
    capture_console console;
    const char* const saved_numbers =
        "This path holds the saved numbers of a stopped computation (qzr_checkpoint files). "
        "Resume it from its working folder, or delete its qzr_ files to use this path.";
    const char* const none_here =
        "This path holds the saved numbers of a stopped computation (qzr_checkpoint files), and "
        "no checkpoint of that computation is in this working folder. Unless it is to be resumed "
        "from another working folder, delete its files in this path (qzr_checkpoint*.qsf, "
        "qzr_*.sf and the marker qzr_SwapPathID.txt) to use this path.";
    const char* const needed_here =
        "This path holds the saved numbers of the stopped computation whose checkpoint is in "
        "this working folder (\"Arvonel Checkpoint File.txt\"). Start the program again in this "
        "working folder to resume it: it needs these files as they are.";
    const std::string id_a = "a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0",
                      id_b = "b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1", unreadable;
    const std::string marked_a = "07\t3\t" + id_a, marked_b = "07\t3\t" + id_b,
                      place_only = "07\t3";
    const struct {
        const char* what;
        const std::string* marker;  // the marker found in the folder, or null
        bool held;                  // by another live process
        bool numbers;               // a saved number in the folder
        std::string own;            // the identity of the configuring run
        const std::string* stopped; // the working folder's run record names it
        // The identity the working folder's checkpoint file names (the
        // unreadable one: an empty file), or null: none there.
        const std::string* checkpoint;
        const char* refusal;
        bool working = false; // the folder is the working folder (the default path)
        bool torn = false;    // the checkpoint is only its "(new)" file, a commit cut short
    } cases[] = {
        {"empty folder", nullptr, false, false, "", nullptr, nullptr, nullptr},
        {"an ended run's marker", &marked_a, false, false, "", nullptr, nullptr, nullptr},
        {"an ended run's marker and saved numbers", &marked_a, false, true, "", nullptr, nullptr,
         none_here},
        // Another run's, whose marker is gone: taking the folder would
        // clear them.
        {"saved numbers without a marker", nullptr, false, true, "", nullptr, nullptr, none_here},
        {"saved numbers under a marker without an identity", &place_only, false, true, id_b,
         nullptr, nullptr, none_here},
        {"a live run's marker", &marked_a, true, false, "", nullptr, nullptr, marker_failed},
        {"a live run's marker and saved numbers", &marked_a, true, true, "", nullptr, nullptr,
         marker_failed},
        // A resume's own folder.
        {"this computation's saved numbers", &marked_a, false, true, id_a, nullptr, &id_a, nullptr},
        {"another computation's saved numbers on a resume", &marked_b, false, true, id_a, nullptr,
         &id_a, none_here},
        // A fresh run after a stop that left saved numbers without a
        // checkpoint: that run's numbers may go, in any folder; another
        // computation's may not.
        {"a stopped run's numbers", &marked_a, false, true, "", &id_a, nullptr, nullptr},
        {"another computation's numbers beside a stopped run's record", &marked_b, false, true, "",
         &id_a, nullptr, none_here},
        // A checkpoint in place (another program's run stopped while this
        // one waited in its menu): only what it tells of the numbers.
        {"a stopped run's record beside its checkpoint", &marked_a, false, true, "", &id_a, &id_a,
         needed_here},
        {"a stopped run's record beside another computation's checkpoint", &marked_a, false, true,
         "", &id_a, &id_b, none_here},
        {"a stopped run's record beside a checkpoint that names none", &marked_a, false, true, "",
         &id_a, &unreadable, saved_numbers},
        {"numbers under no identity beside a checkpoint", &place_only, false, true, "", nullptr,
         &id_a, saved_numbers},
        // A commit cut short is resumed by nothing, and proves nothing.
        {"a commit of that computation cut short", &marked_a, false, true, "", nullptr, &id_a,
         saved_numbers, false, true},
        {"a commit of another computation cut short", &marked_a, false, true, "", nullptr, &id_b,
         none_here, false, true},
        // Without a marker, no run is proven theirs, not even in the working
        // folder.
        {"the working folder's numbers without a marker beside a record", nullptr, false, true, "",
         &id_a, nullptr, none_here, true},
        {"the working folder's numbers without a marker", nullptr, false, true, "", nullptr,
         nullptr, none_here, true},
        {"numbers without a marker elsewhere beside a record", nullptr, false, true, "", &id_a,
         nullptr, none_here},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        in_folder cwd;
        temp_folder other("raid-claim");
        const temp_folder& f = c.working ? cwd.dir : other;
        if (c.stopped) write_record(*c.stopped);
        if (c.checkpoint)
            write_checkpoint(cwd.dir.file(c.torn ? "Arvonel Checkpoint File (new).txt"
                                                 : "Arvonel Checkpoint File.txt"),
                             *c.checkpoint);
        const std::string marker = f.file("qzr_SwapPathID.txt");
        const std::string number = f.file("qzr_checkpoint16_1_P0.qsf");
        const std::string found = c.marker ? *c.marker : "";
        if (c.marker) write_text(marker, found.c_str());
        if (c.numbers) write_text(number, "words");
        std::unique_ptr<marker_holder> holder;
        if (c.held) holder = std::make_unique<marker_holder>(marker);
        qm_R03_settings s;
        s.identity = c.own;
        // What the configuration menu reads before it configures.
        s.clearable = support::clearable_in_working_folder();
        ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
        EXPECT_STREQ(s.add_path(0, c.working ? std::wstring() : f.wide()), c.refusal);
        EXPECT_EQ(s.groups[0].paths.size(), c.refusal ? 0u : 1u);
        // A stopped run's marker taken over before a run is left as found.
        const bool adopted = !c.refusal && c.numbers && c.own.empty();
        if (c.refusal || adopted) {
            EXPECT_EQ(marker_of(f.path), found);
            EXPECT_EQ(file_exists(marker), c.marker != nullptr) << "no marker is made";
        } else {
            EXPECT_EQ(marker_of(f.path), c.own.empty() ? "00\t0" : "00\t0\t" + c.own);
        }
        EXPECT_EQ(file_exists(number), c.numbers) << "saved numbers are never touched";
        if (!c.refusal) {
            // The configuration goes without a run: the folder stays as the
            // stopped run left it. A run's identity makes it the run's own.
            s.clear();
            EXPECT_EQ(file_exists(marker), adopted || (c.checkpoint && !c.torn));
            if (adopted) {
                EXPECT_EQ(marker_of(f.path), found);
                ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
                ASSERT_EQ(s.add_path(0, c.working ? std::wstring() : f.wide()), nullptr);
                ASSERT_EQ(s.set_identity(id_b), nullptr);
                EXPECT_EQ(marker_of(f.path), "00\t0\t" + id_b);
                s.clear();
                EXPECT_TRUE(file_exists(marker)) << "kept over the stopped run's numbers";
                // Once they are gone (a run clears them when it starts), the
                // run's own marker goes with it.
                ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
                ASSERT_EQ(s.add_path(0, c.working ? std::wstring() : f.wide()), nullptr);
                std::remove(number.c_str());
                s.clear();
                EXPECT_FALSE(file_exists(marker)) << "the run's own marker goes with it";
            }
        }
        std::remove("Arvonel Swap Run.txt");
    }

    // The holder's lock ends with its process: the folder is then free.
    temp_folder f("raid-claim");
    write_text(f.file("qzr_SwapPathID.txt"), "07\t3");
    auto holder = std::make_unique<marker_holder>(f.file("qzr_SwapPathID.txt"));
    qm_R03_settings a;
    EXPECT_STREQ(a.quick_raid0({f.wide()}), marker_failed);
    holder.reset();
    ASSERT_EQ(a.quick_raid0({f.wide()}), nullptr);
    // A second configuration of this process meets the first one's lock
    // too, and takes the folder once the first has let it go.
    qm_R03_settings b;
    EXPECT_STREQ(b.quick_raid3({f.wide(), f.wide()}), marker_failed);
    a.clear();
    EXPECT_FALSE(file_exists(f.file("qzr_SwapPathID.txt")));
    ASSERT_EQ(b.add_group(raid::type_raid3), nullptr);
    ASSERT_EQ(b.add_path(0, f.wide()), nullptr);
    EXPECT_EQ(marker_of(f.path), "00\t0");
}

// The leftovers of earlier runs go from every folder the run holds, the
// working directory (the default path) included: scratch files, and on a
// resume the saved numbers its checkpoint does not name. Markers, other
// names, sub-folders and folders of no path stay.
TEST(RaidConfig, RunLeftoversGoFromEveryHeldFolder) {
    capture_console console;
    in_folder cwd;
    temp_folder a("raid-leftovers"), other("raid-leftovers-other");
    const std::set<std::wstring> keep = {L"qzr_checkpoint16_2_Q.qsf"};
    const struct {
        const char* name;
        bool gone_fresh, gone_resumed;
    } names[] = {
        {"qzr_0123456789abcdef.sf", true, true},
        {"qzr_Ta.sf", true, true},
        {"qzf_Qstart.sf", true, true},
        {"qzf_Xstart.sf", false, false},
        {"qzr_checkpoint16_1_P0.qsf", false, true},
        {"qzr_checkpoint16_2_Q.qsf", false, false}, // named by the checkpoint
        {"qzr_checkpoint16_1_P0.sf", false, false},
        {"qzr_checkpoint_1_P.qsf", false, false},
        {"qzr_checkpoint16_1_P-0.qsf", false, false},
        {"QZR_x.sf", false, false},
        {"qzr_x.SF", false, false},
        {"other.qsf", false, false},
        {"Arvonel Checkpoint File (new).txt", false, false},
    };
    for (bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed" : "fresh");
        const std::vector<std::string> folders = {a.path, cwd.dir.path, other.path};
        // The folders held first: a folder with saved numbers in it is not
        // taken by a new configuration.
        qm_R03_settings s;
        ASSERT_EQ(s.quick_raid0({a.wide(), L""}), nullptr);
        for (const std::string& folder : folders) {
            for (const auto& n : names)
                write_text(folder + "/" + n.name, "x");
            mkdir((folder + "/qzr_folder.sf").c_str(), 0755);
        }
        if (resumed)
            qm_R03_clear_run_leftovers(s, keep);
        else
            qm_R03_clear_stopped_run(s);
        for (const std::string& folder : folders) {
            const bool held = folder != other.path;
            for (const auto& n : names)
                EXPECT_EQ(file_exists(folder + "/" + n.name),
                          !held || !(resumed ? n.gone_resumed : n.gone_fresh))
                    << folder << " " << n.name;
            struct stat st;
            EXPECT_EQ(stat((folder + "/qzr_folder.sf").c_str(), &st), 0) << folder;
            if (held) {
                EXPECT_TRUE(file_exists(folder + "/qzr_SwapPathID.txt")) << folder;
            }
        }
        for (const std::string& folder : folders) {
            for (const auto& n : names)
                unlink((folder + "/" + n.name).c_str());
            rmdir((folder + "/qzr_folder.sf").c_str());
        }
    }
}

// Markers the system keeps from the program in the test below: by path,
// the error of their open and of their read (the hooks' errors).
std::map<std::string, std::pair<int, int>> g_refused_markers;
int refused_marker_open(const char* path) {
    const auto at = g_refused_markers.find(path);
    return at == g_refused_markers.end() ? 0 : at->second.first;
}
int refused_marker_read(const char* path) {
    const auto at = g_refused_markers.find(path);
    return at == g_refused_markers.end() ? 0 : at->second.second;
}

// A fresh run clears what a stopped run of its working folder left, by the
// identity and the state its run record names: only a run the record proves
// beyond any resume (new, or ending) is cleared: its saved numbers in the
// folders this run took over from it, and in the record's other folders
// whose marker names it, the saved numbers, scratch files and marker. A
// folder of another computation or without a marker is not touched; one a
// live program holds, or whose marker cannot be read (at its open or at its
// read: it tells nobody's, never none), stays, named, and the record goes
// on naming it. A run
// whose checkpoint was in place (committed) may be resumed from wherever
// its checkpoint is now: nothing of it goes, and its folders are named. A
// record written in another folder (this one a copy) clears nothing.
TEST(RaidConfig, AFreshRunClearsOnlyWhatTheRecordProves) {
    capture_console console;
    const std::string id_x = "a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0",
                      id_y = "b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1";
    const char* const files[] = {"qzr_checkpoint9_0_P.qsf", "qzr_00ab.sf", "other.txt"};
    const struct {
        const char* what;
        const std::string* marker; // of the folder, or none
        bool configured;           // this run claims it (taken over in its menu)
        bool live;                 // another live program holds its marker
        bool cleared;              // when the record proves the run beyond resume
        bool named;                // named still, when it does
        int open_error = 0;        // of its marker, through the hooks
        int read_error = 0;
    } folders[] = {
        {"the stopped run's, taken over", &id_x, true, false, true, false},
        {"the stopped run's, not configured", &id_x, false, false, true, false},
        {"another computation's", &id_y, false, false, false, false},
        {"without a marker", nullptr, false, false, false, false},
        {"the stopped run's, held by a live program", &id_x, false, true, false, true},
        {"the stopped run's, its marker without access", &id_x, false, false, false, true, EACCES},
        {"the stopped run's, its marker's read failing", &id_x, false, false, false, true, 0, EIO},
    };
    const struct {
        const char* what;
        support::run_state state;
        bool elsewhere;
        bool proven; // beyond any resume
    } records[] = {
        {"a run stopped before its first checkpoint", support::run_state::fresh, false, true},
        {"a run stopped in its end", support::run_state::ending, false, true},
        {"a run whose checkpoint is elsewhere", support::run_state::committed, false, false},
        {"a record copied from another folder", support::run_state::fresh, true, false},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.what);
        in_folder cwd;
        std::vector<std::unique_ptr<temp_folder>> f;
        std::vector<std::string> named;
        std::vector<std::unique_ptr<marker_holder>> holders;
        for (const auto& c : folders) {
            f.push_back(std::make_unique<temp_folder>("raid-stopped"));
            named.push_back(f.back()->path);
            for (const char* n : files)
                write_text(f.back()->file(n), "x");
            if (c.marker)
                write_text(f.back()->file("qzr_SwapPathID.txt"), ("00\t0\t" + *c.marker).c_str());
            if (c.live)
                holders.push_back(
                    std::make_unique<marker_holder>(f.back()->file("qzr_SwapPathID.txt")));
            if (c.open_error || c.read_error)
                g_refused_markers[f.back()->file("qzr_SwapPathID.txt")] = {c.open_error,
                                                                           c.read_error};
        }
        support::set_open_hook(refused_marker_open);
        support::set_read_hook(refused_marker_read);
        write_record(id_x, named, r.state);
        if (r.elsewhere) {
            // The same runs under another folder's home, with no proof of
            // this one.
            auto bytes = read_whole("Arvonel Swap Run.txt");
            std::string text(bytes.begin(), bytes.end());
            text.replace(0, text.find("\nrun\t"), "home\t1\t2");
            write_text("Arvonel Swap Run.txt", text.c_str());
        }
        support::run_record found;
        EXPECT_EQ(support::read_run_record(found),
                  r.elsewhere ? support::record_found::elsewhere : support::record_found::read);
        qm_R03_settings s;
        s.clearable = support::clearable_runs(found, {}, {});
        ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
        const char* claimed = s.add_path(0, f[0]->wide());
        // Numbers nothing proves beyond a resume refuse their folder.
        EXPECT_STREQ(claimed, r.proven ? nullptr : raid::text_saved_numbers_free);
        s.identity = id_y;
        qm_R03_clear_stopped_run(s);
        const std::vector<support::recorded_run> left = qm_R03_clear_recorded_runs(s, found);
        support::set_open_hook(nullptr);
        support::set_read_hook(nullptr);
        g_refused_markers.clear();
        std::vector<support::recorded_folder> still;
        for (u64 i = 0; i < f.size(); ++i) {
            SCOPED_TRACE(folders[i].what);
            const bool cleared = r.proven && folders[i].cleared;
            EXPECT_EQ(file_exists(f[i]->file(files[0])), !cleared);
            // A held folder's scratch files go in any case.
            EXPECT_EQ(file_exists(f[i]->file(files[1])),
                      !(cleared || (r.proven && folders[i].configured)));
            EXPECT_TRUE(file_exists(f[i]->file(files[2])));
            EXPECT_EQ(file_exists(f[i]->file("qzr_SwapPathID.txt")),
                      folders[i].marker && !(cleared && !folders[i].configured));
            const bool named_still =
                r.proven ? folders[i].named : !r.elsewhere && folders[i].marker == &id_x;
            if (named_still) still.push_back({f[i]->wide(), 0});
        }
        if (still.empty()) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].identity, id_x);
            EXPECT_EQ(left[0].state, r.state);
            EXPECT_EQ(left[0].folders, still);
        }
        const std::string said = console.text();
        EXPECT_EQ(said.find("may still be resumed") != std::string::npos,
                  !r.proven && !r.elsewhere);
        EXPECT_EQ(said.find("could not be cleared now") != std::string::npos, r.proven);
        console.clear();
        holders.clear();
        s.clear();
    }
}

// A folder of a stopped run that may still be resumed is named no more once
// it is gone with its files: missing, and the nearest folder above it that
// is there on the mount the folder was on (also when its parent went with
// it). A folder whose mount is only not mounted now (a drive of its own, or
// a bind mount of a folder of the same file system, where the device number
// alone cannot tell) stays named, whether the folder was the mount's root
// (an empty mount point is left) or below it (nothing is left at its path).
// A record line without the mount (an earlier version's) is judged by the
// device and the folder's parent alone, as it always was.
TEST(RaidConfig, AFolderIsGoneOnlyFromTheMountItWasOn) {
    if (!mounts_unavailable().empty()) GTEST_SKIP() << mounts_unavailable();
    capture_console console;
    const std::string id_x = "a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0",
                      id_y = "b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1";
    enum class change { deleted, deleted_with_parent, bind_unmounted, tmpfs_unmounted };
    const struct {
        const char* what;
        change how;
        const char* folder;   // below the test's folder
        const char* mount;    // a bind mount of "src" or a tmpfs there, or none
        bool named;           // named still, by a record line with the mount
        bool named_by_device; // by a record line without it
    } cases[] = {
        {"deleted, its parent there", change::deleted, "p/g", nullptr, false, false},
        {"deleted with its parent", change::deleted_with_parent, "p/g", nullptr, false, true},
        {"a bind mount's root, unmounted", change::bind_unmounted, "b", "b", true, false},
        {"below a bind mount's root, unmounted", change::bind_unmounted, "b/g", "b", true, false},
        {"below a tmpfs's root, unmounted", change::tmpfs_unmounted, "t/g", "t", true, true},
    };
    for (const auto& c : cases)
        for (const bool with_mount : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (with_mount ? "" : ", no mount recorded"));
            in_folder cwd;
            temp_folder top("raid-mounts");
            for (const char* d : {"p", "src", "b", "t"})
                ASSERT_EQ(mkdir(top.file(d).c_str(), 0755), 0) << d;
            // Whatever is still mounted goes before the folders do.
            struct unmount_at_end {
                std::string point;
                ~unmount_at_end() {
                    if (!point.empty()) ::umount2(point.c_str(), MNT_DETACH);
                }
            } mounted{c.mount ? top.file(c.mount) : std::string()};
            const std::string& point = mounted.point;
            int made = 0;
            if (c.how == change::bind_unmounted)
                made = ::mount(top.file("src").c_str(), point.c_str(), nullptr, MS_BIND, nullptr);
            if (c.how == change::tmpfs_unmounted)
                made = ::mount("arvonel-test", point.c_str(), "tmpfs", 0, "size=1m");
            ASSERT_EQ(made, 0) << std::strerror(errno);
            const std::string folder = top.file(c.folder);
            // The root of a bind mount is the mount point itself.
            const bool is_point = c.mount && std::string(c.folder) == c.mount;
            if (!is_point) {
                ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            }
            write_text(folder + "/qzr_SwapPathID.txt", ("00\t0\t" + id_x).c_str());
            write_text(folder + "/qzr_checkpoint9_0_P.qsf", "x");
            const std::wstring wide(folder.begin(), folder.end());
            support::run_record r;
            {
                // As the run recorded it; let go, or the mount would be busy.
                const auto held = support::held_folder::open(wide);
                ASSERT_TRUE(held);
                ASSERT_NE(held->mount(), support::no_mount_id);
                r.runs.push_back(
                    {id_x,
                     support::run_state::committed,
                     {{wide, held->dev(), with_mount ? held->mount() : support::no_mount_id}}});
            }
            ASSERT_EQ(support::write_run_record(r), 0);

            switch (c.how) {
            case change::deleted:
            case change::deleted_with_parent:
                for (const char* n : {"qzr_SwapPathID.txt", "qzr_checkpoint9_0_P.qsf"})
                    ASSERT_EQ(unlink((folder + "/" + n).c_str()), 0);
                ASSERT_EQ(rmdir(folder.c_str()), 0);
                if (c.how == change::deleted_with_parent) {
                    ASSERT_EQ(rmdir(top.file("p").c_str()), 0);
                }
                break;
            case change::bind_unmounted:
            case change::tmpfs_unmounted:
                ASSERT_EQ(::umount(point.c_str()), 0) << std::strerror(errno);
                break;
            }

            support::run_record found;
            ASSERT_EQ(support::read_run_record(found), support::record_found::read);
            ASSERT_EQ(found.runs.size(), 1u);
            EXPECT_EQ(found.runs[0].folders, r.runs[0].folders) << "read back as written";
            qm_R03_settings s;
            s.identity = id_y;
            s.clearable = support::clearable_runs(found, {}, id_y);
            const std::vector<support::recorded_run> left = qm_R03_clear_recorded_runs(s, found);
            const bool named = with_mount ? c.named : c.named_by_device;
            if (named) {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(left[0].folders, r.runs[0].folders) << "named as it was recorded";
                EXPECT_NE(console.text().find("  " + folder + "\n"), std::string::npos)
                    << console.text();
            } else {
                EXPECT_TRUE(left.empty());
                EXPECT_EQ(console.text().find(folder), std::string::npos) << console.text();
            }
            console.clear();
        }
}

// Every file the run removes, it removes through the folder it claimed: a
// folder moved away keeps nothing of the run's, and the folder now at its
// path (another computation's, mounted or moved there) loses nothing. The
// run names the path that leads elsewhere.
TEST(RaidConfig, RemovalsGoThroughTheClaimedFolder) {
    capture_console console;
    in_folder cwd;
    temp_folder parent("raid-moved");
    const std::string a = parent.file("a"), aside = parent.file("a.aside");
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    const std::wstring wa(a.begin(), a.end());
    auto d = std::make_unique<qm_R03_rfd>();
    ASSERT_EQ(d->settings.quick_raid0({wa}), nullptr);
    d->allocate_buffers(nullptr);
    ASSERT_TRUE(d->ready);
    std::unique_ptr<qm_SFP_sf> scratch(d->create_file(1 << 20, L"qzr_R.sf"));
    std::unique_ptr<qm_SFP_sf> saved(d->create_file(1 << 20, nullptr));
    saved->rename(L"qzr_checkpoint3_0_Pi.qsf", false);
    // Another computation's folder takes the path, with files of the same
    // names.
    ASSERT_EQ(rename(a.c_str(), aside.c_str()), 0);
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    for (const char* n :
         {"qzr_R.sf", "qzr_checkpoint3_0_Pi.qsf", "qzr_SwapPathID.txt", "qzr_0a.sf"})
        write_text(a + "/" + n, "theirs");
    const std::set<std::wstring> keep;
    qm_R03_clear_run_leftovers(d->settings, keep);
    scratch.reset();
    saved.reset();
    d.reset();
    for (const char* n :
         {"qzr_R.sf", "qzr_checkpoint3_0_Pi.qsf", "qzr_SwapPathID.txt", "qzr_0a.sf"}) {
        EXPECT_TRUE(file_exists(a + "/" + n)) << n;
        EXPECT_FALSE(file_exists(aside + "/" + n)) << n;
    }
    EXPECT_NE(console.text().find("The swap path \"" + a +
                                  "\" no longer leads to the folder this run claimed"),
              std::string::npos)
        << console.text();
}

// Swap files are checked against the free space of their folders before
// any is made; folders on one file system share its free space.
TEST(RaidConfig, FreeSpaceOfTheFoldersBoundsTheSwapFiles) {
    capture_console console;
    // c is on the volume of a and b: a folder is held by one configuration
    // at a time.
    temp_folder a("raid-free-a"), b("raid-free-b"), c("raid-free-c");
    struct statvfs vfs;
    ASSERT_EQ(statvfs(a.path.c_str(), &vfs), 0);
    const u64 free = static_cast<u64>(vfs.f_bavail) * vfs.f_frsize;
    qm_R03_settings one, two;
    ASSERT_EQ(one.quick_raid0({c.wide()}), nullptr);
    ASSERT_EQ(two.quick_raid0({a.wide(), b.wide()}), nullptr);
    EXPECT_EQ(one.free_space_refusal(1 << 20), "");
    EXPECT_EQ(two.free_space_refusal(1 << 20), "");
    const std::string refusal = one.free_space_refusal(u64(1) << 62);
    EXPECT_EQ(refusal.find("Not enough free space for the swap files in \"" + c.path +
                           "\": 4.00 EB (4,611,686,018,427,387,904 bytes) needed, "),
              0u)
        << refusal;
    // Three quarters of the free space in each of two folders of one volume.
    if (free > (u64(64) << 20)) {
        const u64 bytes = free / 2 * 3;
        EXPECT_NE(two.free_space_refusal(bytes), "") << "halves on one volume add up";
        EXPECT_EQ(one.free_space_refusal(bytes / 2), "");
        // A drive flagged failed takes no write: only the other half counts.
        two.groups[1].paths[0].status = -1;
        EXPECT_EQ(two.free_space_refusal(bytes), "");
    }
}

// A resumed run's saved numbers are part of what it needs: a folder whose
// checkpoint files would make room counts them as free, other files do not.
TEST(RaidConfig, ResumedRunCountsItsCheckpointFilesAsFree) {
    capture_console console;
    temp_folder a("raid-resume");
    qm_R03_settings one;
    ASSERT_EQ(one.quick_raid0({a.wide()}), nullptr);
    // Sparse files: they take no space, so the free space stays as it was.
    const u64 held = u64(1) << 40;
    for (const char* name : {"qzr_checkpoint7_0_Pi.qsf", "qzr_other.sf"}) {
        FILE* f = std::fopen(a.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(truncate(a.file(name).c_str(), static_cast<off_t>(held)), 0);
    }
    struct statvfs vfs;
    ASSERT_EQ(statvfs(a.path.c_str(), &vfs), 0);
    const u64 free = static_cast<u64>(vfs.f_bavail) * vfs.f_frsize;
    const u64 bytes = free + held / 2;
    EXPECT_NE(one.free_space_refusal(bytes), "");
    EXPECT_EQ(one.free_space_refusal(bytes, true), "");
    EXPECT_NE(one.free_space_refusal(free + held + held / 2, true), "") << "one held file only";
}

TEST(RaidConfig, DefaultPathIsTheWorkingDirectory) {
    capture_console console;
    in_folder cwd;
    qm_R03_rfd d;
    ASSERT_EQ(d.set_default(), nullptr);
    ASSERT_EQ(d.settings.groups.size(), 1u);
    EXPECT_EQ(d.settings.groups[0].paths[0].path, L"");
    EXPECT_EQ(marker_of(cwd.dir.path), "00\t0");
    EXPECT_EQ(d.settings.groups[0].block, 262144u);
    EXPECT_EQ(d.settings.groups[0].buffer_L, 256u);
    EXPECT_EQ(d.settings.buffer_total, 67108864u);
    EXPECT_FALSE(d.ready);
    d.reset();
    EXPECT_FALSE(file_exists(cwd.dir.file("qzr_SwapPathID.txt")));
    EXPECT_EQ(d.settings.buffer_total, 0x4000000u);
}

TEST(RaidConfig, OneFolderUnderAnySpellingIsOnePath) {
    capture_console console;
    temp_folder a("raid-same"), b("raid-other");
    const std::string link = b.file("link_to_a");
    ASSERT_EQ(::symlink(a.path.c_str(), link.c_str()), 0);
    const std::vector<std::vector<std::wstring>> spellings = {
        {a.wide(), a.wide()},
        {a.wide(), a.wide() + L"/"},
        {a.wide(), a.wide() + L"/."},
        {a.wide(), std::wstring(link.begin(), link.end())},
    };
    for (const auto& twice : spellings) {
        qm_R03_settings s;
        EXPECT_STREQ(s.quick_raid0(twice), marker_failed);
        EXPECT_TRUE(s.groups.empty()) << "cleared after the error";
        EXPECT_STREQ(s.quick_raid3(twice), marker_failed);
        EXPECT_FALSE(file_exists(a.file("qzr_SwapPathID.txt")));
    }
    // Across groups, and the first marker stays as it was.
    qm_R03_settings s;
    ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
    ASSERT_EQ(s.add_group(raid::type_raid3), nullptr);
    ASSERT_EQ(s.add_path(0, a.wide()), nullptr);
    EXPECT_STREQ(s.add_path(1, a.wide() + L"//"), marker_failed);
    EXPECT_TRUE(s.groups[1].paths.empty());
    EXPECT_EQ(marker_of(a.path), "00\t0");
    EXPECT_EQ(s.add_path(1, b.wide()), nullptr);
}

TEST(RaidConfig, LimitsAndRefusals) {
    capture_console console;
    std::vector<std::unique_ptr<temp_folder>> f;
    std::vector<std::wstring> nine;
    for (int i = 0; i < 9; i++) {
        f.push_back(std::make_unique<temp_folder>("raid-limit"));
        nine.push_back(f.back()->wide());
    }
    qm_R03_settings s;
    ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(s.add_path(0, std::wstring(nine[i])), nullptr);
    EXPECT_STREQ(s.add_path(0, std::wstring(nine[8])),
                 "The maximum number of paths per group has been exceeded.");
    EXPECT_FALSE(file_exists(f[8]->file("qzr_SwapPathID.txt")));
    ASSERT_EQ(s.add_group(raid::type_raid3), nullptr);
    EXPECT_STREQ(s.add_path(1, L"/nonexistent/raid/folder"), "This path is not writable.");
    EXPECT_TRUE(s.groups[1].paths.empty());
    // Writable folders whose names the checkpoint file could not store: "="
    // and "*" cut its sections, CR and LF its lines; other control
    // characters are no part of a folder anyone means to type.
    const char* const structural =
        "A swap path may not contain \"=\", \"*\", a carriage return or a line feed.";
    const char* const control =
        "The path may not contain a control character (line feed, TAB, ...).";
    const struct {
        const char* name;
        const char* refusal;
    } refused[] = {{"a=b", structural},  {"=", structural},    {"b*", structural},
                   {"c\rd", structural}, {"e\nf", structural}, {"g\th", control},
                   {"i\x1bj", control},  {"k\x7f", control}};
    for (const auto& r : refused) {
        const std::string folder = f[8]->file(r.name);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << r.name;
        EXPECT_STREQ(s.add_path(1, std::wstring(folder.begin(), folder.end())), r.refusal)
            << r.name;
        EXPECT_FALSE(file_exists(folder + "/qzr_SwapPathID.txt")) << r.name;
    }
    EXPECT_TRUE(s.groups[1].paths.empty());

    // Something else than a file at the marker's name: refused naming it,
    // never waited on nor written through, and left as it is.
    const std::string target = f[8]->file("target.txt");
    write_text(target, "not a marker");
    const struct {
        const char* what;
        std::function<int(const std::string&)> make;
        mode_t type;
    } odd[] = {
        {"a FIFO", [](const std::string& m) { return mkfifo(m.c_str(), 0644); }, S_IFIFO},
        {"a link", [&](const std::string& m) { return symlink(target.c_str(), m.c_str()); },
         S_IFLNK},
        {"a folder", [](const std::string& m) { return mkdir(m.c_str(), 0755); }, S_IFDIR},
    };
    for (const auto& o : odd) {
        SCOPED_TRACE(o.what);
        const std::string folder = f[8]->file(std::string("odd ") + o.what);
        const std::string marker = folder + "/qzr_SwapPathID.txt";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(o.make(marker), 0);
        const char* why = s.add_path(1, std::wstring(folder.begin(), folder.end()));
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(std::string(why).rfind("Not a regular file.\n\n  " + marker + "\n", 0), 0u)
            << why;
        struct stat st;
        EXPECT_TRUE(lstat(marker.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == o.type);
    }
    EXPECT_TRUE(s.groups[1].paths.empty());
    auto kept = read_whole(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "not a marker");

    EXPECT_STREQ(s.quick_raid3(nine), "There is a limit of 8 paths for RAID3.");
    EXPECT_EQ(s.groups[0].paths.size(), 8u) << "refused before touching the configuration";
    EXPECT_STREQ(s.quick_raid0(std::vector<std::wstring>(65, L"x")),
                 "There is a limit of 64 paths for RAID0.");

    s.clear();
    for (int g = 0; g < 64; g++)
        ASSERT_EQ(s.add_group(raid::type_raid3), nullptr);
    EXPECT_STREQ(s.add_group(raid::type_raid0), "The maximum number of groups has been exceeded.");
    EXPECT_STREQ(s.add_group_menu(), "The maximum number of groups has been exceeded.");
}

TEST(RaidConfig, ValidityMinimumIoAndLiveFiles) {
    capture_console console;
    struct min_io_case {
        raid_layout_case layout;
        u64 min_io;
    };
    const min_io_case cases[] = {
        {{"raid0 3+2", {{raid::type_raid0, 3}, {raid::type_raid0, 2}}}, 6 << 20},
        {{"raid3 of 5", {{raid::type_raid3, 5}}}, 4 << 20},
        {{"raid0 1", {{raid::type_raid0, 1}}}, 1 << 20},
    };
    for (const auto& c : cases) {
        raid_rig rig(c.layout);
        EXPECT_EQ(rig.dev->set_min_io(1 << 20), c.min_io) << c.layout.name;
        EXPECT_EQ(rig.dev->min_io, c.min_io);
    }
    {
        qm_R03_rfd d;
        EXPECT_EQ(d.set_min_io(1 << 20), 0u);
        EXPECT_FALSE(d.is_valid());
        temp_folder one("raid-single");
        ASSERT_EQ(d.settings.add_group(raid::type_raid3), nullptr);
        ASSERT_EQ(d.settings.add_path(0, one.wide()), nullptr);
        d.settings.compute_block_sizes();
        d.settings.compute_buffers();
        EXPECT_FALSE(d.is_valid()) << "RAID 3 with one path has no data path";
        d.allocate_buffers(nullptr);
        EXPECT_FALSE(d.ready);
        d.reset();
    }
    temp_folder probe("raid-probe");
    SKIP_WITHOUT_DIRECT_IO(probe.path);
    raid_rig rig({"raid0 1", {{raid::type_raid0, 1}}});
    std::unique_ptr<qm_SFP_sf> f(rig.dev->create_file(10, nullptr));
    qm_R03_settings& s = rig.dev->settings;
    temp_folder extra("raid-extra");
    EXPECT_STREQ(s.add_group(raid::type_raid0), in_use);
    EXPECT_STREQ(s.add_path(0, extra.wide()), in_use);
    EXPECT_STREQ(s.set_default(), in_use);
    EXPECT_STREQ(s.quick_raid0({extra.wide()}), in_use);
    EXPECT_STREQ(s.quick_raid3({extra.wide()}), in_use);
    EXPECT_STREQ(qm_R03_rf_configure_menu(s, 0), in_use);
    EXPECT_EQ(s.groups.size(), 1u);
    EXPECT_FALSE(file_exists(extra.file("qzr_SwapPathID.txt")));
    const std::string name(static_cast<qm_R03_rf*>(f.get())->core.name.begin(),
                           static_cast<qm_R03_rf*>(f.get())->core.name.end());
    console.clear();
    s.groups[0].print_allocations();
    EXPECT_EQ(console.text(), name + "\n");
}

TEST(RaidConfig, MenuBuildsConfigurationsAndShowsThem) {
    in_folder cwd;
    temp_folder a("raid-menu"), b("raid-menu"), c("raid-menu");
    const std::string bad = "/nonexistent/raid/menu";
    // Empty: 0 is refused; 2 with three drives (the second answer is first an
    // unwritable folder, asked again); then 0.
    // The second is also first a writable folder whose name holds "=".
    const std::wstring equals = b.wide() + L"/x=y";
    ASSERT_EQ(mkdir((b.path + "/x=y").c_str(), 0755), 0);
    std::wstring input = L"0\n2\n3\n" + a.wide() + L"\n" + std::wstring(bad.begin(), bad.end()) +
                         L"\n" + equals + L"\n" + b.wide() + L"\n" + c.wide() + L"\n";
    capture_console console(input);
    qm_R03_settings s;
    EXPECT_EQ(qm_R03_rf_configure_menu(s, 3 << 20), nullptr);
    ASSERT_EQ(s.groups.size(), 3u);
    for (const auto& g : s.groups) {
        EXPECT_EQ(g.type, raid::type_raid0);
        EXPECT_EQ(g.block, 262144u);
    }
    const std::string text = console.text();
    EXPECT_NE(text.find("Total Groups:  0\n    Empty - You must have at least one group.\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("        The current configuration is invalid.\n\noption: "),
              std::string::npos);
    EXPECT_EQ(text.find("  0  -  Done"), std::string::npos)
        << "no Done before a valid configuration";
    EXPECT_NE(text.find("Path  1:  "), std::string::npos);
    EXPECT_NE(text.find("This path is not writable."), std::string::npos);
    EXPECT_NE(text.find("A swap path may not contain \"=\""), std::string::npos);

    // The screen of the result: super-stripe of 768 KiB, 256 KiB blocks.
    console.clear();
    s.groups[1].paths[0].status = 3;
    s.groups[2].paths[0].status = -1;
    qm_raid_print_settings(s, 3 << 20);
    const std::string screen = console.text();
    EXPECT_NE(screen.find("Total Groups:  3\nBlock Size : " + qm_format_bytes(786432, 0) + "\n"),
              std::string::npos);
    EXPECT_NE(screen.find("Buffer Size: " + qm_format_bytes(3 * 67108864ull, 1) + " ( ~ " +
                          qm_format_bytes(67108864, 0) + " / drive )\n\n"),
              std::string::npos);
    EXPECT_NE(screen.find("Group 0:\n    1 drive with No Redundancy. (no fault tolerance)\n"
                          "    Bytes Needed Per Path :  " +
                          qm_format_bytes(1 << 20, 0) +
                          "\n"
                          "    Group Block Size: " +
                          qm_format_bytes(262144, 0) +
                          "\n"
                          "    File Block Size : " +
                          qm_format_bytes(262144, 0) +
                          "\n"
                          "        Path 0:  " +
                          a.path + "   ( Status: ok )\n\n"),
              std::string::npos);
    EXPECT_NE(screen.find("   ( Status: 3 errors )\n"), std::string::npos);
    EXPECT_NE(screen.find("   ( Status: Failed )\n"), std::string::npos);
}

TEST(RaidConfig, MenuRaid3ManualGroupsAndDefaultPath) {
    in_folder cwd;
    temp_folder a("raid-menu"), b("raid-menu");
    // 3 with 1 drive is out of range (2..8), then 2 drives: a and the
    // default path (a single space).
    {
        capture_console console(L"3\n1\n2\n" + a.wide() + L"\n \n");
        qm_R03_settings s;
        ASSERT_EQ(qm_R03_rf_configure_menu(s, 0), nullptr);
        ASSERT_EQ(s.groups.size(), 1u);
        EXPECT_EQ(s.groups[0].type, raid::type_raid3);
        ASSERT_EQ(s.groups[0].paths.size(), 2u);
        EXPECT_EQ(s.groups[0].paths[1].path, L"");
        console.clear();
        qm_raid_print_settings(s, 0);
        EXPECT_NE(
            console.text().find("2 drives with Single-Bit Parity. (tolerate 1 drive failure)\n"),
            std::string::npos);
        EXPECT_NE(console.text().find("** Default Path **"), std::string::npos);
    }
    // Manual: path before group is refused; add a RAID 3 group, one path
    // (invalid: no data path), a second path, done.
    {
        capture_console console(L"5\n\n4\n1\n5\n0\n" + a.wide() + L"\n5\n0\n" + b.wide() +
                                L"\n0\n");
        qm_R03_settings s;
        ASSERT_EQ(qm_R03_rf_configure_menu(s, 0), nullptr);
        ASSERT_EQ(s.groups.size(), 1u);
        EXPECT_EQ(s.groups[0].paths.size(), 2u);
        EXPECT_NE(console.text().find("Please add a group first."), std::string::npos);
        EXPECT_NE(console.text().find("        Empty - You must have at least two paths.\n\n"),
                  std::string::npos);
    }
}

// Reads the settings block back the way the driver does: key, TAB, value,
// CR LF, in order.
struct block_reader {
    std::wstring text;
    size_t at = 0;
    std::wstring line() {
        size_t e = text.find(L"\r\n", at);
        std::wstring l = text.substr(at, e - at);
        at = e + 2;
        return l;
    }
    std::wstring value(const std::wstring& key) {
        std::wstring l = line();
        EXPECT_EQ(l.substr(0, key.size() + 1), key + L"\t") << std::string(key.begin(), key.end());
        return l.substr(key.size() + 1);
    }
    i64 number(const std::wstring& key) { return std::stoll(value(key)); }
};

TEST(RaidConfig, CheckpointSettingsBlock) {
    capture_console console;
    {
        in_folder cwd;
        qm_R03_rfd d;
        ASSERT_EQ(d.set_default(), nullptr);
        std::wstring out = L"before\r\n";
        qm_R03_rfd::write_settings_text(out, d);
        EXPECT_EQ(out, L"before\r\n"
                       L"Raid-File 0/3 Settings\r\n"
                       L"    files          :\t1\r\n"
                       L"    buffer_per_file:\t67108864\r\n"
                       L"    buffer_total   :\t67108864\r\n"
                       L"    minIO_global   :\t1048576\r\n"
                       L"    Drive:\t0\r\n"
                       L"        type       :\t0\r\n"
                       L"        files      :\t1\r\n"
                       L"        failed     :\t0\r\n"
                       L"        block      :\t262144\r\n"
                       L"        buffer_L   :\t256\r\n"
                       L"        Path       :\t\r\n"
                       L"        Status     :\t0\r\n"
                       L"\r\n");
    }
    // A hybrid configuration with a failed drive, read back field by field.
    raid_rig rig({"hybrid", {{raid::type_raid0, 2}, {raid::type_raid3, 3}}});
    auto& s = rig.dev->settings;
    s.compute_buffers();
    s.groups[1].paths[2].status = -1;
    s.groups[1].failed = 1;
    s.groups[0].paths[1].status = 2;
    rig.dev->set_min_io(1 << 20);
    block_reader r;
    qm_R03_rfd::write_settings_text(r.text, *rig.dev);
    EXPECT_EQ(r.line(), L"Raid-File 0/3 Settings");
    EXPECT_EQ(r.number(L"    files          :"), 2);
    EXPECT_EQ(r.number(L"    buffer_per_file:"), i64(s.buffer_per_file));
    EXPECT_EQ(r.number(L"    buffer_total   :"), i64(s.buffer_total));
    EXPECT_EQ(r.number(L"    minIO_global   :"), i64(rig.dev->min_io));
    for (u64 g = 0; g < 2; g++) {
        const auto& grp = s.groups[g];
        EXPECT_EQ(r.number(L"    Drive:"), i64(g));
        EXPECT_EQ(r.number(L"        type       :"), i64(grp.type));
        EXPECT_EQ(r.number(L"        files      :"), i64(grp.paths.size()));
        EXPECT_EQ(r.number(L"        failed     :"), grp.failed);
        EXPECT_EQ(r.number(L"        block      :"), i64(grp.block));
        EXPECT_EQ(r.number(L"        buffer_L   :"), i64(grp.buffer_L));
        for (const auto& p : grp.paths) {
            EXPECT_EQ(r.value(L"        Path       :"), p.path);
            EXPECT_EQ(r.number(L"        Status     :"), p.status);
        }
    }
    EXPECT_EQ(r.line(), L"");
    EXPECT_EQ(r.at, r.text.size());

    // The configuration restored from the block opens the existing markers,
    // once the run that made them has let them go (markers that name the
    // run's computation stay while a checkpoint file does).
    in_folder cwd;
    std::fclose(std::fopen("Arvonel Checkpoint File.txt", "wb"));
    ASSERT_EQ(s.set_identity("a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0"), nullptr);
    std::wstring folder = s.groups[1].paths[1].path;
    rig.dev->reset();
    qm_R03_path restored(std::move(folder));
    EXPECT_NE(restored.marker.fp, nullptr);
}

TEST(RaidConfig, CleanUpOfEveryPathKeepsCheckpoints) {
    capture_console console;
    raid_rig rig({"two groups", {{raid::type_raid0, 1}, {raid::type_raid3, 2}}});
    const std::vector<std::pair<std::string, bool>> names = {
        {"qzr_0123456789abcdef.sf", false},
        {"qzr_benchtest.sf", false},
        {"qzr_checkpoint.sf", false},
        {"qzr_checkpoint_3_1_P.sf", true},
        {"qzr_checkpoint_3_1_P.qsf", true},
        {"QZR_x.sf", true},
        {"other.sf", true},
    };
    for (const auto& folder : rig.folders)
        for (const auto& [n, keep] : names) {
            FILE* f = std::fopen(folder->file(n).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
    qm_R03_clear_scratch_all(rig.dev->settings);
    for (const auto& folder : rig.folders) {
        for (const auto& [n, keep] : names)
            EXPECT_EQ(file_exists(folder->file(n)), keep) << n;
        EXPECT_TRUE(file_exists(folder->file("qzr_SwapPathID.txt")));
    }
}

} // namespace
