// The entries of a folder read without allocating, so that a signal handler
// may list a folder too (readdir may allocate).
#pragma once
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace support {

// Calls visit(name, type) for every entry of the folder open as fd, from
// where its offset stands, with getdents64 into a block on the stack (type:
// DT_DIR, DT_REG and so on, DT_UNKNOWN where the file system does not say).
// visit returns false to stop the listing. Returns false when the folder
// could not be read to the end.
template <class Visit> bool for_each_entry(int fd, Visit&& visit) {
    alignas(8) char block[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, block, sizeof block);
        if (n < 0) return false;
        if (n == 0) return true;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: u64 inode, i64 offset, u16 length, u8
            // type, then the name.
            unsigned short length;
            std::memcpy(&length, block + at + 16, sizeof length);
            const unsigned char type = static_cast<unsigned char>(block[at + 18]);
            const char* name = block + at + 19;
            at += length;
            if (!visit(name, type)) return true;
        }
    }
}

} // namespace support
