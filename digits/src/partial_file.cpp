// Digit files under a temporary name of the run's own until they are
// complete, and the removal of what a run put in place.
#include "digits/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "digits/internal/file_hook.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/random.h"

namespace digits {

namespace {

constexpr mode_t folder_mode = 0775;

file_hook g_hook = nullptr;

// The path as handed to the system: each character's low byte.
std::string narrow(const std::wstring& w) {
    std::string s(w.size(), '\0');
    for (size_t i = 0; i < w.size(); i++)
        s[i] = static_cast<char>(static_cast<u32>(w[i]) & 0xFF);
    return s;
}

// "<final>.<pid>-<16 hex digits>.partial": the process id tells the programs
// of one machine apart, the random part also those of machines sharing the
// folder, and a process's own files one from another.
std::wstring temporary_name(const std::wstring& final_path) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%ld-%016llx.partial", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(support::random_u64()));
    std::wstring name = final_path;
    for (const char* c = tail; *c; ++c)
        name += static_cast<wchar_t>(*c);
    return name;
}

// The identity of the entry at path itself (a link is not followed).
bool identity_of(const std::string& path, u64* device, u64* inode) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    *device = static_cast<u64>(st.st_dev);
    *inode = static_cast<u64>(st.st_ino);
    return true;
}

bool still_there(const placed_file& p) {
    u64 device = 0, inode = 0;
    return !p.path.empty() && identity_of(narrow(p.path), &device, &inode) && device == p.device &&
           inode == p.inode;
}

} // namespace

void set_file_hook(file_hook hook) {
    g_hook = hook;
}

void run_file_hook(file_moment moment, const std::wstring& final_path) {
    if (g_hook) g_hook(moment, final_path);
}

void placed_files::remove() const {
    // Between the look and the removal another run could still rename its
    // file over ours; that window is a few system calls wide, where before
    // it was the whole verification.
    for (const placed_file& f : files)
        if (still_there(f)) ::unlink(narrow(f.path).c_str());
    // rmdir refuses a folder that is not empty, so another run's files in
    // it keep it.
    if (still_there(folder)) ::rmdir(narrow(folder.path).c_str());
}

placed_file make_set_folder(const std::wstring& path) {
    const std::string p = narrow(path);
    placed_file made;
    if (::mkdir(p.c_str(), folder_mode) == 0 && identity_of(p, &made.device, &made.inode))
        made.path = path;
    return made;
}

partial_file::partial_file(partial_file&& o) noexcept
    : final_path(std::move(o.final_path)), temporary(std::move(o.temporary)), cleanup(o.cleanup),
      device(o.device), inode(o.inode) {
    o.temporary.clear();
    o.cleanup = 0;
}

partial_file& partial_file::operator=(partial_file&& o) noexcept {
    if (this == &o) return *this;
    final_path = std::move(o.final_path);
    temporary = std::move(o.temporary);
    cleanup = o.cleanup;
    device = o.device;
    inode = o.inode;
    o.temporary.clear();
    o.cleanup = 0;
    return *this;
}

void partial_file::create(qm_file& file) {
    for (;;) {
        const std::wstring name = temporary_name(final_path);
        // Recorded before it exists, so that no moment has the file without
        // its record; the name is this process's alone.
        const u64 record =
            support::cleanup_register(narrow(name).c_str(), support::cleanup_kind::scratch);
        const i32 e = support::file_try_create_private(nullptr, &file, name.c_str(), true);
        if (e == 0) {
            struct stat st;
            ::fstat(::fileno(file.fp), &st);
            temporary = name;
            cleanup = record;
            device = static_cast<u64>(st.st_dev);
            inode = static_cast<u64>(st.st_ino);
            break;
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
    if (e != 0) {
        discard(file);
    } else if ((e = support::file_try_close(&file)) != 0) {
        discard();
    }
    if (e != 0)
        throw qm_exception::from_errno(e, "Error writing to file.", support::errno_reason(e),
                                       final_path);
}

placed_file partial_file::put_in_place() {
    if (temporary.empty()) return {};
    run_file_hook(file_moment::complete, final_path);
    if (std::rename(narrow(temporary).c_str(), narrow(final_path).c_str()) != 0) {
        const int e = errno;
        discard();
        throw qm_exception::from_errno(e, "Unable to rename file.", support::errno_reason(e),
                                       final_path);
    }
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
    return placed_file{final_path, device, inode};
}

placed_file partial_file::publish(qm_file& file) {
    complete(file);
    return put_in_place();
}

void partial_file::discard(qm_file& file) {
    if (file.path) support::file_try_close(&file);
    discard();
}

void partial_file::discard() {
    if (temporary.empty()) return;
    ::unlink(narrow(temporary).c_str());
    support::cleanup_forget(cleanup);
    cleanup = 0;
    temporary.clear();
}

} // namespace digits
