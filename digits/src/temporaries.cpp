// Temporary names of digit files and sets, their locks, and the lock of a
// set's placement.
#include "digits/internal/temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/console.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/random.h"

namespace digits {

namespace {

constexpr size_t hex_digits = 16;
constexpr size_t most_pid_digits = 10;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_lower_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f');
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool same_entry(int dirfd, const char* name, const struct stat& held) {
    struct stat st;
    return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == held.st_dev &&
           st.st_ino == held.st_ino;
}

std::wstring widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

} // namespace

std::string narrow(const std::wstring& w) {
    std::string s(w.size(), '\0');
    for (size_t i = 0; i < w.size(); i++)
        s[i] = static_cast<char>(static_cast<u32>(w[i]) & 0xFF);
    return s;
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string new_tag() {
    char tag[48];
    std::snprintf(tag, sizeof tag, "%ld-%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(support::random_u64()));
    return tag;
}

std::wstring tagged_name(const std::wstring& final_path, const std::string& tag,
                         const char* suffix) {
    return final_path + L'.' + widen(tag) + widen(suffix);
}

std::wstring temporary_name(const std::wstring& final_path, const char* suffix) {
    return tagged_name(final_path, new_tag(), suffix);
}

std::string_view final_of_temporary(std::string_view entry, std::string_view suffix,
                                    std::string_view* tag) {
    if (!ends_with(entry, suffix)) return {};
    std::string_view rest = entry.substr(0, entry.size() - suffix.size());
    const size_t tag_end = rest.size();
    if (rest.size() < hex_digits + 1) return {};
    for (size_t i = rest.size() - hex_digits; i < rest.size(); ++i)
        if (!is_lower_hex(rest[i])) return {};
    rest = rest.substr(0, rest.size() - hex_digits);
    if (rest.empty() || rest.back() != '-') return {};
    rest.remove_suffix(1);
    size_t digits = 0;
    while (digits < rest.size() && is_digit(rest[rest.size() - 1 - digits]))
        ++digits;
    if (digits == 0 || digits > most_pid_digits || digits == rest.size()) return {};
    rest.remove_suffix(digits);
    if (rest.size() < 2 || rest.back() != '.') return {};
    if (tag) *tag = entry.substr(rest.size(), tag_end - rest.size());
    rest.remove_suffix(1);
    return rest;
}

bool is_temporary_of(std::string_view entry, std::string_view final_name, std::string_view suffix) {
    const std::string_view f = final_of_temporary(entry, suffix);
    return !f.empty() && f == final_name;
}

bool is_member_name(std::string_view entry, std::string_view base, u64* index) {
    constexpr std::string_view dash = " - ", ext = ".qzd";
    if (entry.size() < base.size() + dash.size() + 1 + ext.size()) return false;
    if (entry.substr(0, base.size()) != base || entry.substr(base.size(), dash.size()) != dash ||
        !ends_with(entry, ext))
        return false;
    const std::string_view number = entry.substr(
        base.size() + dash.size(), entry.size() - base.size() - dash.size() - ext.size());
    if (number.empty() || number.size() > 19) return false;
    u64 i = 0;
    for (char c : number) {
        if (!is_digit(c)) return false;
        i = i * 10 + static_cast<u64>(c - '0');
    }
    if (index) *index = i;
    return true;
}

bool member_name(char* out, size_t size, std::string_view base, u64 index) {
    char number[24];
    size_t n = 0;
    do {
        number[n++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index != 0);
    constexpr std::string_view dash = " - ", ext = ".qzd";
    const size_t total = base.size() + dash.size() + n + ext.size();
    if (total + 1 > size) return false;
    char* at = out;
    std::memcpy(at, base.data(), base.size());
    at += base.size();
    std::memcpy(at, dash.data(), dash.size());
    at += dash.size();
    while (n > 0)
        *at++ = number[--n];
    std::memcpy(at, ext.data(), ext.size());
    at[ext.size()] = '\0';
    return true;
}

std::wstring kept_name(const std::wstring& final_path, const std::string& tag, bool folder) {
    const size_t slash = final_path.rfind(L'/');
    const size_t name_at = slash == std::wstring::npos ? 0 : slash + 1;
    size_t dot = folder ? std::wstring::npos : final_path.rfind(L'.');
    if (dot != std::wstring::npos && dot <= name_at) dot = std::wstring::npos;
    const std::wstring stem = dot == std::wstring::npos ? final_path : final_path.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? L"" : final_path.substr(dot);
    return stem + L" (verified " + widen(tag) + L")" + extension;
}

qm_exception kept_digits(int error, const std::wstring& final_path, const std::wstring& temporary,
                         const std::wstring& kept, bool folder) {
    const std::string name = narrow(temporary);
    const bool renamed =
        rename_no_replace_at(AT_FDCWD, name.c_str(), AT_FDCWD, narrow(kept).c_str()) == 0;
    const std::wstring what = folder ? L"folder" : L"file";
    std::wstring text = final_path;
    if (renamed)
        text += L"\nThe verified digits are kept, complete, in:\n" + support::full_path(kept) +
                L"\nGive that " + what +
                L" its name by hand, or mend the cause and compute them again.";
    else
        text += L"\nThe verified digits are complete in:\n" + support::full_path(temporary) +
                L"\nMove them by hand: the next run that writes this output removes that " + what +
                L".";
    return qm_exception::from_errno(error, "Unable to rename file.", support::errno_reason(error),
                                    text);
}

bool lock_new_entry(int fd, const std::string& path) {
    // Where the entry cannot be locked (ENOLCK, EOPNOTSUPP, or EBADF for a
    // folder under NFS's rules) it stays unlocked: a folder is then guarded
    // by its lock file, and a sweep cannot lock an unlockable file either.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return false;
    return same_entry(AT_FDCWD, path.c_str(), st);
}

namespace {

// Waits for the lock of fd, saying so once when another program holds it.
// 0 once held, or the error where the file cannot be locked.
int wait_for_lock(int fd, const std::wstring& set, bool* said) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;
    if (!*said) {
        *said = true;
        qm_print("Waiting for another program that writes ");
        qm_print_w(support::full_path(set));
        qm_print(" ...\n");
    }
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

} // namespace

void set_lock::take() {
    if (fd >= 0) return;
    path = narrow(set) + lock_suffix;
    bool said = false;
    for (int round = 0; round < most_lost_names; ++round) {
        const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
        // A lock that cannot be made (a folder that takes no new file, a
        // file of another user's) does not stop the run: it goes on as it
        // would where locks do not exist.
        if (f < 0) return;
        if (wait_for_lock(f, set, &said) != 0) {
            // Nobody can lock it here: it serves no one.
            ::unlink(path.c_str());
            ::close(f);
            return;
        }
        // The holder before removes the file as it lets go: the lock is
        // only ours when the name still leads to the file locked.
        struct stat st;
        if (::fstat(f, &st) == 0 && st.st_nlink > 0 && same_entry(AT_FDCWD, path.c_str(), st)) {
            fd = f;
            // A stop lets go of the lock with the process; the file goes
            // with it where the stop is seen.
            cleanup = support::cleanup_register(path.c_str(), support::cleanup_kind::scratch);
            return;
        }
        ::close(f);
    }
}

void set_lock::release() {
    if (fd < 0) return;
    support::cleanup_forget(cleanup);
    cleanup = 0;
    ::unlink(path.c_str());
    ::close(fd);
    fd = -1;
}

int rename_with_flags_at(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) {
#ifdef SYS_renameat2
    return ::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags) == 0 ? 0 : errno;
#else
    return ENOSYS;
#endif
}

int rename_with_flags(const std::string& from, const std::string& to, unsigned flags) {
    return rename_with_flags_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
    const int e = rename_with_flags_at(from_dir, from, to_dir, to, rename_noreplace);
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return e;
    return rename_after_look(from_dir, from, to_dir, to);
}

int rename_after_look(int from_dir, const char* from, int to_dir, const char* to) {
    struct stat st;
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

} // namespace digits
