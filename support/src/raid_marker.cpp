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
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/folder_lock.h"
#include "support/raid_file.h"
#include "support/random.h"
#include "support/run_record.h"
#include "support/strings.h"
#include "support/swap_folder.h"

#include <sys/syscall.h>

namespace {

// Bytes of a marker that are read: its place and identity fit with room
// to spare.
constexpr u64 marker_read_bytes = 101;
constexpr mode_t marker_mode = 0666;

// Tries to claim a marker whose file keeps changing under us (another run
// ending and removing it) before giving up.
constexpr int marker_claim_tries = 8;

// The refusal texts that name an error of a marker, each with its errno so
// that a stop ending in one has the cause the errno tells. They live as
// long as the program, like the other error texts.
std::mutex& refusal_lock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, int>& refusal_errors() {
    static std::map<std::string, int> texts;
    return texts;
}
const char* refusal_with_error(const std::string& text, int e) {
    std::lock_guard<std::mutex> g(refusal_lock());
    return refusal_errors().emplace(text, e).first->first.c_str();
}

// Writes all of text into fd from its start.
int write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 && errno != 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The name a marker is written under before it takes its own: a scratch
// swap file's ("qzr_" ... ".sf"), so that one a kill leaves behind goes with
// the next run's clean-up of that folder, and the process id with 64 random
// bits, so that no two programs and no file of the user's share it.
std::string marker_temporary_name() {
    char tag[48];
    std::snprintf(tag, sizeof tag, ".%ld-%016llx.sf", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(support::random_u64()));
    return "qzr_SwapPathID" + std::string(tag);
}

// Gives the file `from` of the folder the name `to` where no entry has it:
// a rename that replaces nothing, else a link (then the old name goes).
// EEXIST when `to` is taken; ENOTSUP when the file system can do neither
// (exFAT over FUSE: no links, no such rename).
int name_without_replacing(int dirfd, const char* from, const char* to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP) return errno;
#endif
    if (::linkat(dirfd, from, dirfd, to, 0) == 0) {
        ::unlinkat(dirfd, from, 0);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK ||
        errno == ENOTSUP)
        return ENOTSUP;
    return errno;
}

// Where the file system has neither links nor a rename that replaces
// nothing (exFAT over FUSE), every claim of this program that names a new
// marker holds the folder's own lock from its look to its rename: the look
// finds no marker, and none can appear before the rename. EEXIST when one
// is there; ENOTSUP when the folder cannot be locked; the rename's errno.
// The working folder's lock, which this program holds from its claim on, is
// that lock already: no other program can name a marker there meanwhile.
int rename_under_folder_lock(const support::held_folder& folder, const char* from, const char* to) {
    const bool held = support::holds_lock_of(folder.fd());
    // Another claim holds it for an instant only: a few short waits.
    int locked = held ? 0 : -1;
    for (int attempt = 0; !held && attempt < 100; ++attempt) {
        locked = ::flock(folder.fd(), LOCK_EX | LOCK_NB);
        if (locked == 0 || errno != EWOULDBLOCK) break;
        ::usleep(10000);
    }
    if (locked != 0) return errno == EWOULDBLOCK ? EWOULDBLOCK : ENOTSUP;
    struct stat st;
    int e = 0;
    if (::fstatat(folder.fd(), to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        e = EEXIST;
    else if (errno != ENOENT)
        e = errno;
    else if (::renameat(folder.fd(), from, folder.fd(), to) != 0)
        e = errno;
    if (!held) ::flock(folder.fd(), LOCK_UN);
    return e;
}

} // namespace

namespace raid {

marker_fields parse_marker(const char* c) {
    marker_fields m;
    m.text = c;
    for (; *c >= '0' && *c <= '9'; ++c)
        m.group = m.group * 10 + static_cast<u64>(*c - '0');
    if (*c) ++c;
    for (; *c >= '0' && *c <= '9'; ++c)
        m.path = m.path * 10 + static_cast<u64>(*c - '0');
    if (*c == '\t' && support::is_run_identity(c + 1)) m.identity = c + 1;
    return m;
}

int read_marker(int fd, const std::wstring& folder, marker_fields& out) {
    const std::string m = narrow(qm_path_join(std::wstring(folder), marker_name));
    if (const int e = support::injected_read_error(m.c_str())) return e;
    char text[marker_read_bytes + 1] = {};
    if (::pread(fd, text, marker_read_bytes, 0) < 0) return errno != 0 ? errno : EIO;
    out = parse_marker(text);
    return 0;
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
    // A marker that opens but whose read fails (a failing drive) says no
    // more than one whose open fails: it is unreadable, never an empty
    // marker, which would make the folder another computation's.
    const int e = regular ? read_marker(fd, folder, out) : 0;
    ::close(fd);
    if (!regular) return marker_state::not_regular;
    if (e == 0) return marker_state::read;
    if (error) *error = e;
    return marker_state::unreadable;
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

void refuse_unreadable_marker(const std::wstring& folder, int err) {
    // The resume would wait at a prompt for what only its user can mend
    // (access given back, a drive mended): it stops, naming the marker.
    if (err == 0) err = EIO;
    const std::wstring why = L"The marker of a swap path cannot be read:\n\n" +
                             unreadable_marker_lines(folder, err) +
                             L"\n\nNothing has been changed.";
    qm_fatal_w(why.c_str(), support::cause_of(err));
}

std::string marker_text(const char* prefix, u64 index, const std::string& identity) {
    std::string t = prefix;
    t += static_cast<char>('0' + index);
    if (!identity.empty()) t += '\t' + identity;
    return t;
}

int claim_marker(const support::held_folder& folder) {
    const std::string m = raid::narrow(raid::marker_name);
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < marker_claim_tries; attempt++) {
        if (support::injected_open_error(
                raid::narrow(qm_path_join(std::wstring(folder.path()), raid::marker_name))
                    .c_str()) != 0)
            return -1;
        const int fd = ::openat(folder.fd(), m.c_str(), flags);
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
        // The run that held the lock may have removed or replaced the marker
        // between our open and our lock: a lock on a file no longer at the
        // marker's name claims nothing, so the claim starts again.
        struct stat named;
        if (::fstatat(folder.fd(), m.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        const int e = errno;
        ::close(fd);
        if (e == ENOENT) {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EWOULDBLOCK;
    return -1;
}

int write_marker(int fd, const std::string& text, const char* shown, const char** call) {
    const char* at = "write";
    int e = write_all(fd, text);
    struct stat st;
    if (e == 0 && ::fstat(fd, &st) != 0) {
        at = "stat";
        e = errno != 0 ? errno : EIO;
    }
    if (e == 0 && static_cast<u64>(st.st_size) > text.size() &&
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        at = "truncation";
        e = errno != 0 ? errno : EIO;
    }
    // Synced before anything relies on it: a resume judges the folder by
    // this text, also after a power cut.
    if (e == 0) {
        at = "sync";
        e = support::sync_descriptor(fd, shown, false);
    }
    if (call) *call = at;
    return e;
}

int make_marker(const support::held_folder& folder, const std::string& text, bool replace) {
    const std::string m = narrow(marker_name);
    const std::string shown = narrow(qm_path_join(std::wstring(folder.path()), marker_name));
    if (support::injected_open_error(shown.c_str()) != 0) return -1;
    const std::string temporary = marker_temporary_name();
    const int fd = ::openat(folder.fd(), temporary.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, marker_mode);
    if (fd < 0) return -1;
    // A stop that the handlers see takes it away; a kill leaves a scratch
    // name, which the next run that holds the folder removes.
    const u64 scratch = support::cleanup_register_at(folder.fd(), temporary.c_str(),
                                                     support::cleanup_kind::scratch);
    const auto fail = [&](int e) {
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        support::cleanup_forget(scratch);
        ::close(fd);
        errno = e;
        return -1;
    };
    // Whole and on the disk before it has the marker's name, and locked, so
    // that nobody takes a new marker for a dead run's.
    const std::string shown_temporary =
        narrow(qm_path_join(std::wstring(folder.path()), widen(temporary).c_str()));
    int e = write_all(fd, text);
    if (e == 0) e = support::sync_descriptor(fd, shown_temporary.c_str(), false);
    if (e != 0) return fail(e);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return fail(EWOULDBLOCK);
    if (replace) {
        // The caller holds the old marker's lock: nobody else replaces it
        // meanwhile, and a run that opened the old file finds it gone from
        // the folder once it has its lock, and looks again.
        if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), m.c_str()) != 0)
            return fail(errno);
    } else {
        e = name_without_replacing(folder.fd(), temporary.c_str(), m.c_str());
        if (e == ENOTSUP) e = rename_under_folder_lock(folder, temporary.c_str(), m.c_str());
        if (e == ENOTSUP) {
            // Not even the folder can be locked: made at its name instead,
            // written there and synced. A stop in between leaves it empty,
            // in a folder that holds no saved number (the caller looked),
            // as a folder without a marker.
            ::unlinkat(folder.fd(), temporary.c_str(), 0);
            support::cleanup_forget(scratch);
            ::close(fd);
            const int at =
                ::openat(folder.fd(), m.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         marker_mode);
            if (at < 0) return -1;
            if (::flock(at, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                ::close(at);
                errno = EWOULDBLOCK;
                return -1;
            }
            e = write_all(at, text);
            if (e == 0) e = support::sync_descriptor(at, shown.c_str(), false);
            if (e == 0) e = folder.sync();
            if (e != 0) {
                ::unlinkat(folder.fd(), m.c_str(), 0);
                ::close(at);
                errno = e;
                return -1;
            }
            return at;
        }
        if (e != 0) return fail(e);
    }
    support::cleanup_forget(scratch);
    // Its name on the disk before anything relies on it.
    e = folder.sync();
    if (e != 0) {
        remove_held_marker(folder, fd);
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool marker_cut_short(const marker_fields& m, u64 group, u64 index, const std::string& identity) {
    const std::string whole = whole_marker_text(group, index, identity);
    return m.text.size() < whole.size() && whole.compare(0, m.text.size(), m.text) == 0;
}

std::string whole_marker_text(u64 group, u64 index, const std::string& identity) {
    return marker_text(marker_prefix(group).text, index, identity);
}

bool marker_cut_short_anywhere(const marker_fields& m, const std::string& identity) {
    for (u64 g = 0; g < max_groups; ++g)
        for (u64 j = 0; j < max_paths; ++j)
            if (marker_cut_short(m, g, j, identity)) return true;
    return false;
}

int rewrite_marker(int fd, const std::wstring& folder, u64 group, u64 index,
                   const std::string& identity, const char** call) {
    const std::string text = marker_text(marker_prefix(group).text, index, identity);
    const std::string shown = narrow(qm_path_join(std::wstring(folder), marker_name));
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) != O_RDONLY)
        return write_marker(fd, text, shown.c_str(), call);
    // Held for reading only (a resume opens a marker it may not write for
    // reading, to judge it): opened again for writing, which tells why it
    // cannot be written (no access, an immutable file, a read-only drive),
    // and written through that open when it can, as long as it is the same
    // file.
    const int w = ::open(shown.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (w < 0) {
        if (call) *call = "open for writing";
        return errno != 0 ? errno : EIO;
    }
    struct stat a, b;
    int e =
        ::fstat(fd, &a) == 0 && ::fstat(w, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino
            ? write_marker(w, text, shown.c_str(), call)
            : ESTALE;
    if (e == ESTALE && call) *call = "open for writing";
    ::close(w);
    return e;
}

int mend_marker(const std::wstring& folder, u64 group, u64 index, const std::string& identity,
                const char** call) {
    if (call) *call = "open for writing";
    const std::shared_ptr<support::held_folder> held = support::held_folder::open(folder);
    if (!held) return errno != 0 ? errno : EIO;
    const int fd = claim_marker(*held);
    if (fd < 0) return errno != 0 ? errno : EIO;
    // Proven when it was judged; the file at the name now must be that one.
    const int e = support::proven_marker_owner(folder, fd) == identity
                      ? rewrite_marker(fd, folder, group, index, identity, call)
                      : marker_not_proven;
    ::close(fd);
    return e;
}

int remove_held_marker(const support::held_folder& folder, int fd) {
    const std::string m = raid::narrow(raid::marker_name);
    struct stat held, named;
    if (::fstat(fd, &held) != 0 ||
        ::fstatat(folder.fd(), m.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return 0;
    const std::string shown = narrow(qm_path_join(std::wstring(folder.path()), marker_name));
    return support::remove_entry(folder.fd(), m.c_str(), shown.c_str());
}

u64 register_marker(const support::held_folder& folder, int fd, bool named) {
    return support::cleanup_register_marker(
        folder.fd(), raid::narrow(raid::marker_name).c_str(), fd,
        named ? support::cleanup_kind::run_marker : support::cleanup_kind::swap_marker);
}

const char* marker_unwritten_text(int e) {
    return refusal_with_error(std::string("Unable to write marker file: ") + std::strerror(e) + ".",
                              e);
}

const char* marker_unreadable_text(const std::wstring& folder, int e) {
    return refusal_with_error(
        std::string("Unable to read marker file: ") + std::strerror(e) + ".\n\n  " +
            narrow(support::full_path(qm_path_join(std::wstring(folder), marker_name))) +
            "\n\nNothing has been changed.",
        e);
}

int marker_refusal_error(const char* why) {
    std::lock_guard<std::mutex> g(refusal_lock());
    const auto at = refusal_errors().find(why);
    return at == refusal_errors().end() ? 0 : at->second;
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
