// Swap-folder checks: the writability test, the names of scratch files and
// saved numbers, and the clean-up of what an earlier run left behind.
#include "support/swap_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/folder_entries.h"
#include "support/raid_file.h"
#include "support/random.h"
#include "support/strings.h"

namespace {

// A named probe: "pathcheck.", the process id, "-", a random tag of 16
// lower-case hexadecimal digits, ".qsf". No user's file has such a name, and
// an empty file of this shape is a probe a stopped check left.
constexpr char probe_head[] = "pathcheck.";
constexpr char probe_tail[] = ".qsf";
constexpr std::size_t probe_pid_digits = 10; // at most: a 32-bit process id
constexpr std::size_t probe_tag_digits = 16;
constexpr wchar_t scratch_prefix[] = L"qzr_";
constexpr char hex_digits[] = "0123456789abcdef";
constexpr wchar_t scratch_suffix[] = L".sf";
constexpr wchar_t checkpoint_word[] = L"checkpoint";
constexpr size_t scratch_min_length = 7;
constexpr size_t checkpoint_min_length = 18;
constexpr size_t checkpoint_at = 4;

// The entries of a held folder, listed through its descriptor, each byte
// widened to a character, in the order the system gives them.
std::vector<std::wstring> entries_of(const support::held_folder& folder) {
    std::vector<std::wstring> names;
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(d))
        names.push_back(raid::widen(e->d_name));
    ::closedir(d);
    return names;
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// `words` random 64-bit words as lower-case hexadecimal digits, 16 a word.
std::string random_hex(int words) {
    std::string text;
    for (int w = 0; w < words; ++w) {
        const u64 bits = support::random_u64();
        for (int shift = 60; shift >= 0; shift -= 4)
            text += hex_digits[(bits >> shift) & 0xF];
    }
    return text;
}

} // namespace

bool support::is_scratch_name(const std::wstring& n) {
    if (n.size() < scratch_min_length) return false;
    if (n.compare(0, 4, scratch_prefix) != 0) return false;
    if (n.compare(n.size() - 3, 3, scratch_suffix) != 0) return false;
    const bool checkpoint =
        n.size() >= checkpoint_min_length && n.compare(checkpoint_at, 10, checkpoint_word) == 0;
    return !checkpoint;
}

bool support::is_series_start_name(const std::wstring& n) {
    // The swap-mode block sum keeps its in-memory tail as "qzf_Pstart.sf",
    // "qzf_Qstart.sf", "qzf_Rstart.sf" or "qzf_Tstart.sf" until it is saved.
    return n.size() == 13 && n.compare(0, 4, L"qzf_") == 0 && n.compare(5, 8, L"start.sf") == 0 &&
           (n[4] == L'P' || n[4] == L'Q' || n[4] == L'R' || n[4] == L'T');
}

namespace {

// "qzr_checkpoint" digits "_" digits "_" letters-and-digits ".qsf", each part
// non-empty, over the characters of a wide or a narrow name.
template <class C> bool saved_number_rule(const C* n, std::size_t size) {
    static constexpr char prefix[] = "qzr_checkpoint", suffix[] = ".qsf";
    const std::size_t lp = sizeof prefix - 1, ls = sizeof suffix - 1;
    if (size < lp + ls) return false;
    for (std::size_t i = 0; i < lp; ++i)
        if (n[i] != static_cast<C>(prefix[i])) return false;
    for (std::size_t i = 0; i < ls; ++i)
        if (n[size - ls + i] != static_cast<C>(suffix[i])) return false;
    const auto digit = [](C c) { return c >= C('0') && c <= C('9'); };
    const auto alnum = [&](C c) {
        return digit(c) || (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z'));
    };
    std::size_t i = lp;
    const std::size_t end = size - ls;
    for (int part = 0; part < 3; ++part) {
        const std::size_t from = i;
        while (i < end && (part < 2 ? digit(n[i]) : alnum(n[i])))
            ++i;
        if (i == from) return false;
        if (part < 2) {
            if (i == end || n[i] != C('_')) return false;
            ++i;
        }
    }
    return i == end;
}

} // namespace

bool support::is_saved_number_name(const std::wstring& n) {
    return saved_number_rule(n.data(), n.size());
}

bool support::is_saved_number_name(const char* n, std::size_t len) {
    return saved_number_rule(n, len);
}

u64 support::mount_id_of(int fd) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
        return static_cast<u64>(sx.stx_mnt_id);
    // Kernels before 5.8 tell the mount of a descriptor only in its fdinfo.
    return mount_id_in_fdinfo(fd);
}

u64 support::mount_id_in_fdinfo(int fd) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", fd);
    FILE* f = std::fopen(name, "re");
    if (!f) return no_mount_id;
    u64 id = no_mount_id;
    char line[256];
    unsigned long long v;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "mnt_id: %llu", &v) == 1) {
            id = static_cast<u64>(v);
            break;
        }
    std::fclose(f);
    return id;
}

u64 support::mount_id_at(const char* path) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return no_mount_id;
    const u64 id = mount_id_of(fd);
    ::close(fd);
    return id;
}

std::shared_ptr<support::held_folder> support::held_folder::open(const std::wstring& folder) {
    const std::string n = folder.empty() ? std::string(".") : raid::narrow(folder);
    int fd = ::open(n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written but not listed is still reached through
    // a path descriptor.
    if (fd < 0 && errno == EACCES) fd = ::open(n.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    return std::shared_ptr<held_folder>(new held_folder(
        fd, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), mount_id_of(fd), folder));
}

support::held_folder::~held_folder() {
    ::close(fd_);
}

i32 support::held_folder::sync() const {
    return sync_descriptor(fd_, path_.empty() ? "." : raid::narrow(path_).c_str(), true);
}

bool support::held_folder::at_its_path() const {
    struct stat st;
    const std::string n = path_.empty() ? std::string(".") : raid::narrow(path_);
    return ::stat(n.c_str(), &st) == 0 && static_cast<u64>(st.st_dev) == dev_ &&
           static_cast<u64>(st.st_ino) == ino_;
}

support::saved_numbers support::saved_numbers_at(int dirfd) {
    // getdents64 on a descriptor of our own: readdir may allocate, which a
    // signal handler must not.
    const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return saved_numbers::unknown;
    saved_numbers found = saved_numbers::none;
    const bool whole = support::for_each_entry(fd, [&found](const char* name, unsigned char type) {
        if (type != DT_DIR && is_saved_number_name(name, std::strlen(name)))
            found = saved_numbers::some;
        return found != saved_numbers::some;
    });
    if (!whole && found == saved_numbers::none) found = saved_numbers::unknown;
    ::close(fd);
    return found;
}

support::saved_numbers support::saved_numbers_in(const held_folder& folder) {
    return saved_numbers_at(folder.fd());
}

bool support::marker_may_go(int dirfd, bool named) {
    if (named && ::access(checkpoint_file_narrow, F_OK) == 0) return false;
    // A folder that cannot be listed may hold them.
    return saved_numbers_at(dirfd) == saved_numbers::none;
}

std::string support::new_run_identity() {
    return random_hex(run_identity_digits / 16);
}

bool support::is_run_identity(const std::string& text) {
    if (text.size() != run_identity_digits) return false;
    for (const char c : text)
        if (!is_lower_hex(c)) return false;
    return true;
}

std::vector<support::failed_removal>
support::remove_run_leftovers(const held_folder& folder, const std::set<std::wstring>* keep) {
    std::vector<failed_removal> failed;
    for (const std::wstring& n : entries_of(folder)) {
        const bool number = keep && is_saved_number_name(n) && keep->count(n) == 0;
        if (!number && !is_scratch_name(n) && !is_series_start_name(n)) continue;
        // Only files: a sub-folder that happens to carry such a name stays
        // (EISDIR), and is no failure.
        const std::string shown =
            raid::narrow(qm_path_join(std::wstring(folder.path()), n.c_str()));
        const int e = remove_entry(folder.fd(), raid::narrow(n).c_str(), shown.c_str());
        if (e != 0 && e != EISDIR) failed.push_back({n, e});
    }
    return failed;
}

namespace {

bool is_probe_name(const char* n, std::size_t len) {
    const std::size_t lh = sizeof probe_head - 1, lt = sizeof probe_tail - 1;
    if (len < lh + 1 + 1 + probe_tag_digits + lt) return false;
    if (std::memcmp(n, probe_head, lh) != 0 || std::memcmp(n + len - lt, probe_tail, lt) != 0)
        return false;
    const std::size_t end = len - lt;
    std::size_t i = lh;
    while (i < end && n[i] >= '0' && n[i] <= '9')
        ++i;
    if (i == lh || i - lh > probe_pid_digits || i == end || n[i] != '-') return false;
    ++i;
    if (end - i != probe_tag_digits) return false;
    for (; i < end; ++i)
        if (!is_lower_hex(n[i])) return false;
    return true;
}

std::string new_probe_name() {
    return probe_head + std::to_string(::getpid()) + "-" + random_hex(probe_tag_digits / 16) +
           probe_tail;
}

// Removes from the folder the named probes that checks stopped between
// making and removing them left (or whose removal failed): empty regular
// files of exactly the probe's shape. A file with content is not a probe and
// stays; links, folders and other names are never touched. A probe another
// check is making right now may go too: its creation already gave its
// answer. A removal that fails is left to the next check.
void remove_stale_probes(int dirfd) {
    const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::string> names;
    support::for_each_entry(fd, [&names](const char* name, unsigned char type) {
        if ((type == DT_REG || type == DT_UNKNOWN) && is_probe_name(name, std::strlen(name)))
            names.emplace_back(name);
        return true;
    });
    ::close(fd);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == 0)
            ::unlinkat(dirfd, name.c_str(), 0);
    }
}

} // namespace

i32 support::folder_write_error(qm_heap*, const wchar_t* folder) {
    // The folder is opened once and probed through its descriptor, as the
    // folders a run holds are: one probe, whichever way a folder is named.
    const std::shared_ptr<held_folder> held = held_folder::open(folder ? folder : L"");
    if (!held) return errno != 0 ? errno : EIO;
    return held_folder_write_error(*held);
}

i32 support::held_folder_write_error(const held_folder& folder) {
    // The folder is judged through its descriptor: that folder, wherever it
    // is now. The probes of checks stopped here before go first; on a full
    // volume they may be what keeps the probe from being made.
    remove_stale_probes(folder.fd());
    // An unnamed file needs the same access as a named one, and leaves
    // nothing when the process is killed: it never had a name.
    int fd = ::openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        // Some file systems (tmpfs) make one even in a folder removed while
        // held, where no named file can be made: there the named probe
        // below tells.
        struct stat st;
        if (::fstat(folder.fd(), &st) != 0 || st.st_nlink != 0) return 0;
    }
    // Refused: the file system has no unnamed files (exFAT, FUSE, NFS, old
    // kernels), or the folder cannot be written. A named probe tells, with
    // the error a run's own files would meet. Made exclusively and never
    // through a link, so whatever has its name stays; when it cannot be
    // removed, or the process is killed before it is, the next check here
    // removes it.
    i32 error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string name = new_probe_name();
        fd = ::openat(folder.fd(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(folder.fd(), name.c_str(), 0);
            return 0;
        }
        error = errno != 0 ? errno : EIO;
        // Another tag, should a file already have this one.
        if (error != EEXIST) break;
    }
    return error;
}

i32 qm_path_check_writable(qm_heap* heap, const wchar_t* folder) {
    return support::folder_write_error(heap, folder) != 0 ? 1 : 0;
}

void qm_R03_clear_scratch_path(const support::held_folder& folder) {
    support::remove_run_leftovers(folder, nullptr);
}
