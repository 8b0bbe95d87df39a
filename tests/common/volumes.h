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
