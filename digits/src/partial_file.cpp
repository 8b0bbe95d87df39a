// A digit file under a temporary name of the run's own, locked, until it is
// complete and synced, then renamed to its final name; the test hook.
#include "digits/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "digits/internal/file_hook.h"
#include "digits/internal/temporaries.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/raid_file.h"

namespace digits {

namespace {

file_hook g_hook = nullptr;

} // namespace

void set_file_hook(file_hook hook) {
    g_hook = hook;
}

int run_file_hook(file_moment moment, const std::wstring& final_path) {
    return g_hook ? g_hook(moment, final_path) : 0;
}

partial_file::partial_file(partial_file&& o) noexcept
    : final_path(std::move(o.final_path)), temporary(std::move(o.temporary)), cleanup(o.cleanup),
      lock(o.lock), member(o.member), report(o.report), member_path(std::move(o.member_path)),
      lock_path(std::move(o.lock_path)), lock_cleanup(o.lock_cleanup) {
    o.temporary.clear();
    o.cleanup = o.lock_cleanup = 0;
    o.lock = -1;
}

partial_file& partial_file::operator=(partial_file&& o) noexcept {
    if (this == &o) return *this;
    discard();
    final_path = std::move(o.final_path);
    temporary = std::move(o.temporary);
    cleanup = o.cleanup;
    lock = o.lock;
    member = o.member;
    report = o.report;
    member_path = std::move(o.member_path);
    lock_path = std::move(o.lock_path);
    lock_cleanup = o.lock_cleanup;
    o.temporary.clear();
    o.cleanup = o.lock_cleanup = 0;
    o.lock = -1;
    return *this;
}

partial_file::~partial_file() {
    discard();
}

void partial_file::create(qm_file& file) {
    if (member) {
        // The run's folder is locked and recorded: the member needs neither.
        for (;;) {
            const i32 e =
                support::file_try_create_private(nullptr, &file, member_path.c_str(), true);
            if (e == 0) break;
            support::file_reattempt_prompt("Unable to create file.", e, member_path.c_str());
        }
        temporary = member_path;
        run_file_hook(file_moment::opened, final_path);
        return;
    }
    const std::string final_name = raid::narrow(final_path);
    sweep_folder(parent_of(final_name));
    for (int lost = 0;;) {
        const std::string tag = new_tag();
        const std::wstring name = tagged_name(final_path, tag, partial_suffix);
        const std::string narrow_name = raid::narrow(name);
        const std::string lock_name = tagged_name(final_name, tag, lock_suffix);
        // Recorded before they exist, so that no moment has them without
        // their records; the names are this process's alone. The lock file
        // goes after the file it guards.
        const u64 lock_record =
            support::cleanup_register_lock(AT_FDCWD, lock_name.c_str(), narrow_name.c_str());
        const u64 record =
            support::cleanup_register(narrow_name.c_str(), support::cleanup_kind::scratch);
        std::string failed = lock_name;
        // Open for writing, as an exclusive lock needs under NFS.
        const int fd =
            ::open(lock_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
        int e = fd < 0 ? errno : lock_new_entry(fd, AT_FDCWD, lock_name.c_str());
        if (e == 0) {
            failed = narrow_name;
            e = support::file_try_create_private(nullptr, &file, name.c_str(), true);
            if (e == 0) {
                temporary = name;
                cleanup = record;
                lock = fd;
                lock_path = lock_name;
                lock_cleanup = lock_record;
                break;
            }
        }
        // Lost to a sweep (drawn again: the sweep removes the lock file), or
        // a lock that cannot be taken: unlocked, no sweep could tell it from
        // a stopped run's.
        if (fd >= 0 && e != lost_entry) ::unlink(lock_name.c_str());
        if (fd >= 0) ::close(fd);
        if (e == lost_entry && ++lost == most_lost_names) {
            lost = 0;
            e = EBUSY;
        }
        support::cleanup_forget(record);
        support::cleanup_forget(lock_record);
        // A name that exists is never opened: another one is drawn.
        if (e != EEXIST && e != lost_entry)
            support::file_reattempt_prompt("Unable to create file.", e,
                                           raid::widen(failed).c_str());
    }
    run_file_hook(file_moment::opened, final_path);
}

void partial_file::complete(qm_file& file) {
    if (!file.path) return;
    // What the stream still holds reaches the disk now, where a full disk
    // is a write error of this file rather than a failed close.
    int e = std::fflush(file.fp) == 0 ? 0 : (errno != 0 ? errno : EIO);
    if (e == 0) e = run_file_hook(file_moment::complete, final_path);
    if (e == 0) e = qm_file_sync(&file);
    if (e != 0) {
        discard(file);
    } else if ((e = support::file_try_close(&file)) != 0) {
        discard();
    }
    if (e != 0)
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       final_path);
    // A member goes with its folder from now on.
    if (member) temporary.clear();
}

void partial_file::put_in_place() {
    if (temporary.empty() || member) return;
    int e = run_file_hook(file_moment::placing, final_path);
    if (e == 0 &&
        std::rename(raid::narrow(temporary).c_str(), raid::narrow(final_path).c_str()) != 0)
        e = errno;
    if (e != 0) keep_digits(e);
    run_file_hook(file_moment::placed, final_path);
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
    drop_lock();
    const std::wstring folder = raid::widen(parent_of(raid::narrow(final_path)));
    e = qm_folder_sync(folder.c_str());
    if (e != 0)
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       support::full_path(folder));
}

void partial_file::keep_digits(int error) {
    // The complete file cannot take its name: it is kept under a name of
    // its own that no sweep takes (or where it is, without its lock file),
    // and the run stops saying where. A stop meanwhile waits: the exit
    // clean-up must not take the file for scratch, and its record goes
    // first.
    support::stops_held held;
    support::cleanup_forget(cleanup);
    cleanup = 0;
    std::string_view tag;
    const std::string name = raid::narrow(temporary);
    final_of_temporary(last_component(name), partial_suffix, &tag);
    kept_item item;
    item.final_path = final_path;
    item.temporary = temporary;
    item.contents = report ? kept_contents::report : kept_contents::digits;
    item.kept = kept_name(final_path, std::string(tag), false, item.contents);
    item.lock = lock_path;
    item.lock_fd = lock;
    const qm_exception stop = keep_complete("Unable to rename file.", error, item);
    drop_lock();
    temporary.clear();
    if (support::stop_waiting()) qm_print_exception(stop);
    throw stop;
}

// The lock file goes once the file it guards has its name or is gone
// (digits kept where they are lost theirs already, where it could go);
// with keep_file it stays for a later run's sweep.
void partial_file::drop_lock(bool keep_file) {
    if (lock < 0) return;
    struct stat st;
    if (!keep_file && (temporary.empty() ||
                       (::stat(raid::narrow(temporary).c_str(), &st) != 0 && errno == ENOENT)))
        ::unlink(lock_path.c_str());
    support::cleanup_forget(lock_cleanup);
    lock_cleanup = 0;
    ::close(lock);
    lock = -1;
}

void partial_file::publish(qm_file& file) {
    complete(file);
    put_in_place();
}

void partial_file::discard(qm_file& file) {
    if (file.path) support::file_try_close(&file);
    discard();
}

void partial_file::discard() {
    if (temporary.empty()) return;
    const std::string name = raid::narrow(temporary);
    const bool gone = ::unlink(name.c_str()) == 0 || errno == ENOENT;
    support::cleanup_forget(cleanup);
    cleanup = 0;
    // What would not go keeps its lock file, for a later run's sweep; what
    // went is gone on disk before its lock file goes: after a power cut, a
    // temporary without its lock file would be taken for complete digits
    // kept where they are, by every later sweep. A member has no lock file.
    const bool synced =
        gone && (lock < 0 || qm_folder_sync(raid::widen(parent_of(name)).c_str()) == 0);
    if (gone) temporary.clear();
    drop_lock(!synced);
    temporary.clear();
}

} // namespace digits
