// Volumes for tests of swap storage: whether a folder takes direct I/O, and
// tmpfs volumes mounted in a private mount namespace of the test process
// (programs it starts inherit it, and every mount vanishes with the process).
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "support/types.h"

// True when the folder's file system accepts O_DIRECT opens and transfers.
bool direct_io_works(const std::string& folder);

#define SKIP_WITHOUT_DIRECT_IO(folder)                                                             \
    do {                                                                                           \
        if (!direct_io_works(folder))                                                              \
            GTEST_SKIP() << "the file system of " << (folder)                                      \
                         << " refuses O_DIRECT; RAID-file I/O cannot be tested there";             \
    } while (0)

// Why mounts cannot be made here, or empty when they can. The first call
// moves this process into a mount namespace of its own.
const std::string& mounts_unavailable();

// Mounts a tmpfs of `bytes` bytes on the folder (after mounts_unavailable()
// said yes). Returns false and the reason when it cannot be made.
bool mount_tmpfs(const std::string& dir, u64 bytes, std::string& why);

// The folder bound read-only onto itself (after mounts_unavailable() said
// yes) for as long as this lives, or until writable(): every change in it
// fails with EROFS, also for root, whom permission bits do not stop. A
// program must enter the folder after the bind to see it. `why` is empty
// once bound, else the reason.
struct read_only_folder {
    std::string dir, why;
    bool bound = false;
    explicit read_only_folder(const std::string& folder);
    ~read_only_folder() { writable(); }
    // The bind undone: the folder takes changes again.
    void writable();
    read_only_folder(const read_only_folder&) = delete;
    read_only_folder& operator=(const read_only_folder&) = delete;
};
