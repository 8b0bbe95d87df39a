// A set of digit files written in a folder of the run's own, then put in
// place whole or member by member.
//
//   written: dir/<set>.<tag>.lock            locked for as long as the run's
//                                              folder exists
//            dir/<set>.<tag>.partial/          the new members, synced
//   whole:   files of <set>/ that are no members get a second link in the
//            run's folder, then the folders are exchanged (renameat2
//            RENAME_EXCHANGE; RENAME_NOREPLACE when there is no <set>/ yet):
//            dir/<set>/                        the new set
//            dir/<set>.<tag>.partial/          the earlier set: its members
//                                              and second links go
//   member by member (a folder that holds what takes no second link, or a
//   file system that refuses the exchange):
//            dir/<set>.<tag>.ready/            the commit
//            then the earlier members beyond the new set go, and the new
//            members move into <set>/ in rising order.
//
// Where <set> is a link to a folder or a mount point, the run's folder and
// lock file lie inside it and the set is replaced member by member.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "digits/internal/file_hook.h"
#include "digits/internal/temporaries.h"
#include "digits/partial_file.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/folder_entries.h"
#include "support/swap_folder.h"

namespace digits {

namespace {

constexpr mode_t folder_mode = 0775;
// Rounds of "the set's folder appeared (or went) meanwhile" before the set
// is replaced member by member instead.
constexpr int most_rounds = 64;

int open_folder_at(int dirfd, const char* name, bool follow) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

int sync_folder(int fd, const std::string& path) {
    return support::sync_descriptor(fd, path.c_str(), true);
}

// Whether the set's folder (a link to a folder, or a folder on a mount of
// its own) takes the run's folder inside it: a folder beside it could not
// be exchanged with it, nor its members moved across.
bool write_inside(const std::string& set) {
    struct stat st;
    if (::lstat(set.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return ::stat(set.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!S_ISDIR(st.st_mode)) return false;
    const std::string parent = parent_of(set);
    const u64 mount = support::mount_id_at(set.c_str());
    const u64 parent_mount = support::mount_id_at(parent.c_str());
    if (mount != support::no_mount_id && parent_mount != support::no_mount_id)
        return mount != parent_mount;
    struct stat up;
    return ::stat(parent.c_str(), &up) == 0 && up.st_dev != st.st_dev;
}

// Gives every entry of the earlier set's folder that is no member (nor an
// older way's temporary member) a second link in the run's folder, so that
// the exchange leaves it in the set's folder. False when one cannot have
// one (a folder, another user's file where links are protected, a failure):
// the set is then replaced member by member.
bool link_others(int earlier_fd, int run_fd, std::string_view set_name) {
    const int own = ::openat(earlier_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    std::vector<std::string> others;
    bool linkable = true;
    support::for_each_entry(own, [&](const char* name, unsigned char type) {
        const std::string_view n = name;
        if (n == "." || n == ".." || is_member_name(n, set_name) ||
            is_member_name(final_of_temporary(n, partial_suffix), set_name))
            return true;
        struct stat st;
        if (type == DT_DIR ||
            (type == DT_UNKNOWN && ::fstatat(own, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISDIR(st.st_mode))) {
            linkable = false;
            return false;
        }
        others.emplace_back(n);
        return true;
    });
    ::close(own);
    if (!linkable) return false;
    for (const std::string& n : others)
        if (::linkat(earlier_fd, n.c_str(), run_fd, n.c_str(), 0) != 0) return false;
    return true;
}

// Removes from the run's folder everything but the members: the second
// links of an exchange that was not made.
void unlink_others(int run_fd, std::string_view set_name) {
    const int own = ::openat(run_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return;
    std::vector<std::string> others;
    support::for_each_entry(own, [&](const char* name, unsigned char) {
        const std::string_view n = name;
        if (n != "." && n != ".." && !is_member_name(n, set_name)) others.emplace_back(n);
        return true;
    });
    ::close(own);
    for (const std::string& n : others)
        ::unlinkat(run_fd, n.c_str(), 0);
}

// Whether the folder at the run's name after an exchange (the earlier set,
// open as fd at path) holds anything the set's folder does not link too: an
// entry that appeared in the set's folder while its others were linked.
bool holds_unlinked(int fd, const std::string& path) {
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    bool found = false;
    support::for_each_entry(own, [&](const char* name, unsigned char) {
        const std::string_view n = name;
        if (n == "." || n == "..") return true;
        found = !set_entry_removable(fd, path.c_str(), name);
        return !found;
    });
    ::close(own);
    return found;
}

std::wstring widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

int before_move(u64, void* context) {
    return run_file_hook(file_moment::moving, *static_cast<const std::wstring*>(context));
}

} // namespace

partial_set::partial_set(partial_set&& o) noexcept
    : set_path(std::move(o.set_path)), temporary(std::move(o.temporary)), cleanup(o.cleanup),
      lock(o.lock), tag(std::move(o.tag)), base(std::move(o.base)), inside(o.inside),
      lock_file(o.lock_file), lock_cleanup(o.lock_cleanup), set_fd(o.set_fd) {
    o.temporary.clear();
    o.cleanup = 0;
    o.lock = -1;
    o.lock_file = -1;
    o.lock_cleanup = 0;
    o.set_fd = -1;
}

partial_set& partial_set::operator=(partial_set&& o) noexcept {
    if (this == &o) return *this;
    discard();
    set_path = std::move(o.set_path);
    temporary = std::move(o.temporary);
    cleanup = o.cleanup;
    lock = o.lock;
    tag = std::move(o.tag);
    base = std::move(o.base);
    inside = o.inside;
    lock_file = o.lock_file;
    lock_cleanup = o.lock_cleanup;
    set_fd = o.set_fd;
    o.temporary.clear();
    o.cleanup = 0;
    o.lock = -1;
    o.lock_file = -1;
    o.lock_cleanup = 0;
    o.set_fd = -1;
    return *this;
}

partial_set::~partial_set() {
    discard();
}

void partial_set::close_all() {
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
    if (lock >= 0) ::close(lock);
    lock = -1;
    if (set_fd >= 0) ::close(set_fd);
    set_fd = -1;
    // The lock file goes last: while the run's folder was there, the lock
    // file told every sweep that it is a live writer's.
    if (lock_file >= 0) {
        ::unlink(narrow(tagged_name(base, tag, lock_suffix)).c_str());
        ::close(lock_file);
    }
    lock_file = -1;
    support::cleanup_forget(lock_cleanup);
    lock_cleanup = 0;
}

void partial_set::create() {
    sweep_set_temporaries(set_path);
    const std::string set = narrow(set_path);
    inside = write_inside(set);
    base = inside ? set_path + L'/' + widen(std::string(last_component(set))) : set_path;
    for (int lost = 0;;) {
        tag = new_tag();
        const std::wstring lock_name = tagged_name(base, tag, lock_suffix);
        const std::wstring name = tagged_name(base, tag, partial_suffix);
        const std::string narrow_lock = narrow(lock_name), narrow_name = narrow(name);
        // Recorded before they exist, so that no moment has them without
        // their records; the names are this process's alone.
        lock_cleanup =
            support::cleanup_register(narrow_lock.c_str(), support::cleanup_kind::scratch);
        const u64 record =
            support::cleanup_register_folder(narrow_name.c_str(), set_entry_removable);
        int e = 0;
        // Open for writing, as an exclusive lock needs under NFS.
        lock_file =
            ::open(narrow_lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
        if (lock_file < 0) {
            e = errno;
        } else if (!lock_new_entry(lock_file, narrow_lock)) {
            e = EEXIST; // swept before it was locked: the name is no longer ours
        } else if (::mkdir(narrow_name.c_str(), folder_mode) != 0) {
            e = errno;
        } else {
            const int fd =
                ::open(narrow_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && lock_new_entry(fd, narrow_name)) {
                temporary = name;
                cleanup = record;
                lock = fd;
                break;
            }
            e = fd >= 0 ? EEXIST : errno;
            if (fd >= 0) ::close(fd);
            ::rmdir(narrow_name.c_str());
        }
        if (e == EEXIST && ++lost == most_lost_names) {
            lost = 0;
            e = EBUSY;
        }
        support::cleanup_forget(record);
        if (lock_file >= 0) {
            ::unlink(narrow_lock.c_str());
            ::close(lock_file);
            lock_file = -1;
        }
        support::cleanup_forget(lock_cleanup);
        lock_cleanup = 0;
        if (e != EEXIST) support::file_reattempt_prompt("Unable to create file.", e, name.c_str());
    }
    run_file_hook(file_moment::opened, set_path);
}

void partial_set::complete() {
    if (temporary.empty()) return;
    const int e = sync_folder(lock, narrow(temporary));
    if (e != 0) {
        discard();
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       set_path);
    }
}

void partial_set::put_in_place() {
    if (temporary.empty()) return;
    // One program at a time changes the set's folder: an exchange, a move
    // of members, or a sweep that finishes a stopped run's move.
    set_lock placing(set_path);
    placing.take();
    const int hook_error = run_file_hook(file_moment::placing, set_path);
    if (!inside && exchange_whole(hook_error)) return;
    replace_in_place();
}

// The exchange of the run's folder with the set's: true once the new set
// has the set's name (its earlier members and second links gone); false
// when the set is to be replaced member by member instead, the earlier set
// untouched.
bool partial_set::exchange_whole(int hook_error) {
    const std::string run = narrow(temporary), set = narrow(set_path);
    const std::string dir = parent_of(set);
    const std::string set_name(last_component(set)), run_name(last_component(run));
    const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return false;
    int earlier = -1;
    bool placed = false;
    for (int round = 0; round < most_rounds && !placed; ++round) {
        earlier = open_folder_at(dirfd, set_name.c_str(), false);
        if (earlier < 0) {
            // No set yet: the run's folder takes the name, unless another
            // one appears meanwhile.
            if (errno != ENOENT) break;
            int e = hook_error ? hook_error : run_file_hook(file_moment::exchanging, set_path);
            if (e == 0) {
                e = rename_no_replace_at(dirfd, run_name.c_str(), dirfd, set_name.c_str());
            } else if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) {
                // The flag refused (as the test hook may say): as
                // rename_no_replace_at does then.
                e = rename_after_look(dirfd, run_name.c_str(), dirfd, set_name.c_str());
            }
            if (e == EEXIST || e == ENOTEMPTY) continue;
            placed = e == 0;
            break;
        }
        // The earlier set: exchanged whole only when all it holds stays in
        // the set's folder through a second link, and both lie on one mount.
        if (support::mount_id_of(earlier) != support::mount_id_of(lock) ||
            !link_others(earlier, lock, set_name))
            break;
        int e = hook_error ? hook_error : run_file_hook(file_moment::exchanging, set_path);
        if (e == 0)
            e = rename_with_flags_at(dirfd, run_name.c_str(), dirfd, set_name.c_str(),
                                     rename_exchange);
        if (e != 0) break;
        // Something came into the earlier folder after its entries were
        // linked: exchanged back, it stays where it was put.
        if (holds_unlinked(earlier, run) &&
            rename_with_flags_at(dirfd, run_name.c_str(), dirfd, set_name.c_str(),
                                 rename_exchange) == 0)
            break;
        placed = true;
    }
    if (!placed) {
        if (earlier >= 0) ::close(earlier);
        unlink_others(lock, set_name);
        ::close(dirfd);
        return false;
    }
    run_file_hook(file_moment::placed, set_path);
    // The new set's names first: its folder, then the one that holds it.
    int e = sync_folder(lock, set);
    if (e == 0) e = sync_folder(dirfd, dir);
    if (earlier >= 0) {
        // The earlier set, now under the run's name: its members and the
        // second links go, and the folder with them.
        clear_set_folder(earlier, run, lock);
        ::close(earlier);
    }
    ::close(dirfd);
    close_all();
    if (e != 0)
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       set_path);
    return true;
}

// The set replaced member by member inside its folder (made when there is
// none yet).
void partial_set::replace_in_place() {
    const std::string set = narrow(set_path);
    const std::string set_name(last_component(set));
    const std::string run = narrow(temporary);
    const std::string location = parent_of(run);
    unlink_others(lock, set_name);
    set_fd = ::open(set.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (set_fd < 0 && errno == ENOENT && ::mkdir(set.c_str(), folder_mode) == 0)
        set_fd = ::open(set.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (set_fd < 0) keep_digits(errno);
    // The commit: from the rename on, the run's members are the set.
    const std::string ready = narrow(tagged_name(base, tag, ready_suffix));
    // Recorded before the rename, so that a stop on either side of it finds
    // the folder under one of its two records: the run's folder goes, or
    // the ready one is finished.
    const u64 ready_cleanup =
        support::cleanup_register_action(set_fd, ready.c_str(), finish_ready_folder);
    int e = run_file_hook(file_moment::committing, set_path);
    if (e == 0) e = rename_no_replace_at(AT_FDCWD, run.c_str(), AT_FDCWD, ready.c_str());
    if (e != 0) {
        support::cleanup_forget(ready_cleanup);
        keep_digits(e);
    }
    support::cleanup_forget(cleanup);
    cleanup = ready_cleanup;
    temporary = widen(ready);
    const int location_fd = ::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (location_fd >= 0) {
        sync_folder(location_fd, location);
        ::close(location_fd);
    }
    e = roll_forward(lock, set_fd, set_name, before_move, &set_path);
    if (e != 0) {
        // The members not yet moved wait in the ready folder. The exit
        // clean-up tries again as the program ends (its record, the set's
        // folder and the lock file stay for it), and the next writer of this
        // set finishes what that could not.
        const std::wstring waiting = support::full_path(temporary);
        temporary.clear();
        cleanup = 0;
        lock_cleanup = 0;
        set_fd = -1;
        lock_file = -1;
        ::close(lock);
        lock = -1;
        throw qm_exception::from_errno(
            e, "Unable to rename file.", support::errno_reason(e),
            set_path +
                L"\nThe verified digits are complete; the members not yet in place "
                L"wait in:\n" +
                waiting +
                L"\nThe program tries again as it ends, and the next run that writes this "
                L"set puts in place what is still there.");
    }
    run_file_hook(file_moment::placed, set_path);
    e = sync_folder(set_fd, set);
    ::rmdir(ready.c_str());
    const int location_again = ::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (location_again >= 0) {
        if (e == 0) e = sync_folder(location_again, location);
        ::close(location_again);
    }
    close_all();
    if (e != 0)
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       set_path);
}

// The digits cannot take the set's name: the run's folder is kept, complete,
// under a name of its own that no sweep takes, and the run stops saying
// where.
void partial_set::keep_digits(int error) {
    qm_exception stop = kept_digits(error, set_path, temporary, kept_name(base, tag, true), true);
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
    close_all();
    throw stop;
}

void partial_set::discard() {
    if (temporary.empty()) {
        close_all();
        return;
    }
    clear_set_folder(lock, narrow(temporary), -1);
    close_all();
}

} // namespace digits
