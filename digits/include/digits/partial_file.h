// Digit files and sets are written under temporary names of the run's own
// and take their final names only when they are complete, synced and (the
// decimal ones) verified: a write that fails, a run that is stopped or
// digits that fail their check never leave a partial file under the name of
// a finished one, and an earlier file or set of those names stays until the
// complete new one replaces it in one step.
//
// A file: "<final name>.<pid>-<16 hex digits>.partial" beside its final
// name, created exclusively (never through a link), renamed over the final
// name. A set: a folder "<set folder>.<pid>-<16 hex digits>.partial" beside
// the set's folder holds the members under their final names; the two
// folders are exchanged in one step (renameat2 RENAME_EXCHANGE), and the
// earlier members, now in the run's folder, are removed with it. Files of
// the set's folder that are no members stay there: they are linked into the
// new folder before the exchange (so they are never absent), and what cannot
// be linked (a subfolder) is moved across after it. Where the file system
// refuses the exchange, the earlier folder is renamed aside first (see
// digits/internal/temporaries.h): a short moment without the set, after
// which a stop loses nothing a later run cannot put back.
//
// While a temporary file or folder exists under the run's name, the run
// holds an exclusive flock on it (on a descriptor of its own, so closing the
// write stream keeps it) and it is recorded for removal should the program
// be stopped (support/exit_cleanup.h). A run killed outright leaves it
// unlocked, and the next writer of the same output removes it (the sweep).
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
    // older file of that name, then syncs the folder. A failed rename
    // removes the temporary file and throws "Unable to rename file."; a
    // failed sync of the folder throws "Error writing to file." with the
    // file in place.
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
};

// The folder of the run's own in which a set is written, and its exchange
// with the set's folder.
struct partial_set {
    std::wstring set_path;  // the set's folder, without a trailing '/'
    std::wstring temporary; // the run's folder; empty: none
    u64 cleanup = 0;
    int lock = -1;

    partial_set() = default;
    explicit partial_set(std::wstring set_folder) : set_path(std::move(set_folder)) {}
    partial_set(partial_set&& other) noexcept;
    partial_set& operator=(partial_set&& other) noexcept;
    partial_set(const partial_set&) = delete;
    partial_set& operator=(const partial_set&) = delete;
    ~partial_set();

    // Sweeps the set's temporaries that no program holds, then makes the
    // run's folder (mode 0775, a name taken meanwhile drawn again, any other
    // failure re-attempted after the user's ENTER), locks and records it.
    void create();
    // Syncs the run's folder: the names of its members, each synced when it
    // was completed.
    void complete();
    // Exchanges the run's folder with the set's (or renames it there when
    // there is none), keeps the set's files that are not members, syncs the
    // set's folder and the one that holds it, and removes the earlier
    // members. A failure before the exchange leaves the earlier set as it
    // was, removes the run's folder and throws "Unable to rename file." (a
    // file that is not a folder at the set's name: ENOTDIR); a failed sync
    // throws "Error writing to file." with the set in place.
    void put_in_place();
    // Removes the run's folder and its members. Nothing when there is none.
    void discard();
};

} // namespace digits
