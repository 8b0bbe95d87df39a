// The sweep of digit-file temporaries that no running program holds, the
// clearing of a run's set folder, and the move of a ready folder's members
// into their set.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "digits/internal/temporaries.h"
#include "support/folder_entries.h"

namespace digits {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

int open_folder(int dirfd, const char* name) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool same_entry(int dirfd, const char* name, int fd) {
    struct stat held, st;
    return ::fstat(fd, &held) == 0 && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == held.st_dev && st.st_ino == held.st_ino;
}

// The names in the folder open as fd that `want` accepts.
template <class Want> std::vector<std::string> names_where(int fd, Want want) {
    std::vector<std::string> names;
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    support::for_each_entry(own, [&](const char* name, unsigned char) {
        const std::string_view n = name;
        if (n != "." && n != ".." && want(n)) names.emplace_back(n);
        return true;
    });
    ::close(own);
    return names;
}

// Opens the regular file `name` of the folder dirfd for writing (an
// exclusive lock needs it under NFS), without following a link or waiting,
// and takes its lock when it is free: the descriptor, or -1 when the entry
// is no regular file, cannot be opened for writing (another user's: left
// alone), its lock is held (a live writer) or cannot be taken (a file
// system without flock: nothing can be told, so nothing goes), or its name
// no longer leads to it.
int lock_if_abandoned(int dirfd, const char* name) {
    const int fd = ::openat(dirfd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        !same_entry(dirfd, name, fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the regular file `name` of the folder dirfd when no program holds
// its lock (see lock_if_abandoned).
void remove_if_abandoned(int dirfd, const char* name) {
    const int fd = lock_if_abandoned(dirfd, name);
    if (fd < 0) return;
    ::unlinkat(dirfd, name, 0);
    ::close(fd);
}

// Whether the run folder `folder` (open as folder_fd in dirfd, of the set
// set_name and the run `tag`) belongs to no running program. *lock_fd gets
// its lock file, locked, or -1 where it has none (a stop between the two,
// or an older way of writing sets, which locked the folder itself).
bool run_folder_abandoned(int dirfd, std::string_view set_name, std::string_view tag, int folder_fd,
                          int* lock_fd) {
    *lock_fd = -1;
    // A folder's own lock: an older way's writer, or this one's where
    // folders can be locked.
    if (::flock(folder_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    std::string lock_name(set_name);
    lock_name += '.';
    lock_name += tag;
    lock_name += lock_suffix;
    struct stat st;
    if (::fstatat(dirfd, lock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    *lock_fd = lock_if_abandoned(dirfd, lock_name.c_str());
    return *lock_fd >= 0;
}

// The set's folder of a ready folder beside it: made when it is missing,
// never followed through a link (a set behind a link is written inside it).
int set_folder_beside(int dirfd, const char* set_name) {
    int fd = open_folder(dirfd, set_name);
    if (fd < 0 && errno == ENOENT && ::mkdirat(dirfd, set_name, 0775) == 0)
        fd = open_folder(dirfd, set_name);
    return fd;
}

// The run folders of the set set_name in the folder dirfd (path dir): beside
// the set (set_fd its folder, or -1) or inside it (set_fd == dirfd).
void sweep_run_folders(int dirfd, const std::string& dir, const std::string& set_name,
                       const std::wstring& set_path, int set_fd, bool beside) {
    const auto of_set = [&](std::string_view n, std::string_view suffix) {
        return is_temporary_of(n, set_name, suffix);
    };
    for (const std::string& e : names_where(dirfd, [&](std::string_view n) {
             return of_set(n, partial_suffix) || of_set(n, ready_suffix) ||
                    (beside && of_set(n, earlier_suffix));
         })) {
        const int fd = open_folder(dirfd, e.c_str());
        if (fd < 0) continue;
        std::string_view tag;
        const bool ready = !final_of_temporary(e, ready_suffix, &tag).empty();
        if (!ready && final_of_temporary(e, partial_suffix, &tag).empty())
            final_of_temporary(e, earlier_suffix, &tag);
        int lock_fd = -1;
        if (!run_folder_abandoned(dirfd, set_name, tag, fd, &lock_fd) ||
            !same_entry(dirfd, e.c_str(), fd)) {
            if (lock_fd >= 0) ::close(lock_fd);
            ::close(fd);
            continue;
        }
        if (ready) {
            // A run stopped while its members took their names: they are
            // the set now, and their move is finished. One program at a
            // time changes the set's folder.
            set_lock placing(set_path);
            placing.take();
            const int into = beside ? set_folder_beside(dirfd, set_name.c_str()) : set_fd;
            if (into >= 0 && roll_forward(fd, into, set_name) == 0) {
                ::fsync(into);
                ::unlinkat(dirfd, e.c_str(), AT_REMOVEDIR);
            }
            if (into >= 0 && into != set_fd) ::close(into);
        } else if (ends_with(e, earlier_suffix)) {
            // An older way's earlier set, left aside while the new one was
            // to take its name: with the name empty it is the only complete
            // set there is.
            struct stat st;
            const bool set_missing =
                ::fstatat(dirfd, set_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT;
            if (!(set_missing &&
                  rename_no_replace_at(dirfd, e.c_str(), dirfd, set_name.c_str()) == 0))
                clear_set_folder(fd, dir + "/" + e, set_fd);
        } else {
            clear_set_folder(fd, dir + "/" + e, beside ? set_fd : -1);
        }
        if (lock_fd >= 0) {
            struct stat st;
            if (::fstatat(dirfd, e.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                std::string lock_name = set_name + '.' + std::string(tag) + lock_suffix;
                ::unlinkat(dirfd, lock_name.c_str(), 0);
            }
            ::close(lock_fd);
        }
        ::close(fd);
    }
    // Lock files of runs stopped before their folder was made, or after it
    // went.
    for (const std::string& e :
         names_where(dirfd, [&](std::string_view n) { return of_set(n, lock_suffix); })) {
        std::string_view tag;
        final_of_temporary(e, lock_suffix, &tag);
        const std::string stem = set_name + '.' + std::string(tag);
        struct stat st;
        if (::fstatat(dirfd, (stem + partial_suffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
            ::fstatat(dirfd, (stem + ready_suffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        remove_if_abandoned(dirfd, e.c_str());
    }
}

} // namespace

void sweep_file_temporaries(const std::wstring& final_path) {
    const std::string path = narrow(final_path);
    const std::string dir = parent_of(path);
    const std::string name(last_component(path));
    const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    for (const std::string& e : names_where(
             dirfd, [&](std::string_view n) { return is_temporary_of(n, name, partial_suffix); })) {
        remove_if_abandoned(dirfd, e.c_str());
    }
    ::close(dirfd);
}

void sweep_set_temporaries(const std::wstring& set_path) {
    const std::string path = narrow(set_path);
    const std::string dir = parent_of(path);
    const std::string name(last_component(path));
    const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    // The lock of a placement that a kill ended: whoever takes it next
    // checks its name still leads to the file it locked.
    const std::string placement = name + lock_suffix;
    remove_if_abandoned(dirfd, placement.c_str());
    const int beside_fd = open_folder(dirfd, name.c_str());
    sweep_run_folders(dirfd, dir, name, set_path, beside_fd, true);
    if (beside_fd >= 0) ::close(beside_fd);
    // Inside the set's folder, a link to a folder followed: the run folders
    // of a set that lies behind a link or on a mount of its own, and the
    // temporary members of an older way of writing sets.
    const int set_fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (set_fd >= 0) {
        sweep_run_folders(set_fd, path, name, set_path, set_fd, false);
        for (const std::string& e : names_where(set_fd, [&](std::string_view n) {
                 return is_member_name(final_of_temporary(n, partial_suffix), name);
             })) {
            remove_if_abandoned(set_fd, e.c_str());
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
    // Another entry: removable when the set's folder links the same file at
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
    return ::fstatat(folder_fd, name, &here, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(here.st_mode) &&
           ::lstat(set_entry, &there) == 0 && here.st_dev == there.st_dev &&
           here.st_ino == there.st_ino;
}

void clear_set_folder(int folder_fd, const std::string& folder_path, int set_fd) {
    for (const std::string& e : names_where(folder_fd, [](std::string_view) { return true; })) {
        if (set_entry_removable(folder_fd, folder_path.c_str(), e.c_str()) &&
            ::unlinkat(folder_fd, e.c_str(), 0) == 0)
            continue;
        // What an older way of replacing sets moved here from the set's
        // folder (a user's subfolder) goes back there.
        if (set_fd >= 0) rename_no_replace_at(folder_fd, e.c_str(), set_fd, e.c_str());
    }
    ::unlinkat(AT_FDCWD, folder_path.c_str(), AT_REMOVEDIR);
}

int roll_forward(int ready_fd, int set_fd, std::string_view set_name,
                 int (*moving)(u64 index, void* context), void* context) {
    u64 top = 0;
    bool any = false;
    ::lseek(ready_fd, 0, SEEK_SET);
    support::for_each_entry(ready_fd, [&](const char* name, unsigned char) {
        u64 i = 0;
        if (is_member_name(name, set_name, &i)) {
            any = true;
            if (i > top) top = i;
        }
        return true;
    });
    // Nothing left to move: every member has its name, and the earlier ones
    // beyond the set went before the first move.
    if (!any) return 0;
    const u64 count = top + 1;
    for (int pass = 0; pass < 64; ++pass) {
        bool removed = false;
        ::lseek(set_fd, 0, SEEK_SET);
        support::for_each_entry(set_fd, [&](const char* name, unsigned char) {
            u64 i = 0;
            if (is_member_name(name, set_name, &i) && i >= count &&
                ::unlinkat(set_fd, name, 0) == 0)
                removed = true;
            return true;
        });
        if (!removed) break;
    }
    char name[NAME_MAX + 1];
    for (u64 i = 0; i < count; ++i) {
        if (!member_name(name, sizeof name, set_name, i)) return ENAMETOOLONG;
        struct stat st;
        if (::fstatat(ready_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // moved already
        if (moving)
            if (const int e = moving(i, context)) return e;
        if (::renameat(ready_fd, name, set_fd, name) != 0) {
            if (errno == ENOENT) continue;
            return errno;
        }
    }
    return 0;
}

void finish_ready_folder(int set_fd, const char* path) {
    const std::string_view name = final_of_temporary(last_component(path), ready_suffix);
    if (name.empty()) return;
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const int e = roll_forward(fd, set_fd, name);
    ::close(fd);
    if (e != 0) return;
    ::fsync(set_fd);
    ::rmdir(path);
}

} // namespace digits
