// The run record of a working folder: its text, its durable write and what
// a run may clear by it.
#include "support/run_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/swap_folder.h"

namespace {

// Bytes of a record read at most: far more than any record holds.
constexpr std::size_t read_limit = 1 << 20;
// 16-bit units of a checkpoint file read at most for its identity line,
// which comes within its first few thousand.
constexpr std::size_t checkpoint_read_units = 1 << 20;
constexpr char home_key[] = "home\t";
constexpr char run_key[] = "run\t";
constexpr char folder_key[] = "folder\t";
constexpr char marker_key[] = "marker\t";
constexpr char place_key[] = "place\t";
constexpr char home_place_key[] = "home-place\t";
constexpr char unremoved_key[] = "unremoved\t";

const struct {
    support::run_state state;
    const char* text;
} k_states[] = {
    {support::run_state::fresh, "new"},
    {support::run_state::committing, "committing"},
    {support::run_state::committed, "committed"},
    {support::run_state::ending, "ending"},
};

const char* state_text(support::run_state s) {
    for (const auto& k : k_states)
        if (k.state == s) return k.text;
    return "new";
}

bool parse_state(const std::string& text, support::run_state* out) {
    for (const auto& k : k_states)
        if (text == k.text) {
            *out = k.state;
            return true;
        }
    return false;
}

bool starts_with(const std::string& s, const char* key) {
    return s.compare(0, std::char_traits<char>::length(key), key) == 0;
}

// The device and inode of the working folder, as a record's home line says.
std::string home_text() {
    struct stat st;
    if (::stat(".", &st) != 0) return {};
    return std::to_string(static_cast<u64>(st.st_dev)) + "\t" +
           std::to_string(static_cast<u64>(st.st_ino));
}

// The record's bytes; false when there is no regular file to read.
bool read_text(std::string& text) {
    qm_file f;
    if (support::file_try_open_regular(nullptr, &f, support::run_record_name, false) != 0)
        return false;
    char block[4096];
    u64 n;
    while (text.size() < read_limit && (n = qm_file_read(&f, block, sizeof block)) > 0)
        text.append(block, n);
    qm_file_close(&f);
    return true;
}

} // namespace

support::record_found support::read_run_record(run_record& out) {
    out = run_record{};
    std::string text;
    if (!read_text(text)) return record_found::none;
    std::string home;
    file_proof home_place;
    bool in_run = false; // folder lines belong to the last whole run line
    // Whole lines only: a record cut short names what it got to.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        if (starts_with(line, home_key)) {
            if (home.empty()) home = line.substr(sizeof home_key - 1);
        } else if (starts_with(line, home_place_key)) {
            if (home_place.empty() && out.runs.empty())
                home_place = file_proof::parse(line.substr(sizeof home_place_key - 1));
        } else if (starts_with(line, run_key)) {
            const std::string rest = line.substr(sizeof run_key - 1);
            const std::size_t tab = rest.find('\t');
            recorded_run r;
            r.identity = rest.substr(0, tab);
            in_run = tab != std::string::npos && is_run_identity(r.identity) &&
                     parse_state(rest.substr(tab + 1), &r.state);
            if (in_run) out.runs.push_back(std::move(r));
        } else if (starts_with(line, folder_key) && in_run) {
            // The device (and, after a colon, the mount id), a TAB, the path
            // (which holds no TAB); a line without a device names the path
            // alone.
            const std::string rest = line.substr(sizeof folder_key - 1);
            const std::size_t tab = rest.find('\t');
            recorded_folder f;
            if (tab == std::string::npos) {
                f.path = raid::widen(rest);
            } else {
                std::size_t i = 0;
                for (; i < tab && rest[i] >= '0' && rest[i] <= '9'; ++i)
                    f.device = f.device * 10 + static_cast<u64>(rest[i] - '0');
                if (i + 1 < tab && rest[i] == ':') {
                    u64 mount = 0;
                    bool whole = true;
                    for (++i; i < tab && whole; ++i)
                        if (rest[i] >= '0' && rest[i] <= '9' && mount <= (no_mount_id - 9) / 10)
                            mount = mount * 10 + static_cast<u64>(rest[i] - '0');
                        else
                            whole = false;
                    // A mount id cut or edited is none: the folder is judged
                    // by its device alone.
                    if (whole) f.mount = mount;
                }
                f.path = raid::widen(rest.substr(tab + 1));
            }
            out.runs.back().folders.push_back(std::move(f));
        } else if (starts_with(line, unremoved_key) && in_run) {
            int e = 0;
            for (std::size_t i = sizeof unremoved_key - 1; i < line.size() && e < 100000; ++i)
                e = line[i] >= '0' && line[i] <= '9' ? e * 10 + (line[i] - '0') : 100000;
            out.runs.back().unremoved = e > 0 && e < 100000 ? e : 0;
        } else if (starts_with(line, marker_key) && in_run && !out.runs.back().folders.empty()) {
            out.runs.back().folders.back().marker =
                file_proof::parse(line.substr(sizeof marker_key - 1));
        } else if (starts_with(line, place_key) && in_run && !out.runs.back().folders.empty()) {
            out.runs.back().folders.back().place =
                file_proof::parse(line.substr(sizeof place_key - 1));
        }
    }
    if (out.runs.empty()) return record_found::none;
    // The working folder by its proof, where the record and the folder have
    // one: its drive may be known by another device number now. Else by its
    // device and inode.
    const file_proof here = working_folder_proof();
    const bool written_here = !home_place.empty() && !here.empty()
                                  ? same_file(home_place, here)
                                  : !home.empty() && home == home_text();
    if (!written_here) {
        // Written in another folder, or here before the file system was
        // mounted again with another device number (FUSE file systems):
        // nothing tells which. What a run kept in this very folder alone is
        // this folder's own either way (a copy's files are copies), so such
        // runs are judged as ever; a folder named elsewhere is never
        // touched on such a record, and no marker is proven by it.
        std::vector<recorded_run> local;
        for (recorded_run& r : out.runs) {
            bool here = !r.folders.empty();
            for (recorded_folder& f : r.folders) {
                here = here && f.path.empty();
                f.marker = {};
                f.place = {};
            }
            if (here) local.push_back(std::move(r));
        }
        out.runs = std::move(local);
        return record_found::elsewhere;
    }
    return record_found::read;
}

int support::write_run_record(const run_record& record) {
    const std::string home = home_text();
    if (home.empty()) return errno != 0 ? errno : EIO;
    std::string text = home_key + home + "\n";
    if (const file_proof place = working_folder_proof(); !place.empty())
        text += home_place_key + place.text() + "\n";
    for (const recorded_run& r : record.runs) {
        text += run_key + r.identity + "\t" + state_text(r.state) + "\n";
        if (r.unremoved != 0) text += unremoved_key + std::to_string(r.unremoved) + "\n";
        for (const recorded_folder& f : r.folders) {
            text += folder_key + std::to_string(f.device);
            if (f.mount != no_mount_id) text += ":" + std::to_string(f.mount);
            text += "\t" + raid::narrow(f.path) + "\n";
            if (!f.marker.empty()) text += marker_key + f.marker.text() + "\n";
            if (!f.place.empty()) text += place_key + f.place.text() + "\n";
        }
    }
    // Never through a link, never waiting on a FIFO: only a file of ours
    // takes the record's text.
    qm_file f;
    if (const i32 e = file_try_open_regular(nullptr, &f, run_record_new_name, true)) return e;
    // A stop before the rename (Ctrl-C, SIGTERM, a fatal stop) takes the
    // "(new)" file with it; it is no record until it has the record's name.
    const std::string fresh = raid::narrow(run_record_new_name);
    const u64 scratch = cleanup_register(fresh.c_str(), cleanup_kind::scratch);
    errno = 0;
    int e =
        qm_file_write(&f, text.data(), text.size()) == text.size() ? 0 : (errno != 0 ? errno : EIO);
    if (e == 0) e = qm_file_sync(&f);
    const int closed = file_try_close(&f);
    if (e == 0) e = closed;
    if (e == 0 && ::rename(fresh.c_str(), raid::narrow(run_record_name).c_str()) != 0) e = errno;
    if (e != 0) ::unlink(fresh.c_str());
    cleanup_forget(scratch);
    return e != 0 ? e : qm_folder_sync(nullptr);
}

support::file_proof support::working_folder_proof() {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    const file_proof p = proof_of(fd);
    ::close(fd);
    return p;
}

bool support::recorded_folder::same_place(u64 device_now, u64 mount_now, int fd) const {
    if ((device == 0 || device == device_now) && (mount == no_mount_id || mount == mount_now))
        return true;
    return !place.empty() && same_file(place, proof_of(fd));
}

bool support::recorded_folder::beneath_a_mount() const {
    if (device == 0 || (mount == no_mount_id && place.empty())) return false;
    std::string at = raid::narrow(path);
    while (at.size() > 1 && at.back() == '/')
        at.pop_back();
    const std::string above = folder_above(at);
    if (above.empty()) return false;
    const std::size_t slash = at.rfind('/');
    const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
    const int fd = ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat up, now;
    const u64 up_mount = mount_id_of(fd);
    if (::fstat(fd, &up) != 0 || static_cast<u64>(up.st_dev) != device ||
        (mount != no_mount_id && up_mount != mount) || ::stat(at.c_str(), &now) != 0 ||
        (now.st_dev == up.st_dev && mount_id_at(at.c_str()) == up_mount)) {
        ::close(fd);
        return false;
    }
    // Something is mounted at the path. The listing of the folder above
    // gives the inode of the entry beneath it: the recorded folder's, or
    // that of a folder made there since.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return false;
    }
    bool beneath = false;
    while (const dirent* e = ::readdir(listing))
        if (name == e->d_name) {
            beneath = place.empty() || static_cast<u64>(e->d_ino) == place.ino;
            break;
        }
    ::closedir(listing);
    return beneath;
}

std::string support::folder_above(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return {};
    if (slash == std::string::npos) return ".";
    std::string parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    return parent.empty() ? std::string("/") : parent;
}

std::string support::proven_marker_owner(const run_record& record, const std::wstring& path,
                                         const file_proof& now) {
    for (const recorded_run& r : record.runs)
        for (const recorded_folder& f : r.folders)
            if (f.path == path && same_file(f.marker, now)) return r.identity;
    return {};
}

std::string support::proven_marker_owner(const std::wstring& path, int fd) {
    const file_proof now = proof_of(fd);
    run_record record;
    if (now.empty() || read_run_record(record) != record_found::read) return {};
    return proven_marker_owner(record, path, now);
}

support::marker_judgment support::judge_marker_file(const std::wstring& path, int fd,
                                                    const std::string& identity) {
    const file_proof now = proof_of(fd);
    if (now.empty()) return {marker_proof::no_birth_time, {}};
    run_record record;
    switch (read_run_record(record)) {
    case record_found::none:
        return {marker_proof::no_record, {}};
    case record_found::elsewhere:
        return {marker_proof::record_elsewhere, {}};
    case record_found::read:
        break;
    }
    const std::string owner = proven_marker_owner(record, path, now);
    if (!owner.empty()) return {marker_proof::proven, owner};
    // Only this computation's own proof of the folder can tell the file
    // another: another run's proof of that path is of that run's marker,
    // and says nothing of whether this one is this computation's.
    for (const recorded_run& r : record.runs)
        for (const recorded_folder& f : r.folders)
            if (r.identity == identity && f.path == path && !f.marker.empty())
                return {marker_proof::disproven, {}};
    return {marker_proof::not_recorded, {}};
}

int support::remove_run_record() {
    const std::string name = raid::narrow(run_record_name);
    return remove_entry(AT_FDCWD, name.c_str(), name.c_str());
}

support::checkpoint_files support::checkpoint_files_now() {
    checkpoint_files f;
    f.in_place = ::access(checkpoint_file_narrow, F_OK) == 0;
    f.new_file = ::access(raid::narrow(checkpoint_new_file_name).c_str(), F_OK) == 0;
    return f;
}

bool support::checkpoint_identity(const wchar_t* name, std::string& id) {
    id.clear();
    qm_file f;
    if (file_try_open_regular(nullptr, &f, name, false) != 0) {
        struct stat st;
        return ::lstat(raid::narrow(name).c_str(), &st) == 0;
    }
    // Its 16-bit units (little-endian) as far as the identity line can be:
    // it closes "Compute Parameters", the file's first section.
    std::wstring text;
    unsigned char units[4096];
    u64 n;
    while (text.size() < checkpoint_read_units && (n = qm_file_read(&f, units, sizeof units)) > 0)
        for (u64 i = 0; i + 1 < n; i += 2)
            text += static_cast<wchar_t>(units[i] | units[i + 1] << 8);
    qm_file_close(&f);
    const std::wstring key = std::wstring(L"\r\n") + identity_key + L"\t";
    const std::size_t at = text.find(key);
    if (at == std::wstring::npos) return true;
    const std::size_t from = at + key.size(), end = text.find(L"\r\n", from);
    if (end == std::wstring::npos || end - from != run_identity_digits) return true;
    std::string value;
    for (std::size_t i = from; i < end; ++i)
        value += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    if (is_run_identity(value)) id = value;
    return true;
}

std::set<std::string> support::clearable_runs(const run_record& record, checkpoint_files files,
                                              const std::string& own) {
    std::set<std::string> out;
    if (files.in_place && own.empty()) return out;
    for (const recorded_run& r : record.runs) {
        if (r.identity == own || r.state == run_state::committed) continue;
        if (r.state == run_state::committing && (files.in_place || !files.new_file)) continue;
        out.insert(r.identity);
    }
    return out;
}

std::set<std::string> support::clearable_in_working_folder() {
    run_record record;
    if (read_run_record(record) == record_found::none) return {};
    return clearable_runs(record, checkpoint_files_now(), {});
}

bool support::saved_numbers_reclaimable(const std::string& held, const std::string& own,
                                        const std::set<std::string>& clearable) {
    if (held.empty()) return false;
    return held == own || clearable.count(held) != 0;
}

bool support::odd_entry(const wchar_t* name) {
    struct stat st;
    return ::lstat(raid::narrow(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}
