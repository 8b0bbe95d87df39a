// The working folder's lock: flock on a descriptor of the folder, kept open
// by the process. flock locks belong to the open file description, so one
// descriptor serves every claim of this process.
#include "support/folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_fd = -1;

} // namespace

bool support::claim_working_folder(i32* error) {
    if (error) *error = 0;
    if (g_fd >= 0) return true;
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (error) *error = e == EWOULDBLOCK ? 0 : e;
        return false;
    }
    g_fd = fd;
    return true;
}

bool support::working_folder_claimed() {
    return g_fd >= 0;
}

void support::release_working_folder() {
    if (g_fd < 0) return;
    ::close(g_fd); // closing the only descriptor drops the lock
    g_fd = -1;
}

bool support::holds_lock_of(int fd) {
    if (g_fd < 0) return false;
    struct stat held, other;
    return ::fstat(g_fd, &held) == 0 && ::fstat(fd, &other) == 0 && held.st_dev == other.st_dev &&
           held.st_ino == other.st_ino;
}
