// The writer's handle on a set of digit files: its folder of its own inside
// the set's folder, the commit under the set's lock, and the recovery that
// puts it in place (digits/internal/set_placement.h).
//
//   S/N.<tag>.lock        made and locked first, removed last
//   S/N.<tag>.partial/    the members, each synced; the folder synced
//   -- the set's lock S/N.placement.lock taken --
//   S/N.<tag>.partial/manifest   written and synced (its sequence above
//                         every ready folder, each read)
//   S/N.<tag>.ready/      the commit
//   recover_set: S synced (the commit on disk), the members move into S,
//   the earlier ones beyond the set go, the ready folder goes
//   -- the set's lock released --
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "digits/internal/file_hook.h"
#include "digits/internal/set_placement.h"
#include "digits/internal/temporaries.h"
#include "digits/partial_file.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/folder_entries.h"
#include "support/raid_file.h"

namespace digits {

namespace {

// A run's folder holds its members and, at the commit, its manifest: all of
// it goes with the folder.
bool run_entry_removable(int, const char*, const char*) {
    return true;
}

// The line that names the call that failed.
std::wstring at_call(const char* call) {
    return L"\n(at its " + raid::widen(call) + L")";
}

// The headline of a stop for a reason of the program's own, which is no
// error of the system's.
constexpr char cannot_place[] = "Unable to put the set in place.";

// The lines of a recovery's stop for a reason of the program's own: what
// stands in the way, and what the user can do.
std::wstring own_reason_lines(const recovery_fault& fault) {
    return L"\n" + raid::widen(fault.reason) + L"\n" + raid::widen(fault.remedy);
}

} // namespace

partial_set::partial_set(partial_set&& o) noexcept
    : set_path(std::move(o.set_path)), temporary(std::move(o.temporary)), tag(std::move(o.tag)),
      set_name(std::move(o.set_name)), set_fd(o.set_fd), run_fd(o.run_fd), lock_file(o.lock_file),
      run_cleanup(o.run_cleanup), lock_cleanup(o.lock_cleanup), folder_cleanup(o.folder_cleanup),
      made(o.made) {
    o.temporary.clear();
    o.set_fd = o.run_fd = o.lock_file = -1;
    o.run_cleanup = o.lock_cleanup = o.folder_cleanup = 0;
    o.made = false;
}

partial_set& partial_set::operator=(partial_set&& o) noexcept {
    if (this == &o) return *this;
    discard();
    set_path = std::move(o.set_path);
    temporary = std::move(o.temporary);
    tag = std::move(o.tag);
    set_name = std::move(o.set_name);
    set_fd = o.set_fd;
    run_fd = o.run_fd;
    lock_file = o.lock_file;
    run_cleanup = o.run_cleanup;
    lock_cleanup = o.lock_cleanup;
    folder_cleanup = o.folder_cleanup;
    made = o.made;
    o.temporary.clear();
    o.set_fd = o.run_fd = o.lock_file = -1;
    o.run_cleanup = o.lock_cleanup = o.folder_cleanup = 0;
    o.made = false;
    return *this;
}

partial_set::~partial_set() {
    discard();
}

void partial_set::close_all(bool keep_lock_file) {
    support::cleanup_forget(run_cleanup);
    run_cleanup = 0;
    temporary.clear();
    if (run_fd >= 0) ::close(run_fd);
    run_fd = -1;
    // The lock file goes last, once the run's folder is gone (committed,
    // removed or kept under a name of its own): while that was there, it
    // told every sweep that a live writer holds it, and without it the
    // folder would be taken for kept digits.
    if (lock_file >= 0) {
        struct stat st;
        const std::string run_name = tagged_name(set_name, tag, partial_suffix);
        if (!keep_lock_file && ::fstatat(set_fd, run_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            ::unlinkat(set_fd, tagged_name(set_name, tag, lock_suffix).c_str(), 0);
        ::close(lock_file);
    }
    lock_file = -1;
    support::cleanup_forget(lock_cleanup);
    lock_cleanup = 0;
    support::cleanup_forget(folder_cleanup);
    folder_cleanup = 0;
    if (set_fd >= 0) ::close(set_fd);
    set_fd = -1;
    made = false;
}

void partial_set::create() {
    const std::string set = raid::narrow(set_path);
    set_name = std::string(last_component(set));
    sweep_folder(parent_of(set));
    for (int lost = 0;;) {
        int e = 0;
        std::string failed = set;
        // The set's folder, a link at its name followed; made where there is
        // none, and then recorded to go again should the run leave it empty.
        made = false;
        set_fd = ::open(set.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (set_fd < 0 && errno == ENOENT) {
            struct stat st;
            if (::mkdir(set.c_str(), set_folder_mode) == 0) {
                made = true;
                folder_cleanup =
                    support::cleanup_register(set.c_str(), support::cleanup_kind::empty_folder);
                set_fd = ::open(set.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            } else if (errno == EEXIST && ::lstat(set.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                errno = ENOENT; // a link to nothing
            }
        }
        if (set_fd < 0) {
            e = errno; // EEXIST: made meanwhile, opened again
        } else {
            tag = new_tag();
            const std::string lock_name = tagged_name(set_name, tag, lock_suffix);
            const std::string run_name = tagged_name(set_name, tag, partial_suffix);
            failed = set + '/' + lock_name;
            // Recorded before they exist, so that no moment has them without
            // their records; the names are this process's alone.
            lock_cleanup =
                support::cleanup_register_lock(set_fd, lock_name.c_str(), run_name.c_str());
            run_cleanup =
                support::cleanup_register_folder_at(set_fd, run_name.c_str(), run_entry_removable);
            // Open for writing, as an exclusive lock needs under NFS.
            lock_file = ::openat(set_fd, lock_name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
            if (lock_file < 0) {
                e = errno;
            } else if ((e = lock_new_entry(lock_file, set_fd, lock_name.c_str())) != 0) {
                // Lost to a sweep (drawn again), or a lock that cannot be
                // taken: unlocked, no sweep could tell it from a stopped run's.
                if (e != lost_entry) ::unlinkat(set_fd, lock_name.c_str(), 0);
                if (e == lost_entry) e = EEXIST;
            } else if (::mkdirat(set_fd, run_name.c_str(), set_folder_mode) != 0) {
                e = errno;
                failed = set + '/' + run_name;
            } else {
                temporary = set_path + L'/' + raid::widen(run_name);
                run_fd = ::openat(set_fd, run_name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (run_fd >= 0) break;
                e = errno;
                failed = set + '/' + run_name;
            }
            // The set's folder may have gone between its open and now (the
            // run that made it left it empty): made again.
            if (e == ENOENT) e = EEXIST;
        }
        if (e == EEXIST && ++lost == most_lost_names) {
            lost = 0;
            e = EBUSY;
        }
        discard();
        if (e != EEXIST)
            support::file_reattempt_prompt("Unable to create file.", e,
                                           raid::widen(failed).c_str());
    }
    run_file_hook(file_moment::opened, set_path);
}

void partial_set::complete() {
    if (temporary.empty()) return;
    const int e = support::sync_descriptor(run_fd, raid::narrow(temporary).c_str(), true);
    if (e != 0) {
        discard();
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       set_path);
    }
}

void partial_set::put_in_place() {
    if (temporary.empty()) return;
    const std::string set = raid::narrow(set_path);
    // One program at a time changes the set's folder; from here a stop
    // finishes whatever is committed before the process lets the lock go.
    // Its full path for that, which may run after a change of the working
    // folder.
    set_lock placement;
    int e = placement.take(set_fd, set_name, raid::narrow(support::full_path(set_path)), set_path,
                           true);
    if (e != 0) {
        const std::string lock_name = placement_lock_name(set_name);
        const std::wstring lock = entry_path(lock_name.c_str(), nullptr);
        // A file that is not the program's lock is a reason of its own, no
        // error of the system's.
        if (e == EEXIST)
            keep_digits("Unable to lock file.", 0,
                        lock + L"\nThat file is not the program's lock: it stays as it is. Give "
                               L"it another name for a run to put its set in place.");
        keep_digits("Unable to lock file.", e,
                    lock + at_call(placement.failed_call()) +
                        (placement.made_none() ? L"\nThe program could not make that file."
                                               : L"\nThe file stays as it is."));
    }
    const int refused = run_file_hook(file_moment::placing, set_path);
    // A folder moved away or a mount gone since the run began: a set put in
    // place there would not be where the user looks for it.
    e = same_entry(AT_FDCWD, set.c_str(), set_fd, true);
    if (e == lost_entry) keep_digits(nullptr, ENOENT);
    if (e != 0)
        keep_digits("Unable to read file.", e,
                    support::full_path(set_path) + at_call("look") +
                        L"\nThe program cannot tell whether the set's folder is still the one the "
                        L"run began in.");
    commit(refused);
    place(placement);
    placement.release();
    temporary.clear();
    // A set's folder that this run made is named in its parent from now on.
    e = 0;
    if (made) {
        support::cleanup_forget(folder_cleanup);
        folder_cleanup = 0;
        e = qm_folder_sync(raid::widen(parent_of(set)).c_str());
    }
    close_all();
    if (e != 0)
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       set_path);
}

// The manifest and the commit, under the set's lock; where either cannot
// be made, the digits are kept.
void partial_set::commit(int refused) {
    const std::string run_name = tagged_name(set_name, tag, partial_suffix);
    const std::string ready_name = tagged_name(set_name, tag, ready_suffix);
    set_manifest m;
    recovery_fault fault;
    // The sequence is above every committed folder here, each read: one that
    // cannot be read might hold it.
    if (refused == 0) {
        if (const int e = next_sequence(set_fd, set_name, &m.sequence, &fault)) {
            if (fault.reason)
                keep_digits(cannot_place, 0,
                            entry_path(fault.ready, fault.entry) + own_reason_lines(fault));
            keep_digits("Unable to read file.", e,
                        entry_path(fault.ready, fault.entry) + at_call(fault.call));
        }
        if (const int e = count_members(run_fd, set_name, &m.members))
            keep_digits("Unable to read file.", e,
                        support::full_path(temporary) + at_call("listing"));
    }
    int e = refused;
    if (e == 0) e = write_manifest(run_fd, raid::narrow(temporary), m);
    if (e == 0) e = run_file_hook(file_moment::committing, set_path);
    // The commit: from the rename on, the run's members are the set. A
    // rename may report a failure although it was made (a request resent
    // over NFS): the folder is then committed all the same.
    struct stat was;
    const bool known = ::fstat(run_fd, &was) == 0;
    if (e == 0) {
        e = rename_no_replace_at(set_fd, run_name.c_str(), set_fd, ready_name.c_str());
        if (e != 0 && known &&
            renamed_all_the_same(set_fd, run_name.c_str(), set_fd, ready_name.c_str(), was))
            e = 0;
    }
    if (e != 0) keep_digits("Unable to rename file.", e);
    support::cleanup_forget(run_cleanup);
    run_cleanup = 0;
    temporary = set_path + L'/' + raid::widen(ready_name);
}

// The recovery of the committed set: its members move in, the earlier ones
// beyond it go. Where it stops, the run stops saying why, and its exit
// clean-up tries again before the lock goes.
void partial_set::place(set_lock& placement) {
    const std::string set = raid::narrow(set_path);
    const std::string ready_name = tagged_name(set_name, tag, ready_suffix);
    const recovery_hooks hooks = file_hooks_of(&set_path);
    recovery_fault fault;
    // The recovery syncs the commit before a member leaves the ready folder.
    int e = recover_set(set_fd, set.c_str(), &hooks, &fault, ready_name.c_str());
    if (e == 0) {
        say_left_folder_once(raid::narrow(support::full_path(set_path)).c_str(), fault);
        return;
    }
    placement.keep_until_exit();
    const std::wstring ready = support::full_path(set_path) + L'/' + raid::widen(ready_name);
    const std::wstring waiting =
        L"\nThe verified digits are complete; the members not yet in place wait in:\n" + ready;
    const std::wstring failed = at_call(fault.call);
    std::wstring text;
    const char* what = "Unable to rename file.";
    std::wstring then = L"\nThe program tries again as it ends, and the next run that writes into "
                        L"this folder finishes what is still to do.";
    switch (fault.at) {
    case recovery_fault::step::look:
        what = "Unable to read file.";
        text = entry_path(fault.ready, fault.entry) + failed + waiting;
        // No run mends a reason of the program's own: the user can.
        if (fault.reason) {
            what = cannot_place;
            e = 0;
            text = entry_path(fault.ready, fault.entry) + own_reason_lines(fault);
            then.clear();
        }
        break;
    case recovery_fault::step::move:
        text = set_path + L'\n' + entry_path(fault.ready, fault.entry) + failed + waiting;
        break;
    case recovery_fault::step::remove_earlier:
        what = "Unable to delete file.";
        text = entry_path("", fault.entry) + failed +
               L"\nThe new set is in place, but this earlier member beyond it is still there, "
               L"and a reader would take it for part of the set. It is no part of the new set: "
               L"should it stay, remove it by hand. Until it goes, the committed folder\n" +
               ready + L"\nstays beside the set.";
        // It may never go (an immutable file): each run tries, none promises.
        then = L"\nThe program tries again as it ends, and so does each run that writes into "
               L"this folder.";
        break;
    case recovery_fault::step::sync:
        what = "Error writing to file.";
        text = set_path + failed;
        break;
    }
    text += then;
    temporary.clear();
    // The set's lock keeps a descriptor of the set's folder of its own for
    // the exit clean-up; the run's lock file goes, its folder being
    // committed.
    support::cleanup_forget(folder_cleanup);
    folder_cleanup = 0;
    close_all();
    throw qm_exception::from_errno(e, what, support::errno_reason(e), text);
}

// The full path of an entry of the set's folder (`ready`/`entry`, either
// empty).
std::wstring partial_set::entry_path(const char* ready, const char* entry) const {
    std::wstring path = support::full_path(set_path);
    if (ready && *ready) path += L'/' + raid::widen(ready);
    if (entry && *entry) path += L'/' + raid::widen(entry);
    return path;
}

// The digits cannot take the set's name: the run's folder is kept, complete,
// under a name of its own inside the set's folder that no sweep takes (or
// where it is, without its lock file), and the run stops saying where and
// why (`cause`, when given, names what stood in the way). Without a
// headline: the set's folder is no longer at its path.
void partial_set::keep_digits(const char* what, int error, const std::wstring& cause) {
    // A stop meanwhile waits: the exit clean-up must not take the run's
    // folder for scratch, and its record goes first.
    support::stops_held held;
    support::cleanup_forget(run_cleanup);
    run_cleanup = 0;
    // Its files are to be moved by hand: the members alone. Only while the
    // run's folder is still at its name: a commit that reported a failure
    // may have been made all the same, and a committed folder without its
    // manifest would be taken for one that holds no result and removed.
    const std::string run_name = tagged_name(set_name, tag, partial_suffix);
    const bool at_name = run_fd >= 0 && same_entry(set_fd, run_name.c_str(), run_fd) == 0;
    if (at_name) ::unlinkat(run_fd, manifest_name, 0);
    kept_item item;
    item.final_path = set_path;
    item.cause = cause;
    if (run_fd >= 0 && !at_name)
        item.cause += std::wstring(item.cause.empty() ? L"" : L"\n") +
                      L"The run's folder is no longer at its name: if its commit was made all "
                      L"the same, its set waits in\n" +
                      entry_path(tagged_name(set_name, tag, ready_suffix).c_str(), nullptr) +
                      L"\nand the next run that writes into this folder puts it in place.";
    item.temporary = temporary;
    item.kept = kept_name(set_path + L'/' + raid::widen(set_name), tag, true);
    item.lock = tagged_name(set_name, tag, lock_suffix);
    item.lock_fd = lock_file;
    item.folder = true;
    item.dirfd = set_fd;
    qm_exception stop = keep_complete(what ? what : "Unable to rename file.", error, item);
    // The set's folder is no longer at its path: the digits are kept inside
    // it (or marked there) all the same, wherever it is now, but no path of
    // it can be named.
    if (!what)
        stop = qm_exception::from_errno(
            error, "The folder of the digits was moved, removed or unmounted.",
            support::errno_reason(error),
            set_path +
                L"\nThe verified digits are kept inside that folder, wherever it is now, "
                L"under a name that no run removes:\n" +
                raid::widen(std::string(last_component(raid::narrow(item.kept)))) +
                L"\nIf the folder is gone, compute them again.");
    temporary.clear();
    // The set's folder now holds the digits: it stays.
    support::cleanup_forget(folder_cleanup);
    folder_cleanup = 0;
    close_all();
    if (support::stop_waiting()) qm_print_exception(stop);
    throw stop;
}

void partial_set::discard() {
    bool synced = true;
    if (!temporary.empty()) {
        if (run_fd >= 0)
            support::remove_entries(run_fd,
                                    [](const char*, unsigned char type) { return type != DT_DIR; });
        const std::string run = raid::narrow(temporary);
        // Gone on disk before its lock file goes (close_all): after a power
        // cut, a run's folder without its lock file would be taken for
        // digits kept where they are, by every later sweep.
        if (::unlinkat(set_fd, std::string(last_component(run)).c_str(), AT_REMOVEDIR) == 0)
            synced = support::sync_descriptor(set_fd, raid::narrow(set_path).c_str(), true) == 0;
    }
    const bool remove_folder = made;
    const std::string set = raid::narrow(set_path);
    close_all(!synced);
    // A set's folder that this run made and leaves empty goes again.
    if (remove_folder) ::rmdir(set.c_str());
}

} // namespace digits
