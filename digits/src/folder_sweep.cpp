// The sweep of a folder the run writes into: what stopped runs left of any of
// the program's outputs there, in its sets' folders, and beside them what
// earlier versions left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "digits/internal/set_placement.h"
#include "digits/internal/temporaries.h"
#include "support/folder_entries.h"
#include "support/raid_file.h"

namespace digits {

namespace {

// The suffix of an earlier set that an earlier version set aside.
constexpr char earlier_suffix[] = ".earlier";

int open_folder_at(int dirfd, const char* name, bool follow = false) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// The names in the folder open as fd that `want` accepts (a descriptor of
// its own, so that the caller's offset stays).
template <class Want> std::vector<std::string> names_where(int fd, Want want) {
    std::vector<std::string> names;
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    support::for_each_entry(own, [&](const char* name, unsigned char type) {
        const std::string_view n = name;
        if (n != "." && n != ".." && want(n, type)) names.emplace_back(n);
        return true;
    });
    ::close(own);
    return names;
}

bool exists_at(int dirfd, const std::string& name) {
    struct stat st;
    return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool writable_folder(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && !is_marked_kept(st);
}

// Whether a run's folder (`entry`, of the set set_name, in dirfd) belongs to
// no running program: its lock file "<set>.<tag>.lock" is gone (a stop
// before it was made, or after it went) or can be locked at once. *lock_fd
// gets that lock, held, or -1.
bool run_folder_abandoned(int dirfd, std::string_view set_name, std::string_view entry,
                          std::string_view suffix, int* lock_fd) {
    std::string_view tag;
    final_of_temporary(entry, suffix, &tag);
    const std::string lock_name = tagged_name(set_name, tag, lock_suffix);
    *lock_fd = -1;
    struct stat st;
    if (::fstatat(dirfd, lock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    *lock_fd = lock_if_abandoned(dirfd, lock_name.c_str());
    return *lock_fd >= 0;
}

void drop_run_lock(int dirfd, std::string_view set_name, std::string_view entry,
                   std::string_view suffix, int lock_fd) {
    if (lock_fd < 0) return;
    std::string_view tag;
    final_of_temporary(entry, suffix, &tag);
    if (!exists_at(dirfd, std::string(entry)))
        ::unlinkat(dirfd, tagged_name(set_name, tag, lock_suffix).c_str(), 0);
    ::close(lock_fd);
}

// Removes an abandoned run's folder: the entries `removable` accepts go;
// what else it holds (an earlier version moved a user's subfolder there)
// goes back into the set's folder set_fd where that lacks the name; then
// the folder, when that left it empty.
template <class Removable>
void clear_run_folder(int dirfd, const std::string& entry, int set_fd, Removable removable) {
    const int fd = open_folder_at(dirfd, entry.c_str());
    if (fd < 0) return;
    if (writable_folder(fd)) {
        for (const std::string& e :
             names_where(fd, [](std::string_view, unsigned char) { return true; })) {
            if (removable(fd, e) && ::unlinkat(fd, e.c_str(), 0) == 0) continue;
            if (set_fd >= 0) rename_no_replace_at(fd, e.c_str(), set_fd, e.c_str());
        }
        ::unlinkat(dirfd, entry.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
}

// The run lock files of the set in dirfd whose folder is gone: removed when
// no program holds them.
void sweep_run_locks(int dirfd, std::string_view set_name) {
    for (const std::string& e : names_where(dirfd, [&](std::string_view n, unsigned char) {
             return is_temporary_of(n, set_name, lock_suffix);
         })) {
        std::string_view tag;
        final_of_temporary(e, lock_suffix, &tag);
        if (exists_at(dirfd, tagged_name(set_name, tag, partial_suffix)) ||
            exists_at(dirfd, tagged_name(set_name, tag, ready_suffix)))
            continue;
        remove_if_abandoned(dirfd, e.c_str());
    }
}

// Whether the entry `name` of an earlier version's run folder beside the
// set (open as fd) is the same file as the set's folder's entry of that
// name: a second link it made for an exchange of the folders.
bool second_link(int fd, int set_fd, const std::string& name) {
    struct stat here, there;
    return set_fd >= 0 && ::fstatat(fd, name.c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISDIR(here.st_mode) &&
           ::fstatat(set_fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

} // namespace

void sweep_set_folder(int set_fd, const std::string& set_path) {
    const std::string_view set_name = last_component(set_path);
    bool committed = false, lock_left = false;
    const std::string placement = std::string(set_name) + placement_lock_suffix;
    for (const std::string& e : names_where(set_fd, [&](std::string_view n, unsigned char) {
             return is_temporary_of(n, set_name, partial_suffix) ||
                    is_temporary_of(n, set_name, ready_suffix) || n == placement ||
                    is_member_name(final_of_temporary(n, partial_suffix), set_name);
         })) {
        if (e == placement) {
            lock_left = true;
        } else if (is_temporary_of(e, set_name, ready_suffix)) {
            committed = true;
        } else if (is_temporary_of(e, set_name, partial_suffix)) {
            int lock_fd = -1;
            if (run_folder_abandoned(set_fd, set_name, e, partial_suffix, &lock_fd))
                clear_run_folder(set_fd, e, -1, [](int, const std::string&) { return true; });
            drop_run_lock(set_fd, set_name, e, partial_suffix, lock_fd);
        } else {
            // An earlier version's temporary member, written in the set's
            // folder itself.
            remove_if_abandoned(set_fd, e.c_str());
        }
    }
    sweep_run_locks(set_fd, set_name);
    if (!committed && !lock_left) return;
    // A committed set that a stopped run did not finish, or the lock a kill
    // left: under the set's lock, unless a live program holds it.
    set_lock lock;
    if (lock.take(set_fd, set_name, {}, false) != 0) return;
    if (committed) {
        recovery_fault fault;
        recover_set(set_fd, set_path.c_str(), nullptr, &fault);
    }
}

void sweep_beside_set(int dirfd, std::string_view set_name, int set_fd) {
    const auto of_set = [&](std::string_view n, const char* suffix) {
        return is_temporary_of(n, set_name, suffix);
    };
    for (const std::string& e : names_where(dirfd, [&](std::string_view n, unsigned char) {
             return of_set(n, partial_suffix) || of_set(n, ready_suffix) ||
                    of_set(n, earlier_suffix);
         })) {
        const int fd = open_folder_at(dirfd, e.c_str());
        if (fd < 0) continue;
        const bool ready = of_set(e, ready_suffix), earlier = of_set(e, earlier_suffix);
        const char* suffix = ready ? ready_suffix : earlier ? earlier_suffix : partial_suffix;
        int lock_fd = -1;
        if (!writable_folder(fd) || (ready && set_fd < 0) ||
            !run_folder_abandoned(dirfd, set_name, e, suffix, &lock_fd)) {
            ::close(fd);
            continue;
        }
        if (ready) {
            // Committed, its earlier version moving its members in rising
            // order after the earlier members beyond them had gone: the
            // highest one still there gives the set's count. Its members
            // move into a ready folder of that name inside the set's folder
            // (files rename where a folder may not, as in an overlay's lower
            // layer), with a manifest that makes it the oldest there, for
            // the recovery to finish or supersede.
            u64 top = 0;
            bool any = false;
            for (const std::string& m : names_where(fd, [&](std::string_view n, unsigned char) {
                     return is_member_name(n, set_name);
                 })) {
                u64 i = 0;
                is_member_name(m, set_name, &i);
                any = true;
                if (i > top) top = i;
            }
            bool moved = true;
            if (any) {
                int into = -1;
                if (::mkdirat(set_fd, e.c_str(), set_folder_mode) == 0 || errno == EEXIST)
                    into = open_folder_at(set_fd, e.c_str());
                moved = into >= 0 && (exists_at(into, manifest_name) ||
                                      write_manifest(into, e, set_manifest{0, top + 1}) == 0);
                char member[NAME_MAX + 1];
                for (u64 i = 0; i <= top && moved; ++i)
                    if (member_name(member, sizeof member, set_name, i) && exists_at(fd, member) &&
                        ::renameat(fd, member, into, member) != 0)
                        moved = false;
                if (into >= 0) ::close(into);
            }
            if (moved) ::unlinkat(dirfd, e.c_str(), AT_REMOVEDIR);
        } else if (earlier && set_fd < 0 && !exists_at(dirfd, std::string(set_name))) {
            // An earlier set set aside while the new one was to take its
            // name: with the name empty it is the only complete set there is.
            rename_no_replace_at(dirfd, e.c_str(), dirfd, std::string(set_name).c_str());
        } else {
            // A run folder, or an earlier set that a newer one replaced: its
            // members go, and the second links of the set's other entries;
            // anything else goes back into the set's folder.
            clear_run_folder(dirfd, e, set_fd, [&](int f, const std::string& n) {
                return is_member_name(n, set_name) ||
                       is_member_name(final_of_temporary(n, partial_suffix), set_name) ||
                       second_link(f, set_fd, n);
            });
        }
        drop_run_lock(dirfd, set_name, e, suffix, lock_fd);
        ::close(fd);
    }
    sweep_run_locks(dirfd, set_name);
}

void sweep_folder(const std::string& folder) {
    const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    std::vector<std::string> sets, beside;
    // A temporary is an output's when its final name is one: a report's,
    // "Validation - <name>.txt.<tag>.partial", ends in no ".txt".
    for (const std::string& e : names_where(dirfd, [](std::string_view n, unsigned char) {
             return is_output_name(n) || is_output_name(final_of_temporary(n, partial_suffix));
         })) {
        struct stat st;
        if (::fstatat(dirfd, e.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string_view file = final_of_temporary(e, partial_suffix);
        if (!file.empty() && S_ISREG(st.st_mode)) {
            remove_if_abandoned(dirfd, e.c_str());
            continue;
        }
        // What an earlier version left beside a set's folder.
        std::string_view set;
        for (const char* suffix : {partial_suffix, ready_suffix, earlier_suffix, lock_suffix})
            if (set.empty()) set = final_of_temporary(e, suffix);
        if (!set.empty()) {
            if (std::find(beside.begin(), beside.end(), set) == beside.end())
                beside.emplace_back(set);
            continue;
        }
        // A set's folder, or a link to one: where its runs write.
        if (S_ISDIR(st.st_mode) ||
            (S_ISLNK(st.st_mode) && ::fstatat(dirfd, e.c_str(), &st, 0) == 0 &&
             S_ISDIR(st.st_mode)))
            sets.push_back(e);
    }
    for (const std::string& name : beside) {
        const bool committed = !names_where(dirfd, [&](std::string_view n, unsigned char) {
                                    return is_temporary_of(n, name, ready_suffix);
                                }).empty();
        if (committed && !exists_at(dirfd, name)) ::mkdirat(dirfd, name.c_str(), set_folder_mode);
        const int set_fd = open_folder_at(dirfd, name.c_str());
        // A committed folder is finished under the set's lock, where no
        // live program holds it.
        set_lock lock;
        if (set_fd >= 0 && lock.take(set_fd, name, {}, false) == 0) {
            sweep_beside_set(dirfd, name, set_fd);
            recovery_fault fault;
            recover_set(set_fd, (folder + '/' + name).c_str(), nullptr, &fault);
            lock.release();
        } else if (set_fd < 0) {
            sweep_beside_set(dirfd, name, -1);
        }
        if (set_fd >= 0) ::close(set_fd);
    }
    for (const std::string& name : sets) {
        const int set_fd = open_folder_at(dirfd, name.c_str(), true);
        if (set_fd < 0) continue;
        sweep_set_folder(set_fd, folder + '/' + name);
        ::close(set_fd);
    }
    ::close(dirfd);
}

} // namespace digits
