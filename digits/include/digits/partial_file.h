// Digit files and sets are written under temporary names of the run's own
// and take their final names only when they are complete, synced and (the
// decimal ones) verified: a write that fails, a run that is stopped or
// digits that fail their check never leave a partial file under the name of
// a finished one, and an earlier file or set of those names stays until the
// complete new one replaces it. Verified digits are never thrown away: where
// they cannot take their name at all, they are kept, complete, under a name
// of their own, or marked where they are, and the run's stop says where.
//
// A file: "<final name>.<tag>.partial" beside its final name, created
// exclusively (never through a link) once its lock file
// "<final name>.<tag>.lock" is made and locked (an exclusive flock on a
// descriptor open for writing, held until the file has its name or is
// discarded), renamed over the final name; the lock file goes after it. A
// set: see partial_set below. Every temporary is recorded for removal
// should the program be stopped (support/exit_cleanup.h); a run killed
// outright leaves it and its lock file unlocked, and the next run that
// writes into that folder removes both (the sweep,
// digits/internal/temporaries.h).
//
// Each file is synced before it takes its final name, and the folders that
// name it (and a set's folder) after.
#pragma once
#include <string>

#include "support/file.h"
#include "support/types.h"

namespace digits {

struct partial_file {
    std::wstring final_path;
    std::wstring temporary; // the file's path until it has its final name; empty: none
    u64 cleanup = 0;        // its record for removal (none for a member of a set)
    int lock = -1;          // its lock file, flocked (none for a member of a set)
    bool member = false;    // a member of a set, written in the set's folder of the run's own
    bool report = false;    // a validation report, not digits (for the name it is kept under)

    partial_file() = default;
    // A file of its own beside its final name (`report`: a validation report).
    explicit partial_file(std::wstring final_name, bool is_report = false)
        : final_path(std::move(final_name)), report(is_report) {}
    // A member of a set: written under its final name in the run's folder
    // `folder` (which holds the lock and the record); final_name names it in
    // messages.
    partial_file(std::wstring final_name, const std::wstring& folder, const std::wstring& name)
        : final_path(std::move(final_name)), member(true), member_path(folder + L'/' + name) {}
    // Moving takes the temporary file over; the source is left without one.
    partial_file(partial_file&& other) noexcept;
    partial_file& operator=(partial_file&& other) noexcept;
    partial_file(const partial_file&) = delete;
    partial_file& operator=(const partial_file&) = delete;
    // Discards a temporary file that is still there.
    ~partial_file();

    // Makes and locks the lock file, then creates the file into `file`; a
    // file of its own first sweeps its folder (digits/internal/
    // temporaries.h). A name taken meanwhile is drawn again; any other
    // failure, a lock that cannot be taken too, is re-attempted after the
    // user's ENTER, as qm_file_create does.
    void create(qm_file& file);
    // Writes what the stream still holds, syncs and closes the file, which
    // stays under its temporary name, still locked (a member of a set is the
    // folder's from then on). A failed write, sync or close removes the file
    // and throws "Error writing to file.".
    void complete(qm_file& file);
    // Gives the completed file its final name, replacing in one step an
    // older file of that name, then syncs the folder. Where the rename
    // fails, the complete file is kept under a name of its own beside it
    // ("<stem> (verified <tag>)<extension>", a report's "(kept <tag>)",
    // which no sweep takes), or marked read-only where it is when even that
    // fails, and "Unable to rename file." is thrown with the error, the
    // final name and where the file is (and whether a later run may still
    // take it for unfinished work); a failed sync of the folder throws
    // "Error writing to file." with the file in place.
    void put_in_place();
    // complete, then put_in_place.
    void publish(qm_file& file);
    // Closes the file when it is open, ignoring errors, and removes the
    // temporary file, then, once its folder is synced, its lock file.
    // Nothing when there is none.
    void discard(qm_file& file);
    // The same for a temporary file that is closed.
    void discard();

  private:
    std::wstring member_path;
    std::string lock_path; // its lock file's path
    u64 lock_cleanup = 0;  // its record
    void drop_lock(bool keep_file = false);
    [[noreturn]] void keep_digits(int error);
};

class set_lock;

// The writer's handle on a set of compressed digit files being written and
// put in place (the way, its lock and its recovery:
// digits/internal/set_placement.h). The set's folder is the user's: it is
// never renamed or made anew (the program makes it only where it does not
// exist, and removes it again where the run that made it leaves it empty);
// where the set's name is a link to a folder, the set is written where it
// leads and the link stays. The run writes its members in a folder of its
// own inside the set's folder; once they are complete and verified, holding
// the set's lock, it commits that folder by one rename, moves its members
// into the set's folder one by one, each replacing the earlier member of
// its name, and removes the earlier members beyond the new set. A stop
// before the commit leaves the earlier set; from the commit on, the run's
// exit clean-up or, after a kill, the next run that writes into that folder
// finishes the move. Nothing of the user's is ever moved.
struct partial_set {
    std::wstring set_path;  // the set's folder, without a trailing '/'
    std::wstring temporary; // the run's folder, where the members are written; empty: none

    partial_set() = default;
    explicit partial_set(std::wstring set_folder) : set_path(std::move(set_folder)) {}
    partial_set(partial_set&& other) noexcept;
    partial_set& operator=(partial_set&& other) noexcept;
    partial_set(const partial_set&) = delete;
    partial_set& operator=(const partial_set&) = delete;
    ~partial_set();

    // Sweeps what stopped runs left in the set's folder and beside it, then
    // makes the set's folder where it does not exist, the run's lock file
    // (locked) and its folder, and records them for removal should the
    // program be stopped (a name taken meanwhile drawn again, any other
    // failure re-attempted after the user's ENTER).
    void create();
    // Syncs the run's folder: the names of its members, each synced when it
    // was completed.
    void complete();
    // Puts the set in place under the set's lock (a second program says
    // that it waits, and waits): the manifest, the commit, the moves, the
    // earlier members beyond the set removed. Where the run's folder cannot
    // be committed (or the lock cannot be taken), the digits are kept
    // complete under a name of their own inside the set's folder ("<set>
    // (verified <tag>)"), or marked read-only where they are, and "Unable to
    // rename file." (or "Unable to lock file.") is thrown naming where they
    // are. Where a move or a removal fails after the commit, the lock stays
    // held until the program ends, whose exit clean-up tries again, and the
    // exception names the entry and what the next run finishes.
    void put_in_place();
    // Removes the run's folder and its members, then, once the set's folder
    // is synced, the run's lock file, and the set's folder where this run
    // made it and left it empty. Nothing when there is none.
    void discard();

  private:
    std::string tag;        // the run's tag in its names
    std::string set_name;   // the set's name: its members' base name
    int set_fd = -1;        // the set's folder (the link followed)
    int run_fd = -1;        // the run's folder
    int lock_file = -1;     // "<set name>.<tag>.lock", locked
    u64 run_cleanup = 0;    // the record of the run's folder
    u64 lock_cleanup = 0;   // of its lock file
    u64 folder_cleanup = 0; // of the set's folder, where this run made it
    bool made = false;      // this run made the set's folder
    void close_all(bool keep_lock_file = false);
    void commit(int refused);
    void place(set_lock& placement);
    std::wstring entry_path(const char* ready, const char* entry) const;
    [[noreturn]] void keep_digits(const char* what, int error, const std::wstring& cause = {});
};

} // namespace digits
