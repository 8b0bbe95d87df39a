// The RAID-file: swap files striped over groups of paths (folders, normally
// one per drive). A RAID 0 group holds data only; a RAID 3 group keeps parity
// in its last path and survives one failed drive. Every swap file is striped
// over all groups, group 0 first, and within a group over its data paths.
//
// qm_R03_rfd is the swap-file device (qm_SFP_sfd) over such a configuration;
// qm_R03_rf is one swap file (qm_SFP_sf) with one member file per path.
// Configuration runs on the main thread between computations; reads and
// writes of one device must not overlap (the path buffers are the device's).
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/file.h"
#include "support/heap.h"
#include "support/run_record.h"
#include "support/swap_file.h"
#include "support/swap_folder.h"
#include "support/types.h"

struct qm_R03_group_file;
struct qm_R03_settings;

namespace raid {

// Group types.
constexpr u32 type_raid0 = 0; // "No Redundancy"
constexpr u32 type_raid3 = 1; // "Single-Bit Parity"

constexpr u64 max_groups = 64;
constexpr u64 max_paths = 8;
constexpr u64 default_buffer_total = 0x4000000;
// Longest path answer the menus take, in characters.
constexpr u64 max_path_chars = 1024;

// Texts of the configuring operations.
extern const char* const text_in_use;
extern const char* const text_too_many_groups;
extern const char* const text_too_many_paths;
extern const char* const text_not_writable;
extern const char* const text_marker_failed;
extern const char* const text_path_characters;
extern const char* const text_path_control;
extern const char* const text_saved_numbers;
extern const char* const text_saved_numbers_free;
extern const char* const text_saved_numbers_here;
// The refusal of a folder that holds saved numbers under a marker naming the
// computation `held` (empty: no marker, or one without a whole identity),
// by what the working folder's checkpoint files name: text_saved_numbers_here
// when the checkpoint is that computation's (they are needed as they are),
// text_saved_numbers_free when neither the checkpoint nor its "(new)" twin is
// there or may be that computation's (the files to delete are named), and
// text_saved_numbers when that cannot be told.
const char* saved_numbers_refusal(const std::string& held);
// The errno that a refusal text of the configuring operations names when it
// is about a marker that cannot be read or written ("Unable to read marker
// file: ...", "Unable to write marker file: ..."), else 0: a stop that ends
// in such a refusal has the cause that errno tells (support::cause_of).
int marker_refusal_error(const char* why);

// The marker file that claims a folder for one configured path.
inline constexpr wchar_t marker_name[] = L"qzr_SwapPathID.txt";

// What a marker says: its place (the group index as two decimal digits, a
// TAB, the path index as one digit) and, once the computation that holds
// the folder has started, a TAB and that computation's identity
// (support::new_run_identity).
struct marker_fields {
    u64 group = 0, path = 0;
    std::string identity; // empty: none, or not a whole identity
    std::string text;     // the bytes read, up to the first zero byte
};
// The text: leading digits (the group; none read as 0), one character
// skipped, digits (the path), then TAB and the identity.
marker_fields parse_marker(const char* text);
// Reads what the marker of the folder ("" is the working directory), open
// as fd, says (its first bytes, read from its start) into out. Returns 0,
// or the errno of a read that failed (a failing drive's EIO): out is then
// left as it was. Such a marker tells nobody's, exactly as one whose open
// fails: it is unreadable, never empty. `folder` names the marker for the
// read hook (support::injected_read_error).
int read_marker(int fd, const std::wstring& folder, marker_fields& out);
enum class marker_state {
    absent,      // no marker, or no folder
    unreadable,  // there, but it cannot be read (no permission, an I/O error)
    not_regular, // something else than a file (a FIFO, a device, a folder, a link)
    read,
};
// Reads the marker of a folder ("" is the working directory) into out,
// never through a link and never waiting on an open; opens nothing that
// stays open and takes no lock. For an unreadable marker, *error (when
// given) is the errno of its open or, once open, of its read.
marker_state read_marker(const std::wstring& folder, marker_fields& out, int* error = nullptr);
// Whether the marker says what this program leaves of the marker it writes
// for the place (group, index) and the computation `identity` when it is
// stopped while writing it (or a power cut takes the text it had not yet
// synced): nothing, or the start of that text.
bool marker_cut_short(const marker_fields& m, u64 group, u64 index, const std::string& identity);
// The whole text this program writes in the marker of the place (group,
// index) for the computation `identity`: the group as two digits, a TAB,
// the path's index, a TAB and the identity.
std::string whole_marker_text(u64 group, u64 index, const std::string& identity);
// Whether the marker's text is cut short for some place of the computation
// `identity` (marker_cut_short at any group and index): a marker that can
// only have been this computation's, or nobody's.
bool marker_cut_short_anywhere(const marker_fields& m, const std::string& identity);
// Writes the marker text of the place (group, index) and `identity` into the
// marker of `folder`, open as fd: over the old text, never emptying it
// first, then synced. A descriptor open for reading only is opened again
// for writing: an error there is that open's (EACCES, EPERM, EROFS), never
// EBADF. 0, or the errno of the call that failed, which *call (when given)
// names ("open for writing", "write", "truncation", "sync").
int rewrite_marker(int fd, const std::wstring& folder, u64 group, u64 index,
                   const std::string& identity, const char** call = nullptr);
// The same for the marker of a folder that this process does not hold:
// opened (never through a link), locked without waiting, rewritten and let
// go, only while the run record proves the file at its name the marker of
// `identity` (support::proven_marker_owner), else marker_not_proven and
// nothing written. EWOULDBLOCK when another program holds it; *call as for
// rewrite_marker.
int mend_marker(const std::wstring& folder, u64 group, u64 index, const std::string& identity,
                const char** call = nullptr);
inline constexpr int marker_not_proven = -1;
// The stop for a marker that is not a regular file, naming it.
[[noreturn]] void refuse_odd_marker(const std::wstring& folder);
// The stop for a marker that cannot be read for the error err (at its open
// or its read), naming it: "The marker of a swap path cannot be read:", the
// lines below and "Nothing has been changed.", its cause the one err tells
// (an error of the system keeps the computation).
[[noreturn]] void refuse_unreadable_marker(const std::wstring& folder, int err);
// The lines that name the marker of a folder that cannot be read for the
// error err and say what to do: "  <folder>/qzr_SwapPathID.txt" (in full), the
// system's reason, and what mends it (support::mend_to_resume), each on a
// line of its own indented by two spaces.
std::wstring unreadable_marker_lines(const std::wstring& folder, int err);

// Null when the text can name a swap path, else why not: "=", "*", CR and LF
// (the checkpoint file stores paths as line values: text_path_characters) or
// any other control character (TAB, ESC, DEL: text_path_control).
const char* path_text_refusal(const std::wstring& path);

// How a path is named in messages: the text, or "** Default Path **" for the
// working directory.
std::wstring shown_path(const std::wstring& path);
// A path as handed to the system: each character cut to its low byte.
std::string narrow(const std::wstring& path);
// The inverse: each byte as one character (a name the system gave back).
std::wstring widen(const std::string& bytes);

// The live swap files of a device are their cores.
struct file_core;

} // namespace raid

// One configured folder: its marker file "qzr_SwapPathID.txt" stays open while
// the record lives and is removed with it, unless its folder then holds saved
// numbers, or it names the run's computation and a checkpoint file is in the
// working folder (support::marker_may_go); its I/O buffer holds block x
// buffer_L bytes.
//
// The open marker carries an exclusive flock for as long as the record
// lives: the folder belongs to this run. The lock goes with the process
// however it ends, so a marker nobody holds is the leftover of a run that
// has ended. flock rather than fcntl locks: a process holds several, and
// closing one descriptor of a file never drops another's lock; a second
// record of one folder, in this process too, meets the first one's lock.
struct qm_R03_path {
    std::wstring path; // empty: the working directory
    qm_file marker{};
    i32 status = 0;         // 0 ok, n > 0 faults seen, -1 flagged failed
    void* buffer = nullptr; // 4096-aligned, zero-filled; null before allocation
    u64 dev = 0, ino = 0;   // identity of the folder: one folder is one path
    // The folder, held since the claim: the marker and every member file are
    // reached through it, never through the path again (support::held_folder).
    std::shared_ptr<support::held_folder> folder;
    // A stopped run's marker over its saved numbers, taken over by a
    // configuration (in the menu, or the default path as a run starts): the
    // identity it names. It stays as found (text and file) until the run has
    // cleared those numbers and set_identity makes it this run's, so that a
    // program that ends without a run, or is stopped before, leaves the
    // folder as it was. Empty: none.
    std::string adopted;
    // The marker names the run's computation (made with its identity,
    // restored, or given it by set_identity): it stays while the run's
    // checkpoint is in place.
    bool named = false;
    // A marker this run wrote is recorded for removal should the program
    // end without destroying the record (support/exit_cleanup.h).
    u64 cleanup = 0;
    bool moved_told = false; // the notice of a path that leads elsewhere
    // A resumed RAID 3 member flagged failed whose folder holds another
    // computation's files: gone on without, no marker held, nothing of this
    // computation's there for a later run to clear.
    bool others = false;

    qm_R03_path() = default;
    // A path restored from a checkpoint: opens the folder and its existing
    // marker for reading and takes its lock. Nothing is re-attempted: a
    // resume would only wait for what its user must mend. A marker that
    // cannot be opened is the fatal stop "The marker of a swap path cannot
    // be read:" naming it with the system's reason and what to do, its
    // cause the one the error tells (an error of the system keeps the
    // computation); a marker that is not a regular file is the stop
    // raid::refuse_odd_marker; a lock held by another program is the fatal
    // stop "The swap path is in use by another program:" naming the path.
    explicit qm_R03_path(std::wstring&& path);
    qm_R03_path(qm_R03_path&& o) noexcept;
    qm_R03_path& operator=(qm_R03_path&& o) noexcept;
    qm_R03_path(const qm_R03_path&) = delete;
    qm_R03_path& operator=(const qm_R03_path&) = delete;
    ~qm_R03_path();

    // A new path record: holds the folder and claims it by its marker
    // (prefix, then '0' + index, then a TAB and `identity` unless it is
    // empty), opened through the folder without truncation, never through a
    // link and never waiting, and locked. Where there is no marker, one is
    // made whole (raid::make_marker), and only in a folder without saved
    // numbers. Throws the integer 0x20000000 when another program holds the
    // marker's lock, 0x20000100 plus the errno when a new marker cannot be
    // made or written, 0x20000008 when something else than a regular file
    // is at its name (a FIFO, a link, a folder), 0x20000200 plus the errno
    // when the marker is there but its read fails (it tells nobody's; the
    // folder is left as it was). A marker nobody holds is a dead run's: a
    // new file takes its place, unless it names this computation (a resume's
    // own, written again in place). A folder that holds saved numbers
    // ("qzr_checkpoint" files) is taken only when they are the run's own or
    // those of a stopped run in `clearable` (support::saved_numbers_reclaimable,
    // by the identity its marker names or, for a marker cut short, by the run
    // record's proof of the file: support::proven_marker_owner); otherwise it
    // throws 0x20000007 and is left as it was, nothing made in it. A marker
    // over a stopped run's numbers is adopted: left as found.
    static qm_R03_path create(std::wstring&& path, const char* prefix, u32 index,
                              const std::string& identity, const std::set<std::string>& clearable);
    void allocate_buffer(qm_heap* heap, u64 bytes);
    // Prints, once, that the path no longer leads to the folder it held
    // (moved, or a drive mounted over it); true when it does not.
    bool tell_if_moved();
    // Lets the folder go as it is: the marker closed, never removed, and no
    // longer recorded for the exit handlers; the path keeps its text and
    // status. A restored RAID 3 member whose marker cannot be read after
    // all is gone on without so, as its group's failed drive.
    void let_go();

  private:
    void release();
};

struct qm_R03_group {
    u32 type = raid::type_raid0;
    std::vector<qm_R03_path> paths;
    i32 failed = 0;   // paths flagged failed
    u64 block = 0;    // bytes of one path in one stripe row
    u64 buffer_L = 0; // stripe rows one path buffer holds
    std::set<qm_R03_group_file*> live;

    explicit qm_R03_group(u32 type_ = raid::type_raid0) : type(type_) {}
    qm_R03_group(qm_R03_group&&) noexcept = default;
    qm_R03_group& operator=(qm_R03_group&&) noexcept = default;

    u64 data_paths() const;
    i32 tolerance_left() const; // 1 - failed for RAID 3, 0 otherwise
    u64 stripe_bytes() const;   // data paths x block; 0 for an unknown type
    // -4 at 8 paths, 0x20000006 when the folder is not writable, 0x20000000
    // when the marker cannot be created or the folder is already configured
    // in owner (by device and inode) or in use, 0x20000007 when it holds a
    // stopped run's saved numbers (0x20000009 when the working folder's
    // checkpoint needs them, 0x2000000A when no checkpoint here may),
    // 0x20000008 when its marker is not a regular file, 0x20000100 or
    // 0x20000200 plus the errno when its marker cannot be written or read,
    // else 0. The marker carries the owner's identity, when it has one.
    i32 add_path(std::wstring&& path, const char* prefix, const qm_R03_settings& owner);
    void print(u64 bytes) const;
    void print_allocations() const;
};

struct qm_R03_settings {
    std::vector<qm_R03_group> groups;
    u64 buffer_per_file = 0;
    u64 buffer_total = raid::default_buffer_total;
    std::set<raid::file_core*> live;
    u64 disk_usage = 0;
    u64 peak_disk_usage = 0;
    // The identity of the computation that uses these folders (see
    // support/swap_folder.h): empty until a swap-mode run draws it or a
    // resume restores it; clear() keeps it. Every marker made while it is
    // set carries it.
    std::string identity;
    // The stopped runs of the working folder whose files no resume can need
    // (support::clearable_runs), as its run record said when it was last
    // read: a folder that holds such a run's saved numbers may be claimed,
    // and they go when the run starts. The configuration menu reads the
    // record before a run has drawn its identity; the driver reads it again,
    // under the working folder's lock, when a run starts.
    std::set<std::string> clearable;

    qm_R03_settings() = default;
    qm_R03_settings(const qm_R03_settings&) = delete;
    qm_R03_settings& operator=(const qm_R03_settings&) = delete;

    // Null on success, else an error text that lives as long as the
    // program ("Not a regular file." and "Unable to read marker file: ..."
    // name the marker; raid::marker_refusal_error tells the errno of a
    // marker that cannot be read or written).
    const char* add_group(u32 type);
    const char* add_path(u64 group, std::wstring&& path);
    const char* set_default();
    const char* quick_raid0(const std::vector<std::wstring>& paths);
    const char* quick_raid3(const std::vector<std::wstring>& paths);
    void clear();
    bool is_valid() const;
    u64 min_io_bytes(u64 n) const;
    void allocate_all_buffers(qm_heap* heap);
    void compute_block_sizes();
    void compute_buffers();
    // A path restored from a checkpoint without its marker (its files were
    // lost: a new or wiped drive) becomes the failed drive of its RAID 3
    // group: the record at groups[group].paths[index], which holds no marker,
    // gets a new one (the folder must be writable) and status -1, and the
    // group's failed count goes up by one (unless the path was flagged
    // already). Null, or the refusal text.
    const char* take_lost_path(u64 group, u64 index);
    // Sets the identity and writes it into the marker of every path this
    // configuration made or adopted (a fresh run's, opened for writing),
    // which from then on are this run's: in place in a marker this run
    // made, and by a new file (raid::make_marker) in place of one adopted. Null, or the text
    // "Unable to write marker file: " and the system's reason.
    const char* set_identity(const std::string& id);
    // True when the folder (by device and inode) is already a configured path.
    bool uses_folder(u64 dev, u64 ino) const;
    // Rows of a swap file of `bytes`: each member file of group g holds this
    // many blocks of groups[g].block bytes. 0 without a layout.
    u64 member_rows(u64 bytes) const;
    // The bytes of a swap file, from its start, that a member file of
    // member_bytes at groups[group].paths[path] holds: the logical byte
    // where its first missing row begins (UINT64_MAX without a layout). A
    // file's words lie in its storage when every member reaches past them.
    u64 member_reach(u64 group, u64 path, u64 member_bytes) const;
    // Empty when swap files of `bytes` in all fit the free space of every
    // configured folder (folders on one file system counted together), else
    // why not: one line per volume that falls short, with its first folder,
    // the bytes needed there and the bytes free. `resumed`: the saved
    // numbers of a checkpoint ("qzr_checkpoint" files) already in a folder
    // count as free, since they are part of what the run needs. A path
    // flagged failed needs nothing: no write reaches it.
    std::string free_space_refusal(u64 bytes, bool resumed = false) const;

    // Interactive set-up (console).
    const char* add_group_menu();
    const char* add_path_menu();
    void configure_raid0_menu();
    void configure_raid3_menu();
};

class qm_R03_rfd : public qm_SFP_sfd {
  public:
    qm_R03_settings settings;
    bool ready = false;

    qm_R03_rfd();
    ~qm_R03_rfd() override;

    void reset() override;
    bool is_valid() override;
    void noop_4() override {}
    u64 get_buffer_total() override;
    u64 get_disk_usage() override;
    u64 get_peak_disk_usage() override;
    u64 get_disk_usage_checked() override;
    u64 get_peak_disk_usage_checked() override;
    void note_disk_usage(u64 bytes) override;
    u64 set_min_io(u64 n) override;
    void allocate_buffers(qm_heap* heap) override;
    const char* set_default() override;
    const char* configure(u64 bytes_needed) override;
    qm_SFP_sf* open_file(u64 bytes, const std::wstring& name) override;
    qm_SFP_sf* create_file(u64 bytes, const wchar_t* name) override;
    // One sync of each file system that holds a path (through a marker file).
    i32 sync_kept() override;

    // Appends the "Raid-File 0/3 Settings" block of a checkpoint.
    static void write_settings_text(std::wstring& out, const qm_R03_rfd& d);
};

// The menu and the settings screen.
const char* qm_R03_rf_configure_menu(qm_R03_settings& s, u64 bytes_needed);
void qm_raid_print_settings(const qm_R03_settings& s, u64 bytes_needed);

// Clean-up of left-over scratch files (and the block sum's start files) in
// every folder the settings hold, the default path (the working directory)
// included: qm_R03_clear_scratch_path on the folder each path holds since
// its claim.
void qm_R03_clear_scratch_group(const qm_R03_group& g);
void qm_R03_clear_scratch_all(const qm_R03_settings& s);

// Clean-up of what earlier runs left in the folders of this configuration,
// the default path (the working directory) included. Only folders the
// settings hold by their marker are cleaned, through the descriptor held
// since the claim: those folders belong to this run wherever they are now.
// A path that no longer leads to its folder is named (tell_if_moved);
// nothing at it is touched. Markers and other names stay.
// A resumed run: the scratch files, and the saved numbers ("qzr_checkpoint"
// files) whose names are not in keep (the names its checkpoint uses).
void qm_R03_clear_run_leftovers(qm_R03_settings& s, const std::set<std::wstring>& keep);
// A fresh run, before it writes its own run record: the scratch files of its
// folders and the saved numbers of the folders it adopted. An adopted
// folder whose stopped run is no longer in s.clearable (the record, read
// again at the start, no longer proves it beyond any resume) is the
// qm_exception of raid::saved_numbers_refusal naming the path, before
// anything is removed.
void qm_R03_clear_stopped_run(qm_R03_settings& s);
// The end of a finished run, once its saved numbers are removed: a RAID 3
// path flagged failed kept its members' names (no removal reaches a drive
// that no write reaches; a saved number there may be a link or a file left
// from before the fault). Its saved numbers and scratch files go by name
// through its held folder: the entries, never what a link leads to.
void qm_R03_clear_failed_drives(qm_R03_settings& s);
// The other runs the working folder's record names (not s.identity's, a
// resume's own): in every folder of a run in s.clearable that this
// configuration does not hold, whose marker names that run and that no live
// program holds, its saved numbers, scratch files and then its marker go.
// The folders that could not be cleared (missing, unreadable, held, or
// numbers that would not go) are named on the console; so are those of a
// run that a resume may still need (its checkpoint is elsewhere), which are
// left as they are. Returns those runs with those folders: the record goes
// on naming them. A folder whose marker no longer names its run is dropped.
std::vector<support::recorded_run> qm_R03_clear_recorded_runs(const qm_R03_settings& s,
                                                              const support::run_record& record);
