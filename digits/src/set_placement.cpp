// The set's lock, the manifest of a committed set, and the one recovery that
// puts a committed set in place (the protocol: digits/internal/
// set_placement.h).
#include "digits/internal/set_placement.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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

// Passes over a folder's entries (removals may move those not yet read, so
// a pass that removed something is followed by another), and attempts at
// an earlier member that will not go.
constexpr int most_passes = 64;
constexpr int removal_attempts = 3;

int open_folder_at(int dirfd, const char* name) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void copy_name(char* out, std::string_view name) {
    const size_t n = name.size() < NAME_MAX ? name.size() : NAME_MAX;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

int fail(recovery_fault* fault, int error, recovery_fault::step at, std::string_view ready,
         std::string_view entry) {
    fault->error = error;
    fault->at = at;
    copy_name(fault->ready, ready);
    copy_name(fault->entry, entry);
    return error;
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

// The manifest of the ready folder open as fd, or, where it has none (an
// earlier version's) or it cannot be read, sequence 0 and the members
// counted from the highest one still there (*counted set). Async-signal-safe.
set_manifest read_manifest(int fd, std::string_view set_name, bool* counted) {
    set_manifest m;
    *counted = false;
    const int f = ::openat(fd, manifest_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f >= 0) {
        char text[128];
        const ssize_t n = ::read(f, text, sizeof text);
        ::close(f);
        const char* at = text;
        const char* end = text + (n > 0 ? n : 0);
        if (read_field(at, end, "sequence", &m.sequence) &&
            read_field(at, end, "members", &m.members))
            return m;
    }
    m = {};
    *counted = true;
    ::lseek(fd, 0, SEEK_SET);
    support::for_each_entry(fd, [&](const char* name, unsigned char) {
        u64 i = 0;
        if (is_member_name(name, set_name, &i) && i + 1 > m.members) m.members = i + 1;
        return true;
    });
    return m;
}

// Calls visit(name) for each ready folder of the set in S.
template <class Visit> void for_each_ready(int set_fd, std::string_view set_name, Visit&& visit) {
    ::lseek(set_fd, 0, SEEK_SET);
    support::for_each_entry(set_fd, [&](const char* name, unsigned char type) {
        if (type != DT_DIR && type != DT_UNKNOWN) return true;
        if (final_of_temporary(name, ready_suffix) == set_name) return visit(name);
        return true;
    });
}

// The newest ready folder of the set in S (the highest sequence; the first
// found among equals) into name, with its manifest; false when there is
// none.
bool newest_ready(int set_fd, std::string_view set_name, char* name, set_manifest* m,
                  bool* counted) {
    bool any = false;
    for_each_ready(set_fd, set_name, [&](const char* entry) {
        const int fd = open_folder_at(set_fd, entry);
        if (fd < 0) return true;
        bool c = false;
        const set_manifest here = read_manifest(fd, set_name, &c);
        ::close(fd);
        if (!any || here.sequence > m->sequence) {
            any = true;
            *m = here;
            *counted = c;
            copy_name(name, entry);
        }
        return true;
    });
    return any;
}

// Removes a superseded ready folder: its entries, then the folder. 0 or the
// error, with the entry named.
int remove_ready(int set_fd, const char* ready, char* failed) {
    const int fd = open_folder_at(set_fd, ready);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    int error = 0;
    for (int pass = 0; pass < most_passes && error == 0; ++pass) {
        bool removed = false;
        ::lseek(fd, 0, SEEK_SET);
        support::for_each_entry(fd, [&](const char* name, unsigned char) {
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
            if (::unlinkat(fd, name, 0) == 0) {
                removed = true;
                return true;
            }
            if (errno == ENOENT) return true;
            error = errno;
            copy_name(failed, name);
            return false;
        });
        if (!removed) break;
    }
    ::close(fd);
    if (error != 0) return error;
    if (::unlinkat(set_fd, ready, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        copy_name(failed, ready);
        return errno;
    }
    // The lock file of the run that committed it: under the set's lock that
    // run is gone (or it is this one, which removes its own anyway).
    const size_t n = std::strlen(ready) - (sizeof ready_suffix - 1);
    char lock[NAME_MAX + 1];
    if (n + sizeof lock_suffix <= sizeof lock) {
        std::memcpy(lock, ready, n);
        std::memcpy(lock + n, lock_suffix, sizeof lock_suffix);
        ::unlinkat(set_fd, lock, 0);
    }
    return 0;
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

// Holds back Ctrl+C, SIGTERM and SIGHUP in this thread for its scope (they
// are delivered at its end), or until release().
class stops_held {
  public:
    stops_held() { hold(); }
    ~stops_held() { release(); }
    stops_held(const stops_held&) = delete;
    stops_held& operator=(const stops_held&) = delete;
    void hold() {
        if (holding) return;
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        holding = ::pthread_sigmask(SIG_BLOCK, &stops, &before) == 0;
    }
    void release() {
        if (holding) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        holding = false;
    }

  private:
    sigset_t before;
    bool holding = false;
};

} // namespace

recovery_hooks file_hooks_of(const std::wstring* set_path) {
    return {hook_moving, hook_removing, hook_placed,
            const_cast<void*>(static_cast<const void*>(set_path))};
}

int set_lock::take(int set_fd, std::string_view set_name, const std::wstring& shown, bool wait) {
    if (fd >= 0) return 0;
    name = std::string(set_name) + placement_lock_suffix;
    bool said = false;
    for (int round = 0; round < most_lost_names; ++round) {
        // Ctrl+C waits while the file is made and locked, so that a stop
        // finds it either not made or recorded; never while this waits for
        // another holder.
        stops_held held;
        bool made = true;
        int f = ::openat(set_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0664);
        if (f < 0 && errno == EEXIST) {
            made = false;
            f = ::openat(set_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (f < 0 && errno == ENOENT) continue; // its holder removed it meanwhile
        }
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
            // A lock that cannot be taken is no lock: the caller stops. A file
            // made for it alone goes again.
            if (made) ::unlinkat(set_fd, name.c_str(), 0);
            ::close(f);
            return e;
        }
        // The holder before removes the file as it lets go: the lock is only
        // ours while the name still leads to the file locked.
        if (same_entry(set_fd, name.c_str(), f)) {
            // A descriptor of its own on the set's folder: the lock outlives
            // whatever its taker closes, and its record needs the folder open.
            dirfd = ::fcntl(set_fd, F_DUPFD_CLOEXEC, 0);
            if (dirfd < 0) {
                e = errno;
                ::unlinkat(set_fd, name.c_str(), 0);
                ::close(f);
                return e;
            }
            fd = f;
            // A stop lets go of the lock with the process; the file goes
            // with it where the stop is seen, after the actions.
            cleanup =
                support::cleanup_register_at(dirfd, name.c_str(), support::cleanup_kind::scratch);
            return 0;
        }
        ::close(f);
    }
    return EBUSY;
}

void set_lock::release() {
    if (fd < 0) return;
    support::cleanup_forget(cleanup);
    cleanup = 0;
    ::unlinkat(dirfd, name.c_str(), 0);
    ::close(fd);
    ::close(dirfd);
    fd = dirfd = -1;
}

void set_lock::keep_until_exit() {
    // The descriptors stay open, unowned, until the process ends; the
    // lock's record removes the file then.
    fd = dirfd = -1;
    cleanup = 0;
}

int write_manifest(int run_fd, const std::string& run_path, const set_manifest& m) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, "sequence %llu\nmembers %llu\n",
                                static_cast<unsigned long long>(m.sequence),
                                static_cast<unsigned long long>(m.members));
    const int f =
        ::openat(run_fd, manifest_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (f < 0) return errno;
    int e = ::write(f, text, static_cast<size_t>(n)) == n ? 0 : (errno != 0 ? errno : EIO);
    if (e == 0) e = support::sync_descriptor(f, (run_path + '/' + manifest_name).c_str(), false);
    if (::close(f) != 0 && e == 0) e = errno;
    if (e == 0) e = support::sync_descriptor(run_fd, run_path.c_str(), true);
    return e;
}

u64 next_sequence(int set_fd, std::string_view set_name) {
    char name[NAME_MAX + 1];
    set_manifest m;
    bool counted = false;
    return newest_ready(set_fd, set_name, name, &m, &counted) ? m.sequence + 1 : 1;
}

int recover_set(int set_fd, const char* set_path, const recovery_hooks* hooks,
                recovery_fault* fault, bool* placed) {
    const std::string_view set_name = last_component(set_path);
    if (placed) *placed = false;
    *fault = {};
    // 1. The newest ready folder.
    char newest[NAME_MAX + 1] = {};
    set_manifest m;
    bool counted = false;
    const bool any = newest_ready(set_fd, set_name, newest, &m, &counted);
    if (!any) return 0;
    const int ready_fd = open_folder_at(set_fd, newest);
    if (ready_fd < 0) return fail(fault, errno, recovery_fault::step::move, newest, "");
    char name[NAME_MAX + 1];
    int error = 0;
    // 2. Its members take their names. A folder counted from its members,
    // with none left, has them all in place: its earlier version removed
    // the earlier members beyond it before the first move.
    for (u64 i = 0; i < m.members && error == 0; ++i) {
        if (!member_name(name, sizeof name, set_name, i)) {
            error = fail(fault, ENAMETOOLONG, recovery_fault::step::move, newest, set_name);
            break;
        }
        struct stat st;
        if (::fstatat(ready_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // moved already
        int e = hooks && hooks->moving ? hooks->moving(i, hooks->context) : 0;
        if (e == 0 && ::renameat(ready_fd, name, set_fd, name) != 0 && errno != ENOENT) e = errno;
        if (e != 0) error = fail(fault, e, recovery_fault::step::move, newest, name);
    }
    if (error == 0 && hooks && hooks->placed) hooks->placed(hooks->context);
    if (error == 0 && (error = support::sync_descriptor(set_fd, set_path, true)) != 0)
        fail(fault, error, recovery_fault::step::sync, newest, "");
    // 3. The earlier members beyond it.
    const bool count_known = !(counted && m.members == 0);
    for (int attempt = 0; error == 0 && count_known && attempt < removal_attempts; ++attempt) {
        int left = 0;
        for (int pass = 0; pass < most_passes; ++pass) {
            bool removed = false;
            left = 0;
            ::lseek(set_fd, 0, SEEK_SET);
            support::for_each_entry(set_fd, [&](const char* entry, unsigned char) {
                u64 i = 0;
                if (!is_member_name(entry, set_name, &i) || i < m.members) return true;
                int e = hooks && hooks->removing ? hooks->removing(i, hooks->context) : 0;
                if (e == 0 && ::unlinkat(set_fd, entry, 0) == 0) {
                    removed = true;
                    return true;
                }
                if (e == 0) e = errno;
                if (e == ENOENT) return true;
                left = e;
                copy_name(name, entry);
                return true;
            });
            if (!removed) break;
        }
        if (left == 0) break;
        if (attempt + 1 == removal_attempts)
            error = fail(fault, left, recovery_fault::step::remove_earlier, newest, name);
    }
    if (error == 0 && (error = support::sync_descriptor(set_fd, set_path, true)) != 0)
        fail(fault, error, recovery_fault::step::sync, newest, "");
    // 4. The older ready folders: each was committed before this one.
    for (int pass = 0; error == 0 && pass < most_passes; ++pass) {
        bool removed = false;
        for_each_ready(set_fd, set_name, [&](const char* entry) {
            if (std::strcmp(entry, newest) == 0) return true;
            char failed[NAME_MAX + 1] = {};
            const int e = remove_ready(set_fd, entry, failed);
            if (e != 0) {
                error = fail(fault, e, recovery_fault::step::supersede, entry, failed);
                return false;
            }
            removed = true;
            return true;
        });
        if (!removed) break;
    }
    // 5. Its own folder, last.
    if (error == 0 && ::unlinkat(ready_fd, manifest_name, 0) != 0 && errno != ENOENT)
        error = fail(fault, errno, recovery_fault::step::finish, newest, manifest_name);
    ::close(ready_fd);
    if (error == 0) {
        char failed[NAME_MAX + 1] = {};
        if (const int e = remove_ready(set_fd, newest, failed))
            error = fail(fault, e, recovery_fault::step::finish, newest, failed);
    }
    if (error == 0 && (error = support::sync_descriptor(set_fd, set_path, true)) != 0)
        fail(fault, error, recovery_fault::step::sync, "", "");
    if (error == 0 && placed) *placed = true;
    return error;
}

void finish_set_at_exit(int fd, const char* path) {
    recovery_fault fault;
    bool placed = false;
    const int e = recover_set(fd, path, nullptr, &fault, &placed);
    // Inside signal delivery: write(2) alone, no stdio.
    const auto say = [](const char* text) {
        const size_t n = std::strlen(text);
        if (::write(STDOUT_FILENO, text, n) < 0) return;
    };
    if (e == 0 && placed) {
        say("\nAs the program ended, the set was put in place, whole:\n");
        say(path);
        say("\n");
    } else if (e != 0) {
        say("\nAs the program ended, the set could not be put in place (");
        say(fault.entry[0] ? fault.entry : fault.ready);
        say("): the next run that writes into its folder finishes it.\n");
    }
}

} // namespace digits
