// Temporary names of digit files and sets, their locks, and the sweep of
// those that no running program holds.
#include "digits/internal/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/random.h"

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

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int open_folder(int dirfd, const char* name) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool same_entry(int dirfd, const char* name, const struct stat& held) {
    struct stat st;
    return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == held.st_dev &&
           st.st_ino == held.st_ino;
}

// The names in the folder open as fd that `want` accepts.
template <class Want> std::vector<std::string> names_where(int fd, Want want) {
    std::vector<std::string> names;
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    DIR* d = ::fdopendir(own);
    if (!d) {
        ::close(own);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != ".." && want(n)) names.emplace_back(n);
    }
    ::closedir(d);
    return names;
}

// Opens the entry `name` of the folder dirfd without following a link and
// without waiting (a FIFO), and takes its lock when it is free: the
// descriptor, or -1 when the entry is not of the kind asked for, its lock
// is held (a live writer), or its name no longer leads to it.
int lock_if_abandoned(int dirfd, const char* name, bool folder) {
    const int fd = ::openat(dirfd, name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                (folder ? O_DIRECTORY : 0));
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !same_entry(dirfd, name, st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int renameat2_at(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
#ifdef SYS_renameat2
    return ::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags) == 0 ? 0 : errno;
#else
    return ENOSYS;
#endif
}

bool unsupported(int e) {
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// Renames into `to` only when nothing has that name: with the flag, or
// after a look where the file system lacks it.
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
    int e = renameat2_at(from_dir, from, to_dir, to, rename_noreplace);
    if (!unsupported(e)) return e;
    struct stat st;
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

} // namespace

std::string_view final_of_temporary(std::string_view entry, std::string_view suffix) {
    if (!ends_with(entry, suffix)) return {};
    std::string_view rest = entry.substr(0, entry.size() - suffix.size());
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
    rest.remove_suffix(1);
    return rest;
}

std::string narrow(const std::wstring& w) {
    std::string s(w.size(), '\0');
    for (size_t i = 0; i < w.size(); i++)
        s[i] = static_cast<char>(static_cast<u32>(w[i]) & 0xFF);
    return s;
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::wstring temporary_name(const std::wstring& final_path, const char* suffix) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%ld-%016llx%s", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(support::random_u64()), suffix);
    std::wstring name = final_path;
    for (const char* c = tail; *c; ++c)
        name += static_cast<wchar_t>(*c);
    return name;
}

bool is_temporary_of(std::string_view entry, std::string_view final_name, std::string_view suffix) {
    const std::string_view f = final_of_temporary(entry, suffix);
    return !f.empty() && f == final_name;
}

bool is_member_name(std::string_view entry, std::string_view base) {
    constexpr std::string_view dash = " - ", ext = ".qzd";
    if (entry.size() < base.size() + dash.size() + 1 + ext.size()) return false;
    if (entry.substr(0, base.size()) != base || entry.substr(base.size(), dash.size()) != dash ||
        !ends_with(entry, ext))
        return false;
    const std::string_view number = entry.substr(
        base.size() + dash.size(), entry.size() - base.size() - dash.size() - ext.size());
    if (number.empty()) return false;
    for (char c : number)
        if (!is_digit(c)) return false;
    return true;
}

bool lock_new_entry(int fd, const std::string& path) {
    // A file system without flock (ENOLCK, EOPNOTSUPP) leaves the entry
    // unlocked: a sweep there cannot take a lock either, so it removes
    // nothing.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return false;
    return same_entry(AT_FDCWD, path.c_str(), st);
}

int rename_with_flags(const std::string& from, const std::string& to, unsigned flags) {
    return renameat2_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

void sweep_file_temporaries(const std::wstring& final_path) {
    const std::string path = narrow(final_path);
    const std::string dir = parent_of(path);
    const std::string name(last_component(path));
    const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    for (const std::string& e : names_where(
             dirfd, [&](std::string_view n) { return is_temporary_of(n, name, partial_suffix); })) {
        const int fd = lock_if_abandoned(dirfd, e.c_str(), false);
        if (fd < 0) continue;
        ::unlinkat(dirfd, e.c_str(), 0);
        ::close(fd);
    }
    ::close(dirfd);
}

void sweep_set_temporaries(const std::wstring& set_path) {
    const std::string path = narrow(set_path);
    const std::string dir = parent_of(path);
    const std::string name(last_component(path));
    const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    for (const std::string& e : names_where(dirfd, [&](std::string_view n) {
             return is_temporary_of(n, name, partial_suffix) ||
                    is_temporary_of(n, name, earlier_suffix);
         })) {
        const int fd = lock_if_abandoned(dirfd, e.c_str(), true);
        if (fd < 0) continue;
        const int set_fd = open_folder(dirfd, name.c_str());
        const bool set_missing = set_fd < 0 && errno == ENOENT;
        // An earlier set left aside while the new one was to take its name:
        // with the name empty it is the only complete set there is.
        if (!(set_missing && ends_with(e, earlier_suffix) &&
              rename_no_replace_at(dirfd, e.c_str(), dirfd, name.c_str()) == 0))
            clear_set_folder(fd, dir + "/" + e, set_fd);
        if (set_fd >= 0) ::close(set_fd);
        ::close(fd);
    }
    // Temporary members of an older way of writing sets, inside the set's
    // folder.
    const int set_fd = open_folder(dirfd, name.c_str());
    if (set_fd >= 0) {
        for (const std::string& e : names_where(set_fd, [&](std::string_view n) {
                 return is_member_name(final_of_temporary(n, partial_suffix), name);
             })) {
            const int fd = lock_if_abandoned(set_fd, e.c_str(), false);
            if (fd < 0) continue;
            ::unlinkat(set_fd, e.c_str(), 0);
            ::close(fd);
        }
        ::close(set_fd);
    }
    ::close(dirfd);
}

bool set_entry_removable(int folder_fd, const char* folder_path, const char* name) {
    const std::string_view folder = folder_path;
    const std::string_view component = last_component(folder);
    std::string_view set_name = final_of_temporary(component, partial_suffix);
    if (set_name.empty()) set_name = final_of_temporary(component, earlier_suffix);
    if (set_name.empty()) return false;
    const std::string_view entry = name;
    if (is_member_name(entry, set_name) ||
        is_member_name(final_of_temporary(entry, partial_suffix), set_name))
        return true;
    // Another file: removable when the set's folder links the same file at
    // the same name. The set's folder is beside this one.
    const size_t parent = folder.size() - component.size();
    char set_entry[PATH_MAX];
    if (parent + set_name.size() + 1 + entry.size() + 1 > sizeof set_entry) return false;
    std::memcpy(set_entry, folder.data(), parent);
    std::memcpy(set_entry + parent, set_name.data(), set_name.size());
    set_entry[parent + set_name.size()] = '/';
    std::memcpy(set_entry + parent + set_name.size() + 1, entry.data(), entry.size());
    set_entry[parent + set_name.size() + 1 + entry.size()] = '\0';
    struct stat here, there;
    return ::fstatat(folder_fd, name, &here, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(here.st_mode) &&
           ::lstat(set_entry, &there) == 0 && here.st_dev == there.st_dev &&
           here.st_ino == there.st_ino;
}

void clear_set_folder(int folder_fd, const std::string& folder_path, int set_fd) {
    for (const std::string& e : names_where(folder_fd, [](std::string_view) { return true; })) {
        if (set_entry_removable(folder_fd, folder_path.c_str(), e.c_str()) &&
            ::unlinkat(folder_fd, e.c_str(), 0) == 0)
            continue;
        // What the set's folder held besides its members (a subfolder, a
        // file that could not be linked) goes back there.
        if (set_fd >= 0) rename_no_replace_at(folder_fd, e.c_str(), set_fd, e.c_str());
    }
    ::unlinkat(AT_FDCWD, folder_path.c_str(), AT_REMOVEDIR);
}

} // namespace digits
