// How a set of compressed digit files replaces the set in its folder: the
// one way, its lock and its recovery. digits::partial_set (partial_file.h)
// is the writer's handle on it; digits/README.md tells the whole story.
//
// The set's folder S (named N; where N is a link to a folder, the folder it
// leads to) is the user's: it is never renamed, exchanged or made anew, so
// its inode, mode, owner, group, ACLs and extended attributes stay, and so
// does everything of the user's inside it. The program makes it only where
// it does not exist, and removes it again when the run that made it leaves
// it empty. Everything of a run lies inside S, so that every rename stays
// within one folder and one mount:
//
//   S/N.<tag>.lock          the run's lock file, flocked from before its
//                           folder exists until after it is gone
//   S/N.<tag>.partial/      the run's members, each synced, and at the
//                           commit its manifest: "sequence <s>\nmembers <n>\n"
//   S/N.<tag>.ready/        the commit: that folder renamed
//   S/N.placement.lock      the set's lock, made whole as S/N.<tag>.lock
//                           (flocked from its creation, so that no sweep
//                           takes it for a stopped run's), then linked (or
//                           renamed without replacing); where the file
//                           system allows neither, made at its name,
//                           exclusively, flocked at once, then written
//
// A writer holds the set's lock from before its commit until its set is
// whole and the earlier members beyond it are gone; so does any run's sweep
// that finishes a stopped run's set. Whoever holds it, a stop (Ctrl+C,
// SIGTERM, SIGHUP, a fatal stop) runs the recovery in the exit clean-up
// before the process lets the lock go. So whoever holds the set's lock
// knows that every ready folder in S is abandoned.
//
// Under the lock, the writer writes its manifest (its member count, and a
// sequence one above every ready folder in S), renames its folder ready,
// and runs the recovery. The recovery is the one routine that puts a
// committed set in place; the writer, the exit clean-up and the sweep of
// any later run that writes into S's folder call it alike, under the lock:
//   1. the newest ready folder: the highest sequence among those with a
//      manifest (a ready folder without one, as two looks tell, holds no
//      result: its members have moved, or it was superseded and a stop cut
//      its removal short);
//   2. S is synced (the commit on disk, whoever committed it), then its
//      members move into S in rising order, each replacing the member of
//      its name; S is synced;
//   3. the members of S numbered at or past its count go (each retried
//      before it is reported); S is synced;
//   4. every other ready folder goes: each was committed before it, or is
//      done; each loses its members, then its manifest, so that a stop at
//      any call of its removal leaves a folder that still says which set
//      it is (or one without a manifest: done), which the next recovery
//      removes; the folder is synced, so that no power cut brings that
//      manifest back once the newest's has gone; then its run's lock file,
//      where that is the program's (by its content), then the folder,
//      unless it holds anything else: that is the user's, and it stays,
//      with the folder, which is no failure;
//   5. its own folder goes the same way (synced only where it stays with
//      the user's files, before the lock is let go); S is synced.
// A ready folder goes only after every older one, so an older set is never
// applied over a newer one, and every step can be run again. From step 4
// on the set is whole: a removal that fails there stops that removal alone
// (the newest folder then stays too, so that the next recovery still knows
// which set is the newest), and the next recovery goes on with it.
//
// The recovery never acts on a read that failed: where a listing, the open
// of a ready folder, the open or read of a manifest, or the look at a member
// fails (or two ready folders claim one sequence), it stops there, moving
// and removing nothing more, and every ready folder stays for a later run.
// A member missing from the ready folder counts as moved only when a look
// that succeeds finds it in S.
#pragma once
#include <limits.h>

#include <string>
#include <string_view>

#include "digits/internal/file_hook.h"
#include "support/types.h"

namespace digits {

// The manifest's name inside a run's folder (no member has it).
inline constexpr char manifest_name[] = "manifest";
// The set's lock file: "<set name>.placement.lock", inside the set's folder.
inline constexpr char placement_lock_suffix[] = ".placement.lock";
// The set's folder where the program makes it.
inline constexpr unsigned set_folder_mode = 0775;

// The set's lock file is the program's only while it holds exactly this:
// a file of another name or content at the lock's name (a user's) is never
// opened for writing, locked, written or removed.
inline constexpr char set_lock_text[] = "A lock of the program that writes this set.\n";

// The set's lock file's name: "<set name>.placement.lock".
std::string placement_lock_name(std::string_view set_name);

// The set's lock. take() holds it (0) or returns why not: EWOULDBLOCK when
// another program holds it and the caller does not wait, EEXIST when what
// stands at its name is not the program's lock file (read whole), or the
// error of the call named by failed_call() (an open, a read, a look, the
// lock), which is never read as free. An empty file at its name is a lock
// being made where it stands (see make_set_lock): held while its maker
// holds it, and no lock of the program's once a few looks find it free and
// still empty. With wait it waits, saying once
// "Waiting for another program that writes <shown> ...". Once held, the
// exit clean-up runs the recovery of the set at `path` (its full path)
// before it removes the lock file. release() (and the destructor) removes
// the file and drops the lock; keep_until_exit() leaves both to the end of
// the process.
class set_lock {
  public:
    set_lock() = default;
    ~set_lock() { release(); }
    set_lock(const set_lock&) = delete;
    set_lock& operator=(const set_lock&) = delete;
    int take(int set_fd, std::string_view set_name, const std::string& path,
             const std::wstring& shown, bool wait);
    void release();
    void keep_until_exit();
    bool held() const { return fd >= 0; }
    const char* failed_call() const { return call; }
    // After a take() that failed: whether it failed while making the lock
    // file, so that none stands at its name.
    bool made_none() const { return making; }

  private:
    int dirfd = -1;
    std::string name;
    int fd = -1;
    u64 cleanup = 0;
    u64 finish = 0;
    const char* call = "";
    bool making = false;
};

// A committed folder's manifest.
struct set_manifest {
    u64 sequence = 0;
    u64 members = 0;
};
// Writes the manifest into the run's folder (open as run_fd, its path
// run_path) and syncs it and the folder. 0 or the error.
int write_manifest(int run_fd, const std::string& run_path, const set_manifest& m);

// Where the recovery (or a look before a commit) stopped: the error, the
// step, the call that failed ("open", "read", "listing", "look", "rename",
// "removal", "sync"), and the entry it failed on: a member of S (`entry`),
// an entry of the ready folder `ready`, the ready folder itself (`entry`
// empty), or S itself (both empty). Where it stopped for a reason of the
// program's own, none of the system's (two ready folders of one sequence, a
// manifest the program did not write, a newer ready folder than the
// writer's), `reason` says what stands in the way and `remedy` what the user
// can do, since no run mends it (error is then EEXIST or EBADMSG, never
// shown as the system's). After a recovery that put a set in place,
// `placed` is set and `ready` names its folder; `left` is the error of a
// removal of a folder that holds no result that failed (0: none), for the
// next recovery to try again, `left_ready` that folder (empty where only
// the sync of S failed) and `left_call` the call.
struct recovery_fault {
    int error = 0;
    enum class step { look, move, remove_earlier, sync } at = step::sync;
    const char* call = "";
    char ready[NAME_MAX + 1] = {};
    char entry[NAME_MAX + 1] = {};
    const char* reason = nullptr;
    const char* remedy = nullptr;
    bool placed = false;
    int left = 0;
    char left_ready[NAME_MAX + 1] = {};
    const char* left_call = "";
};

// What an earlier member beyond the set that would not go (step
// remove_earlier) means for the user: the set is whole in place all the same.
inline constexpr char earlier_member_stays[] =
    "It is no part of the set, but a reader would take it for one: remove it by hand should it "
    "stay.";

// The sequence one above every ready folder of the set in S (1 with none)
// into *next: 0, or the error of a read that failed, with *fault.
int next_sequence(int set_fd, std::string_view set_name, u64* next, recovery_fault* fault);
// The members in a run's folder (open as run_fd): one above the highest
// number there. 0, or the error of its listing.
int count_members(int run_fd, std::string_view set_name, u64* count);

// The test hook of the recovery (null in the exit clean-up), run at the
// moments moving (before a member's move), removing (before an earlier
// member beyond the set goes; a non-zero return fails either step with that
// error) and placed (once every member is in place), with the member's
// index.
struct recovery_hooks {
    int (*at)(file_moment moment, u64 index, void* context) = nullptr;
    void* context = nullptr;
};
// The file hook (digits/internal/file_hook.h) at those moments, for the set
// at *set_path, which must outlive them.
recovery_hooks file_hooks_of(const std::wstring* set_path);

// The recovery of the set at set_path (its last component names the set and
// its members), its folder S open as set_fd, under the set's lock (see
// above). 0 once the newest committed set is whole in place and the
// earlier members beyond it are gone (fault->left: a folder that holds no
// result that would not go, left for the next recovery), or the error
// with *fault. With `own` (the writer's ready folder), it stops (EEXIST) before it changes
// anything unless that is the newest: no writer removes its own committed
// set as an older one. Async-signal-safe (but for the test hooks).
int recover_set(int set_fd, const char* set_path, const recovery_hooks* hooks,
                recovery_fault* fault, const char* own = nullptr);

// The exit clean-up's action of a program that holds the set's lock (fd: S;
// path: the set's full path): the recovery, and a line saying what became
// of the set. Async-signal-safe.
void finish_set_at_exit(int fd, const char* path);

// The line of a recovery of the set at set_path (its full path) that put it
// in place but left a folder that holds no result (fault.left, with
// left_ready), through say: the folder, the call and error, and what the
// user can do; nothing for any other outcome. Async-signal-safe where say
// is.
void say_left_folder(const char* set_path, const recovery_fault& fault, void (*say)(const char*));

// Prints a line about a set's folder once in the process: a run sweeps a
// folder before each file it writes, and its writer's recovery may meet the
// same, and what stays is said once.
void say_once(const char* line);
// say_left_folder's line, said once in the process (say_once).
void say_left_folder_once(const char* set_path, const recovery_fault& fault);

// The sweep of one set's folder (open as set_fd, at set_path): abandoned
// run folders and their lock files and, under the set's lock when it is
// free, the recovery, saying in one line where it stops. Nothing waits: a
// set whose lock another program holds is that program's to finish.
void sweep_set_folder(int set_fd, const std::string& set_path);

} // namespace digits
