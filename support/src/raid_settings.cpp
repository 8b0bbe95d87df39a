// RAID-file configuration: paths with their marker files and buffers, groups,
// and the operations that build, check and clear a configuration. The
// marker's own routines are in raid_marker.cpp, the clearing of what
// stopped runs left in raid_recorded_runs.cpp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "support/console.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/fatal.h"
#include "support/internal/raid_layout.h"
#include "support/internal/raid_marker.h"
#include "support/internal/raid_member_file.h"
#include "support/raid_file.h"
#include "support/run_record.h"
#include "support/strings.h"
#include "support/swap_folder.h"

namespace raid {

const char* const text_in_use =
    "This raid file descriptor is already in use and has active allocations.";
const char* const text_too_many_groups = "The maximum number of groups has been exceeded.";
const char* const text_too_many_paths = "The maximum number of paths per group has been exceeded.";
const char* const text_not_writable = "This path is not writable.";
const char* const text_marker_failed =
    "Unable to create marker file. Are you already using this path?";
const char* const text_path_characters =
    "A swap path may not contain \"=\", \"*\", a carriage return or a line feed.";
const char* const text_path_control =
    "The path may not contain a control character (line feed, TAB, ...).";

const char* const text_saved_numbers =
    "This path holds the saved numbers of a stopped computation (qzr_checkpoint files). Resume "
    "it from its working folder, or delete its qzr_ files to use this path.";

const char* const text_saved_numbers_free =
    "This path holds the saved numbers of a stopped computation (qzr_checkpoint files), and no "
    "checkpoint of that computation is in this working folder. Unless it is to be resumed from "
    "another working folder, delete its files in this path (qzr_checkpoint*.qsf, qzr_*.sf and "
    "the marker qzr_SwapPathID.txt) to use this path.";

const char* const text_saved_numbers_here =
    "This path holds the saved numbers of the stopped computation whose checkpoint is in this "
    "working folder (\"Arvonel Checkpoint File.txt\"). Start the program again in this working "
    "folder to resume it: it needs these files as they are.";

const char* saved_numbers_refusal(const std::string& held) {
    // A checkpoint that names the marker's computation needs these numbers;
    // one whose identity cannot be read, or numbers under no identity beside
    // a checkpoint, may be its: only the general advice fits then. The
    // "(new)" twin of a commit cut short is never resumed, but it is no
    // proof either way.
    bool unsure = false;
    std::string id;
    if (support::checkpoint_identity(support::checkpoint_file_name, id)) {
        if (!held.empty() && id == held) return text_saved_numbers_here;
        unsure = held.empty() || id.empty();
    }
    if (support::checkpoint_identity(support::checkpoint_new_file_name, id))
        unsure = unsure || held.empty() || id.empty() || id == held;
    return unsure ? text_saved_numbers : text_saved_numbers_free;
}

const char* path_text_refusal(const std::wstring& path) {
    // The checkpoint file stores the paths as values of its lines: "=" and
    // "*" would cut its sections, CR and LF its lines.
    if (path.find_first_of(L"=*\r\n") != std::wstring::npos) return text_path_characters;
    for (wchar_t c : path)
        if (c < 0x20 || c == 0x7F) return text_path_control;
    return nullptr;
}

std::wstring shown_path(const std::wstring& path) {
    return path.empty() ? std::wstring(L"** Default Path **") : path;
}

} // namespace raid

namespace {

constexpr i32 code_too_many_paths = -4;
constexpr i32 code_not_writable = 0x20000006;
constexpr i32 code_marker_failed = 0x20000000;
// Saved numbers a stopped run may still resume from: the codes of the three
// refusals of raid::saved_numbers_refusal (the general one, the working
// folder's checkpoint needs them, none here does).
constexpr i32 code_saved_numbers = 0x20000007;
constexpr i32 code_saved_numbers_here = 0x20000009;
constexpr i32 code_saved_numbers_free = 0x2000000A;
// Something that is not a regular file (a FIFO, a link, a folder) is at the
// marker's name.
constexpr i32 code_marker_odd = 0x20000008;
// The marker was created but its text did not reach the disk: this code plus
// the errno (below 256).
constexpr i32 code_marker_unwritten = 0x20000100;
// The marker is there but its read failed: this code plus the errno (below
// 256).
constexpr i32 code_marker_unreadable = 0x20000200;

// The code of the refusal that fits a folder whose saved numbers a marker
// naming `held` claims.
i32 saved_numbers_code(const std::string& held) {
    const char* why = raid::saved_numbers_refusal(held);
    if (why == raid::text_saved_numbers_here) return code_saved_numbers_here;
    return why == raid::text_saved_numbers_free ? code_saved_numbers_free : code_saved_numbers;
}

// The refusal text of a saved-numbers code, or null for any other code.
const char* saved_numbers_text(i32 code) {
    switch (code) {
    case code_saved_numbers:
        return raid::text_saved_numbers;
    case code_saved_numbers_here:
        return raid::text_saved_numbers_here;
    case code_saved_numbers_free:
        return raid::text_saved_numbers_free;
    default:
        return nullptr;
    }
}

// Ends a layout built in one go: on the error e the settings are cleared and
// e returned, else the block and buffer sizes are computed and null returned.
const char* finish_layout(qm_R03_settings& s, const char* e) {
    if (e) {
        s.clear();
        return e;
    }
    s.compute_block_sizes();
    s.compute_buffers();
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Paths.

qm_R03_path::qm_R03_path(std::wstring&& path_) : path(std::move(path_)) {
    const std::wstring m = qm_path_join(std::wstring(path), raid::marker_name);
    const std::string name = raid::narrow(raid::marker_name);
    folder = support::held_folder::open(path);
    int fd = -1;
    int e = folder ? support::injected_open_error(raid::narrow(m).c_str()) : errno;
    if (folder && e == 0) {
        // Open for writing where it can be, as an exclusive lock needs under
        // NFS; a marker that can only be read is still read (its folder is
        // then refused for another reason).
        fd = ::openat(folder->fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            fd = ::openat(folder->fd(), name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) e = errno;
    }
    // A link at the marker's name is refused as a FIFO is: waiting for it
    // to become a marker would not help.
    if (e == ELOOP) raid::refuse_odd_marker(path);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
            ::close(fd);
            raid::refuse_odd_marker(path);
        }
        marker.fp = ::fdopen(fd, "rb");
        if (!marker.fp) {
            e = errno;
            ::close(fd);
        }
    }
    if (!marker.fp) raid::refuse_unreadable_marker(path, e);
    marker.path = qm_wcsdup_checked(nullptr, m.c_str());
    // The run that uses the folder now holds this lock: two runs in one
    // folder would delete each other's files.
    if (::flock(::fileno(marker.fp), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        const std::wstring why =
            L"The swap path is in use by another program:\n\n" + raid::shown_path(path);
        // Its files are sound: they are free again once that program ends.
        qm_fatal_w(why.c_str(), support::stop_cause::system);
    }
    dev = folder->dev();
    ino = folder->ino();
    named = true;
    cleanup = raid::register_marker(*folder, ::fileno(marker.fp), true);
}

qm_R03_path::qm_R03_path(qm_R03_path&& o) noexcept
    : path(std::move(o.path)), marker(o.marker), status(o.status), buffer(o.buffer), dev(o.dev),
      ino(o.ino), folder(std::move(o.folder)), adopted(std::move(o.adopted)), named(o.named),
      cleanup(o.cleanup), moved_told(o.moved_told), others(o.others) {
    o.marker = qm_file{};
    o.buffer = nullptr;
    o.cleanup = 0;
}

qm_R03_path& qm_R03_path::operator=(qm_R03_path&& o) noexcept {
    if (this == &o) return *this;
    release();
    path = std::move(o.path);
    marker = o.marker;
    status = o.status;
    buffer = o.buffer;
    dev = o.dev;
    ino = o.ino;
    folder = std::move(o.folder);
    adopted = std::move(o.adopted);
    named = o.named;
    cleanup = o.cleanup;
    moved_told = o.moved_told;
    others = o.others;
    o.marker = qm_file{};
    o.buffer = nullptr;
    o.cleanup = 0;
    return *this;
}

qm_R03_path::~qm_R03_path() {
    release();
}

bool qm_R03_path::tell_if_moved() {
    if (!folder || folder->at_its_path()) return false;
    if (!moved_told) {
        moved_told = true;
        const std::wstring notice =
            L"The swap path \"" + raid::shown_path(path) +
            L"\" no longer leads to the folder this run claimed (the folder was moved, or "
            L"another drive is mounted there). Nothing found at that path has been removed: "
            L"this run's files go from its own folder, wherever it is now.";
        qm_print_error_w(notice.c_str());
        qm_print("\n\n");
    }
    return true;
}

void qm_R03_path::release() {
    if (marker.path) {
        // A stopped swap-mode run resumes, or has its saved numbers cleared,
        // through these markers: one stays while its folder holds saved
        // numbers, judged now, or names the run while its checkpoint is in
        // place. One taken over from a stopped run and never made this
        // run's stays as it was found. Removed while its lock is held, so
        // that no other run takes the file over between the close and the
        // removal and then loses it; through the folder, so never at a path
        // that now leads elsewhere.
        if (adopted.empty() && folder && support::marker_may_go(folder->fd(), named)) {
            tell_if_moved();
            // The numbers' removals reach the disk before the marker's: a
            // power cut must never leave saved numbers without their marker,
            // which no run could then prove its own. And the marker's before
            // the run record lets go of the folder.
            folder->sync();
            const int e = raid::remove_held_marker(*folder, ::fileno(marker.fp));
            if (e == 0) folder->sync();
            if (e != 0) {
                // Harmless where it stays (its folder holds no saved
                // number), but the user should know what is left.
                const std::wstring why =
                    L"Unable to remove the marker of a swap path.\n\n  " +
                    support::full_path(qm_path_join(std::wstring(path), raid::marker_name)) +
                    L"\n  " + raid::widen(support::errno_reason(e)) +
                    L"\n\nIts folder holds no saved number: a later run takes the folder over "
                    L"as it is, or delete the file.";
                qm_print_error_w(why.c_str());
                qm_print("\n\n");
            }
        }
        std::fclose(marker.fp);
        qm_free(marker.path);
    }
    support::cleanup_forget(cleanup);
    cleanup = 0;
    marker = qm_file{};
    folder.reset();
    qm_free(buffer);
    buffer = nullptr;
}

void qm_R03_path::let_go() {
    if (marker.fp) std::fclose(marker.fp);
    if (marker.path) qm_free(marker.path);
    marker = qm_file{};
    support::cleanup_forget(cleanup);
    cleanup = 0;
    folder.reset();
    dev = ino = 0;
    named = false;
}

qm_R03_path qm_R03_path::create(std::wstring&& path, const char* prefix, u32 index,
                                const std::string& identity,
                                const std::set<std::string>& clearable) {
    qm_R03_path p;
    p.path = std::move(path);
    p.folder = support::held_folder::open(p.path);
    if (!p.folder) throw code_marker_failed;
    const support::held_folder& folder = *p.folder;
    const std::wstring m = qm_path_join(std::wstring(p.path), raid::marker_name);
    const std::string text = raid::marker_text(prefix, index, identity);
    const auto refused = [](int e) -> i32 {
        if (e == EINVAL || e == ELOOP || e == EISDIR) return code_marker_odd;
        if (e == EWOULDBLOCK || e <= 0 || e >= 256) return code_marker_failed;
        return code_marker_unwritten + e;
    };
    // The marker there is opened without truncation and never through a
    // link planted at its name (that would overwrite whatever the link
    // points to); its lock tells a live run's from a dead one's. Where there
    // is none, a new one is made whole (raid::make_marker), and only in a
    // folder without saved numbers: nothing proves whose those are, and a
    // marker made beside them, even for an instant, could be left there by
    // a stop.
    int fd = -1;
    bool made = false;
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = raid::claim_marker(folder);
        if (fd >= 0) break;
        if (errno != ENOENT || attempt >= 8)
            throw errno == ENOENT ? code_marker_failed : refused(errno);
        if (support::saved_numbers_in(folder) == support::saved_numbers::some)
            throw saved_numbers_code({});
        fd = raid::make_marker(folder, text, false);
        if (fd >= 0) {
            made = true;
        } else if (errno != EEXIST) {
            throw refused(errno);
        }
    }
    // Saved numbers are the computation's whose identity the marker names
    // (or, for a marker cut short, whose run record proves the file its own:
    // support::proven_marker_owner). A stopped run may still resume from
    // them, by the checkpoint in its working folder, which needs these files
    // (and the marker) as they are: only this run's own, or those of a
    // stopped run of this working folder that nothing can resume, may be
    // taken.
    std::string held = identity;
    bool numbers = false;
    if (!made) {
        // A marker that cannot be read tells nobody's: the folder is refused
        // as it is, never taken for one without a marker.
        raid::marker_fields found;
        if (const int e = raid::read_marker(fd, p.path, found)) {
            ::close(fd);
            throw code_marker_unreadable + (e > 0 && e < 256 ? e : EIO);
        }
        held = found.identity;
        numbers = support::saved_numbers_in(folder) == support::saved_numbers::some;
        if (numbers && held.empty()) held = support::proven_marker_owner(p.path, fd);
        if (numbers && !support::saved_numbers_reclaimable(held, identity, clearable)) {
            ::close(fd);
            throw saved_numbers_code(held);
        }
    }
    const bool own = !identity.empty() && held == identity;
    if (!made && !numbers && !own) {
        // A dead run's marker over no saved number (or one whose text names
        // nobody): taken over by a new file in its place, never by writing
        // into the old one, whose proof may still be in its run's record.
        const int fresh = raid::make_marker(folder, text, true);
        const int e = errno;
        ::close(fd);
        if (fresh < 0) throw refused(e);
        fd = fresh;
        made = true;
    }
    FILE* fp = ::fdopen(fd, "r+b");
    if (!fp) {
        if (made && support::marker_may_go(folder.fd(), false))
            raid::remove_held_marker(folder, fd);
        ::close(fd);
        throw code_marker_failed;
    }
    p.marker.fp = fp;
    p.marker.path = qm_wcsdup_checked(nullptr, m.c_str());
    p.dev = folder.dev();
    p.ino = folder.ino();
    if (numbers && held != identity) {
        // A stopped run's, which the record proves no resume can need: its
        // numbers go when the run starts (qm_R03_clear_stopped_run), and the
        // marker becomes the run's own only after that (set_identity, which
        // puts a new file in its place), also when the run has its identity
        // already (the default path, set up as the run starts). Until then
        // the folder stays as found, so that a stop in between leaves the
        // stopped run's numbers under its own marker, which the record
        // names.
        p.adopted = held;
        return p;
    }
    if (!made) {
        // This computation's own (a resume taking its folder back): its text
        // written again in place. A marker that did not reach the disk (a
        // full volume) would fail the checkpoint's path check later: the
        // path is refused now, the marker left over the numbers that need it.
        if (int e = raid::write_marker(fd, text, raid::narrow(m).c_str())) {
            if (e >= 256) e = EIO;
            std::fclose(p.marker.fp);
            qm_free(p.marker.path);
            p.marker = qm_file{};
            throw code_marker_unwritten + e;
        }
    }
    p.named = !identity.empty();
    p.cleanup = raid::register_marker(folder, fd, p.named);
    return p;
}

void qm_R03_path::allocate_buffer(qm_heap* heap, u64 bytes) {
    qm_free(buffer);
    buffer = nullptr;
    buffer = qm_heap_alloc_or_empty(heap, bytes, raid::sector);
    if (bytes > 0) std::memset(buffer, 0, bytes);
}

// ---------------------------------------------------------------------------
// Groups.

u64 qm_R03_group::data_paths() const {
    if (type == raid::type_raid0) return paths.size();
    if (type == raid::type_raid3) return paths.empty() ? 0 : paths.size() - 1;
    return 0;
}

i32 qm_R03_group::tolerance_left() const {
    return type == raid::type_raid3 ? 1 - failed : 0;
}

u64 qm_R03_group::stripe_bytes() const {
    if (type != raid::type_raid0 && type != raid::type_raid3) return 0;
    return data_paths() * block;
}

i32 qm_R03_group::add_path(std::wstring&& path, const char* prefix, const qm_R03_settings& owner) {
    if (paths.size() >= raid::max_paths) return code_too_many_paths;
    if (qm_path_check_writable(nullptr, path.c_str()) != 0) return code_not_writable;
    // One folder is one drive: a folder already configured (under any
    // spelling) would share its member files with itself. Its marker's lock
    // would refuse it too; device and inode say so before anything is
    // opened.
    const std::shared_ptr<support::held_folder> folder = support::held_folder::open(path);
    if (!folder) return code_not_writable;
    if (owner.uses_folder(folder->dev(), folder->ino())) return code_marker_failed;
    try {
        paths.push_back(qm_R03_path::create(std::move(path), prefix, static_cast<u32>(paths.size()),
                                            owner.identity, owner.clearable));
    } catch (i32 code) {
        return code;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Settings.

const char* qm_R03_settings::take_lost_path(u64 group, u64 index) {
    qm_R03_group& g = groups[group];
    qm_R03_path& lost = g.paths[index];
    if (qm_path_check_writable(nullptr, lost.path.c_str()) != 0) return raid::text_not_writable;
    const raid::marker_prefix prefix(group);
    const i32 status = lost.status;
    try {
        lost = qm_R03_path::create(std::wstring(lost.path), prefix.text, static_cast<u32>(index),
                                   identity, clearable);
    } catch (i32 code) {
        if ((code & ~0xFF) == code_marker_unwritten)
            return raid::marker_unwritten_text(code & 0xFF);
        if ((code & ~0xFF) == code_marker_unreadable)
            return raid::marker_unreadable_text(lost.path, code & 0xFF);
        if (code == code_marker_odd) return raid::odd_marker_text(lost.path);
        if (const char* why = saved_numbers_text(code)) return why;
        return raid::text_marker_failed;
    }
    // Its share of every saved number now comes from the group's parity; new
    // files leave it unwritten, as for a drive that failed during a run. A
    // drive flagged before is counted already.
    lost.status = -1;
    if (status >= 0) g.failed += 1;
    return nullptr;
}

const char* qm_R03_settings::set_identity(const std::string& id) {
    identity = id;
    for (u64 g = 0; g < groups.size(); ++g)
        for (u64 j = 0; j < groups[g].paths.size(); ++j) {
            qm_R03_path& p = groups[g].paths[j];
            if (!p.marker.fp) continue;
            // A marker that does not name the computation would make its
            // folder another computation's to the resume. One taken over
            // from a stopped run is that run's file: a new one takes its
            // place, so that its proof in that run's record proves nothing
            // of this run's.
            int fd = ::fileno(p.marker.fp);
            if (!p.adopted.empty() && p.folder) {
                const raid::marker_prefix prefix(g);
                const int fresh =
                    raid::make_marker(*p.folder, raid::marker_text(prefix.text, j, id), true);
                if (fresh < 0) return raid::marker_unwritten_text(errno != 0 ? errno : EIO);
                FILE* fp = ::fdopen(fresh, "r+b");
                if (!fp) {
                    ::close(fresh);
                    return raid::marker_unwritten_text(EMFILE);
                }
                std::fclose(p.marker.fp);
                p.marker.fp = fp;
                fd = fresh;
            } else if (const int e = raid::rewrite_marker(fd, p.path, g, j, id)) {
                return raid::marker_unwritten_text(e);
            }
            // Taken over from a stopped run, it is this run's now, and names
            // it: it stays while the run's checkpoint is in place.
            p.adopted.clear();
            p.named = true;
            support::cleanup_forget(p.cleanup);
            p.cleanup = p.folder ? raid::register_marker(*p.folder, fd, true) : 0;
        }
    return nullptr;
}

bool qm_R03_settings::uses_folder(u64 dev, u64 ino) const {
    for (const auto& g : groups)
        for (const auto& p : g.paths)
            if (p.dev == dev && p.ino == ino) return true;
    return false;
}

const char* qm_R03_settings::add_group(u32 type) {
    if (!live.empty()) return raid::text_in_use;
    if (groups.size() >= raid::max_groups) return raid::text_too_many_groups;
    groups.emplace_back(type);
    return nullptr;
}

const char* qm_R03_settings::add_path(u64 group, std::wstring&& path) {
    if (!live.empty()) return raid::text_in_use;
    if (const char* why = raid::path_text_refusal(path)) return why;
    const raid::marker_prefix prefix(group);
    const std::wstring folder = path;
    const i32 code = groups[group].add_path(std::move(path), prefix.text, *this);
    if ((code & ~0xFF) == code_marker_unwritten) return raid::marker_unwritten_text(code & 0xFF);
    if ((code & ~0xFF) == code_marker_unreadable)
        return raid::marker_unreadable_text(folder, code & 0xFF);
    if (const char* why = saved_numbers_text(code)) return why;
    switch (code) {
    case code_marker_odd:
        return raid::odd_marker_text(folder);
    case 0:
        return nullptr;
    case code_too_many_paths:
        return raid::text_too_many_paths;
    case code_not_writable:
        return raid::text_not_writable;
    default:
        return raid::text_marker_failed;
    }
}

const char* qm_R03_settings::set_default() {
    if (!live.empty()) return raid::text_in_use;
    clear();
    const char* e = add_group(raid::type_raid0);
    if (!e) e = add_path(0, std::wstring());
    return finish_layout(*this, e);
}

const char* qm_R03_settings::quick_raid0(const std::vector<std::wstring>& paths) {
    if (!live.empty()) return raid::text_in_use;
    if (paths.size() > raid::max_groups) return "There is a limit of 64 paths for RAID0.";
    clear();
    const char* e = nullptr;
    for (u64 i = 0; !e && i < paths.size(); i++) {
        e = add_group(raid::type_raid0);
        if (!e) e = add_path(i, std::wstring(paths[i]));
    }
    return finish_layout(*this, e);
}

const char* qm_R03_settings::quick_raid3(const std::vector<std::wstring>& paths) {
    if (!live.empty()) return raid::text_in_use;
    if (paths.size() > raid::max_paths) return "There is a limit of 8 paths for RAID3.";
    clear();
    const char* e = add_group(raid::type_raid3);
    for (u64 i = 0; !e && i < paths.size(); i++)
        e = add_path(0, std::wstring(paths[i]));
    return finish_layout(*this, e);
}

void qm_R03_settings::clear() {
    groups.clear();
    buffer_total = raid::default_buffer_total;
}

bool qm_R03_settings::is_valid() const {
    if (groups.empty()) return false;
    return std::all_of(groups.begin(), groups.end(),
                       [](const qm_R03_group& g) { return g.data_paths() > 0; });
}

u64 qm_R03_settings::min_io_bytes(u64 n) const {
    u64 m = 1;
    for (const auto& g : groups)
        m = std::max(m, g.data_paths());
    return groups.size() * n * m;
}

void qm_R03_settings::allocate_all_buffers(qm_heap* heap) {
    for (auto& g : groups)
        for (auto& p : g.paths)
            p.allocate_buffer(heap, g.block * g.buffer_L);
}

void qm_R03_settings::compute_block_sizes() {
    if (groups.empty()) return;
    std::vector<u64> dp, block;
    for (const auto& g : groups) {
        dp.push_back(g.data_paths());
        block.push_back(g.block);
    }
    raid::compute_blocks(dp.data(), dp.size(), block.data());
    for (u64 i = 0; i < groups.size(); i++)
        groups[i].block = block[i];
}

void qm_R03_settings::compute_buffers() {
    buffer_per_file = raid::buffer_per_path;
    buffer_total = 0;
    for (auto& g : groups) {
        if (g.data_paths() == 0) continue;
        g.buffer_L = raid::buffer_rows(g.block);
        buffer_total += g.paths.size() * g.block * g.buffer_L;
    }
}

void qm_R03_clear_scratch_group(const qm_R03_group& g) {
    for (const auto& p : g.paths)
        if (p.marker.fp && p.folder) qm_R03_clear_scratch_path(*p.folder);
}

void qm_R03_clear_scratch_all(const qm_R03_settings& s) {
    for (const auto& g : s.groups)
        qm_R03_clear_scratch_group(g);
}
