// The record of the swap-mode runs of a working folder, "Arvonel Swap Run.txt".
//
// A swap-mode run names itself there (its identity, how far it got and its
// swap folders) before its first saved number can exist, and the record
// stays until nothing of the run is left on disk. A stopped run's saved
// numbers and markers are thus always named by the record of its working
// folder, and the next swap-mode run there decides from it what it may
// clear: only what the record proves no resume can need.
//
// The text, one line per item:
//   home TAB <device> TAB <inode> LF         the working folder it was written in
//   run TAB <identity> TAB <state> LF        a run, then its folders:
//   unremoved TAB <errno> LF                 an ending run whose checkpoint would not go
//   folder TAB <device>[:<mount id>] TAB <path, as configured; empty for the working folder> LF
//   marker TAB <proof> LF                    after a folder line: its marker's proof
//   place TAB <proof> LF                     after a folder line: the folder's own proof
//   home-place TAB <proof> LF                after the home line: the working folder's proof
// The first run is the one that wrote the record when it is still going or
// stopped; any other run is a stopped run whose folders could not all be
// cleared yet, named until they are. The mount id follows the device after
// a colon where it is known; a reader that takes the device's digits alone
// reads such a line as one without it, and a line without it reads as a
// folder whose mount is not known. A marker line (support::file_proof's
// text) follows the folder line of a folder whose marker the run held when
// it wrote the record; a reader that knows no such line skips it.
//
// Devices and mount ids change when a drive is attached again (a USB drive
// plugged in again, a disk after a restart, a loop image attached anew),
// while the folders on it keep their inodes and birth times. So the record
// also keeps the proof (support::file_proof) of the working folder itself
// (home-place) and of each folder it names (place): a folder whose proof
// matches is the very folder the record was written in or named, whatever
// number its drive is known by now. A copy of a folder (cp -a, rsync, tar,
// a restored backup) is a new folder with a birth time of its own, and
// fails. Where the file system keeps no birth time (FUSE file systems such
// as bindfs and exFAT), the proof is empty and device and inode decide, as
// they always did.
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/file_proof.h"
#include "support/swap_folder.h"
#include "support/types.h"

namespace support {

inline constexpr wchar_t run_record_name[] = L"Arvonel Swap Run.txt";
inline constexpr wchar_t run_record_new_name[] = L"Arvonel Swap Run (new).txt";

// How far a run got.
enum class run_state : u8 {
    fresh,      // "new": no checkpoint of it is in place yet
    committing, // "committing": its first checkpoint is whole, about to take its name
    committed,  // "committed": its checkpoint is in place, so a resume may need its files
    ending,     // "ending": it has finished and begun to remove its files
};

// A swap folder of a run, the file system it was on (its device number; 0:
// not known) and its mount (support::mount_id_of; no_mount_id: not known): a
// folder found at that path on another file system or another mount without
// the run's marker may be the empty mount point of a drive that is not
// mounted (a bind mount's too), not a folder whose files are gone.
// The proof of its marker (support::file_proof) is the only thing that
// tells it the run's own once the marker's text is cut short; empty where
// the run held no marker there or the file system keeps no proof.
struct recorded_folder {
    std::wstring path;
    u64 device = 0;
    u64 mount = no_mount_id;
    file_proof marker;
    file_proof place; // the folder's own proof; empty where it proves nothing

    recorded_folder() = default;
    recorded_folder(std::wstring path_, u64 device_ = 0, u64 mount_ = no_mount_id,
                    file_proof marker_ = {}, file_proof place_ = {})
        : path(std::move(path_)), device(device_), mount(mount_), marker(std::move(marker_)),
          place(std::move(place_)) {}
    // Whether the folder open as fd is this recorded folder on the drive it
    // was on: on its file system and mount, or proven the same folder by its
    // place (its drive attached again under another number).
    bool same_place(u64 device_now, u64 mount_now, int fd) const;
    // Whether the folder is hidden now beneath a drive (or a bind mount)
    // mounted over it at its path: the folder that holds the path is on the
    // recorded file system and mount, the path's entry there is the
    // folder's inode (its place's, where one is recorded; a listing shows
    // the mount point's own inode, not the mounted drive's), and what the
    // path leads to now is on another mount. Such a folder keeps its files,
    // out of reach until that drive is unmounted. False where nothing
    // proves it (no device recorded, no mount id and no place either, the
    // path the working folder itself or ending in "." or "..").
    bool beneath_a_mount() const;
    bool operator==(const recorded_folder&) const = default;
};

// The folder that holds `path` by its text: the path without its last
// component ("." for a name alone, "/" for a folder of the root); empty
// when the text does not tell (the last component is "." or "..", or the
// path is the root or the working folder itself).
std::string folder_above(std::string path);

struct recorded_run {
    std::string identity;
    run_state state = run_state::fresh;
    std::vector<recorded_folder> folders;
    // An ending run whose checkpoint would not go: the errno of that
    // removal (0: none failed; a checkpoint left beside an ending run
    // without it was left by a stop).
    int unremoved = 0;

    recorded_run() = default;
    recorded_run(std::string identity_, run_state state_,
                 std::vector<recorded_folder> folders_ = {})
        : identity(std::move(identity_)), state(state_), folders(std::move(folders_)) {}
};

struct run_record {
    std::vector<recorded_run> runs;
};

enum class record_found {
    none,      // no record (nor one that can be read: not a file, no whole run line)
    elsewhere, // written in another folder (this one is a copy, or the file was moved here)
    read,
};
// Reads the working folder's record, never through a link and never waiting
// on an open. Only whole lines count, and only runs with a whole identity
// and state. A record without its home line, or whose home is not this
// folder (by the folder's proof where both the record and the folder have
// one, else by device and inode: elsewhere is a copy of a working folder,
// or a FUSE file system mounted again, whose device number changes), keeps only
// the runs whose every folder is the working folder itself, without their
// markers' proofs: what lies in this very folder is its own whether it is a
// copy or not, but a copy must not clear what the original's computation
// may still resume from elsewhere, nor prove a marker its own.
record_found read_run_record(run_record& out);

// Writes the record with this folder as its home, durably: under its
// "(new)" name (never through a link, never waiting), synced, renamed over
// the old one, and the folder synced. 0, support::not_regular_file
// (support/file.h: an entry at the "(new)" name that is not a regular
// file) or the errno of the failure; nothing then replaced the old record.
int write_run_record(const run_record& record);
// Removes the record: 0, or the errno of a removal that failed
// (support::remove_entry).
int remove_run_record();

// The proof of the working folder itself (empty where it proves nothing).
file_proof working_folder_proof();

// The run whose marker the file open as fd, in the swap folder `path` as
// configured ("" is the working folder), is proven to be: the identity of
// the run that the working folder's record (read_run_record: written here)
// names with that folder and with a marker proof of that very file
// (support::same_file); empty when none is. A marker whose text is cut short
// names nobody: this proof alone makes it a run's.
std::string proven_marker_owner(const std::wstring& path, int fd);
// The same against a record already read.
std::string proven_marker_owner(const run_record& record, const std::wstring& path,
                                const file_proof& now);

// What the working folder's record tells of a cut marker's file, open as fd
// in the swap folder `path` (as configured; "" is the working folder), for
// the computation `identity`:
enum class marker_proof {
    proven,           // a run's, by a proof of that very file: judge_marker_file's owner
    disproven,        // the record proves this computation's marker there another file
    no_birth_time,    // the file system keeps none: nothing proves any file there
    no_record,        // no record in the working folder
    record_elsewhere, // the record was written elsewhere (read_run_record): it proves nothing
    not_recorded,     // the record holds no proof of this computation's marker there
};
struct marker_judgment {
    marker_proof state = marker_proof::not_recorded;
    std::string owner; // proven: the run the file is the marker of
};
// Only `proven` and `disproven` tell whose the file is; every other state
// tells neither this computation's nor another's (a file system without
// birth times, a record of an earlier version or of a copied folder).
marker_judgment judge_marker_file(const std::wstring& path, int fd, const std::string& identity);

// What of a checkpoint is in the working folder: the file, its "(new)" twin.
struct checkpoint_files {
    bool in_place = false, new_file = false;
};
checkpoint_files checkpoint_files_now();
// The identity that the working folder's checkpoint file `name` (the
// checkpoint or its "(new)" twin) names on its identity line: false when
// nothing is at that name; true with id empty when the entry names none
// (not a regular file, cut short, damaged). Read without trusting the rest
// of the file: only to tell which computation's numbers it may need.
bool checkpoint_identity(const wchar_t* name, std::string& id);
// The identities of the runs whose files no resume can need: with no
// checkpoint in the working folder, the runs the record names as new or
// ending, and one committing its first checkpoint whose "(new)" file is
// still there (it never took the checkpoint's name: a torn first commit;
// without that file it did, and the checkpoint has been moved). With a
// checkpoint in place only a resume runs (own: its identity), and the
// record's other new or ending runs are clearable to it; to anyone else
// nothing is, since the checkpoint may be any of theirs.
std::set<std::string> clearable_runs(const run_record& record, checkpoint_files files,
                                     const std::string& own);

// The same for a configuration made before a run (no identity yet): the
// working folder's record read now, and whether a checkpoint is in place.
std::set<std::string> clearable_in_working_folder();

// Whether a run of identity `own` (empty: not drawn yet) may take a folder
// that holds saved numbers under a marker naming `held` (empty: no marker,
// or one without a whole identity): its own computation's (a resume), or a
// run's in `clearable`. Saved numbers without a marker belong to no proven
// run: no run takes them.
bool saved_numbers_reclaimable(const std::string& held, const std::string& own,
                               const std::set<std::string>& clearable);

// Whether the working folder's entry `name` exists and is not a regular file
// (a FIFO, a device, a folder, a link); never follows a link.
bool odd_entry(const wchar_t* name);

} // namespace support
