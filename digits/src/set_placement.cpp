// The set's lock, the manifest of a committed set, and the one recovery that
// puts a committed set in place (the protocol: digits/internal/
// set_placement.h).
#include "digits/internal/set_placement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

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

int fail(recovery_fault* fault, int error, recovery_fault::step at, const char* call,
         std::string_view ready, std::string_view entry) {
    fault->error = error;
    fault->at = at;
    fault->call = call;
    fault->reason = fault->remedy = nullptr;
    fault->placed = false;
    copy_name(fault->ready, ready);
    copy_name(fault->entry, entry);
    return error;
}

// The program's own reasons to stop a recovery, which no run mends: what
// stands in the way, and what the user can do.
struct own_reason {
    const char* reason;
    const char* remedy;
};
constexpr own_reason sequence_tie = {
    "Its manifest gives the sequence of another committed folder of the set too, so neither can "
    "be told the newer.",
    "No run puts either in place: move one of the two out of the set's folder, then write the set "
    "again."};
constexpr own_reason foreign_manifest = {
    "Its manifest is none the program wrote, so no run can tell which set it holds.",
    "No run puts it in place: move it out of the set's folder, then write the set again."};
constexpr own_reason newer_commit = {
    "Another program committed a newer set here meanwhile: this run's set is the older one, and "
    "is not put in place over it.",
    "The program puts the newer set in place as it ends."};

int fail_own(recovery_fault* fault, int error, const own_reason& why, std::string_view ready,
             std::string_view entry) {
    fail(fault, error, recovery_fault::step::look, "", ready, entry);
    fault->reason = why.reason;
    fault->remedy = why.remedy;
    return error;
}

// "errno N: <the system's text>" through say. Async-signal-safe.
void say_error(int error, void (*say)(const char*)) {
    char number[16];
    int n = 0;
    for (unsigned v = static_cast<unsigned>(error); n == 0 || v != 0; v /= 10)
        number[n++] = static_cast<char>('0' + v % 10);
    char text[24] = "errno ";
    int at = 6;
    while (n > 0)
        text[at++] = number[--n];
    text[at++] = ':';
    text[at++] = ' ';
    text[at] = '\0';
    say(text);
    const char* reason = ::strerrordesc_np(error);
    say(reason ? reason : "error");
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

int hook(const recovery_hooks* hooks, file_moment moment, u64 index) {
    return hooks && hooks->at ? hooks->at(moment, index, hooks->context) : 0;
}

int file_hook_at(file_moment moment, u64, void* set_path) {
    return run_file_hook(moment, *static_cast<const std::wstring*>(set_path));
}

// Whether an entry of S (of the type its listing gives) is a ready folder of
// the set; one that turns out no folder is looked past where it is opened.
bool is_ready_of(const char* name, unsigned char type, std::string_view set_name) {
    return (type == DT_DIR || type == DT_UNKNOWN) && is_temporary_of(name, set_name, ready_suffix);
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

// read_manifest's answer for a folder that has none.
constexpr int no_manifest = -1;

// The manifest of the ready folder open as fd: 0, no_manifest where it has
// none (as a second look confirms: the folder holds no result), or the
// error of the call *call names (EBADMSG: not a manifest the program wrote;
// ENOENT at the open where the look then finds it, which *call says).
// Async-signal-safe.
int read_manifest(int fd, set_manifest* m, const char** call) {
    *call = "open";
    const int f = ::openat(fd, manifest_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) {
        const int e = last_error();
        if (e != ENOENT) return e;
        struct stat st;
        if (::fstatat(fd, manifest_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            *call = "open, although a look then finds it";
            return ENOENT;
        }
        *call = "look";
        return errno == ENOENT ? no_manifest : last_error();
    }
    *call = "read";
    char text[128];
    size_t n = 0;
    const int e = read_whole(f, text, sizeof text, &n);
    ::close(f);
    if (e != 0) return e;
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
        if (!is_ready_of(name, type, set_name)) return true;
        const int fd = open_folder_at(set_fd, name);
        if (fd < 0) {
            // A file or a link of that name is none of the program's.
            if (errno == ENOTDIR || errno == ELOOP) return true;
            error = fail(fault, last_error(), recovery_fault::step::look, "open", name, "");
            return false;
        }
        set_manifest here;
        const char* call = "";
        const int e = read_manifest(fd, &here, &call);
        ::close(fd);
        s->any = true;
        if (e == no_manifest) return true;
        if (e == EBADMSG) {
            error = fail_own(fault, e, foreign_manifest, name, "");
            return false;
        }
        if (e != 0) {
            error = fail(fault, e, recovery_fault::step::look, call, name, manifest_name);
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
    if (listed != 0) return fail(fault, listed, recovery_fault::step::look, "listing", "", "");
    // Two of the highest sequence: neither can be told the newer.
    if (tied[0]) return fail_own(fault, EEXIST, sequence_tie, tied, "");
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
            return fail(fault, ENAMETOOLONG, recovery_fault::step::move, "rename", s.newest,
                        set_name);
        struct stat st;
        if (::fstatat(ready_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Not there: moved by an earlier attempt, if S has it. Each look
            // that fails (or that a second look contradicts) is named.
            if (errno != ENOENT)
                return fail(fault, last_error(), recovery_fault::step::look, "look", s.newest,
                            name);
            if (::fstatat(ready_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                return fail(fault, ENOENT, recovery_fault::step::look,
                            "look, although a second look then finds it", s.newest, name);
            if (errno != ENOENT)
                return fail(fault, last_error(), recovery_fault::step::look, "look", s.newest,
                            name);
            if (::fstatat(set_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(fault, last_error(), recovery_fault::step::look, "look", "", name);
            continue;
        }
        int e = hook(hooks, file_moment::moving, i);
        if (e == 0 && ::renameat(ready_fd, name, set_fd, name) != 0) {
            e = last_error();
            if (e == ENOENT && moved_already(ready_fd, set_fd, name) == 0) e = 0;
        }
        if (e != 0) return fail(fault, e, recovery_fault::step::move, "rename", s.newest, name);
    }
    return 0;
}

// Step 3: the earlier members numbered at or past the set's count go, each
// that will not go tried again before it is reported.
int remove_earlier(int set_fd, std::string_view set_name, const survey& s,
                   const recovery_hooks* hooks, recovery_fault* fault) {
    for (int attempt = 1;; ++attempt) {
        char failed[NAME_MAX + 1] = {};
        int refused = 0;
        const int e = support::remove_entries(
            set_fd,
            [&](const char* entry, unsigned char) {
                u64 i = 0;
                if (!is_member_name(entry, set_name, &i) || i < s.m.members) return false;
                const int h = hook(hooks, file_moment::removing, i);
                if (h != 0 && refused == 0) {
                    refused = h;
                    copy_name(failed, entry);
                }
                return h == 0;
            },
            failed);
        // A listing that fails is no answer: nothing more goes.
        if (e != 0 && !failed[0])
            return fail(fault, e, recovery_fault::step::look, "listing", "", "");
        if (e == 0 && refused == 0) return 0;
        if (attempt == removal_attempts)
            return fail(fault, e != 0 ? e : refused, recovery_fault::step::remove_earlier,
                        "removal", s.newest, failed);
    }
}

// Steps 4 and 5: the ready folders of the set that `which` takes lose the
// program's entries alone: the members, then the manifest (until then it
// says which set it is), then the run's lock file where it is the
// program's (under the set's lock that run is gone, or it is this one, done
// with it), then the folder. Whatever else is there is the user's: it
// stays, and the folder with it, which is no failure. One that will not
// go stays, and the others still go: 0, or the first error, for the next
// recovery, with the folder and the call in fault's left_ready and
// left_call.
//
// A folder without its manifest holds no result for every later recovery,
// so that removal reaches the disk (the folder synced) before anything
// relies on it. With `superseded` (older folders, a newest one waiting),
// before the newest's own manifest goes: after a power cut, an older
// folder whose manifest came back beside no newer one would be put in
// place over the newer set. And in a folder that stays with the user's
// files, before the set's lock is let go: a later writer may take a
// sequence that folder no longer claims, and a manifest that came back
// would claim the set again. The newest's folder, going whole, needs
// neither: S is synced after it.
template <class Which>
int remove_ready(int set_fd, std::string_view set_name, Which which, bool superseded,
                 recovery_fault* fault) {
    int first = 0;
    const int e = support::remove_entries(set_fd, [&](const char* name, unsigned char type) {
        if (!is_ready_of(name, type, set_name) || !which(name)) return false;
        const int fd = open_folder_at(set_fd, name);
        int r = fd < 0 ? last_error() : 0;
        bool users = false, synced = true;
        if (r == 0) {
            r = support::remove_entries(fd, [&](const char* entry, unsigned char t) {
                if (t != DT_DIR && is_member_name(entry, set_name)) return true;
                users = users || std::strcmp(entry, manifest_name) != 0;
                return false;
            });
            if (r == 0 && ::unlinkat(fd, manifest_name, 0) != 0 && errno != ENOENT)
                r = last_error();
            // Also where an earlier run removed it: that run may have ended
            // before the removal reached the disk.
            if (r == 0 && (superseded || users) &&
                (r = support::sync_descriptor(fd, name, true)) != 0)
                synced = false;
            ::close(fd);
        }
        if (r == 0) {
            char lock[NAME_MAX + 1];
            if (sibling_name(lock, sizeof lock, name, ready_suffix, lock_suffix)) {
                const int lock_fd = open_lock_file(set_fd, lock, lock_contents::empty_or_set_lock);
                if (lock_fd >= 0) {
                    ::unlinkat(set_fd, lock, 0);
                    ::close(lock_fd);
                }
            }
        }
        if (r != 0 && first == 0) {
            first = r;
            copy_name(fault->left_ready, name);
            fault->left_call = fd < 0 ? "open" : synced ? "removal" : "sync";
        }
        return r == 0 && !users;
    });
    if (first == 0 && e != 0) {
        // The folder itself would not go (or the listing failed): the one
        // left, if a listing finds it.
        fault->left_call = "removal";
        list_folder(set_fd, [&](const char* name, unsigned char type) {
            if (!is_ready_of(name, type, set_name) || !which(name)) return true;
            copy_name(fault->left_ready, name);
            return false;
        });
    }
    return first != 0 ? first : e;
}

// The set's lock's one line, written and synced into the file open as f:
// after a crash, an empty file would be no lock of the program's. 0 or the
// error of the call *call names.
int write_lock_text(int f, const char** call) {
    constexpr size_t n = sizeof set_lock_text - 1;
    *call = "write";
    if (::write(f, set_lock_text, n) != static_cast<ssize_t>(n)) return last_error();
    *call = "sync";
    return ::fsync(f) == 0 ? 0 : last_error();
}

// The set's lock made at its name itself, where the file system can name a
// whole file neither by a link nor by a rename that never replaces: made
// exclusively, so that another program's lock is never replaced; locked at
// once (a look may hold its lock for an instant: waited for), so that a
// reader takes the empty file for a lock being made (look_at_empty_lock);
// then written and synced while locked. The descriptor, or -1 with errno
// (EEXIST: another program made it meanwhile; EAGAIN: it went meanwhile)
// and *call. A failure after its creation removes it again.
int make_set_lock_in_place(int set_fd, const char* name, const char** call) {
    *call = "create";
    const int f = ::openat(set_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (f < 0) return -1;
    *call = "lock";
    int e = take_flock(f, true);
    if (e == 0) {
        *call = "look";
        e = same_entry(set_fd, name, f);
    }
    if (e == 0) e = write_lock_text(f, call);
    if (e != 0) {
        if (e != lost_entry && same_entry(set_fd, name, f) == 0) ::unlinkat(set_fd, name, 0);
        ::close(f);
        errno = e == lost_entry ? EAGAIN : e;
        return -1;
    }
    return f;
}

// The set's lock file is made whole in one step: written and synced under a
// tagged name of its own, locked from its creation so that no sweep takes
// it for a stopped run's, then linked to its name, or, where the file system
// has no links, renamed to it with RENAME_NOREPLACE. A look then a rename
// could replace a lock that another program made in between: where the
// file system refuses that flag too, the lock is made at its name itself
// (make_set_lock_in_place). The descriptor, locked, or -1 with errno
// (EEXIST: another program made it meanwhile; EAGAIN: a sweep took the file
// in the instant before its lock) and *call.
int make_set_lock(int set_fd, std::string_view set_name, const char* name, const char** call) {
    char temporary[NAME_MAX + 1];
    *call = "create";
    if (!tagged_name(temporary, sizeof temporary, set_name, new_tag(), lock_suffix)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int f =
        ::openat(set_fd, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (f < 0) {
        if (errno == EEXIST) errno = EAGAIN; // a tag drawn twice: drawn again
        return -1;
    }
    *call = "lock";
    int e = lock_new_entry(f, set_fd, temporary);
    if (e == lost_entry) e = EAGAIN;
    // Synced before it takes the name: after a crash, an empty file there
    // would be no lock of the program's.
    if (e == 0) e = write_lock_text(f, call);
    bool no_links = false;
    if (e == 0) {
        *call = "link";
        if (::linkat(set_fd, temporary, set_fd, name, 0) != 0) {
            e = errno;
            no_links = e == EPERM || e == EOPNOTSUPP || e == EMLINK || e == ENOSYS;
            if (no_links) {
                *call = "rename";
                e = rename_no_replace_flag_at(set_fd, temporary, set_fd, name);
            }
        }
    }
    ::unlinkat(set_fd, temporary, 0);
    if (e != 0) {
        ::close(f);
        if (no_links && no_replace_refused(e)) return make_set_lock_in_place(set_fd, name, call);
        errno = e;
        return -1;
    }
    return f;
}

// Whether the program makes the set's lock at its name in the set's folder,
// where the file is empty for an instant and a stop in it leaves it so: the
// file system names a whole file neither by a link nor by a rename that
// never replaces. Probed with two tagged names of the run's own, locked from
// creation as any lock being made, and removed again. Elsewhere an empty
// file at the lock's name was never the program's.
bool locks_made_in_place(int set_fd, std::string_view set_name) {
    char a[NAME_MAX + 1], b[NAME_MAX + 1];
    if (!tagged_name(a, sizeof a, set_name, new_tag(), lock_suffix) ||
        !tagged_name(b, sizeof b, set_name, new_tag(), lock_suffix))
        return false;
    const int f = ::openat(set_fd, a, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (f < 0) return false;
    bool in_place = false;
    if (lock_new_entry(f, set_fd, a) == 0 && ::linkat(set_fd, a, set_fd, b, 0) != 0) {
        const int e = errno;
        in_place = (e == EPERM || e == EOPNOTSUPP || e == EMLINK || e == ENOSYS) &&
                   no_replace_refused(rename_no_replace_flag_at(set_fd, a, set_fd, b));
    }
    ::unlinkat(set_fd, a, 0);
    ::unlinkat(set_fd, b, 0);
    ::close(f);
    return in_place;
}

// flock(LOCK_SH) on fd, waiting for an exclusive holder or not, a signal's
// interruption retried: 0, or the error (EWOULDBLOCK: held).
int take_shared_flock(int fd, bool wait) {
    while (::flock(fd, LOCK_SH | (wait ? 0 : LOCK_NB)) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// Where the set's lock is made at its name itself, its file is empty from
// its creation until it is written, and its maker holds its lock from the
// instant after its creation. A look at an empty regular file at the lock's
// name: maker_holds, with *held (open read-only) while a program holds it;
// look_again (free: made an instant ago, or its making cut short; or gone
// or written meanwhile); EEXIST when it is neither empty
// nor the program's length; or the error of the call *call names. The look
// holds a shared lock for an instant, on a descriptor open read-only, and
// never writes.
constexpr int maker_holds = -2, look_again = -3;
int look_at_empty_lock(int set_fd, const char* name, int* held, const char** call) {
    *call = "open";
    const int f = ::openat(set_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (f < 0) return errno == ENOENT ? look_again : errno == ELOOP ? EEXIST : last_error();
    struct stat st;
    *call = "look";
    int e = ::fstat(f, &st) != 0 ? last_error() : 0;
    if (e == 0 && (!S_ISREG(st.st_mode) ||
                   (st.st_size != 0 && st.st_size != static_cast<off_t>(sizeof set_lock_text - 1))))
        e = EEXIST;
    if (e == 0 && st.st_size != 0) e = look_again;
    if (e == 0) {
        *call = "lock";
        e = take_shared_flock(f, false);
        if (e == EWOULDBLOCK) {
            *held = f;
            return maker_holds;
        }
        if (e == 0) e = look_again;
    }
    ::close(f);
    return e;
}
// Looks at an empty lock file, each an instant apart, before it is taken
// for one whose making a stop cut short.
constexpr int most_empty_looks = 20;
constexpr long empty_look_ns = 10000000;

} // namespace

std::string placement_lock_name(std::string_view set_name) {
    return std::string(set_name) + placement_lock_suffix;
}

recovery_hooks file_hooks_of(const std::wstring* set_path) {
    return {file_hook_at, const_cast<void*>(static_cast<const void*>(set_path))};
}

int set_lock::take(int set_fd, std::string_view set_name, const std::string& path,
                   const std::wstring& shown, bool wait) {
    if (fd >= 0) return 0;
    name = placement_lock_name(set_name);
    bool said = false;
    const auto say_waiting = [&] {
        if (said) return;
        said = true;
        qm_print("Waiting for another program that writes ");
        qm_print_w(support::full_path(shown));
        qm_print(" ...\n");
    };
    int empty_looks = 0;
    for (int round = 0; round < most_lost_names; ++round) {
        bool cut_short = false; // f is an empty lock whose making was cut short
        // A stop waits while the file is opened or made, locked and
        // recorded, so that it finds it either not held or recorded; never
        // while this waits for another holder.
        support::stops_held held;
        call = "open";
        making = false;
        int f = open_lock_file(set_fd, name.c_str(), lock_contents::set_lock, &call);
        if (f < 0 && errno == ENOENT) {
            making = true;
            f = make_set_lock(set_fd, set_name, name.c_str(), &call);
            if (f < 0 && errno == EEXIST) continue; // another program made it meanwhile
            making = f < 0;
        }
        if (f < 0 && errno == EEXIST) {
            // An empty file: a lock being made at its name, held by its
            // maker until its set is whole; free, looked at again a few
            // times before it is taken over.
            int maker = -1;
            const int e = look_at_empty_lock(set_fd, name.c_str(), &maker, &call);
            if (e == maker_holds && !wait) {
                ::close(maker);
                return EWOULDBLOCK;
            }
            if (e == maker_holds) {
                held.release();
                say_waiting();
                const int w = take_shared_flock(maker, true);
                ::close(maker);
                if (w != 0) return w;
                continue;
            }
            if (e == look_again && ++empty_looks < most_empty_looks) {
                held.release();
                const timespec pause = {0, empty_look_ns};
                ::nanosleep(&pause, nullptr);
                continue;
            }
            if (e == look_again && locks_made_in_place(set_fd, set_name)) {
                // Empty and free at every look, although its maker locks it
                // the instant after its creation, where locks are made so:
                // a stop cut its making short. It is taken over: locked as
                // any other, then given its line.
                call = "open";
                f = ::openat(set_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (f < 0 && errno == ENOENT) continue;
                cut_short = f >= 0;
            } else {
                errno = e == look_again ? EEXIST : e;
            }
        }
        // Replaced meanwhile, or lost to a sweep: looked at again.
        if (f < 0 && errno == EAGAIN) continue;
        if (f < 0) return errno;
        call = "lock";
        int e = take_flock(f, false);
        if (e == EWOULDBLOCK) {
            if (!wait) {
                ::close(f);
                return EWOULDBLOCK;
            }
            held.release();
            say_waiting();
            e = take_flock(f, true);
            held.hold();
        }
        // The holder before removes the file as it lets go: the lock is only
        // ours while the name still leads to the file locked.
        if (e == 0) {
            call = "look";
            e = same_entry(set_fd, name.c_str(), f);
        }
        if (e == lost_entry) {
            ::close(f);
            continue;
        }
        if (e == 0 && cut_short) {
            struct stat st;
            call = "look";
            e = ::fstat(f, &st) != 0 ? last_error() : 0;
            if (e == 0 && st.st_size == 0) e = write_lock_text(f, &call);
        }
        if (e == 0) {
            // A descriptor of its own on the set's folder: the lock outlives
            // whatever its taker closes, and its records need the folder.
            call = "open";
            dirfd = ::fcntl(set_fd, F_DUPFD_CLOEXEC, 0);
            if (dirfd < 0) e = errno;
        }
        if (e != 0) {
            // A lock that cannot be taken is no lock: the caller stops.
            ::close(f);
            return e;
        }
        fd = f;
        call = "";
        // A stop finishes what is committed, then lets go of the lock with
        // the process: the file goes after the actions.
        finish = support::cleanup_register_action(dirfd, path.c_str(), finish_set_at_exit);
        cleanup = support::cleanup_register_lock(dirfd, name.c_str());
        return 0;
    }
    call = "lock";
    return EBUSY;
}

void set_lock::release() {
    if (fd < 0) return;
    support::stops_held held;
    support::cleanup_forget(finish);
    support::cleanup_forget(cleanup);
    finish = cleanup = 0;
    if (same_entry(dirfd, name.c_str(), fd) == 0) ::unlinkat(dirfd, name.c_str(), 0);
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
    if (own && !s.newest_found)
        return fail(fault, ENOENT, recovery_fault::step::look, "look", own, manifest_name);
    if (own && std::strcmp(s.newest, own) != 0)
        return fail_own(fault, EEXIST, newer_commit, s.newest, "");
    if (!s.any) return 0;
    if (s.newest_found) {
        // The commit reaches the disk before a member leaves the ready
        // folder: after a power cut, members moved out of a folder still
        // named partial would leave the set half new, half earlier once a
        // sweep removed it. The run that committed syncs S here too, but one
        // killed in between leaves that to whoever finishes its set.
        int e = support::sync_descriptor(set_fd, set_path, true);
        if (e != 0) return fail(fault, e, recovery_fault::step::sync, "sync", "", "");
        const int ready_fd = open_folder_at(set_fd, s.newest);
        if (ready_fd < 0)
            return fail(fault, last_error(), recovery_fault::step::look, "open", s.newest, "");
        // 2. Its members take their names.
        e = move_members(set_fd, ready_fd, set_name, s, hooks, fault);
        ::close(ready_fd);
        if (e != 0) return e;
        hook(hooks, file_moment::placed, s.m.members);
        if ((e = support::sync_descriptor(set_fd, set_path, true)) != 0)
            return fail(fault, e, recovery_fault::step::sync, "sync", "", "");
        // 3. The earlier members beyond it.
        if ((e = remove_earlier(set_fd, set_name, s, hooks, fault)) != 0) return e;
        if ((e = support::sync_descriptor(set_fd, set_path, true)) != 0)
            return fail(fault, e, recovery_fault::step::sync, "sync", "", "");
    }
    // The set is whole: what is left holds no result. 4. The older ready
    // folders, and those done: each was committed before this one. 5. Its
    // own folder, once no older one is left, so that until then the next
    // recovery still finds the newest.
    fault->left = remove_ready(
        set_fd, set_name, [&](const char* name) { return std::strcmp(name, s.newest) != 0; },
        s.newest_found, fault);
    if (fault->left == 0 && s.newest_found)
        fault->left = remove_ready(
            set_fd, set_name, [&](const char* name) { return std::strcmp(name, s.newest) == 0; },
            false, fault);
    if (fault->left == 0) {
        fault->left_call = "sync";
        fault->left = support::sync_descriptor(set_fd, set_path, true);
    }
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
    const char* entry = fault.entry[0] ? fault.entry : fault.ready[0] ? fault.ready : path;
    if (e == 0) {
        if (fault.placed) {
            say("\nAs the program ended, the set was put in place, whole:\n");
            say(path);
            say("\n");
        }
        say_left_folder(path, fault, say);
    } else if (e != 0 && fault.at == recovery_fault::step::remove_earlier) {
        // Every member is in place: only that earlier one is left.
        say("\nAs the program ended, the set was in place, but an earlier member beyond it would "
            "not go (");
        say(path);
        say("/");
        say(entry);
        say(" at its removal: ");
        say_error(e, say);
        say("). ");
        say(earlier_member_stays);
        say(" Each run that writes into its folder tries again.\n");
    } else if (e != 0 && fault.reason) {
        // No run mends it: the user can.
        say("\nAs the program ended, the set could not be put in place (");
        say(path);
        for (const char* part : {fault.ready, fault.entry}) {
            if (!part[0]) continue;
            say("/");
            say(part);
        }
        say("): ");
        say(fault.reason);
        say(" ");
        say(fault.remedy);
        say("\n");
    } else if (e != 0) {
        const char* reason = ::strerrordesc_np(e);
        say("\nAs the program ended, the set could not be put in place (");
        say(entry);
        say(" at its ");
        say(fault.call);
        say(": ");
        say(reason ? reason : "error");
        say("): the next run that writes into its folder finishes it.\n");
    }
}

void say_once(const char* line) {
    static std::vector<std::string> said;
    if (std::find(said.begin(), said.end(), line) != said.end()) return;
    said.emplace_back(line);
    qm_print(line);
}

void say_left_folder_once(const char* set_path, const recovery_fault& fault) {
    // Gathered whole first: a line is said once, not each of its parts.
    static std::string line;
    line.clear();
    say_left_folder(set_path, fault, [](const char* part) { line += part; });
    if (!line.empty()) say_once(line.c_str());
}

void say_left_folder(const char* set_path, const recovery_fault& fault, void (*say)(const char*)) {
    if (fault.left == 0 || !fault.left_ready[0]) return;
    say("\nA committed folder that the set no longer needs would not go: ");
    say(set_path);
    say("/");
    say(fault.left_ready);
    say(" (at its ");
    say(fault.left_call);
    say(": ");
    say_error(fault.left, say);
    say("). The set is whole in place. Each run that writes into this folder tries again; should "
        "the folder stay, remove it by hand.\n");
}

} // namespace digits
