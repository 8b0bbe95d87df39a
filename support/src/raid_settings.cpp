// RAID-file configuration: paths with their marker files and buffers, groups,
// and the operations that build, check and clear a configuration.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "support/console.h"
#include "support/exception.h"
#include "support/exit_cleanup.h"
#include "support/file.h"
#include "support/fatal.h"
#include "support/internal/raid_layout.h"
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
// Bytes of a marker that are read: its place and identity fit with room
// to spare.
constexpr u64 marker_read_bytes = 101;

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

marker_fields parse_marker(const char* c) {
    marker_fields m;
    for (; *c >= '0' && *c <= '9'; ++c)
        m.group = m.group * 10 + static_cast<u64>(*c - '0');
    if (*c) ++c;
    for (; *c >= '0' && *c <= '9'; ++c)
        m.path = m.path * 10 + static_cast<u64>(*c - '0');
    if (*c == '\t' && support::is_run_identity(c + 1)) m.identity = c + 1;
    return m;
}

marker_fields read_marker(int fd) {
    char text[marker_read_bytes + 1] = {};
    if (::pread(fd, text, marker_read_bytes, 0) < 0) text[0] = 0;
    return parse_marker(text);
}

marker_state read_marker(const std::wstring& folder, marker_fields& out, int* error) {
    const std::string m = narrow(qm_path_join(std::wstring(folder), marker_name));
    const int fd = support::injected_open_error(m.c_str()) != 0
                       ? -1
                       : ::open(m.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // A link at the marker's name is no marker of ours either.
        if (e == ELOOP) return marker_state::not_regular;
        if (e == ENOENT || e == ENOTDIR) return marker_state::absent;
        if (error) *error = e;
        return marker_state::unreadable;
    }
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) out = read_marker(fd);
    ::close(fd);
    return regular ? marker_state::read : marker_state::not_regular;
}

void refuse_odd_marker(const std::wstring& folder) {
    const std::wstring why = L"The marker of a swap path is not a regular file:\n\n  " +
                             qm_path_join(std::wstring(folder), marker_name) +
                             L"\n\nNothing has been changed. Put this computation's marker back "
                             L"in its place, then start the program again.";
    qm_fatal_w(why.c_str());
}

std::wstring unreadable_marker_lines(const std::wstring& folder, int err) {
    return L"  " + support::full_path(qm_path_join(std::wstring(folder), marker_name)) + L"\n  " +
           widen(support::errno_reason(err)) + L"\n  " + widen(support::mend_to_resume(err));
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
constexpr mode_t marker_mode = 0666;

// Tries to claim a marker whose file keeps changing under us (another run
// ending and removing it) before giving up.
constexpr int marker_claim_tries = 8;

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

// The start of a marker's text: the group index as two decimal digits and a
// TAB.
struct marker_prefix {
    char text[4];
    explicit marker_prefix(u64 group)
        : text{static_cast<char>('0' + (group / 10) % 10), static_cast<char>('0' + group % 10),
               '\t', 0} {}
};

// A marker's text: the prefix, the path's index as one digit and, when
// there is one, a TAB and the identity.
std::string marker_text(const char* prefix, u64 index, const std::string& identity) {
    std::string t = prefix;
    t += static_cast<char>('0' + index);
    if (!identity.empty()) t += '\t' + identity;
    return t;
}

// Opens the marker of the folder (never through a link, never waiting on
// the open) for reading and writing, creating it when it is missing and
// `create` is set, and takes its lock without waiting. Returns the
// descriptor, or -1 when the file cannot be opened (errno ENOENT: there is
// none), is not a regular file (EFTYPE-like: errno EINVAL) or another open
// of it holds the lock (EWOULDBLOCK). *existed tells whether the file was
// there.
int claim_marker(const support::held_folder& folder, bool* existed, bool create = true) {
    const std::string m = raid::narrow(raid::marker_name);
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < marker_claim_tries; attempt++) {
        *existed = false;
        if (support::injected_open_error(
                raid::narrow(qm_path_join(std::wstring(folder.path()), raid::marker_name))
                    .c_str()) != 0)
            return -1;
        int fd =
            create ? ::openat(folder.fd(), m.c_str(), flags | O_CREAT | O_EXCL, marker_mode) : -1;
        if (!create || (fd < 0 && errno == EEXIST)) {
            *existed = true;
            fd = ::openat(folder.fd(), m.c_str(), flags);
            if (fd < 0 && errno == ENOENT && create) continue; // removed meanwhile
        }
        if (fd < 0) return -1;
        struct stat held;
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        // Only another holder refuses the folder: on a volume without flock
        // (ENOLCK, EOPNOTSUPP) the marker stays unlocked and the folder
        // usable.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        // The run that held the lock may have removed the marker between our
        // open and our lock: a lock on a file no longer in the folder claims
        // nothing, so the claim starts again.
        struct stat named;
        if (::fstatat(folder.fd(), m.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EWOULDBLOCK;
    return -1;
}

// Removes the marker open as fd from its folder, as long as the folder's
// entry of that name is still that file.
void remove_held_marker(const support::held_folder& folder, int fd) {
    const std::string m = raid::narrow(raid::marker_name);
    struct stat held, named;
    if (::fstat(fd, &held) == 0 &&
        ::fstatat(folder.fd(), m.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlinkat(folder.fd(), m.c_str(), 0);
}

// Records the marker open as fd for the exit handlers: one that names the
// run's computation stays while a checkpoint is in place too.
u64 register_marker(const support::held_folder& folder, int fd, bool named) {
    return support::cleanup_register_marker(
        folder.fd(), raid::narrow(raid::marker_name).c_str(), fd,
        named ? support::cleanup_kind::run_marker : support::cleanup_kind::swap_marker);
}

// "Unable to write marker file: " and the system's text for errno e. The
// texts live as long as the program, like the other error texts.
const char* marker_unwritten_text(int e) {
    static std::mutex lock;
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> g(lock);
    return texts.insert(std::string("Unable to write marker file: ") + std::strerror(e) + ".")
        .first->c_str();
}

// "Not a regular file." naming the marker of the folder, which is something
// else (a FIFO, a link, a folder): waiting on it or writing through it
// would not make it a marker. Lives as long as the program, like the other
// error texts.
const char* odd_marker_text(const std::wstring& folder) {
    static std::mutex lock;
    static std::set<std::string> texts;
    const std::string text = "Not a regular file.\n\n  " +
                             raid::narrow(qm_path_join(std::wstring(folder), raid::marker_name)) +
                             "\n\nThis path's marker must be a file of its own. Nothing has "
                             "been changed.";
    std::lock_guard<std::mutex> g(lock);
    return texts.insert(text).first->c_str();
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
        fd = ::openat(folder->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
    if (!marker.fp) {
        // The resume would wait at a prompt for what only its user can mend
        // (access given back, a drive mended): it stops, naming the marker.
        if (e == 0) e = EIO;
        const std::wstring why = L"The marker of a swap path cannot be read:\n\n" +
                                 raid::unreadable_marker_lines(path, e) +
                                 L"\n\nNothing has been changed.";
        qm_fatal_w(why.c_str(), support::cause_of(e));
    }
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
    cleanup = register_marker(*folder, ::fileno(marker.fp), true);
}

qm_R03_path::qm_R03_path(qm_R03_path&& o) noexcept
    : path(std::move(o.path)), marker(o.marker), status(o.status), buffer(o.buffer), dev(o.dev),
      ino(o.ino), folder(std::move(o.folder)), adopted(std::move(o.adopted)), named(o.named),
      cleanup(o.cleanup), moved_told(o.moved_told) {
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
            remove_held_marker(*folder, ::fileno(marker.fp));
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

qm_R03_path qm_R03_path::create(std::wstring&& path, const char* prefix, u32 index,
                                const std::string& identity,
                                const std::set<std::string>& clearable) {
    qm_R03_path p;
    p.path = std::move(path);
    p.folder = support::held_folder::open(p.path);
    if (!p.folder) throw code_marker_failed;
    const support::held_folder& folder = *p.folder;
    const std::wstring m = qm_path_join(std::wstring(p.path), raid::marker_name);
    // Opened without truncation and never through a link planted at the
    // marker's name (that would overwrite whatever the link points to); the
    // lock tells a live run's marker from a dead one's.
    bool existed = false;
    const int fd = claim_marker(folder, &existed);
    if (fd < 0)
        throw errno == EINVAL || errno == ELOOP || errno == EISDIR ? code_marker_odd
                                                                   : code_marker_failed;
    // Saved numbers are the computation's whose identity the marker names.
    // A stopped run may still resume from them, by the checkpoint in its
    // working folder, which needs these files (and the marker) as they are:
    // only this run's own, or those of a stopped run of this working folder
    // that nothing can resume, may be taken. Without a marker they belong to
    // no proven run.
    const std::string held = existed ? raid::read_marker(fd).identity : std::string();
    const bool numbers = support::saved_numbers_in(folder) == support::saved_numbers::some;
    if (numbers && !support::saved_numbers_reclaimable(held, identity, clearable)) {
        // The marker just made goes again: the folder stays as it was.
        if (!existed) ::unlinkat(folder.fd(), raid::narrow(raid::marker_name).c_str(), 0);
        ::close(fd);
        throw saved_numbers_code(held);
    }
    FILE* fp = ::fdopen(fd, "r+b");
    if (!fp) {
        ::close(fd);
        throw code_marker_failed;
    }
    p.marker.fp = fp;
    p.marker.path = qm_wcsdup_checked(nullptr, m.c_str());
    p.dev = folder.dev();
    p.ino = folder.ino();
    if (numbers && existed && held != identity) {
        // A stopped run's, which the record proves no resume can need: its
        // numbers go when the run starts (qm_R03_clear_stopped_run), and the
        // marker becomes the run's own only after that (set_identity), also
        // when the run has its identity already (the default path, set up
        // as the run starts). Until then the folder stays as found, so that
        // a stop in between leaves the stopped run's numbers under its own
        // marker, which the record names.
        p.adopted = held;
        return p;
    }
    const std::string text = marker_text(prefix, index, identity);
    // A marker that did not reach the disk (a full volume) would fail the
    // checkpoint's path check later: refuse the path now.
    errno = 0;
    if ((existed && ::ftruncate(fd, 0) != 0) ||
        qm_file_write(&p.marker, text.data(), text.size()) != text.size() ||
        std::fflush(p.marker.fp) != 0) {
        const int e = errno > 0 && errno < 256 ? errno : EIO;
        // Not over saved numbers (a resume's own folder taking its marker
        // back): they need it.
        if (support::marker_may_go(folder.fd(), !identity.empty())) remove_held_marker(folder, fd);
        std::fclose(p.marker.fp);
        qm_free(p.marker.path);
        p.marker = qm_file{};
        throw code_marker_unwritten + e;
    }
    p.named = !identity.empty();
    p.cleanup = register_marker(folder, fd, p.named);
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
    const marker_prefix prefix(group);
    const i32 status = lost.status;
    try {
        lost = qm_R03_path::create(std::wstring(lost.path), prefix.text, static_cast<u32>(index),
                                   identity, clearable);
    } catch (i32 code) {
        if ((code & ~0xFF) == code_marker_unwritten) return marker_unwritten_text(code & 0xFF);
        if (code == code_marker_odd) return odd_marker_text(lost.path);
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
            // folder another computation's to the resume.
            const std::string text = marker_text(marker_prefix(g).text, j, id);
            const int fd = ::fileno(p.marker.fp);
            errno = 0;
            if (std::fflush(p.marker.fp) != 0 || ::ftruncate(fd, 0) != 0 ||
                ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
                const int e = errno > 0 ? errno : EIO;
                return marker_unwritten_text(e);
            }
            // Taken over from a stopped run, it is this run's now, and names
            // it: it stays while the run's checkpoint is in place.
            p.adopted.clear();
            p.named = true;
            support::cleanup_forget(p.cleanup);
            p.cleanup = p.folder ? register_marker(*p.folder, fd, true) : 0;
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
    const marker_prefix prefix(group);
    const std::wstring folder = path;
    const i32 code = groups[group].add_path(std::move(path), prefix.text, *this);
    if ((code & ~0xFF) == code_marker_unwritten) return marker_unwritten_text(code & 0xFF);
    if (const char* why = saved_numbers_text(code)) return why;
    switch (code) {
    case code_marker_odd:
        return odd_marker_text(folder);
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

namespace {

// The folder that holds `path` by its text: the path without its last
// component ("." for a name alone, "/" for a folder of the root); empty
// when the text does not tell (the last component is "." or "..", or the
// path is the root or the working folder itself).
std::string parent_text(std::string path) {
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

// Whether a recorded folder that cannot be opened is gone with its files:
// the nearest folder above it that is there (a folder deleted with its
// parent counts as deleted) is on the mount the folder was on, and so on
// its file system. A folder on a mount of its own, or a bind mount of a
// folder of the same file system, that is not mounted now leaves an
// ancestor on another mount: it may come back. A folder recorded without
// its mount (a record of an earlier version, or a system that does not
// tell) is judged by its device alone, and only by the folder that would
// hold it.
bool gone_from_its_mount(const support::recorded_folder& f) {
    if (f.device == 0) return false;
    std::string at = raid::narrow(f.path);
    for (;;) {
        at = parent_text(at);
        if (at.empty()) return false;
        struct stat st;
        if (::stat(at.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && static_cast<u64>(st.st_dev) == f.device &&
                   (f.mount == support::no_mount_id || support::mount_id_at(at.c_str()) == f.mount);
        if (errno != ENOENT || f.mount == support::no_mount_id) return false;
    }
}

// What became of a recorded folder of a stopped run.
enum class unheld_folder {
    cleared, // its saved numbers, scratch files and marker are gone
    not_its, // its marker is gone or another computation's: nothing of that run is left there
    away,    // missing, unreadable, held by a live program, or its numbers did not all go
};

// Clears (when `clear`) a recorded folder of a stopped run that this
// configuration does not hold: only while its marker names that run and no
// live program holds it, through the folder opened once. The marker goes
// last, and only when no saved number is left, so that a folder that could
// not be cleared stays named by its marker. Makes nothing: a folder without
// a marker gets none. Without `clear`, tells only whether the run's marker
// may still be there (away) or not.
unheld_folder clear_unheld_folder(const qm_R03_settings& s, const support::recorded_folder& f,
                                  const std::string& identity, bool clear) {
    const std::shared_ptr<support::held_folder> folder = support::held_folder::open(f.path);
    if (!folder) {
        // A folder of a run that may still be resumed went with its files
        // when it is missing from the mount it was on (the nearest folder
        // above it that is there is on that mount): deleted, not a drive
        // that is not mounted. The resume needs only its checkpoint, so the
        // record need not name it. A folder of a run to be cleared stays
        // named, in case it comes back (renamed away for a while).
        if (!clear && errno == ENOENT && gone_from_its_mount(f)) return unheld_folder::not_its;
        return unheld_folder::away;
    }
    if (s.uses_folder(folder->dev(), folder->ino())) return unheld_folder::not_its;
    bool existed = false;
    const int fd = claim_marker(*folder, &existed, false);
    if (fd < 0 && errno == ENOENT) {
        // No marker: its files are gone, unless the folder is on another
        // file system or another mount than the run's was, as the empty
        // mount point of a drive (or of a bind mount) that is not mounted
        // is.
        const bool elsewhere = (f.device != 0 && f.device != folder->dev()) ||
                               (f.mount != support::no_mount_id && folder->mount() != f.mount);
        return elsewhere ? unheld_folder::away : unheld_folder::not_its;
    }
    if (fd < 0) return unheld_folder::away;
    unheld_folder out = unheld_folder::not_its;
    if (raid::read_marker(fd).identity == identity) {
        out = unheld_folder::away;
        if (clear) {
            const std::set<std::wstring> none;
            support::remove_run_leftovers(*folder, &none);
            if (support::marker_may_go(folder->fd(), false)) {
                remove_held_marker(*folder, fd);
                out = unheld_folder::cleared;
            }
        }
    }
    ::close(fd);
    return out;
}

void print_folders_notice(const wchar_t* head, const std::vector<std::wstring>& folders,
                          const wchar_t* tail) {
    if (folders.empty()) return;
    std::wstring text = head;
    for (const std::wstring& f : folders)
        text += L"  " + raid::shown_path(f) + L"\n";
    text += tail;
    qm_print_error_w(text.c_str());
    qm_print("\n\n");
}

} // namespace

void qm_R03_clear_run_leftovers(qm_R03_settings& s, const std::set<std::wstring>& keep) {
    for (auto& g : s.groups)
        for (auto& p : g.paths)
            if (p.marker.fp && p.folder) {
                p.tell_if_moved();
                support::remove_run_leftovers(*p.folder, &keep);
            }
}

void qm_R03_clear_stopped_run(qm_R03_settings& s) {
    // A folder adopted in the menu held the numbers of a run that nothing
    // could resume then; the working folder's record, read again now that
    // the run holds the folder's lock, must still say so, or the folder is
    // left as it is.
    for (const auto& g : s.groups)
        for (const auto& p : g.paths)
            if (!p.adopted.empty() && s.clearable.count(p.adopted) == 0)
                throw qm_exception(0, raid::saved_numbers_refusal(p.adopted), {},
                                   raid::shown_path(p.path));
    const std::set<std::wstring> none;
    for (auto& g : s.groups)
        for (auto& p : g.paths) {
            if (!p.marker.fp || !p.folder) continue;
            p.tell_if_moved();
            // Its numbers go before the marker names this run.
            support::remove_run_leftovers(*p.folder, p.adopted.empty() ? nullptr : &none);
        }
}

void qm_R03_clear_failed_drives(qm_R03_settings& s) {
    const std::set<std::wstring> none;
    for (auto& g : s.groups)
        for (auto& p : g.paths)
            if (p.status < 0 && p.marker.fp && p.folder)
                support::remove_run_leftovers(*p.folder, &none);
}

std::vector<support::recorded_run> qm_R03_clear_recorded_runs(const qm_R03_settings& s,
                                                              const support::run_record& record) {
    std::vector<support::recorded_run> left;
    std::vector<std::wstring> away, resumable;
    for (const support::recorded_run& r : record.runs) {
        if (r.identity == s.identity) continue; // the resumed run itself
        const bool clear = s.clearable.count(r.identity) != 0;
        support::recorded_run still{r.identity, r.state, {}};
        for (const support::recorded_folder& f : r.folders) {
            if (clear_unheld_folder(s, f, r.identity, clear) != unheld_folder::away) continue;
            still.folders.push_back(f);
            (clear ? away : resumable).push_back(f.path);
        }
        if (!still.folders.empty()) left.push_back(std::move(still));
    }
    print_folders_notice(
        L"Swap folders of a stopped computation could not be cleared now (missing, unreadable, "
        L"held by another program, or their drive not mounted):\n\n",
        away,
        L"\nTheir files stay as they are. A later swap-mode run in this working folder clears "
        L"them once they are back. If they will not come back (deleted, or a drive gone for "
        L"good), delete \"Arvonel Swap Run.txt\" in this working folder once this run has "
        L"finished: this notice then ends.");
    print_folders_notice(
        L"A stopped computation that may still be resumed has files in these swap folders:\n\n",
        resumable,
        L"\nIts checkpoint (\"Arvonel Checkpoint File.txt\") is not in this working folder, so "
        L"nothing of it has been removed. To resume it, start the program in the folder that "
        L"holds its checkpoint, or put the checkpoint back here. To give it up, delete its files "
        L"in those folders (qzr_checkpoint*.qsf, qzr_*.sf and qzr_SwapPathID.txt): a folder "
        L"without them is named no more. A folder that cannot be reached any more (a drive gone "
        L"for good) stays named until you delete \"Arvonel Swap Run.txt\" in this working "
        L"folder, once this run has finished.");
    return left;
}
