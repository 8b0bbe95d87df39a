// Temporary names of digit files and sets, their locks, and complete files
// kept where they can take no name.
#include "digits/internal/temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "digits/internal/file_hook.h"
#include "digits/internal/set_placement.h"
#include "support/file.h"
#include "support/folder_entries.h"
#include "support/random.h"
#include "support/raid_file.h"

namespace digits {

namespace {

constexpr size_t hex_digits = 16;
constexpr size_t most_pid_digits = 10;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_lower_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f');
}

} // namespace

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int same_entry(int dirfd, const char* name, int fd, bool follow) {
    struct stat held, st;
    if (::fstat(fd, &held) != 0) return errno;
    if (held.st_nlink == 0) return lost_entry;
    if (::fstatat(dirfd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? lost_entry : errno;
    return st.st_dev == held.st_dev && st.st_ino == held.st_ino ? 0 : lost_entry;
}

int open_folder_at(int dirfd, const char* name, bool follow) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

std::string new_tag() {
    char tag[48];
    std::snprintf(tag, sizeof tag, "%ld-%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(support::random_u64()));
    return tag;
}

std::string tagged_name(std::string_view final_name, std::string_view tag, const char* suffix) {
    std::string name(final_name);
    name += '.';
    name += tag;
    name += suffix;
    return name;
}

std::wstring tagged_name(const std::wstring& final_path, const std::string& tag,
                         const char* suffix) {
    return final_path + L'.' + raid::widen(tag) + raid::widen(suffix);
}

bool tagged_name(char* out, size_t size, std::string_view final_name, std::string_view tag,
                 const char* suffix) {
    const size_t tail = std::strlen(suffix);
    if (final_name.size() + 1 + tag.size() + tail + 1 > size) return false;
    char* at = out;
    std::memcpy(at, final_name.data(), final_name.size());
    at += final_name.size();
    *at++ = '.';
    std::memcpy(at, tag.data(), tag.size());
    at += tag.size();
    std::memcpy(at, suffix, tail + 1);
    return true;
}

bool sibling_name(char* out, size_t size, std::string_view temporary, std::string_view from,
                  const char* to) {
    std::string_view tag;
    const std::string_view final_name = final_of_temporary(temporary, from, &tag);
    return !final_name.empty() && tagged_name(out, size, final_name, tag, to);
}

std::string_view final_of_temporary(std::string_view entry, std::string_view suffix,
                                    std::string_view* tag) {
    if (!ends_with(entry, suffix)) return {};
    std::string_view rest = entry.substr(0, entry.size() - suffix.size());
    const size_t tag_end = rest.size();
    if (rest.size() < hex_digits + 1) return {};
    for (size_t i = rest.size() - hex_digits; i < rest.size(); ++i)
        if (!is_lower_hex(rest[i])) return {};
    rest = rest.substr(0, rest.size() - hex_digits);
    if (rest.empty() || rest.back() != '-') return {};
    rest.remove_suffix(1);
    size_t digits = 0;
    while (digits < rest.size() && is_digit(rest[rest.size() - 1 - digits]))
        ++digits;
    if (digits == 0 || digits > most_pid_digits || digits == rest.size()) return {};
    rest.remove_suffix(digits);
    if (rest.size() < 2 || rest.back() != '.') return {};
    if (tag) *tag = entry.substr(rest.size(), tag_end - rest.size());
    rest.remove_suffix(1);
    return rest;
}

bool is_temporary_of(std::string_view entry, std::string_view final_name, std::string_view suffix) {
    const std::string_view f = final_of_temporary(entry, suffix);
    return !f.empty() && f == final_name;
}

bool is_member_name(std::string_view entry, std::string_view base, u64* index) {
    constexpr std::string_view dash = " - ", ext = ".qzd";
    if (entry.size() < base.size() + dash.size() + 1 + ext.size()) return false;
    if (entry.substr(0, base.size()) != base || entry.substr(base.size(), dash.size()) != dash ||
        !ends_with(entry, ext))
        return false;
    const std::string_view number = entry.substr(
        base.size() + dash.size(), entry.size() - base.size() - dash.size() - ext.size());
    // As the program writes it: no leading zero (a user's "05" is not 5).
    if (number.empty() || number.size() > 19 || (number.size() > 1 && number[0] == '0'))
        return false;
    u64 i = 0;
    for (char c : number) {
        if (!is_digit(c)) return false;
        i = i * 10 + static_cast<u64>(c - '0');
    }
    if (index) *index = i;
    return true;
}

bool member_name(char* out, size_t size, std::string_view base, u64 index) {
    char number[24];
    size_t n = 0;
    do {
        number[n++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index != 0);
    constexpr std::string_view dash = " - ", ext = ".qzd";
    const size_t total = base.size() + dash.size() + n + ext.size();
    if (total + 1 > size) return false;
    char* at = out;
    std::memcpy(at, base.data(), base.size());
    at += base.size();
    std::memcpy(at, dash.data(), dash.size());
    at += dash.size();
    while (n > 0)
        *at++ = number[--n];
    std::memcpy(at, ext.data(), ext.size());
    at[ext.size()] = '\0';
    return true;
}

bool is_output_name(std::string_view name) {
    if (name.find(" - Dec - ") != std::string_view::npos ||
        name.find(" - Hex - ") != std::string_view::npos)
        return true;
    return name.substr(0, 13) == "Validation - " && ends_with(name, ".txt");
}

int read_whole(int fd, char* buf, size_t size, size_t* got) {
    *got = 0;
    while (*got < size) {
        const ssize_t r = ::pread(fd, buf + *got, size - *got, static_cast<off_t>(*got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno != 0 ? errno : EIO;
        if (r == 0) break;
        *got += static_cast<size_t>(r);
    }
    return 0;
}

int take_flock(int fd, bool wait) {
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

int lock_new_entry(int fd, int dirfd, const char* name) {
    // Nobody else can hold a file this run has just made, but a sweep may,
    // for the instant before it removes it: then the name is lost.
    const int e = take_flock(fd, false);
    if (e != 0) return e == EWOULDBLOCK ? lost_entry : e;
    // Writable by its owner whatever the umask: a later run of the same user
    // opens it for writing, as its lock needs under NFS, to prove it free.
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) == 0)
        ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
    return same_entry(dirfd, name, fd);
}

int open_lock_file(int dirfd, const char* name, lock_contents contents, const char** call) {
    const char* at = "open";
    // Looked at read-only first: a user's file at that name is never opened
    // for writing. A FIFO there never blocks the open.
    const int look =
        ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (look < 0) {
        if (errno == ELOOP) errno = EEXIST; // a link: the user's
        if (call) *call = at;
        return -1;
    }
    constexpr size_t n = sizeof set_lock_text - 1;
    char text[n + 1];
    struct stat a;
    at = "look";
    int e = ::fstat(look, &a) != 0 ? errno : 0;
    // Its content alone tells: its mode is what the umask left.
    if (e == 0 && (!S_ISREG(a.st_mode) || (a.st_size != 0 && a.st_size != static_cast<off_t>(n)) ||
                   (a.st_size == 0 && contents == lock_contents::set_lock)))
        e = EEXIST;
    // Read whole, one byte past what the program writes: a file that grew
    // meanwhile is not its lock either.
    size_t got = 0;
    if (e == 0) {
        at = "read";
        e = read_whole(look, text, sizeof text, &got);
    }
    if (e == 0 && got != static_cast<size_t>(a.st_size)) e = EEXIST;
    if (e == 0 && got != 0 && std::memcmp(text, set_lock_text, n) != 0) e = EEXIST;
    int f = -1;
    if (e == 0) {
        at = "open";
        f = ::openat(dirfd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat b;
        if (f < 0)
            e = errno;
        else if (::fstat(f, &b) != 0)
            e = errno;
        else if (b.st_dev != a.st_dev || b.st_ino != a.st_ino)
            e = EAGAIN; // replaced meanwhile: to be looked at again
    }
    ::close(look);
    if (e != 0 && f >= 0) ::close(f);
    if (call) *call = at;
    errno = e;
    return e == 0 ? f : -1;
}

int lock_if_abandoned(int dirfd, const char* name) {
    const int fd = open_lock_file(dirfd, name, lock_contents::empty_or_set_lock);
    if (fd < 0) return -1;
    // The lock is only a proof while the name still leads to the file
    // locked: a writer that keeps its digits where they are removes their
    // lock file first, and may end before this lock is taken.
    if (take_flock(fd, false) != 0 || same_entry(dirfd, name, fd) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void remove_lock_if_abandoned(int dirfd, const char* name) {
    // Its work: a file or run folder of that tag, or a committed folder.
    struct stat st;
    for (const char* work : {partial_suffix, ready_suffix}) {
        char other[NAME_MAX + 1];
        if (!sibling_name(other, sizeof other, name, lock_suffix, work) ||
            ::fstatat(dirfd, other, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return;
    }
    const int fd = lock_if_abandoned(dirfd, name);
    if (fd < 0) return;
    ::unlinkat(dirfd, name, 0);
    ::close(fd);
}

void remove_if_unfinished(int dirfd, const char* folder_path, const char* name, bool folder) {
    char lock[NAME_MAX + 1];
    struct stat st;
    if (!sibling_name(lock, sizeof lock, name, partial_suffix, lock_suffix) ||
        ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
        return;
    const int lock_fd = lock_if_abandoned(dirfd, lock);
    if (lock_fd < 0) return;
    bool gone = false;
    if (!folder) {
        gone = ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
    } else if (const int fd = open_folder_at(dirfd, name); fd >= 0) {
        // A run's folder holds its members and, from its commit on, its
        // manifest: all of it goes.
        const int e = support::remove_entries(fd, [](const char*, unsigned char) { return true; });
        ::close(fd);
        gone = e == 0 && (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
    }
    // The lock file goes last, and only once the removal of its work is on
    // disk: after a power cut, a temporary without its lock file would be
    // taken for complete digits kept where they are, by every later sweep.
    if (gone && support::sync_descriptor(dirfd, folder_path, true) == 0) ::unlinkat(dirfd, lock, 0);
    ::close(lock_fd);
}

std::wstring kept_name(const std::wstring& final_path, const std::string& tag, bool folder,
                       kept_contents contents) {
    const size_t slash = final_path.rfind(L'/');
    const size_t name_at = slash == std::wstring::npos ? 0 : slash + 1;
    size_t dot = folder ? std::wstring::npos : final_path.rfind(L'.');
    if (dot != std::wstring::npos && dot <= name_at) dot = std::wstring::npos;
    const std::wstring stem = dot == std::wstring::npos ? final_path : final_path.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? L"" : final_path.substr(dot);
    const wchar_t* word = contents == kept_contents::digits ? L" (verified " : L" (kept ";
    return stem + word + raid::widen(tag) + L")" + extension;
}

namespace {

// Syncs the folder that holds the kept item (through its descriptor where
// there is one): 0 or the error.
int sync_folder_of(const kept_item& item) {
    const std::string folder = parent_of(raid::narrow(item.kept));
    if (item.dirfd != AT_FDCWD) return support::sync_descriptor(item.dirfd, folder.c_str(), true);
    return qm_folder_sync(raid::widen(folder).c_str());
}

} // namespace

qm_exception keep_complete(const char* what, int error, const kept_item& item) {
    // Through the folder's descriptor where there is one: it reaches the
    // folder wherever it is now, also moved or no longer mounted there.
    const auto entry = [&](const std::wstring& path) {
        const std::string narrow = raid::narrow(path);
        return item.dirfd == AT_FDCWD ? narrow : std::string(last_component(narrow));
    };
    const std::string temporary = entry(item.temporary);
    // Their lock file goes first: from then on no sweep takes the contents
    // for unfinished work, whatever name they end under, also when the
    // program is killed before the rename. Where it will not go, it is
    // marked instead: a lock file that holds text is no lock of the
    // program's, so no sweep takes what it guards.
    struct stat st;
    ::unlinkat(item.dirfd, item.lock.c_str(), 0);
    const bool unlocked =
        ::fstatat(item.dirfd, item.lock.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    constexpr size_t mark = sizeof kept_lock_text - 1;
    const bool lock_marked =
        !unlocked && item.lock_fd >= 0 &&
        ::pwrite(item.lock_fd, kept_lock_text, mark, 0) == static_cast<ssize_t>(mark) &&
        ::fsync(item.lock_fd) == 0;
    const bool renamed = run_file_hook(file_moment::keeping, item.final_path) == 0 &&
                         rename_no_replace_at(item.dirfd, temporary.c_str(), item.dirfd,
                                              entry(item.kept).c_str()) == 0;
    // Where even that fails, the contents stay where they are, also marked
    // read-only against a change by mistake; no sweep reads a mode, which
    // may be the umask's. The mark is read back: some file systems accept a
    // change of mode and keep none.
    bool read_only = false;
    if (!renamed) {
        if (run_file_hook(file_moment::marking, item.final_path) == 0)
            ::fchmodat(item.dirfd, temporary.c_str(), item.folder ? 0555 : 0444, 0);
        read_only = ::fstatat(item.dirfd, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    (st.st_mode & S_IWUSR) == 0;
    }
    // What every later sweep judges them by (their lock file gone or
    // marked, their kept name) reaches the disk before the run says they
    // are kept: a power cut could otherwise bring back the temporary beside
    // its lock file, free, and the next sweep would remove it as unfinished
    // work. One sync of the folder after the rename covers the lock file's
    // removal too: until then the run has said nothing, and a power cut
    // loses no more than it would have before the keeping began.
    const int unsynced = sync_folder_of(item);
    const bool digits = item.contents == kept_contents::digits;
    const std::wstring held = digits ? L"The verified digits are" : L"The validation report is";
    const std::wstring that = item.folder ? L"folder" : L"file";
    const std::wstring by_hand =
        item.folder ? L"move its files into the set's folder by hand" : L"give it its name by hand";
    std::wstring text = item.final_path;
    if (!item.cause.empty()) text += L"\n" + item.cause;
    if (renamed) {
        text += L"\n" + held + L" kept, complete, in:\n" + support::full_path(item.kept) + L"\n";
        text += item.folder ? L"Move its files into the set's folder by hand"
                            : L"Give that file its name by hand";
        text += digits ? L", or mend the cause and compute them again." : L".";
    } else {
        text += L"\n" + held + L" complete in:\n" + support::full_path(item.temporary) + L"\n";
        if (read_only && (unlocked || lock_marked))
            text +=
                L"That " + that + L" is marked read-only, and no run removes it: " + by_hand + L".";
        else if (unlocked || lock_marked)
            text +=
                L"That " + that + L" is kept where it is, and no run removes it: " + by_hand + L".";
        else
            text += L"It could not be marked as kept, so the next run that writes into this "
                    L"folder may take it for unfinished work and remove it: " +
                    by_hand + L" before then.";
    }
    // Where it could be marked as kept at all, say that a power cut may yet
    // undo that.
    if (unsynced != 0 && (renamed || unlocked || lock_marked))
        text += L"\nThe folder that holds it could not be synced (" +
                raid::widen(support::errno_reason(unsynced)) +
                L"): should the power fail before the system writes it, the next run that "
                L"writes into this folder may take it for unfinished work and remove it: " +
                by_hand + L" before then.";
    return qm_exception::from_errno(error, what, support::errno_reason(error), text);
}

bool renamed_all_the_same(int from_dir, const char* from, int to_dir, const char* to,
                          const struct stat& was) {
    struct stat st;
    if (::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    return ::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == was.st_dev &&
           st.st_ino == was.st_ino;
}

int rename_no_replace_flag_at(int from_dir, const char* from, int to_dir, const char* to) {
    constexpr unsigned no_replace = 1; // RENAME_NOREPLACE
    int e = ENOSYS;
#ifdef SYS_renameat2
    e = ::syscall(SYS_renameat2, from_dir, from, to_dir, to, no_replace) == 0 ? 0 : errno;
#endif
    return e;
}

int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
    const int e = rename_no_replace_flag_at(from_dir, from, to_dir, to);
    if (!no_replace_refused(e)) return e;
    // A file system without the flag (NFS): a look, then a plain rename.
    struct stat st;
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

} // namespace digits
