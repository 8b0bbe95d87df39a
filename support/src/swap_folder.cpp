// Swap-folder checks: the writability test, the names of scratch files and
// saved numbers, and the clean-up of what an earlier run left behind.
#include "support/swap_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/random.h"
#include "support/strings.h"

namespace {

constexpr wchar_t probe_name[] = L"pathcheck.qsf";
constexpr wchar_t scratch_prefix[] = L"qzr_";
constexpr wchar_t scratch_suffix[] = L".sf";
constexpr wchar_t checkpoint_word[] = L"checkpoint";
constexpr size_t scratch_min_length = 7;
constexpr size_t checkpoint_min_length = 18;
constexpr size_t checkpoint_at = 4;
constexpr wchar_t number_prefix[] = L"qzr_checkpoint";
constexpr wchar_t number_suffix[] = L".qsf";
// Bytes of a run record read at most: far more than 64 x 8 folder lines.
constexpr std::size_t record_read_limit = 1 << 20;
constexpr char record_identity_key[] = "identity\t";
constexpr char record_folder_key[] = "folder\t";

bool is_digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool is_alnum(wchar_t c) {
    return is_digit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// The entries of an open listing, each byte widened to a character, in the
// order the system gives them; the listing is closed.
void read_names(DIR* d, std::vector<std::wstring>& names) {
    while (const dirent* e = ::readdir(d))
        names.push_back(raid::widen(e->d_name));
    ::closedir(d);
}

// The entries of a folder (its narrow name, "." for the working directory);
// false when it cannot be listed.
bool list_folder(const std::string& narrow, std::vector<std::wstring>& names) {
    DIR* d = ::opendir(narrow.c_str());
    if (!d) return false;
    read_names(d, names);
    return true;
}

// The folder's entries; "" lists the working directory.
std::vector<std::wstring> entries_of(const std::wstring& folder) {
    std::vector<std::wstring> names;
    list_folder(folder.empty() ? std::string(".") : raid::narrow(folder), names);
    return names;
}

// The entries of a held folder, listed through its descriptor.
std::vector<std::wstring> entries_of(const support::held_folder& folder) {
    std::vector<std::wstring> names;
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    if (DIR* d = ::fdopendir(fd))
        read_names(d, names);
    else
        ::close(fd);
    return names;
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

bool support::is_saved_number_name(const std::wstring& n) {
    const size_t lp = sizeof number_prefix / sizeof(wchar_t) - 1;
    const size_t ls = sizeof number_suffix / sizeof(wchar_t) - 1;
    if (n.size() < lp + ls || n.compare(0, lp, number_prefix) != 0 ||
        n.compare(n.size() - ls, ls, number_suffix) != 0)
        return false;
    // digits "_" digits "_" letters-and-digits, each part non-empty.
    size_t i = lp;
    const size_t end = n.size() - ls;
    for (int part = 0; part < 3; ++part) {
        const size_t from = i;
        while (i < end && (part < 2 ? is_digit(n[i]) : is_alnum(n[i])))
            ++i;
        if (i == from) return false;
        if (part < 2) {
            if (i == end || n[i] != L'_') return false;
            ++i;
        }
    }
    return i == end;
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
    return std::shared_ptr<held_folder>(
        new held_folder(fd, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), folder));
}

support::held_folder::~held_folder() {
    ::close(fd_);
}

bool support::held_folder::at_its_path() const {
    struct stat st;
    const std::string n = path_.empty() ? std::string(".") : raid::narrow(path_);
    return ::stat(n.c_str(), &st) == 0 && static_cast<u64>(st.st_dev) == dev_ &&
           static_cast<u64>(st.st_ino) == ino_;
}

bool support::folder_holds_saved_numbers(const std::wstring& folder) {
    for (const std::wstring& n : entries_of(folder))
        if (is_saved_number_name(n)) return true;
    return false;
}

bool support::folder_holds_saved_numbers(const held_folder& folder) {
    for (const std::wstring& n : entries_of(folder))
        if (is_saved_number_name(n)) return true;
    return false;
}

bool support::folder_holds(const held_folder& folder, const std::wstring& name) {
    struct stat st;
    return ::fstatat(folder.fd(), raid::narrow(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string support::new_run_identity() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    for (int half = 0; half < 2; ++half) {
        const u64 bits = random_u64();
        for (int shift = 60; shift >= 0; shift -= 4)
            id += hex[(bits >> shift) & 0xF];
    }
    return id;
}

bool support::is_run_identity(const std::string& text) {
    if (text.size() != run_identity_digits) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool support::read_run_record(run_record& out) {
    out = run_record{};
    // Never blocks: a FIFO or a device at the name is no record.
    const int fd = ::open(raid::narrow(run_record_name).c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char block[4096];
        ssize_t n;
        while (text.size() < record_read_limit && (n = ::read(fd, block, sizeof block)) > 0)
            text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Whole lines only: a record cut by a kill names what it got to.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        if (line.rfind(record_identity_key, 0) == 0) {
            const std::string id = line.substr(sizeof record_identity_key - 1);
            if (out.identity.empty() && is_run_identity(id)) out.identity = id;
        } else if (line.rfind(record_folder_key, 0) == 0) {
            out.folders.push_back(raid::widen(line.substr(sizeof record_folder_key - 1)));
        }
    }
    if (out.identity.empty()) out.folders.clear();
    return !out.identity.empty();
}

int support::write_run_record(const run_record& record) {
    std::string text = std::string(record_identity_key) + record.identity + "\n";
    for (const std::wstring& f : record.folders)
        text += record_folder_key + raid::narrow(f) + "\n";
    const std::string fresh = raid::narrow(run_record_new_name);
    const int fd =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int e = 0;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        e = errno != 0 ? errno : EIO;
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::rename(fresh.c_str(), raid::narrow(run_record_name).c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlink(fresh.c_str());
        return e;
    }
    return qm_folder_sync(nullptr);
}

void support::remove_run_record() {
    ::unlink(raid::narrow(run_record_new_name).c_str());
    ::unlink(raid::narrow(run_record_name).c_str());
}

bool support::read_stopped_run(run_record& out) {
    out = run_record{};
    if (::access(raid::narrow(checkpoint_file_name).c_str(), F_OK) == 0) return false;
    return read_run_record(out);
}

std::string support::stopped_run_identity() {
    run_record r;
    return read_stopped_run(r) ? r.identity : std::string();
}

bool support::saved_numbers_reclaimable(const std::string& held, const std::string& own) {
    if (held.empty()) return false;
    return held == own || held == stopped_run_identity();
}

void support::remove_run_leftovers(const held_folder& folder, const std::set<std::wstring>* keep) {
    for (const std::wstring& n : entries_of(folder)) {
        const bool number = keep && is_saved_number_name(n) && keep->count(n) == 0;
        // Only files: a sub-folder that happens to carry such a name stays.
        if (number || is_scratch_name(n) || is_series_start_name(n))
            ::unlinkat(folder.fd(), raid::narrow(n).c_str(), 0);
    }
}

i32 support::folder_write_error(qm_heap* heap, const wchar_t* folder) {
    // The probe is always a file of its own: made exclusively and never
    // through a link, so a file or a link already at its name (the user's,
    // or another program's probe) is left as it is and the probe takes
    // another name, made from the process id.
    const std::wstring pid = std::to_wstring(::getpid());
    const std::wstring names[] = {probe_name, L"pathcheck." + pid + L".qsf",
                                  L"pathcheck." + pid + L".1.qsf", L"pathcheck." + pid + L".2.qsf"};
    i32 error = EEXIST;
    for (const std::wstring& name : names) {
        wchar_t* path = qm_path_join_heap(heap, folder, name.c_str());
        qm_file f;
        error = support::file_try_create_private(heap, &f, path, true);
        if (error == 0) qm_file_close_delete(&f);
        qm_free(path);
        if (error != EEXIST) break;
    }
    return error;
}

i32 qm_path_check_writable(qm_heap* heap, const wchar_t* folder) {
    return support::folder_write_error(heap, folder) != 0 ? 1 : 0;
}

void qm_R03_clear_scratch_path(const wchar_t* folder) {
    // The folder with its trailing separator, ready for the names below.
    const std::wstring dir = qm_path_join(std::wstring(folder ? folder : L""), L"");
    char* narrow = qm_wcs_to_str_checked(nullptr, dir.c_str());
    std::vector<std::wstring> names;
    const bool listed = list_folder(narrow, names);
    qm_free(narrow);
    if (!listed) return;
    for (const std::wstring& n : names)
        if (support::is_scratch_name(n)) qm_file_remove((dir + n).c_str());
}
