// The computation driver: memory check, job, working heap, twiddle tables,
// the constant's run, then the timings, the last digits, the machine summary
// and the validation report.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/build_info.h"
#include "app/checkpoint_settings.h"
#include "app/driver.h"
#include "app/internal/finished_checkpoint.h"
#include "app/internal/last_digits.h"
#include "app/settings.h"
#include "app/validation.h"
#include "arith_mul/mul_sizing.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_verify.h"
#include "checkpoint/stop_hook.h"
#include "constants/job.h"
#include "digits/digit_output.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/fatal.h"
#include "support/heap.h"
#include "support/raid_file.h"
#include "support/run_record.h"
#include "support/status.h"
#include "support/strings.h"
#include "support/swap_folder.h"
#include "support/thread.h"
#include "support/thread_profile.h"

namespace {

// The working heap gets 1 MiB and 16 bytes beyond the settings' memory:
// room for its block table and the alignment of the first block.
constexpr u64 k_heap_slack = 1048592;

// The run's working heap and twiddle block, given back also when the run
// ends in an exception on its way to the top-level handler.
struct run_memory {
    qm_heap heap;
    void* table_block = nullptr;
    run_memory() = default;
    run_memory(const run_memory&) = delete;
    run_memory& operator=(const run_memory&) = delete;
    ~run_memory() { release(); }
    void release() {
        qm_free(table_block);
        table_block = nullptr;
        qm_heap_destroy(&heap);
    }
};

void print_phase(const char* label, const char* event, qz_job& job) {
    qm_print(label);
    qz_EventLog::append(&job.log, event);
}

void print_summary(const qz_settings& s) {
    qm_print("Constant :  ");
    s.print_constant_name();
    qm_color_default();
    qm_print("\n");
    qm_print("Algorithm:  ");
    s.print_algorithm_name();
    qm_color_default();
    qm_print("\n\n");
    qm_print("Decimal Digits    :   ");
    qm_color_green(true);
    qm_print_u64_grouped(s.dec, 0);
    qm_color_default();
    qm_print("\n");
    qm_print("Hexadecimal Digits:   ");
    qm_color_green(true);
    if (s.hex)
        qm_print_u64_grouped(s.hex, 0);
    else
        qm_print("Disabled");
    qm_color_default();
    qm_print("\n\n");
    qm_print("Threads:    ");
    qm_color_cyan(true);
    qm_print_u64(s.tds);
    qm_color_default();
    qm_print("\n");
    qm_print("Mode   :    ");
    qm_color_cyan(true);
    qm_print(s.mode ? "Swap Mode" : "Ram Only");
    qm_color_default();
    qm_print("\n\n");
}

void print_timings(const qz_job& job, bool resuming) {
    qm_print("\n");
    qm_print("Start Time: ");
    qm_color_yellow(true);
    qm_print_w(job.start_date);
    qm_color_default();
    qm_print("\n");
    qm_print("End Time:   ");
    qm_color_yellow(true);
    qm_print_w(job.end_date);
    qm_color_default();
    qm_print("\n\n");

    qm_color_green(true);
    qm_print("Total Computation Time:             ");
    qm_color_yellow(true);
    qm_print_seconds(job.stopwatch.wall_total);
    qm_print_w(L"\n");
    qm_color_green(true);
    qm_print("Total Time (with output + verify):  ");
    qm_color_yellow(true);
    if (resuming) {
        qm_print("N/A\n");
    } else {
        qm_print_seconds(job.total_time);
        qm_print_w(L"\n");
    }
    qm_color_default();
    qm_print("\n");

    qm_print("CPU Utilization:        ");
    qm_color_yellow(true);
    const double wall = job.stopwatch.wall_total;
    const double cpu = job.stopwatch.cpu_total;
    if (cpu > 0 && wall > 0) {
        const double utilization = cpu * 100 / wall;
        qm_print_g(utilization);
        qm_print(" %");
        qm_color_default();
        qm_print("\n");
        qm_print("Multi-core Efficiency:  ");
        qm_color_yellow(true);
        qm_print_g(utilization / static_cast<double>(qm_cpu_count()));
        qm_print(" %");
    } else {
        qm_print("Not Available");
        qm_color_default();
        qm_print("\n");
        qm_print("Multi-core Efficiency:  ");
        qm_color_yellow(true);
        qm_print("Not Available");
    }
    qm_color_default();
    qm_print("\n\n");
}

void print_last_digits(const qz_settings& s, const qz_job& job) {
    qm_print("Last Digits:  ");
    s.print_constant_name();
    qm_color_default();
    qm_print("\n");
    for (const app::last_digits_line& l : app::last_digits_lines(job)) {
        qm_color_yellow(true);
        qm_print(l.digits);
        if (l.position) {
            qm_color_default();
            qm_print_w(L" :  ");
            qm_color_green(true);
            qm_print_u64_grouped(l.position, 0);
            qm_color_default();
            qm_print_w(L"\n");
        } else {
            qm_color_default();
            qm_print("\n");
        }
    }
    qm_print("\n");
}

// The swap device of a run: the default configuration (one RAID 0 group on
// the working directory) when none is set. A resumed run's folders were
// proven its own by the restore, and so is the default path's marker, taken
// again here under its identity.
void set_up_swap_device(qz_settings& s) {
    if (!s.device.settings.is_valid()) {
        // A marker there that cannot be read or written is the system's
        // to mend: the stop keeps the computation.
        if (const char* why = s.device.set_default())
            qm_fatal(why, support::cause_of(raid::marker_refusal_error(why)));
    }
}

// A fresh swap-mode run writes "Arvonel Checkpoint File.txt" and the "(new)"
// files of the checkpoint and of the run record in the working folder. A
// checkpoint in place is a stopped computation's, which this run would
// replace (and then lose its files when it ends): the run does not start.
// Nor does it where one of those names holds something that is not a
// regular file (a FIFO would make the run wait on its open for ever).
// Nothing is changed either way. A checkpoint that a finished computation
// left (its removal failed at its end) is removed first, and only one that
// still will not go refuses the run, saying what it is.
void refuse_stopped_checkpoint() {
    for (const wchar_t* name :
         {checkpoint::file_name, checkpoint::new_file_name, support::run_record_new_name})
        if (support::odd_entry(name))
            throw qm_exception(0, "Not a regular file.",
                               "A swap-mode run writes this file. Nothing has been changed.",
                               support::full_path(name));
    int error = 0;
    if (app::remove_finished_checkpoint(&error) == app::finished_checkpoint::stays)
        throw qm_exception::from_errno(
            error, "Unable to remove the checkpoint of a computation that has finished.",
            support::errno_reason(error) + "\n" + app::finished_checkpoint_advice(),
            support::full_path(checkpoint::file_name));
    if (::access(raid::narrow(checkpoint::file_name).c_str(), F_OK) == 0)
        throw qm_exception(0,
                           "A stopped computation's checkpoint is in this working folder: a new "
                           "swap-mode run here would replace it.",
                           "Nothing has been changed. Start the program again in this folder to "
                           "resume that computation.",
                           support::full_path(checkpoint::file_name));
}

// The run record of a swap-mode run (support/run_record.h): its own entry,
// the stopped runs it goes on naming (folders that could not be cleared, or
// that a resume elsewhere may need), and the exit clean-up handle of the
// file.
struct swap_record {
    support::recorded_run own;
    std::vector<support::recorded_run> others;
    u64 cleanup = 0;
    const qm_R03_settings* folders = nullptr; // the run's, once it has written the record

    swap_record() = default;
    swap_record(const swap_record&) = delete;
    swap_record& operator=(const swap_record&) = delete;
    // A run left through an exception: the record goes with it only when
    // nothing of the run stays for it to name (the markers go, no checkpoint
    // is in place).
    ~swap_record() {
        if (cleanup == 0) return;
        support::cleanup_forget(cleanup);
        if (::access(support::checkpoint_file_narrow, F_OK) == 0) return;
        for (const auto& g : folders->groups)
            for (const auto& p : g.paths)
                if (p.folder && p.marker.fp && p.adopted.empty() &&
                    !support::marker_may_go(p.folder->fd(), p.named))
                    return;
        support::remove_run_record();
    }

    // Writes the record with the run in `state`. It names the run's identity
    // and folders before its first saved number can exist (a fresh run) or
    // before it removes anything (a resume), and says when a checkpoint of
    // the run is in place and when its end has begun: a stop at any moment
    // leaves what the next run there may clear, and only that. A record that
    // names other runs stays when the program ends early.
    // What the record holds: this run first, then the others.
    support::run_record contents() const {
        support::run_record record;
        record.runs.push_back(own);
        record.runs.insert(record.runs.end(), others.begin(), others.end());
        return record;
    }
    void write(support::run_state state) {
        own.state = state;
        if (const int e = support::write_run_record(contents())) {
            const wchar_t* name = e == support::not_regular_file ? support::run_record_new_name
                                                                 : support::run_record_name;
            const std::wstring why = L"Unable to write the run record.\n\n" +
                                     support::full_path(name) + L"\n" +
                                     raid::widen(support::file_error_reason(e));
            qm_fatal_w(why.c_str(), support::cause_of(e));
        }
        if (cleanup == 0 && others.empty())
            cleanup = support::cleanup_register(raid::narrow(support::run_record_name).c_str(),
                                                support::cleanup_kind::run_record);
    }
};

// The working folder's record, read once when a run starts, under the
// folder's lock. One written elsewhere (this folder is a copy, or its FUSE
// file system was mounted again under another device number) clears only
// what lies in this very folder, and this run's record replaces it.
support::run_record read_working_record() {
    support::run_record record;
    if (support::read_run_record(record) == support::record_found::elsewhere) {
        qm_print_error("The run record in this working folder (\"Arvonel Swap Run.txt\") was "
                       "written in another folder (this one may be a copy of it), or before its "
                       "file system was mounted again: nothing it names outside this working "
                       "folder is removed, and this run's record replaces it.");
        qm_print("\n\n");
    }
    return record;
}

// The run's folders as its record names them: each configured path, on the
// file system and mount its folder is on, with the proof of the folder
// itself (its place) and of the marker the run holds there
// (support::file_proof), the only thing that tells the marker its own
// should its text be cut short. A path whose marker the run does not hold
// (a RAID 3 member whose marker cannot be read, gone on without) keeps what
// the record found at the start said of it.
//
// A drive flagged failed keeps every other place the record found for its
// path too, whatever sits at the path now: the drive that was mounted there
// before a resume took its empty mount point for the failed drive may still
// hold the run's files, and so may that mount point, hidden beneath the
// drive once it is mounted again. A later run clears each once it finds it
// at the path, by its proof. What the run holds now is not another place:
// the same folder is known by its place or its marker, whatever device
// number and mount its drive has now (attached again). A flagged drive
// holding another computation's files is not named, nor any entry that is
// that very folder: nothing of this run's is there.
void own_folders(const qz_settings& s, swap_record& r, const support::run_record* found) {
    r.own.identity = s.device.settings.identity;
    std::vector<support::recorded_folder> before;
    if (found)
        for (const support::recorded_run& run : found->runs)
            if (run.identity == r.own.identity) before = run.folders;
    r.own.folders.clear();
    for (const auto& g : s.device.settings.groups)
        for (const auto& p : g.paths) {
            // The folder at the path that the entries before are judged
            // against: the one the run holds, or, for a flagged drive of
            // another computation's, the one there now (opened only to be
            // known, nothing in it read).
            std::shared_ptr<support::held_folder> here = p.folder;
            support::file_proof held_marker;
            if (p.others) {
                here = support::held_folder::open(p.path);
            } else {
                support::recorded_folder f{p.path, p.folder ? p.folder->dev() : 0,
                                           p.folder ? p.folder->mount() : support::no_mount_id};
                if (p.folder) f.place = support::proof_of(p.folder->fd());
                if (p.folder && p.marker.fp) {
                    f.marker = held_marker = support::proof_of(::fileno(p.marker.fp));
                } else {
                    here = nullptr; // not held: the record's entry stands for it
                    for (const support::recorded_folder& b : before)
                        if (b.path == p.path) {
                            f = b;
                            break;
                        }
                }
                r.own.folders.push_back(f);
            }
            if (p.status >= 0) continue;
            for (const support::recorded_folder& b : before) {
                if (b.path != p.path ||
                    std::find(r.own.folders.begin(), r.own.folders.end(), b) != r.own.folders.end())
                    continue;
                const bool same = here && (b.same_place(here->dev(), here->mount(), here->fd()) ||
                                           support::same_file(b.marker, held_marker));
                if (!same) r.own.folders.push_back(b);
            }
        }
}

// Swap files are made as the run goes: a folder too small would be found out
// only when one cannot be made, maybe hours in.
void check_swap_space(const qz_settings& s, bool resuming) {
    const std::string why = app::swap_space_refusal(s, resuming);
    // ENOSPC: a full disk is mended outside the computation's files.
    if (!why.empty())
        throw qm_exception::from_errno(ENOSPC, "Not enough free space for the swap files.", why);
}

// A fresh run first clears what stopped runs of this working folder left
// that no resume can need (the record names them and their folders; a first
// commit cut before its file got in place included), in the folders this
// run holds and in those whose marker names such a run, and the scratch
// files of killed processes in its own. Then it names itself: its record,
// then its markers. Each removal goes through the folder held since the
// claim. Once its first checkpoint is in place, its record says so.
void start_fresh_swap_run(qz_settings& s, const support::run_record& found, swap_record& record,
                          qzg_CPR_stack& stack) {
    qm_R03_clear_stopped_run(s.device.settings);
    record.others = qm_R03_clear_recorded_runs(s.device.settings, found);
    ::unlink(raid::narrow(checkpoint::new_file_name).c_str());
    own_folders(s, record, nullptr);
    record.folders = &s.device.settings;
    record.write(support::run_state::fresh);
    bool adopted = false;
    for (const auto& g : s.device.settings.groups)
        for (const auto& p : g.paths)
            adopted |= !p.adopted.empty();
    if (const char* why = s.device.settings.set_identity(s.device.settings.identity)) qm_fatal(why);
    // A marker adopted from a stopped run gave way to a new file of this
    // run's: the record names its proof.
    if (adopted) {
        own_folders(s, record, nullptr);
        record.write(support::run_state::fresh);
    }
    check_swap_space(s, false);
    // The first checkpoint: the record says a checkpoint of the run may
    // exist before the file takes its name, and that it does once it has.
    stack.committing = [&record] {
        if (record.own.state == support::run_state::fresh)
            record.write(support::run_state::committing);
    };
    stack.committed = [&record] {
        if (record.own.state == support::run_state::committing)
            record.write(support::run_state::committed);
    };
}

// A resumed run comes here once its folders are proven its own (their
// markers name its identity) and every saved number its checkpoint names is
// there with its words matching their hashes: it clears what other stopped
// runs of this working folder left that no resume can need, names itself in
// its run record, then removes the scratch files and the saved numbers its
// checkpoint no longer names (a kill between a commit and their removal).
void start_resumed_swap_run(qz_settings& s, const qzg_CPR_stack& stack, swap_record& record) {
    support::run_record found = read_working_record();
    qm_R03_settings& d = s.device.settings;
    d.clearable = support::clearable_runs(found, support::checkpoint_files_now(), d.identity);
    record.others = qm_R03_clear_recorded_runs(d, found);
    own_folders(s, record, &found);
    record.folders = &d;
    record.write(support::run_state::committed);
    qm_R03_clear_run_leftovers(d, checkpoint::saved_number_names(stack));
    check_swap_space(s, true);
}

// The end of a finished swap-mode run: its record says the end has begun,
// then the checkpoint file goes, then its saved numbers (and the names a
// drive flagged failed kept). Each removal that fails is said, with its
// path and the system's reason. A checkpoint that would not go keeps the
// record as it is, naming this run as ending with all its folders, and
// their markers (no marker goes while a checkpoint is in place): the next
// start removes the file by that record, and a later swap-mode run clears
// the rest. A folder whose numbers did not all go keeps its marker and
// stays named, for the next run to clear; so do the stopped runs the
// record names. The record names what stays before any marker is let go:
// until the record that names a kept folder is in place, that folder's
// marker and the record stay registered for the exit handlers, which then
// keep both, so a signal at any moment of the end leaves what the next run
// clears. The markers go last, each only where its folder holds no saved
// number now, and the record after them when it names nothing.
void finish_swap_run(qz_settings& s, qzg_CPR_stack& stack, swap_record& record) {
    record.write(support::run_state::ending);
    const int unremoved = qzg_CPR_delete_file(stack);
    if (unremoved != 0) {
        app::print_unremoved_checkpoint(unremoved);
        // The next start says why the file is still there: this removal
        // failed (a stop before it leaves none noted).
        record.own.unremoved = unremoved;
        support::write_run_record(record.contents());
    }
    qm_R03_settings& d = s.device.settings;
    qm_R03_clear_failed_drives(d);
    std::vector<support::recorded_folder> kept;
    std::wstring numbers_left, away, beneath;
    for (const auto& g : d.groups)
        for (const auto& p : g.paths) {
            // What the record says of a path: its first entry is the folder
            // the run holds (or, for a path without a marker held, the
            // folder the record named before), any further ones the other
            // places of a failed drive. A failed drive holding another
            // computation's files has no entry of its own: every entry is
            // another place.
            bool first = !p.others;
            const bool numbers =
                p.folder && support::saved_numbers_in(*p.folder) != support::saved_numbers::none;
            if (numbers) numbers_left += L"  " + support::full_path(p.path) + L"\n";
            // A failed drive taken without its marker (it could not be
            // read) was never touched: its files stay for a later run.
            const bool untouched = p.status < 0 && !p.marker.fp && !p.others;
            bool drive = false, hidden = false;
            for (const support::recorded_folder& f : record.own.folders) {
                if (f.path != p.path) continue;
                if (first) {
                    first = false;
                    if (numbers || untouched) kept.push_back(f);
                    continue;
                }
                // Another place of a failed drive: the drive that was
                // mounted at its path before a resume took its empty mount
                // point for it, or that mount point, hidden now beneath a
                // drive mounted there again. Either may hold the run's
                // files: the record goes on naming it, for a run to clear
                // once it is at the path again.
                kept.push_back(f);
                (f.beneath_a_mount() ? hidden : drive) = true;
            }
            if (drive) away += L"  " + support::full_path(p.path) + L"\n";
            if (hidden) beneath += L"  " + support::full_path(p.path) + L"\n";
        }
    if (!numbers_left.empty()) {
        const std::wstring why =
            L"Saved numbers of this computation (qzr_checkpoint files) are left in:\n\n" +
            numbers_left +
            L"\nThe computation has finished: they hold nothing to resume. The run record "
            L"(\"Arvonel Swap Run.txt\") names their folders, and the next swap-mode run in this "
            L"working folder clears them.";
        qm_print_error_w(why.c_str());
        qm_print("\n\n");
    }
    if (!away.empty()) {
        const std::wstring why =
            L"Files of this computation may still be on the drive that was mounted at:\n\n" + away +
            L"\nA resume of this computation found another folder at that path (the empty mount "
            L"point of a drive that was not mounted, or another drive) and went on without it, as "
            L"the failed drive of its RAID 3 group: those files are on the drive that was there "
            L"before, not in what is at that path now, which this run left as it is. The run "
            L"record (\"Arvonel Swap Run.txt\") names that drive's folder: the next swap-mode run "
            L"in this working folder clears this computation's files there once that drive is "
            L"mounted there again, or names the folder until then (qzr_checkpoint*.qsf, qzr_*.sf "
            L"and qzr_SwapPathID.txt are this computation's, to delete should the drive come back "
            L"elsewhere).";
        qm_print_error_w(why.c_str());
        qm_print("\n\n");
    }
    if (!beneath.empty()) {
        const std::wstring why =
            L"Files of this computation (its marker qzr_SwapPathID.txt, and any "
            L"qzr_checkpoint*.qsf and qzr_*.sf) are left in the folder beneath the drive mounted "
            L"at:\n\n" +
            beneath +
            L"\nThat drive was mounted over the folder this computation used at that path, and "
            L"hides it: this run cannot reach those files, and left the drive as it is. The run "
            L"record (\"Arvonel Swap Run.txt\") names the folder: a swap-mode run in this "
            L"working folder while that drive is not mounted clears them (unmount the drive "
            L"before such a run, and mount it again after), or, with the drive unmounted, delete "
            L"the qzr_ files in that folder yourself.";
        qm_print_error_w(why.c_str());
        qm_print("\n\n");
    }
    checkpoint::run_stop_hook(checkpoint::stop_point::leaving);
    if (unremoved != 0) {
        // From here the record stays, whatever stops the program.
        support::cleanup_forget(record.cleanup);
        record.cleanup = 0;
        s.device.reset();
        return;
    }
    if (!kept.empty()) {
        record.own.folders = kept;
        record.others.insert(record.others.begin(), record.own);
    }
    const bool names_some = !record.others.empty();
    if (names_some) {
        support::run_record left;
        left.runs = record.others;
        if (const int e = support::write_run_record(left)) {
            // The record in place still names this run, as ending, with all
            // its folders: the next run clears what stayed.
            const std::string why =
                "Unable to write the run record: " + support::file_error_reason(e) +
                "\nThe folders it should name keep their markers.";
            qm_print_error(why.c_str());
            qm_print("\n\n");
        }
        // From here the record stays, whatever stops the program.
        support::cleanup_forget(record.cleanup);
        record.cleanup = 0;
    }
    s.device.reset();
    if (!names_some) {
        if (const int e = support::remove_run_record()) {
            const std::wstring why =
                L"Unable to remove the run record.\n\n  " +
                support::full_path(support::run_record_name) + L"\n  " +
                raid::widen(support::errno_reason(e)) +
                L"\n\nIt names only this computation, which has finished: the next swap-mode run "
                L"in this working folder replaces it; or delete it.";
            qm_print_error_w(why.c_str());
            qm_print("\n\n");
        }
        support::cleanup_forget(record.cleanup);
        record.cleanup = 0;
    }
}

// A resumed run reads every saved number its checkpoint names once before it
// uses any: damaged words or an edited record stop it here, naming the number
// or the key, instead of giving wrong digits hours later.
void verify_checkpoint(qzg_CPR_stack& stack, qz_job& job, const qz_settings& s) {
    print_phase("Verifying Saved Numbers...          ", "Verifying Saved Numbers", job);
    checkpoint::verify_saved_numbers(stack, job.swap_context, s.p);
    qm_color_green(true);
    qm_print_u64_grouped(checkpoint::saved_number_names(stack).size(), 0);
    qm_print(" numbers");
    qm_color_default();
    qm_print("\n");
}

} // namespace

app::folder_refusal app::unwritable_folder(const qz_settings& s) {
    folder_refusal r;
    if (!s.path.empty()) {
        if (const i32 e = support::folder_write_error(nullptr, s.path.c_str())) {
            r.what = "Unable to write the digits to the output folder.";
            r.folder = s.path;
            r.error = e;
            return r;
        }
    }
    // A name the digits cannot take, known now rather than after the run.
    if (s.constant) {
        std::wstring where;
        if (const int e =
                digits::output_name_error(s.path.c_str(), s.constant->get_name(),
                                          s.constant->get_algorithm_short_name(s.algorithm, s.p),
                                          s.hex, s.digits_per_file, &where)) {
            r.what = "Unable to write the digits under their name.";
            r.folder = support::full_path(where);
            r.error = e;
            return r;
        }
    }
    if (const i32 e = support::folder_write_error(nullptr, L"")) {
        r.what = s.path.empty() ? "Unable to write the digits and the validation report to the "
                                  "working folder."
                                : "Unable to write the validation report to the working folder.";
        r.folder = L".";
        r.error = e;
        return r;
    }
    // The swap folders of a configuration (a resumed run's too, before it
    // reserves memory and reads its saved numbers), each the folder the
    // configuration holds: a drive flagged failed is never written to, and
    // a RAID 3 group goes on without as many drives as it may still lose
    // (the first write flags such a drive, as a drive that fails during the
    // run).
    if (s.mode != 1) return r;
    for (const qm_R03_group& g : s.device.settings.groups) {
        i32 unwritable = 0;
        folder_refusal first;
        for (const qm_R03_path& p : g.paths) {
            if (p.status < 0) continue;
            const i32 e = p.folder ? support::held_folder_write_error(*p.folder)
                                   : support::folder_write_error(nullptr, p.path.c_str());
            if (e == 0) continue;
            if (unwritable++ == 0) {
                first.what = "Unable to write the swap files to a swap folder.";
                first.folder = p.path.empty() ? L"." : p.path;
                first.error = e;
            }
        }
        if (unwritable > g.tolerance_left()) return first;
    }
    return r;
}

std::string app::swap_space_refusal(const qz_settings& s, bool resuming) {
    if (s.mode != 1) return {};
    if (s.device.settings.is_valid())
        return s.device.settings.free_space_refusal(s.Fsize, resuming);
    // The default configuration, one RAID 0 group on the working folder,
    // laid out without making its marker.
    qm_R03_settings working;
    working.groups.emplace_back(raid::type_raid0).paths.emplace_back();
    working.compute_block_sizes();
    return working.free_space_refusal(s.Fsize, resuming);
}

void app::print_folder_refusal(const folder_refusal& r) {
    support::print_file_error(r.what, r.error, r.folder.c_str());
    qm_print("\n");
}

void qzr_print_system_info(const qz_job& job) {
    qm_color_cyan(false);
    qm_print("Version:          ");
    qm_print(app::version_with_target);
    qm_print("\n");
    qm_print("Processor(s):     ");
    qm_print(job.processor[0] ? job.processor : "Unable to Detect");
    qm_print("\n");
    qm_print("Logical Cores:    ");
    if (job.logical_cores)
        qm_print_u64_grouped(job.logical_cores, 0);
    else
        qm_print("Unable to Detect");
    qm_print("\n");
    qm_print("Physical Memory:  ");
    if (job.physical_memory) {
        qm_print_u64_grouped(job.physical_memory, 0);
        qm_print(" ( ");
        qm_print_size(job.physical_memory, -1);
        qm_print(" )\n");
    } else {
        qm_print("Unable to Detect\n");
    }
    qm_print("CPU Frequency:    ");
    if (job.cpu_frequency) {
        qm_print_u64_grouped(job.cpu_frequency, 0);
        qm_print(" Hz  (frequency may be inaccurate)\n");
    } else {
        qm_print("Unable to Detect\n");
    }
    qm_color_default();
}

double qzr_run_computation(qz_settings& s, char* benchmark_result, qzg_CPR_stack* context) {
    // One swap-mode computation per folder, claimed before any file is made.
    if (s.mode == 1 && !app::claim_working_folder())
        throw qm_exception(0, app::folder_in_use_at_run);
    const bool resuming = context != nullptr;
    // Nor over a stopped computation that another program left here while
    // this one waited in its menu.
    if (s.mode == 1 && !resuming) refuse_stopped_checkpoint();
    // Hours of work that end in a report nobody can write are refused now.
    const app::folder_refusal refused = app::unwritable_folder(s);
    if (refused.what)
        throw qm_exception::from_errno(refused.error, refused.what,
                                       support::errno_reason(refused.error), refused.folder);
    qm_print("\n\n");
    const u64 available = qm_available_memory();
    if (available != 0 && available < s.memory_needed()) {
        qm_print_error(
            "Warning:\nThere is insufficient available physical memory to perform this "
            "computation.\n\nInsufficient memory may lead to virtual memory thrashing which can "
            "cause severe\nperformance degradation and/or system unresponsiveness.\n\n");
        qm_read_int(L"Press ENTER to continue . . .", 0, UINT64_MAX);
        qm_print("\n\n");
    }
    swap_record record;
    // Every run has a checkpoint context of its own, which holds the settings
    // as its "Compute Parameters"; a resumed run goes on in the one loaded.
    qzg_CPR_stack fresh(false);
    // A computation started afresh is a new one: its own identity, which its
    // checkpoint and the markers of its swap folders carry.
    if (!resuming && s.mode == 1) s.device.settings.identity = support::new_run_identity();
    if (!resuming) qzr_write_compute_parameters(s, fresh);
    qzg_CPR_stack& stack = resuming ? *context : fresh;

    qz_job job;
    app::build_job(job, s, &stack);
    print_summary(s);
    if (s.mode == 1 && !resuming) {
        // What the folders' claims may take, read again under the lock.
        const support::run_record found = read_working_record();
        s.device.settings.clearable =
            support::clearable_runs(found, support::checkpoint_files_now(), {});
        set_up_swap_device(s);
        start_fresh_swap_run(s, found, record, stack);
    } else if (s.mode == 1) {
        set_up_swap_device(s);
    }

    const qm_time_stamp t0 = qm_now();
    qm_print("Start Time: ");
    qm_color_yellow(true);
    qm_print_w(job.start_date);
    qm_color_default();
    qm_print("\n\n");

    print_phase("Reserving Working Memory...         ", "Reserving Working Memory", job);
    run_memory memory;
    qm_heap& heap = memory.heap;
    qm_heap_create(nullptr, &heap, s.ML + k_heap_slack);
    job.heap = &heap;
    qm_color_green(true);
    qm_print_size(s.ML + k_heap_slack, 0);
    qm_print("\n");
    qm_color_default();

    print_phase("Constructing Twiddle Tables...      ", "Constructing Twiddle Tables", job);
    const u64 bits = (s.p + 100) * 128;
    const u64 table_bytes = qm_transform_tables_memory(bits);
    memory.table_block = qm_heap_alloc_or_empty(nullptr, table_bytes, 16);
    qm_MUL_tables tables;
    qm_MUL_build_tables(&tables, table_bytes ? memory.table_block : nullptr, bits);
    job.tables = &tables;
    qm_color_green(true);
    qm_print_size(s.memTW, 0);
    qm_print("\n");
    qm_color_default();

    print_phase("Allocating I/O Buffers...           ", "Allocating I/O Buffers", job);
    if (s.mode == 1) {
        s.device.allocate_buffers(nullptr);
        // The working memory is the swap-mode arithmetic's work buffer: the
        // heap's region from its 16-byte aligned start. The swap-mode
        // routines take no heap block while they run; the digit output
        // takes its blocks from the heap once they are done.
        const uintptr_t start = (reinterpret_cast<uintptr_t>(heap.base) + 15) & ~uintptr_t(15);
        job.swap_context = {&s.device, &tables, reinterpret_cast<u64*>(start),
                            s.ML,      s.tds,   qz_global_status()};
        job.swap = &job.swap_context;
    }
    if (s.memIO)
        qm_color_green(true);
    else
        qm_color_green(false);
    qm_print_size(s.memIO, 0);
    qm_color_default();
    qm_print("\n");
    if (s.mode == 1 && resuming) {
        verify_checkpoint(stack, job, s);
        start_resumed_swap_run(s, stack, record);
    }

    qm_print("\n");
    qm_profile_report("Setup");
    qm_print("Begin Computation:\n\n");
    qz_EventLog::append(&job.log, "Begin Computation");
    job.stopwatch.start();
    if (s.mode == 1)
        s.constant->run_S(s.algorithm, &job);
    else
        s.constant->run_B(s.algorithm, &job);

    qm_profile_report("End");
    job.total_time = qm_seconds_since(t0);
    {
        wchar_t b[qm_date_text_size + 1] = {};
        qm_date_text_w(b);
        job.end_date = b;
    }
    qzr_time_mark(job.time_marks);
    qz_EventLog::append(&job.log, "End Computation");

    print_timings(job, resuming);
    print_last_digits(s, job);
    if (benchmark_result) std::memcpy(benchmark_result, job.last_digits, 101);
    qzr_print_system_info(job);

    const qzr_validation_record report = qzr_make_validation_text(job, !resuming);
    qzr_write_validation_file(report);

    memory.release();
    // A finished run leaves nothing of its swap files behind.
    if (s.mode == 1) finish_swap_run(s, stack, record);
    stack.committing = nullptr;
    stack.committed = nullptr;
    return job.stopwatch.wall_total;
}
