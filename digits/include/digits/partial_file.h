// Digit files and sets are written under temporary names of the run's own
// and take their final names only when they are complete, synced and (the
// decimal ones) verified: a write that fails, a run that is stopped or
// digits that fail their check never leave a partial file under the name of
// a finished one, and an earlier file or set of those names stays until the
// complete new one replaces it. Verified digits are never thrown away: where
// they cannot take their name at all, they are kept, complete, under a name
// of their own that the run's stop names.
//
// A file: "<final name>.<tag>.partial" beside its final name, created
// exclusively (never through a link), renamed over the final name. A set:
// see partial_set below and digits/internal/temporaries.h.
//
// While a temporary file or folder exists under the run's name, the run
// holds an exclusive flock on it (a folder's through a lock file beside it)
// and it is recorded for removal should the program be stopped
// (support/exit_cleanup.h). A run killed outright leaves it unlocked, and
// the next writer of the same output removes it (the sweep).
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
    int lock = -1;          // the descriptor holding its flock (none for a member of a set)
    bool member = false;    // a member of a set, written in the set's folder of the run's own

    partial_file() = default;
    // A file of its own beside its final name.
    explicit partial_file(std::wstring final_name) : final_path(std::move(final_name)) {}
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

    // Creates the file into `file` and takes its lock; a file of its own
    // first sweeps the temporaries of its final name that no program holds
    // (a name taken meanwhile is drawn again; any other failure is
    // re-attempted after the user's ENTER, as qm_file_create does).
    void create(qm_file& file);
    // Writes what the stream still holds, syncs and closes the file, which
    // stays under its temporary name, still locked (a member of a set is the
    // folder's from then on). A failed write, sync or close removes the file
    // and throws "Error writing to file.".
    void complete(qm_file& file);
    // Gives the completed file its final name, replacing in one step an
    // older file of that name, then syncs the folder. Where the rename
    // fails, the complete file is kept under a name of its own beside it
    // ("<stem> (verified <tag>)<extension>", which no sweep takes) and
    // "Unable to rename file." is thrown with the error, the final name and
    // where the digits are; a failed sync of the folder throws "Error
    // writing to file." with the file in place.
    void put_in_place();
    // complete, then put_in_place.
    void publish(qm_file& file);
    // Closes the file when it is open, ignoring errors, and removes the
    // temporary file. Nothing when there is none.
    void discard(qm_file& file);
    // The same for a temporary file that is closed.
    void discard();

  private:
    std::wstring member_path;
    [[noreturn]] void keep_digits(int error);
};

// The folder of the run's own in which a set is written, and its placement.
//
// The folder lies beside the set's folder, or inside it where the set's
// name is a link to a folder (followed: the set is written where the link
// leads, the link stays) or a mount point. Placed beside, the two folders
// are exchanged in one step when the set's folder holds nothing but
// members and entries that take a second link in the run's folder (so they
// are never absent); otherwise, and wherever the file system refuses the
// exchange (an overlay's lower folder, NFS, no RENAME_EXCHANGE), the set is
// replaced member by member inside its folder: the run's folder is renamed
// ready, which commits it, then the earlier members beyond the new set go
// and the new members take their names one by one, each replacing the
// earlier one of its name. A stop from the commit on is finished by the exit
// clean-up, or after a kill by the next writer of the set; a stop before it
// leaves the earlier set. Nothing of the user's in the set's folder is ever
// moved.
struct partial_set {
    std::wstring set_path;  // the set's folder, without a trailing '/'
    std::wstring temporary; // the run's folder, where the members are written; empty: none
    u64 cleanup = 0;
    int lock = -1; // the run's folder, open (and flocked where folders can be)

    partial_set() = default;
    explicit partial_set(std::wstring set_folder) : set_path(std::move(set_folder)) {}
    partial_set(partial_set&& other) noexcept;
    partial_set& operator=(partial_set&& other) noexcept;
    partial_set(const partial_set&) = delete;
    partial_set& operator=(const partial_set&) = delete;
    ~partial_set();

    // Sweeps the set's temporaries that no program holds, then makes the
    // run's lock file and its folder (mode 0775, a name taken meanwhile drawn
    // again, any other failure re-attempted after the user's ENTER), locks
    // and records them.
    void create();
    // Syncs the run's folder: the names of its members, each synced when it
    // was completed.
    void complete();
    // Puts the set in place, whole (an exchange) or member by member, under
    // the lock of the set's placement, and syncs what names it. When the
    // digits can take no name at all, they are kept complete under a name
    // of their own beside the set ("<set> (verified <tag>)"), and "Unable to
    // rename file." is thrown with the error, the set's path and where the
    // digits are; when a member's move fails after the commit, the ready
    // folder stays for the next writer to finish, and the exception says
    // so. A failed sync throws "Error writing to file." with the set in
    // place.
    void put_in_place();
    // Removes the run's folder and its members. Nothing when there is none.
    void discard();

  private:
    std::string tag;      // the run's tag in its names
    std::wstring base;    // the names' stem: the set's path, or <set>/<set name> inside it
    bool inside = false;  // the run's folder lies inside the set's folder
    int lock_file = -1;   // "<base>.<tag>.lock", locked
    u64 lock_cleanup = 0; // its record for removal
    int set_fd = -1;      // the set's folder during a placement member by member
    void close_all();
    bool exchange_whole(int hook_error);
    void replace_in_place();
    [[noreturn]] void keep_digits(int error);
};

} // namespace digits
