// The set's lock, the manifest of a committed set, and the one recovery that
// puts a committed set in place (the protocol: digits/internal/
// set_placement.h).
#include "digits/internal/set_placement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "digits/internal/file_hook.h"
#include "digits/internal/temporaries.h"
#include "support/console.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/folder_entries.h"

namespace digits {

namespace {

// Attempts at an earlier member beyond the set that will not go.
constexpr int removal_attempts = 3;

void copy_name(char* out, std::string_view name) {
    const size_t n = name.size() < NAME_MAX ? name.size() : NAME_MAX;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

int fail(recovery_fault* fault, int error, recovery_fault::step at, std::string_view ready,
         std::string_view entry) {
    fault->error = error;
    fault->at = at;
    fault->placed = false;
    copy_name(fault->ready, ready);
    copy_name(fault->entry, entry);
    return error;
}

// The error of a call that failed (EIO where it left none).
int last_error() {
    return errno != 0 ? errno : EIO;
}

// Lists the folder open as fd from its start: 0, or the error of the listing.
template <class Visit> int list_folder(int fd, Visit&& visit) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return last_error();
    return support::for_each_entry(fd, visit) ? 0 : last_error();
}

// Reads a decimal number after `key` and a space; false when it is not
// there.
bool read_field(const char*& at, const char* end, std::string_view key, u64* value) {
    if (static_cast<size_t>(end - at) < key.size() + 2 ||
        std::memcmp(at, key.data(), key.size()) != 0 || at[key.size()] != ' ')
        return false;
    at += key.size() + 1;
    u64 v = 0;
    int digits = 0;
    for (; at < end && *at >= '0' && *at <= '9' && digits < 20; ++at, ++digits)
        v = v * 10 + static_cast<u64>(*at - '0');
    if (digits == 0 || at == end || *at != '\n') return false;
    ++at;
    *value = v;
    return true;
}

// Whether the ready folder open as fd is done: no manifest, as a second
// look confirms, and no member of the set left in it. 0 when it is, else
// the error (EEXIST: a member is left, or the manifest is there after all).
// *entry gets the member left.
int ready_done(int fd, std::string_view set_name, char* entry) {
    struct stat st;
    if (::fstatat(fd, manifest_name, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return last_error();
    bool member = false;
    const int listed = list_folder(fd, [&](const char* name, unsigned char) {
        member = is_member_name(name, set_name);
        if (member) copy_name(entry, name);
        return !member;
    });
    return listed != 0 ? listed : member ? EEXIST : 0;
}

// The manifest of the ready folder open as fd: 0, ENOENT where it has none
// and is done (its moves are over), or the error of its open or read
// (EBADMSG: not a manifest the program wrote), with *entry the entry that
// says so. Async-signal-safe.
int read_manifest(int fd, std::string_view set_name, set_manifest* m, char* entry) {
    copy_name(entry, manifest_name);
    const int f = ::openat(fd, manifest_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) {
        const int e = last_error();
        if (e != ENOENT) return e;
        const int done = ready_done(fd, set_name, entry);
        return done == 0 ? ENOENT : done;
    }
    char text[128];
    size_t n = 0;
    int e = 0;
    while (n < sizeof text) {
        const ssize_t got = ::read(f, text + n, sizeof text - n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) e = last_error();
        if (got <= 0) break;
        n += static_cast<size_t>(got);
    }
    ::close(f);
    if (e != 0) return e == ENOENT ? EIO : e; // a read's ENOENT is no missing manifest
    const char* at = text;
    const char* end = text + n;
    if (!read_field(at, end, "sequence", &m->sequence) ||
        !read_field(at, end, "members", &m->members) || at != end)
        return EBADMSG;
    return 0;
}

// What the ready folders of the set in S say.
struct survey {
    bool any = false;               // a ready folder of the set is there
    bool newest_found = false;      // one of them has a manifest
    char newest[NAME_MAX + 1] = {}; // the one with the highest sequence
    set_manifest m;                 // its manifest
};

// Looks at every ready folder of the set in S: 0, or the error of the first
// look that failed (with *fault), or EEXIST where two claim one sequence.
// Async-signal-safe.
int look_at_ready(int set_fd, std::string_view set_name, survey* s, recovery_fault* fault) {
    int error = 0;
    char tied[NAME_MAX + 1] = {};
    const int listed = list_folder(set_fd, [&](const char* name, unsigned char type) {
        if ((type != DT_DIR && type != DT_UNKNOWN) ||
            final_of_temporary(name, ready_suffix) != set_name)
            return true;
        const int fd = open_folder_at(set_fd, name);
        if (fd < 0) {
            // A file or a link of that name is none of the program's.
            if (errno == ENOTDIR || errno == ELOOP) return true;
            error = fail(fault, last_error(), recovery_fault::step::look, name, "");
            return false;
        }
        set_manifest here;
        char entry[NAME_MAX + 1];
        const int e = read_manifest(fd, set_name, &here, entry);
        ::close(fd);
        s->any = true;
        if (e == ENOENT) return true;
        if (e != 0) {
            error = fail(fault, e, recovery_fault::step::look, name, entry);
            return false;
        }
        if (s->newest_found && here.sequence == s->m.sequence) {
            copy_name(tied, name);
        } else if (!s->newest_found || here.sequence > s->m.sequence) {
            s->newest_found = true;
            s->m = here;
            copy_name(s->newest, name);
            tied[0] = '\0';
        }
        return true;
    });
    if (error != 0) return error;
    if (listed != 0) return fail(fault, listed, recovery_fault::step::look, "", "");
    // Two of the highest sequence: neither can be told the newer.
    if (tied[0]) return fail(fault, EEXIST, recovery_fault::step::look, tied, manifest_name);
    return 0;
}

// Removes a ready folder: its entries, then the folder, then the lock file
// of the run that committed it (under the set's lock that run is gone, or it
// is this one, which is done with it). 0 or the error, with the entry named.
int remove_ready(int set_fd, const char* ready, char* failed) {
    const int fd = open_folder_at(set_fd, ready);
    if (fd < 0) return last_error();
    const int e = support::remove_entries(
        fd, [](const char*, unsigned char) { return true; }, failed);
    ::close(fd);
    if (e != 0) return e;
    failed[0] = '\0';
    if (::unlinkat(set_fd, ready, AT_REMOVEDIR) != 0 && errno != ENOENT) return last_error();
    char lock[NAME_MAX + 1];
    if (sibling_name(lock, sizeof lock, ready, ready_suffix, lock_suffix))
        ::unlinkat(set_fd, lock, 0);
    return 0;
}

// Whether the member `name` of the ready folder is in S already: a look
// that succeeds finds it in S and not in the ready folder. 0 when it is,
// else the error (ENOENT: it is nowhere).
int moved_already(int ready_fd, int set_fd, const char* name) {
    struct stat st;
    if (::fstatat(ready_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return last_error();
    if (::fstatat(set_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    return 0;
}

// Step 2: the members of the ready folder take their names in S.
int move_members(int set_fd, int ready_fd, std::string_view set_name, const survey& s,
                 const recovery_hooks* hooks, recovery_fault* fault) {
    char name[NAME_MAX + 1];
    for (u64 i = 0; i < s.m.members; ++i) {
        if (!member_name(name, sizeof name, set_name, i))
            return fail(fault, ENAMETOOLONG, recovery_fault::step::move, s.newest, set_name);
        struct stat st;
        if (::fstatat(ready_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Not there: moved by an earlier attempt, if S has it.
            if (errno != ENOENT)
                return fail(fault, last_error(), recovery_fault::step::look, s.newest, name);
            if (const int e = moved_already(ready_fd, set_fd, name))
                return fail(fault, e, recovery_fault::step::move, s.newest, name);
            continue;
        }
        int e = hooks && hooks->moving ? hooks->moving(i, hooks->context) : 0;
        if (e == 0 && ::renameat(ready_fd, name, set_fd, name) != 0) {
            e = last_error();
            if (e == ENOENT && moved_already(ready_fd, set_fd, name) == 0) e = 0;
        }
        if (e != 0) return fail(fault, e, recovery_fault::step::move, s.newest, name);
    }
    return 0;
}

// Step 3: the earlier members numbered at or past the set's count go.
int remove_earlier(int set_fd, std::string_view set_name, const survey& s,
                   const recovery_hooks* hooks, recovery_fault* fault) {
    char name[NAME_MAX + 1] = {};
    for (int attempt = 0; attempt < removal_attempts; ++attempt) {
        int left = 0;
        for (int pass = 0; pass < support::most_listing_passes; ++pass) {
            bool removed = false;
            left = 0;
            const int listed = list_folder(set_fd, [&](const char* entry, unsigned char) {
                u64 i = 0;
                if (!is_member_name(entry, set_name, &i) || i < s.m.members) return true;
                int e = hooks && hooks->removing ? hooks->removing(i, hooks->context) : 0;
                if (e == 0 && ::unlinkat(set_fd, entry, 0) == 0) {
                    removed = true;
                    return true;
                }
                if (e == 0) e = last_error();
                if (e == ENOENT) return true;
                left = e;
                copy_name(name, entry);
                return true;
            });
            if (listed != 0) return fail(fault, listed, recovery_fault::step::look, "", "");
            if (!removed) break;
        }
        if (left == 0) return 0;
        if (attempt + 1 == removal_attempts)
            return fail(fault, left, recovery_fault::step::remove_earlier, s.newest, name);
    }
    return 0;
}

// Step 4: every ready folder of the set but `keep` goes.
int remove_other_ready(int set_fd, std::string_view set_name, const char* keep,
                       recovery_fault* fault) {
    for (int pass = 0; pass < support::most_listing_passes; ++pass) {
        bool removed = false;
        int error = 0;
        const int listed = list_folder(set_fd, [&](const char* entry, unsigned char type) {
            if ((type != DT_DIR && type != DT_UNKNOWN) ||
                final_of_temporary(entry, ready_suffix) != set_name ||
                std::strcmp(entry, keep) == 0)
                return true;
            char failed[NAME_MAX + 1] = {};
            if (const int e = remove_ready(set_fd, entry, failed)) {
                error = fail(fault, e, recovery_fault::step::supersede, entry, failed);
                return false;
            }
            removed = true;
            return true;
        });
        if (error != 0) return error;
        if (listed != 0) return fail(fault, listed, recovery_fault::step::look, "", "");
        if (!removed) break;
    }
    return 0;
}

int sync_set(int set_fd, const char* set_path, const char* ready, recovery_fault* fault) {
    const int e = support::sync_descriptor(set_fd, set_path, true);
    return e == 0 ? 0 : fail(fault, e, recovery_fault::step::sync, ready, "");
}

int hook_moving(u64, void* context) {
    return run_file_hook(file_moment::moving, *static_cast<const std::wstring*>(context));
}

int hook_removing(u64, void* context) {
    return run_file_hook(file_moment::removing, *static_cast<const std::wstring*>(context));
}

void hook_placed(void* context) {
    run_file_hook(file_moment::placed, *static_cast<const std::wstring*>(context));
}

// flock(LOCK_EX), waiting or not: 0, or the error (EWOULDBLOCK: another
// holder).
int lock_file(int f, bool wait) {
    for (;;) {
        if (::flock(f, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// Whether the file open as f is the program's lock file: a regular file
// holding exactly set_lock_text.
bool is_set_lock(int f) {
    struct stat st;
    constexpr size_t n = sizeof set_lock_text - 1;
    char text[n];
    return ::fstat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(n) &&
           ::pread(f, text, n, 0) == static_cast<ssize_t>(n) &&
           std::memcmp(text, set_lock_text, n) == 0;
}

// Opens the set's lock file `name` in S for writing (as an exclusive lock
// needs under NFS), once a look read-only has shown it is the program's:
// the descriptor, or -1 with errno (EEXIST: not the program's).
int open_set_lock(int set_fd, const char* name) {
    const int look = ::openat(set_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (look < 0) {
        if (errno == ELOOP) errno = EEXIST; // a link: the user's
        return -1;
    }
    if (!is_set_lock(look)) {
        ::close(look);
        errno = EEXIST;
        return -1;
    }
    const int f = ::openat(set_fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int e = errno;
    struct stat a, b;
    const bool same = f >= 0 && ::fstat(look, &a) == 0 && ::fstat(f, &b) == 0 &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    ::close(look);
    if (f >= 0 && !same) {
        ::close(f);
        errno = EAGAIN; // replaced meanwhile: looked at again
        return -1;
    }
    errno = e;
    return f;
}

// Makes the set's lock file `name` in S whole in one step: written and
// synced under a temporary name of its own, then linked (or, where the file
// system has no links, renamed without replacing) to its name. The
// descriptor (open for writing), or -1 with errno (EEXIST: another program
// made it meanwhile).
int make_set_lock(int set_fd, std::string_view set_name, const char* name) {
    char temporary[NAME_MAX + 1];
    if (!tagged_name(temporary, sizeof temporary, set_name, new_tag(), lock_suffix)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int f =
        ::openat(set_fd, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (f < 0) return -1;
    constexpr size_t n = sizeof set_lock_text - 1;
    int e = ::write(f, set_lock_text, n) == static_cast<ssize_t>(n) ? 0 : last_error();
    // Synced before it takes the name: after a crash, an empty file there
    // would be no lock of the program's, and would stop every later writer.
    if (e == 0 && ::fsync(f) != 0) e = last_error();
    if (e == 0 && ::linkat(set_fd, temporary, set_fd, name, 0) != 0) {
        e = errno;
        if (e == EPERM || e == EOPNOTSUPP || e == EMLINK || e == ENOSYS) {
            e = rename_no_replace_at(set_fd, temporary, set_fd, name);
        }
    }
    ::unlinkat(set_fd, temporary, 0);
    if (e != 0) {
        ::close(f);
        errno = e;
        return -1;
    }
    return f;
}

} // namespace

recovery_hooks file_hooks_of(const std::wstring* set_path) {
    return {hook_moving, hook_removing, hook_placed,
            const_cast<void*>(static_cast<const void*>(set_path))};
}

int set_lock::take(int set_fd, std::string_view set_name, const std::string& path,
                   const std::wstring& shown, bool wait) {
    if (fd >= 0) return 0;
    name = std::string(set_name) + placement_lock_suffix;
    bool said = false;
    for (int round = 0; round < most_lost_names; ++round) {
        // A stop waits while the file is opened or made, locked and
        // recorded, so that it finds it either not held or recorded; never
        // while this waits for another holder.
        support::stops_held held;
        int f = open_set_lock(set_fd, name.c_str());
        if (f < 0 && errno == ENOENT) {
            f = make_set_lock(set_fd, set_name, name.c_str());
            if (f < 0 && errno == EEXIST) continue; // another program made it: looked at again
        }
        if (f < 0 && errno == EAGAIN) continue;
        if (f < 0) return errno;
        int e = lock_file(f, false);
        if (e == EWOULDBLOCK) {
            if (!wait) {
                ::close(f);
                return EWOULDBLOCK;
            }
            held.release();
            if (!said) {
                said = true;
                qm_print("Waiting for another program that writes ");
                qm_print_w(support::full_path(shown));
                qm_print(" ...\n");
            }
            e = lock_file(f, true);
            held.hold();
        }
        if (e != 0) {
            // A lock that cannot be taken is no lock: the caller stops.
            ::close(f);
            return e;
        }
        // The holder before removes the file as it lets go: the lock is only
        // ours while the name still leads to the file locked.
        if (same_entry(set_fd, name.c_str(), f)) {
            // A descriptor of its own on the set's folder: the lock outlives
            // whatever its taker closes, and its records need the folder.
            dirfd = ::fcntl(set_fd, F_DUPFD_CLOEXEC, 0);
            if (dirfd < 0) {
                e = errno;
                ::close(f);
                return e;
            }
            fd = f;
            // A stop finishes what is committed, then lets go of the lock
            // with the process: the file goes after the actions.
            finish = support::cleanup_register_action(dirfd, path.c_str(), finish_set_at_exit);
            cleanup = support::cleanup_register_lock(dirfd, name.c_str());
            return 0;
        }
        ::close(f);
    }
    return EBUSY;
}

void set_lock::release() {
    if (fd < 0) return;
    support::stops_held held;
    support::cleanup_forget(finish);
    support::cleanup_forget(cleanup);
    finish = cleanup = 0;
    if (same_entry(dirfd, name.c_str(), fd)) ::unlinkat(dirfd, name.c_str(), 0);
    ::close(fd);
    ::close(dirfd);
    fd = dirfd = -1;
}

void set_lock::keep_until_exit() {
    // The descriptors stay open, unowned, until the process ends; its exit
    // clean-up runs the recovery, then removes the file.
    fd = dirfd = -1;
    finish = cleanup = 0;
}

int write_manifest(int run_fd, const std::string& run_path, const set_manifest& m) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, "sequence %llu\nmembers %llu\n",
                                static_cast<unsigned long long>(m.sequence),
                                static_cast<unsigned long long>(m.members));
    const int f =
        ::openat(run_fd, manifest_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (f < 0) return errno;
    int e = ::write(f, text, static_cast<size_t>(n)) == n ? 0 : last_error();
    if (e == 0) e = support::sync_descriptor(f, (run_path + '/' + manifest_name).c_str(), false);
    if (::close(f) != 0 && e == 0) e = errno;
    if (e == 0) e = support::sync_descriptor(run_fd, run_path.c_str(), true);
    return e;
}

int next_sequence(int set_fd, std::string_view set_name, u64* next, recovery_fault* fault) {
    *fault = {};
    survey s;
    if (const int e = look_at_ready(set_fd, set_name, &s, fault)) return e;
    *next = s.newest_found ? s.m.sequence + 1 : 1;
    return 0;
}

int count_members(int run_fd, std::string_view set_name, u64* count) {
    *count = 0;
    return list_folder(run_fd, [&](const char* name, unsigned char) {
        u64 i = 0;
        if (is_member_name(name, set_name, &i) && i + 1 > *count) *count = i + 1;
        return true;
    });
}

int recover_set(int set_fd, const char* set_path, const recovery_hooks* hooks,
                recovery_fault* fault, const char* own) {
    const std::string_view set_name = last_component(set_path);
    *fault = {};
    // 1. The newest ready folder.
    survey s;
    if (const int e = look_at_ready(set_fd, set_name, &s, fault)) return e;
    if (own && (!s.newest_found || std::strcmp(s.newest, own) != 0))
        return fail(fault, EEXIST, recovery_fault::step::look, s.newest, "");
    if (!s.any) return 0;
    if (s.newest_found) {
        const int ready_fd = open_folder_at(set_fd, s.newest);
        if (ready_fd < 0)
            return fail(fault, last_error(), recovery_fault::step::look, s.newest, "");
        // 2. Its members take their names.
        int e = move_members(set_fd, ready_fd, set_name, s, hooks, fault);
        ::close(ready_fd);
        if (e != 0) return e;
        if (hooks && hooks->placed) hooks->placed(hooks->context);
        if ((e = sync_set(set_fd, set_path, s.newest, fault)) != 0) return e;
        // 3. The earlier members beyond it.
        if ((e = remove_earlier(set_fd, set_name, s, hooks, fault)) != 0) return e;
        if ((e = sync_set(set_fd, set_path, s.newest, fault)) != 0) return e;
    }
    // 4. The older ready folders, and those done: each was committed before
    // this one.
    if (const int e = remove_other_ready(set_fd, set_name, s.newest, fault)) return e;
    // 5. Its own folder, last: its manifest first, so that a stop in
    // between leaves a folder that says it is done.
    if (s.newest_found) {
        const int ready_fd = open_folder_at(set_fd, s.newest);
        if (ready_fd < 0)
            return fail(fault, last_error(), recovery_fault::step::finish, s.newest, "");
        const int e = ::unlinkat(ready_fd, manifest_name, 0) == 0 || errno == ENOENT ? 0 : errno;
        ::close(ready_fd);
        if (e != 0) return fail(fault, e, recovery_fault::step::finish, s.newest, manifest_name);
        char failed[NAME_MAX + 1] = {};
        if (const int r = remove_ready(set_fd, s.newest, failed))
            return fail(fault, r, recovery_fault::step::finish, s.newest, failed);
    }
    if (const int e = sync_set(set_fd, set_path, "", fault)) return e;
    fault->placed = s.newest_found;
    copy_name(fault->ready, s.newest);
    return 0;
}

void finish_set_at_exit(int fd, const char* path) {
    // A set's folder removed meanwhile holds nothing to finish.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0) return;
    recovery_fault fault;
    const int e = recover_set(fd, path, nullptr, &fault);
    // Inside signal delivery: write(2) alone, no stdio.
    const auto say = [](const char* text) {
        const size_t n = std::strlen(text);
        if (::write(STDOUT_FILENO, text, n) < 0) return;
    };
    if (e == 0 && fault.placed) {
        say("\nAs the program ended, the set was put in place, whole:\n");
        say(path);
        say("\n");
    } else if (e != 0) {
        const char* reason = ::strerrordesc_np(e);
        say("\nAs the program ended, the set could not be put in place (");
        say(fault.entry[0] ? fault.entry : fault.ready[0] ? fault.ready : path);
        say(": ");
        say(reason ? reason : "error");
        say("): the next run that writes into its folder finishes it.\n");
    }
}

} // namespace digits
