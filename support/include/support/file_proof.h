// What tells one file from every other file, wherever it is mounted: the
// proof that a swap folder's marker is the very file a computation made
// there, when its text no longer says so (cut short by a stop as an
// earlier version wrote it, or by a tool).
//
// A marker's text names its computation, and a whole one is proof enough:
// its identity is 128 random bits. A marker cut short names nobody, and
// nothing else in its folder names anyone either: saved numbers of two
// similar computations can be the same bytes under the same names, and
// paths, devices and mount ids are the same for a drive mounted where
// another was. What no other file has is the file's own identity on its
// file system: its inode number with its birth time (to the nanosecond,
// where the file system keeps one; nothing can set it), and the kernel's
// handle of the file (its inode with a generation drawn afresh each time
// an inode is used again). A copy, a file made anew at the same name, the
// same file on another drive: each differs in them. The run record keeps
// the marker's proof beside each folder (support/run_record.h).
//
// The birth time is what proves: where a file system keeps none (FUSE file
// systems such as bindfs, whose handles are only the mount's own node
// numbers and whose devices change at each mount; NFS before 4.2), nothing
// proves a file, and such a proof is empty. The handle, where the file
// system gives a lasting one, must agree too.
#pragma once
#include <string>

#include "support/types.h"

namespace support {

struct file_proof {
    u64 ino = 0;
    bool has_birth = false;
    i64 birth_sec = 0;
    u32 birth_nsec = 0;
    std::string handle; // "<type>.<hexadecimal bytes>", empty: none

    // No birth time: it proves nothing.
    bool empty() const { return !has_birth; }
    // The text the run record keeps: "i<ino>", " b<sec>.<nsec>" where there
    // is a birth time, " h<handle>" where there is a handle.
    std::string text() const;
    // Reads text() back; an empty proof for anything else.
    static file_proof parse(const std::string& text);
    bool operator==(const file_proof&) const = default;
};

// The proof of the file open as fd (any access mode); empty when the system
// tells nothing that would prove it.
file_proof proof_of(int fd);

// Whether `now` is the file `recorded` was taken of: neither is empty, and
// their inode numbers, birth times and (where both have one) handles are
// equal.
bool same_file(const file_proof& recorded, const file_proof& now);

} // namespace support
