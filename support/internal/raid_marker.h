// The marker of a swap folder as a configuration claims, writes and
// removes it, shared by the path records (raid_settings.cpp) and the
// clearing of recorded runs (raid_recorded_runs.cpp). What reads and judges
// a marker is public (support/raid_file.h).
#pragma once
#include <string>

#include "support/swap_folder.h"
#include "support/types.h"

namespace raid {

// The start of a marker's text: the group index as two decimal digits and a
// TAB.
struct marker_prefix {
    char text[4];
    explicit marker_prefix(u64 group)
        : text{static_cast<char>('0' + (group / 10) % 10), static_cast<char>('0' + group % 10),
               '\t', 0} {}
};

// A marker's text: the prefix, the path's index as one digit and, when
// there is one, a TAB and the identity.
std::string marker_text(const char* prefix, u64 index, const std::string& identity);

// Opens the marker that is in the folder (never through a link, never
// waiting on the open) for reading and writing and takes its lock without
// waiting. Returns the descriptor, or -1 when the file cannot be opened
// (errno ENOENT: there is none, also when it went while we took its lock),
// is not a regular file (errno EINVAL) or another open of it holds the lock
// (EWOULDBLOCK).
int claim_marker(const support::held_folder& folder);

// Makes a new marker file in the folder with `text`: written whole and
// synced under a name of its own first (a scratch swap file's, "qzr_SwapPathID.<process
// id>-<16 hexadecimal digits>.sf", which a kill may leave and the next run
// that holds the folder removes), locked, and only then given the marker's
// name, the folder then synced: the marker's name shows no file or one with
// its whole text, at any stop and after a power cut. A new marker never
// replaces one that is there: it takes the name by a rename that replaces
// nothing or by a link; where the file system has neither (exFAT over FUSE),
// by a rename while the folder's own lock is held from the look that finds
// no marker there (every claim of this program takes it so); and only where
// even the folder cannot be locked, it is made at its name exclusively and
// written there (a stop in between leaves it empty, in a folder the caller
// found without saved numbers).
// With `replace`, it takes the place of the marker the caller holds locked
// (a dead run's, taken over): no computation's marker file is ever written
// by another, so a marker's file proof (support::file_proof) stays its
// maker's. Returns the new descriptor, locked, or -1 with errno (EEXIST:
// another marker took the name meanwhile).
int make_marker(const support::held_folder& folder, const std::string& text, bool replace);

// Writes `text` into the marker open as fd, in place of what it held and
// durably: written over the old text from its start (never emptied first,
// so that a stop between two calls leaves the old text or the new one,
// never an empty marker), cut to its length where the old text was longer,
// then synced. `shown` names the marker for the sync hook. 0, or the errno
// of the call that failed, which *call (when given) names ("write",
// "truncation", "sync").
int write_marker(int fd, const std::string& text, const char* shown, const char** call = nullptr);

// Removes the marker open as fd from its folder, as long as the folder's
// entry of that name is still that file: 0, also when it is not, else the
// errno of a removal that failed (support::remove_entry).
int remove_held_marker(const support::held_folder& folder, int fd);

// Records the marker open as fd for the exit handlers: one that names the
// run's computation stays while a checkpoint is in place too.
u64 register_marker(const support::held_folder& folder, int fd, bool named);

// "Unable to write marker file: " and the system's text for errno e. The
// texts live as long as the program, like the other error texts, and
// raid::marker_refusal_error gives e back.
const char* marker_unwritten_text(int e);

// "Unable to read marker file: " and the system's text for errno e, the
// marker of the folder in full, and "Nothing has been changed.": a marker
// that is there but cannot be read (at its open or its read) tells nobody's,
// so the path is refused with the folder left as it was. Lives as long as
// the program; raid::marker_refusal_error gives e back.
const char* marker_unreadable_text(const std::wstring& folder, int e);

// "Not a regular file." naming the marker of the folder, which is something
// else (a FIFO, a link, a folder): waiting on it or writing through it
// would not make it a marker. Lives as long as the program, like the other
// error texts.
const char* odd_marker_text(const std::wstring& folder);

} // namespace raid
