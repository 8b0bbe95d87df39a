// What a stopped swap-mode run leaves, the next run in its working folder
// clears, through the real program stopped by the stop probe at the moments
// a stop can fall on: inside the first commit (before its saved numbers are
// synced, before its "(new)" file is made) by Ctrl+C, SIGTERM or a kill; a
// torn first commit whose folder a later program configures and leaves
// without a run; and inside a finished run's removals. After each stop,
// every folder that holds saved numbers without a checkpoint to resume them
// has a marker naming the computation that the working folder's run record
// names; the same answers again finish with the reference digits and leave
// nothing.
//
// And a run removes only what it has proven its own at that moment: a run
// whose folder is moved away just before its end, and another computation's
// folder moved into its place, removes its own files from where its folder
// now is and leaves the other's files as they were.
#include <signal.h>

#include <cstdio>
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
using swap_test::holds_saved_numbers;
constexpr const char* k_checkpoint = swap_test::checkpoint_name;
constexpr const char* k_record = swap_test::record_name;
constexpr const char* k_marker = swap_test::marker_name;

using swap_test::layout;
using swap_test::run_folders;

// With no checkpoint in place, nothing the stop left is beyond the next run:
// every folder that holds saved numbers is named by the run record, and its
// marker names the record's computation.
void expect_clearable(const run_folders& f) {
    const std::string record = read_file(f.work.file(k_record));
    const std::size_t at = record.find("run\t");
    const std::string id = at == std::string::npos ? "" : record.substr(at + 4, 32);
    for (const std::string& folder : f.holders()) {
        if (!holds_saved_numbers(folder)) continue;
        SCOPED_TRACE(folder);
        EXPECT_FALSE(id.empty()) << "saved numbers, and no run record names them";
        const std::string named = folder == f.work.path ? "" : folder;
        EXPECT_TRUE(swap_test::record_names(f.work.path, named)) << record;
        const std::string marker = read_file(folder + "/" + k_marker);
        EXPECT_TRUE(marker.size() > 32 && marker.substr(marker.size() - 33) == "\t" + id)
            << "saved numbers under the marker \"" << marker << "\"";
    }
}

struct stop_case {
    const char* what;
    const constant_case& c;
    layout where;
    const char* how; // the probe's moment, and signal
    int signal;      // that ends the stopped run
    bool checkpoint; // one stays in place: the restart resumes
    // Then a program configures the same folders and ends without a run.
    bool left_in_menu;
};

TEST(SwapStops, TheSameAnswersAgainFinishAfterAStopAtAnyMoment) {
    const stop_case cases[] = {
        // Inside the first commit: its saved numbers are there, no
        // checkpoint is.
        {"Ctrl+C in the first commit, RAID 0 of one folder", k_e, layout::raid0_of_one, "sync:int",
         SIGINT, false, false},
        {"SIGTERM in the first commit, the working folder", k_e, layout::working_folder,
         "sync:term", SIGTERM, false, false},
        {"SIGTERM in the first commit, RAID 3", k_pi, layout::raid3_of_three, "new_file:term",
         SIGTERM, false, false},
        {"a kill before the first \"(new)\" file, RAID 3", k_pi, layout::raid3_of_three, "new_file",
         SIGKILL, false, false},
        {"a kill before the first \"(new)\" file, the working folder", k_e, layout::working_folder,
         "new_file", SIGKILL, false, false},
        {"a torn first commit, its folder configured and left", k_pi, layout::raid0_of_one, "torn",
         SIGKILL, false, true},
        // A finished run's removals.
        {"a kill just before the end's removals, RAID 0", k_e, layout::raid0_of_one, "ending",
         SIGKILL, true, false},
        {"a kill after the checkpoint's removal, RAID 3", k_pi, layout::raid3_of_three,
         "file_removed", SIGKILL, false, false},
        {"Ctrl+C after the checkpoint's removal, RAID 0", k_e, layout::raid0_of_one,
         "file_removed:int", SIGINT, false, false},
        {"a kill after the saved numbers' removal, the working folder", k_e, layout::working_folder,
         "numbers_removed", SIGKILL, false, false},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_folders f(c.where);
        const std::string input = f.input(c.c);
        const process_result s = swap_test::run_stopped(input, f.work.path, 1, c.how);
        ASSERT_EQ(s.exit_status, 128 + c.signal) << s.output;
        ASSERT_EQ(file_exists(f.work.file(k_checkpoint)), c.checkpoint);
        if (!c.checkpoint) expect_clearable(f);
        if (c.left_in_menu) {
            // The answers up to the start, then the end of input.
            const std::string menu = input.substr(0, input.size() - 2);
            const file_tree before = snapshot(f.holders());
            const process_result m = app_test::run_program(menu, f.work.path, 60);
            EXPECT_EQ(m.exit_status, 1) << m.output;
            EXPECT_EQ(m.output.find("Begin Computation"), std::string::npos) << m.output;
            EXPECT_EQ(first_difference(before, snapshot(f.holders())), "");
        }
        const process_result r = app_test::run_program(input, f.work.path, 300);
        EXPECT_EQ(r.output.find("This path holds the saved numbers"), std::string::npos)
            << r.output;
        swap_test::expect_finished(r, f.work.path, c.c, swap_test::reference_prefix(c.c.reference),
                                   f.swap_paths());
    }
}

// A stop at the first write of the run record, its "(new)" file written and
// not yet renamed (before any saved number exists): Ctrl+C and SIGTERM take
// that file with the run's markers, and leave nothing; a kill leaves it
// (nothing else may remove it then), and the next run replaces it and
// finishes, leaving nothing.
TEST(SwapStops, AStopAtTheFirstRecordWriteLeavesNoTemporaryRecord) {
    const struct {
        const char* what;
        layout where;
        const char* how;
        int signal;
    } cases[] = {
        {"Ctrl+C, RAID 0 of one folder", layout::raid0_of_one, "record:int", SIGINT},
        {"SIGTERM, the working folder", layout::working_folder, "record:term", SIGTERM},
        {"a kill, RAID 0 of one folder", layout::raid0_of_one, "record", SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_folders f(c.where);
        const std::string input = f.input(k_e);
        const process_result s = swap_test::run_stopped(input, f.work.path, 1, c.how);
        ASSERT_EQ(s.exit_status, 128 + c.signal) << s.output;
        EXPECT_EQ(s.output.find("Begin Computation"), std::string::npos) << "stopped before";
        const bool killed = c.signal == SIGKILL;
        EXPECT_EQ(file_exists(f.work.file("Arvonel Swap Run (new).txt")), killed);
        std::vector<std::string> folders = f.swap_paths();
        folders.push_back(f.work.path);
        if (!killed) {
            EXPECT_TRUE(swap_test::leftovers(folders).empty());
            continue;
        }
        const process_result r = app_test::run_program(input, f.work.path, 300);
        swap_test::expect_finished(r, f.work.path, k_e, swap_test::reference_prefix(k_e.reference),
                                   f.swap_paths());
    }
}

// Every file of the folder whose name begins with "qzr_", by name.
file_tree swap_files(const std::string& folder) {
    file_tree t;
    for (const auto& [path, bytes] : snapshot({folder}))
        if (path.compare(folder.size() + 1, 4, "qzr_") == 0)
            t[path.substr(folder.size() + 1)] = bytes;
    return t;
}

// B (Pi on RAID 0 of GB) is killed just before its end's removals, with all
// its files in place. A (the same answers on GA) runs; at its last moment
// before its removals, GA is moved away and GB moved into its place. A ends
// right and removes its own files where its folder now is, names the path
// that leads elsewhere, and leaves every file of B's as it was. B's folder
// put back, the next start in B's working folder finds B finished (its
// record says its end had begun): it removes B's checkpoint instead of
// resuming it, and the swap-mode run started there clears B's files and
// leaves nothing.
TEST(SwapStops, AFolderReplacedBeforeTheEndKeepsItsFiles) {
    temp_folder wa("replaced_wa"), wb("replaced_wb"), parent("replaced");
    const std::string ga = parent.file("ga"), gb = parent.file("gb"),
                      aside = parent.file("ga.aside");
    for (const std::string& g : {ga, gb})
        ASSERT_EQ(::mkdir(g.c_str(), 0755), 0);
    const auto input = [](const std::string& g) {
        return swap_test::answers(k_pi, false, swap_test::raid_answers(false, {g}));
    };
    const process_result b = swap_test::run_stopped(input(gb), wb.path, 1, "ending");
    ASSERT_EQ(b.exit_status, 128 + SIGKILL) << b.output;
    ASSERT_TRUE(file_exists(wb.file(k_checkpoint)));
    const file_tree b_files = swap_files(gb);
    ASSERT_TRUE(holds_saved_numbers(gb));

    const process_result a = swap_test::run_stopped(
        input(ga), wa.path, 0, "kill", {"move", "ending", ga, aside, "move", "ending", gb, ga});
    EXPECT_EQ(a.exit_status, 0) << a.output;
    EXPECT_TRUE(read_file(wa.file(k_pi.file)) == swap_test::reference_prefix(k_pi.reference));
    EXPECT_NE(a.output.find("The swap path \"" + ga +
                            "\" no longer leads to the folder this run claimed"),
              std::string::npos)
        << a.output;
    EXPECT_EQ(first_difference(b_files, swap_files(ga)), "");
    EXPECT_TRUE(swap_test::leftovers({aside, wa.path}).empty());

    ASSERT_EQ(std::rename(ga.c_str(), gb.c_str()), 0);
    const process_result next = app_test::run_program(input(gb), wb.path, 300);
    EXPECT_NE(next.output.find("It has been removed now"), std::string::npos) << next.output;
    // Nothing failed: B was stopped.
    EXPECT_NE(next.output.find("(that computation was stopped at its end, before the file was "
                               "removed)"),
              std::string::npos)
        << next.output;
    EXPECT_EQ(next.output.find("had failed"), std::string::npos) << next.output;
    swap_test::expect_finished(next, wb.path, k_pi, swap_test::reference_prefix(k_pi.reference),
                               {gb});
}

// The lines of a file.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The first line from `from` on that begins with `prefix`, or npos.
std::size_t line_from(const std::vector<std::string>& lines, std::size_t from,
                      const std::string& prefix) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
    return std::string::npos;
}

// A finished run's result is on the storage device before the run says it
// is done and before anything a resume would need goes: the digit file and
// the report are synced, and so is the folder that names them, before the
// run names its report ("Result File:"), and a swap-mode run before it
// begins its removals (a power cut then loses nothing that the checkpoint
// could not give again). The probe logs every sync and every moment of the
// checkpoint in order, and prints each among the run's own text.
TEST(SwapStops, TheResultIsOnDiskBeforeTheCheckpointGoes) {
    const struct {
        const char* what;
        bool ram;
    } cases[] = {{"RAM mode", true}, {"swap mode on the working folder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder work("durable_work");
        const std::string log = work.file("syncs.log");
        const process_result r = swap_test::run_stopped(swap_test::answers(k_pi, c.ram), work.path,
                                                        0, "kill", {"syncs", log});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        EXPECT_TRUE(read_file(work.file(k_pi.file)) == swap_test::reference_prefix(k_pi.reference));
        // What the run printed, with the probe's lines where they fell.
        const std::vector<std::string> said = lines_of(r.output);
        const std::size_t done = line_from(said, 0, "Result File:");
        ASSERT_NE(done, std::string::npos) << r.output;
        const std::vector<std::string> lines = lines_of(read_file(log));
        std::string shown;
        for (const std::string& l : lines)
            shown += l + "\n";
        const std::size_t end = c.ram ? lines.size() : line_from(lines, 0, "ending");
        ASSERT_NE(end, std::string::npos) << shown;
        for (const char* file : {k_pi.file, "Validation - Pi - 1,000,000.txt"}) {
            SCOPED_TRACE(file);
            const std::size_t synced = line_from(lines, 0, std::string("sync ") + file);
            ASSERT_LT(synced, end) << shown;
            EXPECT_LT(line_from(lines, synced, "sync folder ."), end) << shown;
            const std::size_t told = line_from(said, 0, std::string("[probe] sync ") + file);
            ASSERT_LT(told, done) << r.output;
            EXPECT_LT(line_from(said, told, "[probe] sync folder ."), done) << r.output;
        }
    }
}

} // namespace
