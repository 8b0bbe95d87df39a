// The program with a stop at one moment of its checkpoints, for the resume
// and clean-up tests: `app_stop_probe k how [options]` runs the program as it
// is and stops it at the k-th time (k >= 1) this process reaches the moment
// `how` names:
//   kill   SIGKILL once the k-th commit is complete, as a power cut or
//          kill -9 would end the run;
//   torn   SIGKILL after the k-th commit's new file is written and synced,
//          before it replaces the old one;
//   in_place  SIGKILL once the k-th commit's new file has replaced the old
//          one, before the run is told (its run record still says what it
//          said before);
//   throw  a program exception leaves the k-th commit, an error the run does
//          not expect, which the top-level handler reports;
//   fatal  a fatal stop at the k-th commit, as the program stops on an
//          error it cannot go on from;
//   boundary  SIGKILL at the k-th step boundary, before that boundary hands
//          its numbers over: the first one comes before any number is saved
//          or any checkpoint file written;
//   sync   SIGKILL in the k-th commit, its saved numbers renamed but not yet
//          synced (the first commit: the first saved numbers exist, no
//          checkpoint file does);
//   new_file  SIGKILL in the k-th commit, its numbers synced, before the
//          "(new)" file is made;
//   ending    SIGKILL as a finished run is about to remove its files;
//   file_removed  SIGKILL once it has removed its checkpoint file;
//   numbers_removed  SIGKILL once it has removed its saved numbers too;
//   leaving   SIGKILL as it is about to name in its run record what stayed,
//          before it drops its markers;
//   record    SIGKILL at the k-th write of the run record, its "(new)" file
//          written and about to be synced, before it takes the record's
//          name (the first one comes before any saved number exists).
// and moments of the digit files, counted over every digit file (and every
// set) the run writes, hexadecimal ones first:
//   digit_written  SIGKILL once the k-th digit file (a member of a set
//          too) is written, before it is synced;
//   digit_placing  SIGKILL as the k-th digit file, complete and synced (the
//          decimal ones verified), is about to take its name: a file's
//          rename; a set's manifest and commit, its lock held;
//   digit_committing  SIGKILL as the k-th set is about to rename its folder
//          ready;
//   digit_moving  SIGKILL as the k-th member of a set (counted over every
//          set) is about to take its name;
//   digit_placed  SIGKILL once the k-th digit file or set has its name (a
//          set: every member), before its folders are synced and a set's
//          earlier members beyond it removed;
//   digit_removing  SIGKILL as the k-th earlier member beyond a new set
//          (counted over every set) is about to be removed.
// A moment may end in ":int", ":term" or ":hup": the stop is then SIGINT,
// SIGTERM or SIGHUP (Ctrl+C, a shutdown, a closed terminal), which the
// program's handlers see, instead of SIGKILL. `app_stop_probe 0 kill` stops nowhere.
// Options, after how:
//   fill N FOLDER   fills the volume of FOLDER (a file "filler.bin" written
//                   until the volume refuses more) once the N-th commit is
//                   complete, and goes on: a drive that fills up;
//   move MOMENT FROM TO   renames FROM to TO the first time the run reaches
//                   MOMENT (one of the names above, without a signal), and
//                   goes on: a folder moved, or replaced, under the run.
//                   Several moves at one moment are made in their order.
//   keep MOMENT     from the first time the run reaches MOMENT on, every
//                   removal of a swap file's member fails (EIO), as on a
//                   drive gone read-only: the files stay.
//   hold WHEN FILE  the first digit file to reach WHEN (a moment of the
//                   digit files above without its "digit_": "opened" (its
//                   temporary file, a set: its folder, made, nothing
//                   written), "complete", "placing" (a set's lock held),
//                   "committing", "moving", "placed", "removing") prints
//                   "Holding <final path>." and waits there until FILE
//                   exists (at most ten minutes): another program may write
//                   the same digit file meanwhile, or the test may stop it
//                   there.
//   syncs FILE      appends to FILE a line "sync <path>" (a file) or
//                   "sync folder <path>" before every sync of the program's
//                   files, and the name of every moment above the run
//                   reaches ("committed" for a complete commit; a digit
//                   file's moment by the name hold takes), so that a
//                   test can tell what was on disk before what; and prints
//                   each such line on the console too, on a line of its
//                   own after "[probe] ", so that a test can tell it from
//                   what the run says (that it is done: "Result File:").
//   deny PATH ERRNO every open of the file at PATH (the checkpoint file,
//                   a swap folder's marker: a full path, the program's
//                   relative ones taken from its working folder) fails
//                   with the error number ERRNO (EACCES 13, EIO 5): a file
//                   the system keeps from the program, also for a test
//                   that runs as root. Several files may be denied.
//   deny_read PATH ERRNO  every read of the file at PATH (the checkpoint
//                   file, a swap folder's marker, named as for deny) fails
//                   with ERRNO once the file is open: a file that opens but
//                   whose read a failing drive refuses (EIO 5). Several
//                   files may be denied.
//   deny_held_read PATH ERRNO  the same for a swap folder's marker, but only
//                   while this process holds the marker's lock: its looks
//                   before the run claims the folder read it, and the read
//                   once claimed fails (a drive failing in between).
//   deny_remove PATH ERRNO  every removal of the file at PATH (the
//                   checkpoint, the run record, a swap folder's marker,
//                   named as for deny) fails with ERRNO and leaves it: a
//                   removal a failing drive refuses (EIO 5). Several files
//                   may be denied.
//   fail MOMENT N   the N-th time a digit file reaches MOMENT ("written":
//                   its sync; "placing": its rename, or a set's commit;
//                   "committing": a set's rename to ready; "moving": the
//                   move of a member into its set; "removing": the removal
//                   of an earlier member beyond a new set; "keeping": the
//                   rename of digits that can take no name to a name of
//                   their own; "marking": their mark read-only where they
//                   stay, which is then left undone as on a file system
//                   that keeps no mode) that step fails with EIO, as a
//                   failing drive would; every time with N = 0. The moves and removals of
//                   a set count in the run and in its sweep of an earlier
//                   run's set, never in its exit clean-up.
//   mismatch        the check of the decimal digits comes back with another
//                   hash: the verification fails.
// `app_stop_probe 0 list` stops nowhere and prints, after each commit,
// "Commit k: " and the title and step of the innermost function frame of the
// checkpoint file just written, so that a test can pick a commit by what it
// holds.
// Only this test program installs the stop; the program itself has no way
// to.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/menus.h"
#include "checkpoint/stop_hook.h"
#include "digits/internal/file_hook.h"
#include "digits/internal/output_backend.h"
#include "support/internal/raid_member_file.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/file.h"

namespace {

using checkpoint::stop_point;

long g_stop_at = 0;
stop_point g_where = stop_point::committed;
enum class stop_kind { signal, raise, fatal } g_kind = stop_kind::signal;
int g_signal = SIGKILL;
long g_seen = 0;
long g_fill_at = 0;
long g_commits = 0;
std::string g_fill_folder;

struct move_step {
    stop_point at;
    std::string from, to;
    bool done = false;
};
std::vector<move_step> g_moves;
bool g_keep = false;
stop_point g_keep_from = stop_point::ending;
bool g_hold = false;
digits::file_moment g_hold_at = digits::file_moment::opened;
std::string g_hold_until;
std::string g_sync_log;
long g_record_at = 0, g_record_writes = 0;

using digits::file_moment;
bool g_digit_stop = false; // the stop is at a moment of the digit files
file_moment g_digit_where = file_moment::placing;
struct digit_fault {
    file_moment at;
    long k;
    long seen = 0;
};
std::vector<digit_fault> g_faults;
digits::check_fn g_check = nullptr;
digits::swap_check_fn g_check_swap = nullptr;

const struct {
    const char* name;
    file_moment at;
} k_digit_moments[] = {
    {"digit_written", file_moment::complete},      {"digit_placing", file_moment::placing},
    {"digit_committing", file_moment::committing}, {"digit_moving", file_moment::moving},
    {"digit_placed", file_moment::placed},         {"digit_removing", file_moment::removing},
};

int refuse_removals(raid::member_op op, const std::string&, u64, u64) {
    return op == raid::member_op::remove ? EIO : 0;
}

struct denied_file {
    std::string path;
    int error;
};
std::vector<denied_file> g_denied, g_denied_reads, g_denied_held_reads, g_denied_removals;

// The error of the file at path among those denied, by its full path.
int denied_error(const std::vector<denied_file>& denied, const char* path) {
    std::string p = path;
    if (p.empty() || p[0] != '/') {
        char here[4096];
        if (::getcwd(here, sizeof here)) p = std::string(here) + "/" + p;
    }
    for (const denied_file& d : denied)
        if (p == d.path) return d.error;
    return 0;
}

int deny_open(const char* path) {
    return denied_error(g_denied, path);
}

// Whether a process holds the lock of the file at path: a lock of this
// process's on another open of the file refuses ours as well.
bool lock_held(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

int deny_read(const char* path) {
    if (const int e = denied_error(g_denied_reads, path)) return e;
    const int e = denied_error(g_denied_held_reads, path);
    return e != 0 && lock_held(path) ? e : 0;
}

int deny_remove(const char* path) {
    return denied_error(g_denied_removals, path);
}

const struct {
    const char* name;
    stop_point where;
} k_moments[] = {
    {"kill", stop_point::committed},
    {"throw", stop_point::committed},
    {"fatal", stop_point::committed},
    {"torn", stop_point::file_written},
    {"in_place", stop_point::in_place},
    {"boundary", stop_point::boundary},
    {"sync", stop_point::syncing},
    {"new_file", stop_point::new_file},
    {"ending", stop_point::ending},
    {"file_removed", stop_point::file_removed},
    {"numbers_removed", stop_point::numbers_removed},
    {"leaving", stop_point::leaving},
};

bool moment_of(const std::string& name, stop_point* where) {
    for (const auto& m : k_moments)
        if (name == m.name) {
            *where = m.where;
            return true;
        }
    return false;
}

// Writes into the folder until its volume is full.
void fill_volume(const std::string& folder) {
    FILE* f = std::fopen((folder + "/filler.bin").c_str(), "wb");
    if (!f) return;
    static char block[4096];
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    std::fclose(f);
}

// The checkpoint file's text, its 16-bit units narrowed.
std::string checkpoint_text() {
    std::ifstream f("Arvonel Checkpoint File.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += bytes[i];
    return text;
}

// "title Step: s" of the last section before the run-time sections.
std::string innermost_frame(const std::string& text) {
    const std::size_t end = text.find("==> Run-Time Parameters");
    const std::size_t title = text.rfind("==> ", end - 1);
    if (end == std::string::npos || title == std::string::npos) return "?";
    const std::size_t title_end = text.find('\r', title);
    const std::size_t step = text.find("Step:\t", title);
    std::string s = text.substr(title + 4, title_end - title - 4);
    if (step != std::string::npos && step < end)
        s += " Step: " + text.substr(step + 6, text.find('\r', step) - step - 6);
    return s;
}

void log_line(const std::string& line) {
    if (FILE* f = std::fopen(g_sync_log.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
    // The program's own text is flushed as it is printed: this line falls
    // where the sync does among it.
    std::fflush(stdout);
    std::printf("\n[probe] %s\n", line.c_str());
    std::fflush(stdout);
}

const char* moment_name(stop_point where) {
    for (const auto& m : k_moments)
        if (m.where == where) return where == stop_point::committed ? "committed" : m.name;
    return "?";
}

void list_commit(stop_point where) {
    if (where != stop_point::committed) return;
    std::printf("\nCommit %ld: %s\n", ++g_seen, innermost_frame(checkpoint_text()).c_str());
    std::fflush(stdout);
}

void stop_at_moment(stop_point where) {
    if (!g_sync_log.empty()) log_line(moment_name(where));
    if (where == stop_point::committed && g_fill_at > 0 && ++g_commits == g_fill_at)
        fill_volume(g_fill_folder);
    if (g_keep && where == g_keep_from) {
        g_keep = false;
        raid::set_fault_hook(refuse_removals);
    }
    for (move_step& m : g_moves)
        if (!m.done && m.at == where) {
            m.done = true;
            if (std::rename(m.from.c_str(), m.to.c_str()) != 0) std::perror("probe move");
        }
    if (g_digit_stop || where != g_where || ++g_seen != g_stop_at) return;
    if (g_kind == stop_kind::raise) throw qm_exception(0, "Stopped by the test at a commit.");
    if (g_kind == stop_kind::fatal) qm_fatal("Stopped by the test at a commit.");
    std::fflush(stdout);
    std::raise(g_signal);
}

// The "(new)" file of the run record is synced once per write, before it
// is renamed.
void stop_at_record_write(const char* path, bool folder) {
    static const std::string name = "Arvonel Swap Run (new).txt";
    const std::string p = path;
    if (folder || p.size() < name.size() || p.compare(p.size() - name.size(), name.size(), name))
        return;
    if (++g_record_writes != g_record_at) return;
    std::fflush(stdout);
    std::raise(g_signal);
}

// Every sync: logged ("syncs"), and a stop at the run record's ("record").
void on_sync(const char* path, bool folder) {
    if (!g_sync_log.empty()) log_line(std::string(folder ? "sync folder " : "sync ") + path);
    if (g_record_at > 0) stop_at_record_write(path, folder);
}

// The hook of the digit files: the moment logged ("syncs"), the hold, the
// faults and the stop, in that order.
int at_digit_file(file_moment moment, const std::wstring& final_path) {
    if (!g_sync_log.empty()) {
        const char* const names[] = {"opened", "complete", "placing", "committing", "moving",
                                     "placed", "removing", "keeping", "marking"};
        log_line(names[static_cast<int>(moment)]);
    }
    if (g_hold && moment == g_hold_at) {
        g_hold = false;
        std::printf("\nHolding %s.\n", std::string(final_path.begin(), final_path.end()).c_str());
        std::fflush(stdout);
        for (int i = 0; i < 60000 && ::access(g_hold_until.c_str(), F_OK) != 0; ++i)
            ::usleep(10000);
    }
    for (digit_fault& f : g_faults)
        if (moment == f.at && (++f.seen == f.k || f.k == 0)) return EIO;
    if (g_digit_stop && moment == g_digit_where && ++g_seen == g_stop_at) {
        std::fflush(stdout);
        std::raise(g_signal);
    }
    return 0;
}

// The checks of the decimal digits, their hash changed.
int mismatching_check(qm_MUL_tables* tables, u64 R, u64 N, const u64* in_end, u64 n, u64* B,
                      void* work, u64 T, qm_status* status) {
    const int st = g_check(tables, R, N, in_end, n, B, work, T, status);
    *B += 1000;
    return st;
}

int mismatching_check_swap(qm_SFP_sfd* device, qm_MUL_tables* tables, u64 R, u64 N,
                           qm_SFP_sf* in_file, u64 in_end, u64 n, u64* B, void* work, u64 budget,
                           u64 T, qm_status* status) {
    const int st =
        g_check_swap(device, tables, R, N, in_file, in_end, n, B, work, budget, T, status);
    *B += 1000;
    return st;
}

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "app_stop_probe: %s\n", why);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[2], "list") == 0) {
        checkpoint::set_stop_hook(list_commit);
    } else if (argc >= 3) {
        g_stop_at = std::strtol(argv[1], nullptr, 10);
        std::string how = argv[2];
        const std::size_t colon = how.find(':');
        if (colon != std::string::npos) {
            const std::string sig = how.substr(colon + 1);
            if (sig == "int")
                g_signal = SIGINT;
            else if (sig == "term")
                g_signal = SIGTERM;
            else if (sig == "hup")
                g_signal = SIGHUP;
            else
                usage("unknown signal");
            how.resize(colon);
        }
        const bool record = how == "record";
        bool digit_moment = false;
        for (const auto& m : k_digit_moments)
            if (how == m.name) {
                digit_moment = g_digit_stop = true;
                g_digit_where = m.at;
            }
        if (!record && !digit_moment && !moment_of(how, &g_where)) usage("unknown moment");
        if (how == "throw") g_kind = stop_kind::raise;
        if (how == "fatal") g_kind = stop_kind::fatal;
        for (int i = 3; i < argc;) {
            const std::string option = argv[i];
            if (option == "fill" && i + 2 < argc) {
                g_fill_at = std::strtol(argv[i + 1], nullptr, 10);
                g_fill_folder = argv[i + 2];
                i += 3;
            } else if (option == "move" && i + 3 < argc) {
                move_step m;
                if (!moment_of(argv[i + 1], &m.at)) usage("unknown moment of a move");
                m.from = argv[i + 2];
                m.to = argv[i + 3];
                g_moves.push_back(m);
                i += 4;
            } else if (option == "hold" && i + 2 < argc) {
                const std::string when = std::string("digit_") + argv[i + 1];
                bool known = when == "digit_opened";
                g_hold_at = file_moment::opened;
                for (const auto& m : k_digit_moments)
                    if (when == m.name ||
                        (when == "digit_complete" && m.at == file_moment::complete)) {
                        known = true;
                        g_hold_at = m.at;
                    }
                if (!known) usage("unknown moment of hold");
                g_hold_until = argv[i + 2];
                g_hold = true;
                i += 3;
            } else if (option == "syncs" && i + 1 < argc) {
                g_sync_log = argv[i + 1];
                support::set_sync_hook(on_sync);
                i += 2;
            } else if (option == "deny" && i + 2 < argc) {
                g_denied.push_back({argv[i + 1], std::atoi(argv[i + 2])});
                support::set_open_hook(deny_open);
                i += 3;
            } else if (option == "deny_read" && i + 2 < argc) {
                g_denied_reads.push_back({argv[i + 1], std::atoi(argv[i + 2])});
                support::set_read_hook(deny_read);
                i += 3;
            } else if (option == "deny_held_read" && i + 2 < argc) {
                g_denied_held_reads.push_back({argv[i + 1], std::atoi(argv[i + 2])});
                support::set_read_hook(deny_read);
                i += 3;
            } else if (option == "deny_remove" && i + 2 < argc) {
                g_denied_removals.push_back({argv[i + 1], std::atoi(argv[i + 2])});
                support::set_remove_hook(deny_remove);
                i += 3;
            } else if (option == "fail" && i + 2 < argc) {
                const std::string when = argv[i + 1];
                file_moment at = file_moment::complete;
                if (when == "placing")
                    at = file_moment::placing;
                else if (when == "committing")
                    at = file_moment::committing;
                else if (when == "moving")
                    at = file_moment::moving;
                else if (when == "removing")
                    at = file_moment::removing;
                else if (when == "keeping")
                    at = file_moment::keeping;
                else if (when == "marking")
                    at = file_moment::marking;
                else if (when != "written")
                    usage("unknown moment of fail");
                g_faults.push_back({at, std::strtol(argv[i + 2], nullptr, 10)});
                i += 3;
            } else if (option == "mismatch") {
                digits::output_backend& backend = digits::decimal_backend();
                g_check = backend.check;
                g_check_swap = backend.check_swap;
                backend.check = mismatching_check;
                backend.check_swap = mismatching_check_swap;
                i += 1;
            } else if (option == "keep" && i + 1 < argc) {
                if (!moment_of(argv[i + 1], &g_keep_from)) usage("unknown moment of keep");
                g_keep = true;
                i += 2;
            } else {
                usage("unknown option");
            }
        }
        if (record) {
            // No commit moment stops the run; the options still take theirs.
            g_record_at = g_stop_at;
            g_stop_at = 0;
            support::set_sync_hook(on_sync);
        }
        checkpoint::set_stop_hook(stop_at_moment);
        digits::set_file_hook(at_digit_file);
    }
    const int status = qzr_main();
    qm_print("\n\n");
    return status;
}
