// A swap-mode run never touches another computation's files, through the
// real program: two computations, A (Pi) and B (e, or Pi again: the same
// saved numbers, byte for byte, under the same names), each in a working
// folder of its own with swap folders, are killed half-way through their
// series; then a swap folder of A is exchanged with B's (as drives mounted
// the other way round after a reboot), or replaced by B's without its
// marker. A's restart stops before any work, naming the folder, and changes
// no file outside A's working folder; its note does not count the foreign
// folder's files as A's. With the folders put back, both computations
// resume to the reference digits.
//
// The same with B's marker cut short (an earlier version's stop while it
// wrote it): nothing proves it A's, however alike the files. And a RAID 3
// member that A flags as failed, reused by B: A goes on without it and
// changes nothing there.
//
// A first commit torn before its checkpoint got in place leaves nothing to
// resume: the next fresh run in that working folder takes that
// computation's swap folder and clears it, but not a folder where another
// computation keeps its saved numbers.
//
// A folder that holds a stopped computation's saved numbers is refused with
// the way out that fits the working folder: resume it, when its checkpoint is
// there; otherwise the files to delete to use the path.
//
// And the writability probe: a user's "pathcheck.qsf" in the output folder,
// a swap folder and the working folder is still there, unchanged, after a
// run.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using swap_test::constant_case;

const constant_case& k_pi = swap_test::pi;
const constant_case& k_e = swap_test::e;
// Half-way through the series of both: saved numbers of the running sum and
// of a block are on disk.
constexpr long k_commit = 8;
constexpr char k_marker[] = "qzr_SwapPathID.txt";

// A computation killed at k_commit: its working folder and swap folders.
struct computation {
    const constant_case& c;
    temp_folder work;
    std::vector<std::unique_ptr<temp_folder>> swap;

    computation(const constant_case& c_, const char* tag, int folders) : c(c_), work(tag) {
        for (int i = 0; i < folders; ++i)
            swap.push_back(std::make_unique<temp_folder>(std::string(tag) + "_swap"));
    }
    std::vector<std::string> swap_paths() const {
        std::vector<std::string> p;
        for (const auto& f : swap)
            p.push_back(f->path);
        return p;
    }
    process_result kill_at_commit(bool raid3) const {
        return swap_test::run_stopped(
            swap_test::answers(c, false, swap_test::raid_answers(raid3, swap_paths())), work.path,
            k_commit, "kill");
    }
};

// Exchanges two folders' places.
void exchange(const std::string& a, const std::string& b) {
    const std::string aside = a + ".aside";
    ASSERT_EQ(std::rename(a.c_str(), aside.c_str()), 0);
    ASSERT_EQ(std::rename(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(std::rename(aside.c_str(), b.c_str()), 0);
}

TEST(ForeignSwapFolders, ARestartLeavesAnotherComputationsFolderAlone) {
    const struct {
        const char* what;
        const constant_case& b; // B's constant
        bool raid3;
        int folders;   // of A
        int b_folders; // of B
        int exchanged; // the place whose folders are exchanged
        bool unmarked; // B's folder, in A's place, without its marker
        int cut = -1;  // B's marker cut to this many bytes in place (-1: whole)
    } cases[] = {
        {"one folder each", k_e, false, 1, 1, 0, false},
        {"RAID 0 of two, one member exchanged", k_e, false, 2, 2, 1, false},
        {"RAID 3 of three, one member exchanged", k_e, true, 3, 3, 1, false},
        {"RAID 3 of three, a member replaced by a folder without a marker", k_e, true, 3, 3, 2,
         true},
        // The same computation run twice and stopped at the same commit:
        // every saved number is there with its name, size and words.
        {"identical computations, one folder each", k_pi, false, 1, 1, 0, false},
        {"identical computations, RAID 0 of two and of three", k_pi, false, 2, 3, 1, false},
        {"identical computations, RAID 3 of three", k_pi, true, 3, 3, 2, false},
        // B's marker cut short, as a stop while an earlier version wrote it
        // left it: it names nobody, and nothing proves it A's (its file is
        // B's). Saved numbers with the same names, and the same bytes.
        {"one folder each, B's marker emptied", k_e, false, 1, 1, 0, false, 0},
        {"identical computations, B's marker emptied", k_pi, false, 1, 1, 0, false, 0},
        {"RAID 3 of three, B's marker cut after its place", k_e, true, 3, 3, 1, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        computation a(k_pi, "comp_a", c.folders), b(c.b, "comp_b", c.b_folders);
        for (const computation* x : {&a, &b}) {
            const process_result s = x->kill_at_commit(c.raid3);
            ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
            ASSERT_TRUE(file_exists(x->work.file("Arvonel Checkpoint File.txt")));
        }
        const std::string here = a.swap[c.exchanged]->path; // B's files, after the exchange
        const std::string there = b.swap[c.exchanged]->path;
        exchange(here, there);
        const std::string aside = b.work.file("marker.aside");
        if (c.unmarked) {
            ASSERT_EQ(std::rename((here + "/" + k_marker).c_str(), aside.c_str()), 0);
        }
        if (c.cut >= 0) {
            const std::string marker = here + "/" + k_marker;
            ASSERT_EQ(::truncate(marker.c_str(), c.cut), 0);
        }

        std::vector<std::string> outside = a.swap_paths();
        for (const std::string& p : b.swap_paths())
            outside.push_back(p);
        outside.push_back(b.work.path);
        const file_tree before = snapshot(outside);
        const process_result t = app_test::run_program(std::string(5, '\n'), a.work.path, 120);
        EXPECT_EQ(t.exit_status, 1) << t.output;
        EXPECT_EQ(first_difference(before, snapshot(outside)), "");
        EXPECT_NE(
            t.output.find("A swap path holds another computation's files:\n\n  " + here + "\n"),
            std::string::npos)
            << t.output;
        // A RAID 3 group can go on without the one folder: an empty one in
        // its place, the other computation's kept.
        EXPECT_EQ(t.output.find("An empty drive or folder put at \"" + here +
                                "\" in place of the one there now would do as well (keep that "
                                "one: its files are another computation's)") != std::string::npos,
                  c.raid3)
            << t.output;
        EXPECT_NE(t.output.find("(not those in " + here + ": they are another computation's)"),
                  std::string::npos)
            << t.output;
        EXPECT_EQ(t.output.find("files in " + here), std::string::npos) << t.output;
        // Nor does it count A's working folder, which holds no swap file.
        EXPECT_EQ(t.output.find("files in " + a.work.path), std::string::npos) << t.output;
        EXPECT_EQ(t.output.find("Begin Computation"), std::string::npos) << t.output;

        if (c.unmarked) {
            ASSERT_EQ(std::rename(aside.c_str(), (here + "/" + k_marker).c_str()), 0);
        }
        exchange(here, there);
        for (const computation* x : {&a, &b}) {
            SCOPED_TRACE(x->c.label);
            const process_result r = swap_test::resume(x->work.path);
            swap_test::expect_finished(r, x->work.path, x->c,
                                       swap_test::reference_prefix(x->c.reference),
                                       x->swap_paths());
        }
    }
}

// A RAID 3 member that A's checkpoint flags as failed (its drive was wiped,
// and A's resume took it back from parity) is reused by computation B as a
// RAID 0 folder; B is stopped, and its marker there cut short, as a stop
// while an earlier version wrote it left it. A needs nothing from that
// drive: its resume finishes from parity, says so without advice to empty
// it, and leaves B's folder byte for byte as it was; B then resumes (its
// own record proves its cut marker) and finishes. Neither leaves anything.
TEST(ForeignSwapFolders, AFlaggedDriveReusedByAnotherComputationIsLeftAlone) {
    computation a(k_e, "flag_a", 3);
    ASSERT_EQ(a.kill_at_commit(true).exit_status, 128 + 9);
    const std::string reused = a.swap[2]->path;
    for (const std::string& n : names_in(reused))
        remove_tree(reused + "/" + n);
    // Taken back, then stopped at the resume's next commit, which flags it.
    const process_result taken = swap_test::run_stopped("\n", a.work.path, 1, "kill");
    ASSERT_EQ(taken.exit_status, 128 + 9) << taken.output;
    ASSERT_NE(taken.output.find("has lost its files"), std::string::npos) << taken.output;
    ASSERT_FALSE(swap_test::holds_saved_numbers(reused));

    temp_folder b_work("flag_b");
    const process_result b = swap_test::run_stopped(
        swap_test::answers(k_pi, false, swap_test::raid_answers(false, {reused})), b_work.path,
        k_commit, "kill");
    ASSERT_EQ(b.exit_status, 128 + 9) << b.output;
    ASSERT_TRUE(swap_test::holds_saved_numbers(reused));
    ASSERT_EQ(::truncate((reused + "/" + k_marker).c_str(), 0), 0);

    const file_tree before = snapshot({reused, b_work.path});
    const process_result ra = swap_test::resume(a.work.path);
    EXPECT_EQ(first_difference(before, snapshot({reused, b_work.path})), "");
    EXPECT_NE(ra.output.find("\"" + reused +
                             "\", the failed drive of its RAID 3 group, holds another "
                             "computation's files. This computation needs nothing from it"),
              std::string::npos)
        << ra.output;
    EXPECT_EQ(ra.output.find("An empty"), std::string::npos) << ra.output;
    swap_test::expect_finished(ra, a.work.path, k_e, swap_test::reference_prefix(k_e.reference),
                               {a.swap[0]->path, a.swap[1]->path});

    const process_result rb = swap_test::resume(b_work.path);
    swap_test::expect_finished(rb, b_work.path, k_pi, swap_test::reference_prefix(k_pi.reference),
                               {reused});
}

// The folder's path with every link resolved, as the program's notes show
// the working folder.
std::string real_path(const std::string& path) {
    char b[PATH_MAX];
    return ::realpath(path.c_str(), b) ? std::string(b) : path;
}

// The checkpoint with another program version in its header, as an update
// between a stop and the restart leaves it.
void give_another_version(const std::string& checkpoint) {
    std::string bytes = read_file(checkpoint);
    std::string key;
    for (const char c : std::string("Program Version: \t"))
        key += std::string{c, '\0'};
    const std::size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    bytes[at + key.size()] = '9';
    app_test::write_file(checkpoint, bytes);
}

// A stop note counts as the computation's files only those of folders whose
// marker names the checkpoint's identity:
//   - A and B killed half-way, their RAID 0 folders exchanged, and A's
//     checkpoint of another program version: nothing in it can be trusted
//     to tell whose the folders are, so the note names A's folder without
//     counting its files, and says to check;
//   - two runs on the default path, their checkpoint files exchanged: the
//     working folder's marker names the other computation, which stops the
//     resume before any work, and the note does not count its files.
// Nothing is changed by either stop.
TEST(ForeignSwapFolders, StopNotesCountOnlyThisComputationsFiles) {
    {
        SCOPED_TRACE("exchanged folders, another version");
        computation a(k_pi, "note_a", 1), b(k_e, "note_b", 1);
        for (const computation* x : {&a, &b}) {
            const process_result s = x->kill_at_commit(false);
            ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
        }
        const std::string here = a.swap[0]->path, there = b.swap[0]->path;
        exchange(here, there);
        give_another_version(a.work.file("Arvonel Checkpoint File.txt"));
        const std::vector<std::string> all = {a.work.path, here, b.work.path, there};
        const file_tree before = snapshot(all);
        const process_result t = app_test::run_program("\n\n", a.work.path, 120);
        EXPECT_EQ(t.exit_status, 1) << t.output;
        EXPECT_NE(t.output.find("Cannot resume computation. The version does not match."),
                  std::string::npos)
            << t.output;
        EXPECT_NE(t.output.find(
                      "(qzr_checkpoint*.qsf, qzr_*.sf and the marker qzr_SwapPathID.txt) in:\n  " +
                      here + "\n"),
                  std::string::npos)
            << t.output;
        EXPECT_EQ(t.output.find("files in " + here), std::string::npos) << t.output;
        EXPECT_NE(t.output.find("The checkpoint cannot tell which files are this computation's"),
                  std::string::npos)
            << t.output;
        EXPECT_EQ(first_difference(before, snapshot(all)), "");
    }
    {
        SCOPED_TRACE("the default path, checkpoints exchanged");
        computation c(k_pi, "note_c", 0), d(k_e, "note_d", 0);
        for (const computation* x : {&c, &d}) {
            const process_result s =
                swap_test::run_stopped(swap_test::answers(x->c), x->work.path, k_commit, "kill");
            ASSERT_EQ(s.exit_status, 128 + 9) << s.output;
        }
        const std::string cc = c.work.file("Arvonel Checkpoint File.txt"),
                          dc = d.work.file("Arvonel Checkpoint File.txt");
        exchange(cc, dc);
        const file_tree before = snapshot({c.work.path, d.work.path});
        const process_result t = app_test::run_program("\n\n", c.work.path, 120);
        EXPECT_EQ(t.exit_status, 1) << t.output;
        EXPECT_NE(t.output.find("A swap path holds another computation's files:\n\n  ** Default "
                                "Path **\n"),
                  std::string::npos)
            << t.output;
        const std::string w = real_path(c.work.path);
        EXPECT_EQ(t.output.find("files in " + w), std::string::npos) << t.output;
        EXPECT_NE(t.output.find("(not those in " + w + ": they are another computation's)"),
                  std::string::npos)
            << t.output;
        EXPECT_EQ(t.output.find("This path holds the saved numbers"), std::string::npos)
            << t.output;
        EXPECT_EQ(first_difference(before, snapshot({c.work.path, d.work.path})), "");
        exchange(cc, dc);
        for (const computation* x : {&c, &d}) {
            SCOPED_TRACE(x->c.label);
            const process_result r = swap_test::resume(x->work.path);
            swap_test::expect_finished(r, x->work.path, x->c,
                                       swap_test::reference_prefix(x->c.reference));
        }
    }
}

// Every file of the folders whose name begins with "qzr_": a computation's
// swap files and marker.
file_tree swap_files(const std::string& folder) {
    file_tree t;
    for (const auto& [path, bytes] : snapshot({folder}))
        if (path.compare(folder.size() + 1, 4, "qzr_") == 0) t[path] = bytes;
    return t;
}

// T, in working folder W with a swap folder of its own, is killed after its
// first commit's file is written and before it is in place: only "(new)"
// names T's saved numbers, and nothing can resume from them. B, in another
// working folder, uses W as its swap folder and is killed half-way. A fresh
// run in W on the default path refuses W, which holds B's saved numbers,
// and changes nothing; T's fresh restart in W on its own swap folder again
// takes that folder, clears what the torn commit left and leaves B's files
// alone; B then resumes to its digits, and nothing of either is left.
TEST(ForeignSwapFolders, ATornFirstCommitsFolderIsClearedAndNoOtherOne) {
    temp_folder w("torn_work"), t_swap("torn_swap"), w2("torn_other");
    const std::string t_answers =
        swap_test::answers(k_pi, false, swap_test::raid_answers(false, {t_swap.path}));
    const process_result t = swap_test::run_stopped(t_answers, w.path, 1, "torn");
    ASSERT_EQ(t.exit_status, 128 + 9) << t.output;
    ASSERT_TRUE(file_exists(w.file("Arvonel Checkpoint File (new).txt")));
    ASSERT_FALSE(file_exists(w.file("Arvonel Checkpoint File.txt")));
    bool torn_numbers = false;
    for (const std::string& n : names_in(t_swap.path))
        torn_numbers |= n.rfind("qzr_checkpoint", 0) == 0;
    ASSERT_TRUE(torn_numbers) << "the torn commit saved no number";

    const process_result b = swap_test::run_stopped(
        swap_test::answers(k_e, false, swap_test::raid_answers(false, {w.path})), w2.path, k_commit,
        "kill");
    ASSERT_EQ(b.exit_status, 128 + 9) << b.output;
    ASSERT_TRUE(file_exists(w2.file("Arvonel Checkpoint File.txt")));
    const file_tree b_files = swap_files(w.path);

    const file_tree before = snapshot({w.path, t_swap.path, w2.path});
    const process_result fresh = app_test::run_program(swap_test::answers(k_pi), w.path, 120);
    EXPECT_EQ(fresh.exit_status, 1) << fresh.output;
    EXPECT_NE(fresh.output.find("This path holds the saved numbers of a stopped computation"),
              std::string::npos)
        << fresh.output;
    EXPECT_EQ(fresh.output.find("Begin Computation"), std::string::npos) << fresh.output;
    EXPECT_EQ(first_difference(before, snapshot({w.path, t_swap.path, w2.path})), "");

    const process_result again = app_test::run_program(t_answers, w.path, 300);
    EXPECT_EQ(again.exit_status, 0) << again.output;
    EXPECT_TRUE(read_file(w.file(k_pi.file)) == swap_test::reference_prefix(k_pi.reference));
    EXPECT_FALSE(file_exists(w.file("Arvonel Checkpoint File (new).txt")));
    EXPECT_TRUE(swap_test::leftovers({t_swap.path}).empty());
    EXPECT_EQ(first_difference(b_files, swap_files(w.path)), "");

    const process_result resumed = swap_test::resume(w2.path);
    swap_test::expect_finished(resumed, w2.path, k_e, swap_test::reference_prefix(k_e.reference),
                               {w.path});
}

// The answers up to the start, then the swap configuration viewed: the
// program waits there for ENTER.
std::string up_to_the_start(const std::string& answers) {
    return answers.substr(0, answers.size() - 2) + "9\n";
}

// X (e on RAID 0 of G) is killed after a commit, which leaves its saved
// numbers in G under its marker. Program P, in working folder W, waits at
// its Custom Compute screen meanwhile, then configures G: P refuses G with
// the way out that fits W. X's checkpoint in W (X ran there): resume it, and
// nothing is to be deleted; no checkpoint in W, or another computation's
// (Y, stopped in W too): no checkpoint of X is here, and the files to
// delete are named. G is left as it was. The way out works: X resumes in
// W, or (its files in G deleted as named) a run on G in W finishes.
TEST(ForeignSwapFolders, ARefusedFolderSaysTheWayOutThatFits) {
    enum class in_w { nothing, its_checkpoint, another_checkpoint };
    const struct {
        const char* what;
        in_w w;
    } cases[] = {
        {"no checkpoint in the working folder", in_w::nothing},
        {"that computation's checkpoint in the working folder", in_w::its_checkpoint},
        {"another computation's checkpoint in the working folder", in_w::another_checkpoint},
    };
    const std::string none_here = "no checkpoint of that computation is in this working folder",
                      files = "delete its files in this path (qzr_checkpoint*.qsf, qzr_*.sf and "
                              "the marker qzr_SwapPathID.txt) to use this path.",
                      needed_here = "This path holds the saved numbers of the stopped computation "
                                    "whose checkpoint is in this working folder (\"Arvonel "
                                    "Checkpoint File.txt\"). Start the program again in this "
                                    "working folder to resume it: it needs these files as they "
                                    "are.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder w("way_out_w"), wx("way_out_wx"), g("way_out_g"), ga("way_out_ga"),
            gy("way_out_gy");
        const std::string& x_work = c.w == in_w::its_checkpoint ? w.path : wx.path;
        process_result x, y;
        file_tree g_files;
        const process_result p = run_process_answer(
            build_path("app/arvonel"), {},
            up_to_the_start(
                swap_test::answers(k_pi, false, swap_test::raid_answers(false, {ga.path}))),
            w.path, 300, "Press ENTER to continue", [&](int) {
                x = swap_test::run_stopped(
                    swap_test::answers(k_e, false, swap_test::raid_answers(false, {g.path})),
                    x_work, 2, "kill");
                if (c.w == in_w::another_checkpoint)
                    y = swap_test::run_stopped(
                        swap_test::answers(k_pi, false, swap_test::raid_answers(false, {gy.path})),
                        w.path, 2, "kill");
                g_files = snapshot({g.path});
                return "\n" + swap_test::raid_answers(false, {g.path});
            });
        ASSERT_EQ(x.exit_status, 128 + 9) << x.output;
        if (c.w == in_w::another_checkpoint) {
            ASSERT_EQ(y.exit_status, 128 + 9) << y.output;
        }
        ASSERT_TRUE(swap_test::holds_saved_numbers(g.path));
        EXPECT_EQ(p.exit_status, 1) << p.output;
        EXPECT_EQ(p.output.find("Begin Computation"), std::string::npos) << p.output;
        EXPECT_EQ(first_difference(g_files, snapshot({g.path})), "");
        if (c.w == in_w::its_checkpoint) {
            EXPECT_NE(p.output.find(needed_here), std::string::npos) << p.output;
            EXPECT_EQ(p.output.find("delete its"), std::string::npos) << p.output;
            const process_result resumed = swap_test::resume(w.path);
            swap_test::expect_finished(resumed, w.path, k_e,
                                       swap_test::reference_prefix(k_e.reference), {g.path});
            continue;
        }
        EXPECT_NE(p.output.find(none_here), std::string::npos) << p.output;
        EXPECT_NE(p.output.find(files), std::string::npos) << p.output;
        EXPECT_EQ(p.output.find("Resume it from its working folder"), std::string::npos)
            << p.output;
        if (c.w == in_w::another_checkpoint) continue;
        // X is given up as the refusal says: its files in G go, and G is free.
        const auto ends_with = [](const std::string& n, const std::string& end) {
            return n.size() >= end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0;
        };
        for (const std::string& n : names_in(g.path)) {
            if ((n.rfind("qzr_checkpoint", 0) == 0 && ends_with(n, ".qsf")) ||
                (n.rfind("qzr_", 0) == 0 && ends_with(n, ".sf")) || n == k_marker) {
                ASSERT_EQ(std::remove(g.file(n).c_str()), 0) << n;
            }
        }
        ASSERT_TRUE(swap_test::leftovers({g.path}).empty()) << "the named files were all of X's";
        const process_result r = app_test::run_program(
            swap_test::answers(k_pi, false, swap_test::raid_answers(false, {g.path})), w.path, 300);
        swap_test::expect_finished(r, w.path, k_pi, swap_test::reference_prefix(k_pi.reference),
                                   {g.path});
    }
}

// The probe of a folder's writability makes a file of its own: a user's file
// of its name stays as it was, in every folder the program probes.
TEST(ForeignSwapFolders, TheWritabilityProbeKeepsAUsersFile) {
    temp_folder work("probe_work"), out("probe_out"), swap("probe_swap");
    const std::string mine = "the user's own file\n";
    for (const temp_folder* f : {&work, &out, &swap})
        app_test::write_file(f->file("pathcheck.qsf"), mine);
    const constant_case sqrt2{"Sqrt2", 0, "2", 0, "Sqrt(2) - Dec - Newton.txt", "sqrt_2"};
    const std::string in = "6\n" + out.path + "\n" + swap_test::raid_answers(false, {swap.path});
    const process_result r = app_test::run_program(swap_test::answers(sqrt2, false, in), work.path);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const std::string reference = swap_test::reference_prefix(sqrt2.reference);
    EXPECT_TRUE(read_file(out.file(sqrt2.file)).compare(0, reference.size(), reference) == 0);
    for (const temp_folder* f : {&work, &out, &swap})
        EXPECT_EQ(read_file(f->file("pathcheck.qsf")), mine) << f->path;
    EXPECT_TRUE(swap_test::leftovers({work.path, swap.path}).empty());
}

} // namespace
