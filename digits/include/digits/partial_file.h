// Digit files are written under a temporary name of their own beside their
// final one, "<final name>.<pid>-<16 hex digits>.partial", and renamed when
// they are complete: a write that fails (a full disk) or a run that is
// stopped never leaves a partial file under the name of a finished one, and
// an older file of that name stays until the complete new one replaces it
// in one step.
//
// The temporary name is the run's own: drawn at random beside the process
// id and created exclusively (never through a link), so two programs that
// write one digit file at once never write into one file. While it exists
// the temporary file is recorded for removal should the program end first
// (support/exit_cleanup.h).
//
// What a run puts in place it knows by identity (device and inode): when it
// must take its files back (a set that failed part way, digits that failed
// their verification) it removes a name only while it still leads to the
// file it renamed there, so a file that another run has put there since
// stays.
#pragma once
#include <string>
#include <vector>

#include "support/file.h"
#include "support/types.h"

namespace digits {

// A file or folder this run put at its final name, and its identity.
struct placed_file {
    std::wstring path; // empty: nothing
    u64 device = 0;
    u64 inode = 0;
};

// The files of a result that this run put in place, and the folder of a
// set when this run made it.
struct placed_files {
    std::vector<placed_file> files;
    placed_file folder; // path empty when the folder was there already (or there is none)

    // Removes every file whose name still leads to the file this run put
    // there, then the folder when it is still the one this run made and is
    // empty. Errors are ignored: what cannot go stays.
    void remove() const;
};

struct partial_file {
    std::wstring final_path;
    std::wstring temporary; // the temporary file's path; empty when there is none
    u64 cleanup = 0;        // the record of the temporary file
    u64 device = 0;         // the temporary file's identity
    u64 inode = 0;

    partial_file() = default;
    explicit partial_file(std::wstring final_name) : final_path(std::move(final_name)) {}
    // Moving takes the temporary file over; the source is left without one.
    partial_file(partial_file&& other) noexcept;
    partial_file& operator=(partial_file&& other) noexcept;
    partial_file(const partial_file&) = delete;
    partial_file& operator=(const partial_file&) = delete;

    // Creates a new temporary file into `file` (a name taken meanwhile is
    // drawn again; any other failure is re-attempted after the user's ENTER,
    // as qm_file_create does) and records it.
    void create(qm_file& file);
    // Writes what the stream still holds and closes the file, which stays
    // under its temporary name. A failed write or close removes the file and
    // throws "Error writing to file.".
    void complete(qm_file& file);
    // Gives the completed file its final name, replacing in one step an
    // older file of that name, and returns what was put in place. A failed
    // rename removes the temporary file and throws "Unable to rename file.".
    placed_file put_in_place();
    // complete, then put_in_place.
    placed_file publish(qm_file& file);
    // Closes the file when it is open, ignoring errors, and removes the
    // temporary file. Nothing when there is none.
    void discard(qm_file& file);
    // The same for a temporary file that is closed.
    void discard();
};

// Makes the folder of a set (mode 0775) when it does not exist; returns it
// with its identity when this call made it, else an empty record.
placed_file make_set_folder(const std::wstring& path);

} // namespace digits
