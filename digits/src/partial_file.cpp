// A digit file under a temporary name of the run's own, locked, until it is
// complete and synced, then renamed to its final name; the test hook.
#include "digits/partial_file.h"

#include <fcntl.h>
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
      lock(o.lock), member(o.member), report(o.report), member_path(std::move(o.member_path)) {
    o.temporary.clear();
    o.cleanup = 0;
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
    o.temporary.clear();
    o.cleanup = 0;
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
    const std::string folder = parent_of(final_name);
    sweep_folder(folder);
    for (int lost = 0;;) {
        const std::wstring name = tagged_name(final_path, new_tag(), partial_suffix);
        const std::string narrow_name = raid::narrow(name);
        // Recorded before it exists, so that no moment has the file without
        // its record; the name is this process's alone.
        const u64 record =
            support::cleanup_register(narrow_name.c_str(), support::cleanup_kind::scratch);
        i32 e = support::file_try_create_private(nullptr, &file, name.c_str(), true);
        if (e == 0) {
            // The lock lives on a descriptor of its own, so that closing the
            // stream keeps it until the file has its final name.
            const int fd = ::fcntl(::fileno(file.fp), F_DUPFD_CLOEXEC, 0);
            e = fd < 0 ? errno : lock_new_entry(fd, AT_FDCWD, narrow_name.c_str());
            if (e == 0) {
                temporary = name;
                cleanup = record;
                lock = fd;
                break;
            }
            if (fd >= 0) ::close(fd);
            support::file_try_close(&file);
            if (e == lost_entry) {
                // Swept before it was locked: the name is no longer ours.
                e = EEXIST;
                if (++lost == most_lost_names) {
                    lost = 0;
                    e = EBUSY;
                }
            } else {
                // Unlocked, a sweep could not tell it from a stopped run's.
                ::unlink(narrow_name.c_str());
            }
        }
        support::cleanup_forget(record);
        // A name that exists is never opened: another one is drawn.
        if (e != EEXIST) support::file_reattempt_prompt("Unable to create file.", e, name.c_str());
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
    ::close(lock);
    lock = -1;
    const std::wstring folder = raid::widen(parent_of(raid::narrow(final_path)));
    e = qm_folder_sync(folder.c_str());
    if (e != 0)
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       support::full_path(folder));
}

void partial_file::keep_digits(int error) {
    // The complete file cannot take its name: it is kept under a name of
    // its own that no sweep takes, and the run stops saying where.
    std::string_view tag;
    const std::string name = raid::narrow(temporary);
    final_of_temporary(last_component(name), partial_suffix, &tag);
    const kept_contents contents = report ? kept_contents::report : kept_contents::digits;
    qm_exception stop =
        keep_complete("Unable to rename file.", error, final_path, temporary,
                      kept_name(final_path, std::string(tag), false, contents), false, contents);
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
    ::close(lock);
    lock = -1;
    throw stop;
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
    ::unlink(raid::narrow(temporary).c_str());
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
    if (lock >= 0) ::close(lock);
    lock = -1;
}

} // namespace digits
