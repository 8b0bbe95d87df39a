// Swap-mode runs of the real program for the end-to-end tests: the answers
// of the Custom Compute screen for a computation of 10^6 digits in swap mode
// with the least memory, the program stopped at a chosen commit of its
// checkpoint (app_stop_probe), the resume, and the files a run leaves.
#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "support/types.h"

namespace swap_test {

// Files a swap-mode run leaves in its folders.
inline constexpr char checkpoint_name[] = "Arvonel Checkpoint File.txt";
inline constexpr char new_checkpoint_name[] = "Arvonel Checkpoint File (new).txt";
inline constexpr char record_name[] = "Arvonel Swap Run.txt";
inline constexpr char marker_name[] = "qzr_SwapPathID.txt";
// Whether the folder holds a saved number (a "qzr_checkpoint" file).
bool holds_saved_numbers(const std::string& folder);
// Whether the run record in the working folder `dir` names the folder
// (a "folder" line: device, TAB, path; "" is the working folder itself).
bool record_names(const std::string& dir, const std::string& folder);

// Digits of every run: the fewest swap mode takes.
inline constexpr u64 digits = 1000000;

struct constant_case {
    const char* label;
    int id;
    const char* param; // the constant's parameter answer, or null
    int alg;
    const char* file;      // the decimal digit file
    const char* reference; // reference digits (tests/data/reference)
    const char* cap = "1"; // the memory cap answer; "1": the least memory
};
inline void PrintTo(const constant_case& c, std::ostream* os) {
    *os << c.label;
}
// Pi by Chudnovsky's series and e by its series: the computations most swap
// tests stop and resume.
inline const constant_case pi{"Pi", 3, nullptr, 0, "Pi - Dec - Chudnovsky.txt", "pi"};
inline const constant_case e{"E", 2, nullptr, 0, "e - Dec - exp(1).txt", "e"};

// The answers: constant, algorithm, 10^6 decimal digits, no hexadecimal
// digits, two threads (as CI has), swap mode, `swap` (a swap
// configuration), the case's memory cap (by default "1", the least the run
// can use), start. `ram` leaves out the mode and the cap.
std::string answers(const constant_case& c, bool ram = false, const std::string& swap = {});
// The answers of option 10 that configure a RAID 0 or a RAID 3 over the
// folders.
std::string raid_answers(bool raid3, const std::vector<std::string>& folders);

// Where a run keeps its swap files: the working folder (the default path),
// a RAID 0 group of one folder, or a RAID 3 group of three.
enum class layout { working_folder, raid0_of_one, raid3_of_three };

// A run's working folder and the swap folders of its layout, each a
// temporary folder of its own.
struct run_folders {
    temp_folder work{"stop_work"};
    std::vector<std::unique_ptr<temp_folder>> swap;
    layout where;

    explicit run_folders(layout l) : where(l) {
        const int n = l == layout::raid0_of_one ? 1 : l == layout::raid3_of_three ? 3 : 0;
        for (int i = 0; i < n; ++i)
            swap.push_back(std::make_unique<temp_folder>("stop_swap"));
    }
    std::vector<std::string> swap_paths() const {
        std::vector<std::string> p;
        for (const auto& f : swap)
            p.push_back(f->path);
        return p;
    }
    // The folders that hold its swap files.
    std::vector<std::string> holders() const {
        return swap.empty() ? std::vector<std::string>{work.path} : swap_paths();
    }
    // The answers of a run of c on them.
    std::string input(const constant_case& c) const {
        if (where == layout::working_folder) return answers(c);
        return answers(c, false, raid_answers(where == layout::raid3_of_three, swap_paths()));
    }
};

// The program stopped at the k-th time it reaches a moment (app_stop_probe):
// "kill" (SIGKILL once a commit is in place), "torn" (SIGKILL before it
// replaces the old file), "in_place" (SIGKILL once it has, before the run
// is told), "throw" (an exception from the commit),
// "boundary" (SIGKILL at a step boundary, before its numbers are handed
// over), "sync" and "new_file" (inside a commit, before its numbers are
// synced and before its "(new)" file is made), "ending", "file_removed",
// "numbers_removed" and "leaving" (a finished run's removals, and the
// record of what stayed), "record" (the k-th write of the run record, its
// "(new)" file not yet renamed); ":int" or ":term" after the
// moment stops with SIGINT or SIGTERM instead of SIGKILL. `options` are the
// probe's ("fill", N, folder; "move", moment, from, to; "keep", moment).
process_result run_stopped(const std::string& input, const std::string& dir, long k,
                           const char* how, const std::vector<std::string>& options = {});
// The commits of a whole run, each "title Step: s" of the innermost frame the
// commit wrote; the run's output in *r.
std::vector<std::string> list_commits(const std::string& input, const std::string& dir,
                                      process_result* r);
// The run record in the working folder `dir` made to hold the proofs of the
// markers now in the folders it names (support::file_proof): a test that
// puts a stopped run's files back writes its markers anew, which no proof
// taken of the files the run made can name. What the run would have
// written, had it made those files.
void reprove_markers(const std::string& dir);

// A resume: the program started again in the folder, ENTER at its notice.
process_result resume(const std::string& dir);

// A marker that a test cut short: its full path, as the program names it,
// and the whole text it held.
struct cut_marker {
    std::string path, whole;
};
// The stop of a resume that finds markers cut short over saved numbers that
// nothing proves either this computation's or another's: status 1, each
// marker named in full with `reason` (why nothing proves it) and the
// command line that puts its whole text back ("printf '00\t0\t<identity>' >
// '<marker>'"), the note that keeps the checkpoint and resumes once they
// are back, and nowhere "another computation's" or "Mount this
// computation's drive": the folders may well be this computation's.
void expect_unproven_stop(const process_result& r, const std::vector<cut_marker>& markers,
                          const std::string& reason);
// Runs each command line of the output that puts a marker's text back (the
// lines "    printf '...' > '...'" of that stop) in a POSIX shell, as its
// user would type it; each must succeed. Returns how many were run.
int put_markers_back_as_told(const std::string& output);

// Files in the folders that a finished run must not leave: the checkpoint
// file (also its "(new)" twin), the run record, saved numbers, scratch swap
// files and path markers (every name beginning with "qzr_").
std::vector<std::string> leftovers(const std::vector<std::string>& folders);

// Moves the temporary folders of this test process (and of the programs it
// starts, which share its mount namespace) onto a tmpfs volume when mounts
// can be made and the volume takes direct I/O: a swap-mode run syncs its
// checkpoint at every commit, which on a busy disk costs far more than the
// computation. Otherwise the folders stay where they were.
void temp_folders_on_tmpfs();

// temp_folders_on_tmpfs() before a test program's first test:
// ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs).
struct on_tmpfs : ::testing::Environment {
    void SetUp() override { temp_folders_on_tmpfs(); }
};

// A finished run in dir: status 0, the digit file equal to `digits`, a
// validation report, and nothing of the run's swap files left in dir or in
// the swap folders.
void expect_finished(const process_result& r, const std::string& dir, const constant_case& c,
                     const std::string& digits, const std::vector<std::string>& swap_folders = {});

// The reference's digits as far as it and the run go: the whole file when it
// holds 10^6 digits, else its prefix.
std::string reference_prefix(const char* name);

} // namespace swap_test
