// The entries of a folder read without allocating, so that a signal handler
// may list a folder too (readdir may allocate), and emptied the same way.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

// Passes over a folder's listing while emptying it: a removal may move the
// entries not yet read, so a pass that removed something is followed by
// another, up to this many.
inline constexpr int most_listing_passes = 64;

// Removes the entries of the folder open as fd that accept(name, type) takes
// ("." and ".." never reach it), listing from its start, a subfolder with
// unlinkat(AT_REMOVEDIR) where accept takes it; passes over the listing
// until one removes nothing (most_listing_passes at most). Returns 0, or the first
// error of a listing or of a removal (an entry gone meanwhile, ENOENT, is no
// error); the removals go on past a failed one. `failed` (when given, of
// NAME_MAX + 1 bytes) gets the name of the first entry that would not go.
// Async-signal-safe when accept is.
template <class Accept> int remove_entries(int fd, Accept&& accept, char* failed = nullptr) {
    int error = 0;
    for (int pass = 0; pass < most_listing_passes; ++pass) {
        bool removed = false;
        if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
        const bool listed = for_each_entry(fd, [&](const char* name, unsigned char type) {
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || !accept(name, type))
                return true;
            // A folder the listing gives no type (DT_UNKNOWN) is told by
            // its unlink's EISDIR.
            if (::unlinkat(fd, name, type == DT_DIR ? AT_REMOVEDIR : 0) == 0 ||
                (type == DT_UNKNOWN && errno == EISDIR && ::unlinkat(fd, name, AT_REMOVEDIR) == 0))
                removed = true;
            else if (errno != ENOENT && error == 0) {
                error = errno;
                if (failed) {
                    const size_t n = std::strlen(name);
                    std::memcpy(failed, name, n + 1);
                }
            }
            return true;
        });
        if (!listed) return errno != 0 ? errno : EIO;
        if (!removed) break;
    }
    return error;
}

} // namespace support
