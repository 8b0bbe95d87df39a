// The marker of a swap folder: its text read and parsed, judged (absent,
// unreadable, not a regular file, read), and claimed, written and removed
// for a configured path.
#include "support/internal/raid_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/strings.h"
#include "support/swap_folder.h"

namespace {

// Bytes of a marker that are read: its place and identity fit with room
// to spare.
constexpr u64 marker_read_bytes = 101;
constexpr mode_t marker_mode = 0666;

// Tries to claim a marker whose file keeps changing under us (another run
// ending and removing it) before giving up.
constexpr int marker_claim_tries = 8;

} // namespace

namespace raid {

marker_fields parse_marker(const char* c) {
    marker_fields m;
    for (; *c >= '0' && *c <= '9'; ++c)
        m.group = m.group * 10 + static_cast<u64>(*c - '0');
    if (*c) ++c;
    for (; *c >= '0' && *c <= '9'; ++c)
        m.path = m.path * 10 + static_cast<u64>(*c - '0');
    if (*c == '\t' && support::is_run_identity(c + 1)) m.identity = c + 1;
    return m;
}

marker_fields read_marker(int fd) {
    char text[marker_read_bytes + 1] = {};
    if (::pread(fd, text, marker_read_bytes, 0) < 0) text[0] = 0;
    return parse_marker(text);
}

marker_state read_marker(const std::wstring& folder, marker_fields& out, int* error) {
    const std::string m = narrow(qm_path_join(std::wstring(folder), marker_name));
    const int fd = support::injected_open_error(m.c_str()) != 0
                       ? -1
                       : ::open(m.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // A link at the marker's name is no marker of ours either.
        if (e == ELOOP) return marker_state::not_regular;
        if (e == ENOENT || e == ENOTDIR) return marker_state::absent;
        if (error) *error = e;
        return marker_state::unreadable;
    }
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) out = read_marker(fd);
    ::close(fd);
    return regular ? marker_state::read : marker_state::not_regular;
}

void refuse_odd_marker(const std::wstring& folder) {
    const std::wstring why = L"The marker of a swap path is not a regular file:\n\n  " +
                             qm_path_join(std::wstring(folder), marker_name) +
                             L"\n\nNothing has been changed. Put this computation's marker back "
                             L"in its place, then start the program again.";
    qm_fatal_w(why.c_str());
}

std::wstring unreadable_marker_lines(const std::wstring& folder, int err) {
    return L"  " + support::full_path(qm_path_join(std::wstring(folder), marker_name)) + L"\n  " +
           widen(support::errno_reason(err)) + L"\n  " + widen(support::mend_to_resume(err));
}

std::string marker_text(const char* prefix, u64 index, const std::string& identity) {
    std::string t = prefix;
    t += static_cast<char>('0' + index);
    if (!identity.empty()) t += '\t' + identity;
    return t;
}

int claim_marker(const support::held_folder& folder, bool* existed, bool create) {
    const std::string m = raid::narrow(raid::marker_name);
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < marker_claim_tries; attempt++) {
        *existed = false;
        if (support::injected_open_error(
                raid::narrow(qm_path_join(std::wstring(folder.path()), raid::marker_name))
                    .c_str()) != 0)
            return -1;
        int fd =
            create ? ::openat(folder.fd(), m.c_str(), flags | O_CREAT | O_EXCL, marker_mode) : -1;
        if (!create || (fd < 0 && errno == EEXIST)) {
            *existed = true;
            fd = ::openat(folder.fd(), m.c_str(), flags);
            if (fd < 0 && errno == ENOENT && create) continue; // removed meanwhile
        }
        if (fd < 0) return -1;
        struct stat held;
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        // Only another holder refuses the folder: on a volume without flock
        // (ENOLCK, EOPNOTSUPP) the marker stays unlocked and the folder
        // usable.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        // The run that held the lock may have removed the marker between our
        // open and our lock: a lock on a file no longer in the folder claims
        // nothing, so the claim starts again.
        struct stat named;
        if (::fstatat(folder.fd(), m.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EWOULDBLOCK;
    return -1;
}

void remove_held_marker(const support::held_folder& folder, int fd) {
    const std::string m = raid::narrow(raid::marker_name);
    struct stat held, named;
    if (::fstat(fd, &held) == 0 &&
        ::fstatat(folder.fd(), m.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlinkat(folder.fd(), m.c_str(), 0);
}

u64 register_marker(const support::held_folder& folder, int fd, bool named) {
    return support::cleanup_register_marker(
        folder.fd(), raid::narrow(raid::marker_name).c_str(), fd,
        named ? support::cleanup_kind::run_marker : support::cleanup_kind::swap_marker);
}

const char* marker_unwritten_text(int e) {
    static std::mutex lock;
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> g(lock);
    return texts.insert(std::string("Unable to write marker file: ") + std::strerror(e) + ".")
        .first->c_str();
}

const char* odd_marker_text(const std::wstring& folder) {
    static std::mutex lock;
    static std::set<std::string> texts;
    const std::string text = "Not a regular file.\n\n  " +
                             raid::narrow(qm_path_join(std::wstring(folder), raid::marker_name)) +
                             "\n\nThis path's marker must be a file of its own. Nothing has "
                             "been changed.";
    std::lock_guard<std::mutex> g(lock);
    return texts.insert(text).first->c_str();
}

} // namespace raid
