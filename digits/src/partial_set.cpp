// A set of digit files written in a folder of the run's own and exchanged
// with the set's folder in one step.
//
//   before:  dir/<set>/              the earlier set (or nothing)
//            dir/<set>.<pid>-<hex>.partial/   the new members, synced, locked
//   link:    files of <set>/ that are no members get a second link in the
//            run's folder (they are never absent from <set>/)
//   exchange (renameat2 RENAME_EXCHANGE; RENAME_NOREPLACE when there is no
//            <set>/ yet):
//            dir/<set>/              the new set
//            dir/<set>.<pid>-<hex>.partial/   the earlier set, still locked
//   after:   both folders synced, then the earlier members and the second
//            links removed, what could not be linked moved across, the
//            folder removed.
//
// The earlier set's folder is locked (flock) before the exchange, so that
// under the run's name it is never taken for an abandoned temporary by a
// sweep of another program. Where the file system refuses the flags, the
// earlier folder is renamed to "<set>.<pid>-<hex>.earlier" (locked) and the
// new one to <set>: between the two renames the set's name is empty, and a
// stop there leaves the earlier set for the next sweep to put back.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

namespace digits {

namespace {

constexpr mode_t folder_mode = 0775;
// Rounds of "the set's folder appeared (or went) meanwhile" before giving up.
constexpr int most_rounds = 64;

// The folder that holds a path: the working directory for a bare name.
std::wstring folder_of(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return L"";
    return slash == 0 ? L"/" : path.substr(0, slash);
}

bool unsupported(int e) {
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// Opens and locks the earlier set's folder: 0 with *fd = -1 when there is
// none, 0 and the locked descriptor, or the error (ENOTDIR for an entry
// that is not a folder: a file or a link is never replaced by a set).
int lock_earlier(const std::string& set, int* fd) {
    for (int round = 0; round < most_rounds; ++round) {
        *fd = ::open(set.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (*fd < 0) {
            const int e = errno;
            if (e == ENOENT) return 0;
            return e == ELOOP ? ENOTDIR : e;
        }
        // Another run may hold it for a moment: between its own exchange
        // and its end of the earlier members.
        if (lock_new_entry(*fd, set)) return 0;
        ::close(*fd);
    }
    *fd = -1;
    return EBUSY;
}

// Links the files of the earlier set's folder that are no members (and no
// temporary members) into the run's folder; returns nothing: what cannot be
// linked is moved across after the exchange.
void link_others(int earlier_fd, int run_fd, const std::string& set_name) {
    const int own = ::openat(earlier_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return;
    DIR* d = ::fdopendir(own);
    if (!d) {
        ::close(own);
        return;
    }
    std::vector<std::string> others;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == ".." || is_member_name(n, set_name) ||
            is_member_name(final_of_temporary(n, partial_suffix), set_name))
            continue;
        others.emplace_back(n);
    }
    ::closedir(d);
    for (const std::string& n : others)
        ::linkat(earlier_fd, n.c_str(), run_fd, n.c_str(), 0);
}

int sync_folder(int fd, const std::string& path) {
    return support::sync_descriptor(fd, path.c_str(), true);
}

} // namespace

partial_set::partial_set(partial_set&& o) noexcept
    : set_path(std::move(o.set_path)), temporary(std::move(o.temporary)), cleanup(o.cleanup),
      lock(o.lock) {
    o.temporary.clear();
    o.cleanup = 0;
    o.lock = -1;
}

partial_set& partial_set::operator=(partial_set&& o) noexcept {
    if (this == &o) return *this;
    discard();
    set_path = std::move(o.set_path);
    temporary = std::move(o.temporary);
    cleanup = o.cleanup;
    lock = o.lock;
    o.temporary.clear();
    o.cleanup = 0;
    o.lock = -1;
    return *this;
}

partial_set::~partial_set() {
    discard();
}

void partial_set::create() {
    sweep_set_temporaries(set_path);
    for (int lost = 0;;) {
        const std::wstring name = temporary_name(set_path, partial_suffix);
        const std::string narrow_name = narrow(name);
        const u64 record =
            support::cleanup_register_folder(narrow_name.c_str(), set_entry_removable);
        int e = ::mkdir(narrow_name.c_str(), folder_mode) == 0 ? 0 : errno;
        if (e == 0) {
            const int fd =
                ::open(narrow_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && lock_new_entry(fd, narrow_name)) {
                temporary = name;
                cleanup = record;
                lock = fd;
                break;
            }
            if (fd >= 0) {
                // Swept before it was locked: another name.
                ::close(fd);
                e = EEXIST;
                if (++lost == most_lost_names) {
                    lost = 0;
                    e = EBUSY;
                }
            } else {
                e = errno;
                ::rmdir(narrow_name.c_str());
            }
        }
        support::cleanup_forget(record);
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
    const std::string run = narrow(temporary), set = narrow(set_path);
    const std::string set_name(last_component(set));
    int earlier = -1;
    std::string earlier_path = run; // where the earlier set is once the new one is in place
    bool aside = false;
    int e = run_file_hook(file_moment::placing, set_path);
    if (e == 0) e = lock_earlier(set, &earlier);
    if (e == 0 && earlier >= 0) link_others(earlier, lock, set_name);
    for (int round = 0; e == 0; ++round) {
        if (round == most_rounds) {
            e = EBUSY;
            break;
        }
        const unsigned flags = earlier >= 0 ? rename_exchange : rename_noreplace;
        e = run_file_hook(file_moment::exchanging, set_path);
        if (e == 0) e = rename_with_flags(run, set, flags);
        if (unsupported(e) && earlier < 0) {
            // No flag: a plain rename, which replaces at most an empty
            // folder and refuses one with files.
            e = ::rename(run.c_str(), set.c_str()) == 0 ? 0 : errno;
        } else if (unsupported(e)) {
            // No exchange: the earlier set aside under a name of the run's
            // own (still locked), then the new one in its place.
            earlier_path = narrow(temporary_name(set_path, earlier_suffix));
            e = ::rename(set.c_str(), earlier_path.c_str()) == 0 ? 0 : errno;
            if (e == 0) {
                aside = true;
                e = run_file_hook(file_moment::set_aside, set_path);
                if (e == 0 && ::rename(run.c_str(), set.c_str()) != 0) e = errno;
                if (e != 0) {
                    ::rename(earlier_path.c_str(), set.c_str());
                    aside = false;
                }
            }
        }
        if (e != EEXIST && e != ENOTEMPTY) break;
        // A set's folder appeared meanwhile (another run's): exchange with it.
        if (earlier >= 0) break;
        e = lock_earlier(set, &earlier);
        if (e == 0 && earlier >= 0) link_others(earlier, lock, set_name);
    }
    if (e != 0) {
        if (earlier >= 0) ::close(earlier);
        discard();
        throw qm_exception::from_errno(e, "Unable to rename file.", support::errno_reason(e),
                                       set_path);
    }
    run_file_hook(file_moment::placed, set_path);
    if (aside) {
        // The run's name is empty now; the earlier set goes under its own.
        support::cleanup_forget(cleanup);
        cleanup = support::cleanup_register_folder(earlier_path.c_str(), set_entry_removable);
    }
    // The new set's names first: its folder, then the one that holds it.
    e = sync_folder(lock, set);
    if (e == 0) e = qm_folder_sync(folder_of(set_path).c_str());
    if (earlier >= 0) {
        clear_set_folder(earlier, earlier_path, lock);
        ::close(earlier);
    }
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
    ::close(lock);
    lock = -1;
    if (e != 0)
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       set_path);
}

void partial_set::discard() {
    if (temporary.empty()) return;
    clear_set_folder(lock, narrow(temporary), -1);
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
    ::close(lock);
    lock = -1;
}

} // namespace digits
