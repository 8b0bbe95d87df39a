// The swap configuration of a resumed run, read back from its checkpoint.
//
// The block is input like the rest of the file: its hash catches accidents,
// not edits. So the whole block is read and checked before any folder is
// touched: counts, types, statuses and failed counts within what a
// configuration can hold, path texts a configuration accepts, no folder
// twice, and the sizes equal to those the configuration gives (a block of 0
// would divide by zero in every transfer, a buffer of 0 rows never end one).
// A block without groups is a run on the default path that the driver sets
// up when it starts; its sizes are not used.
//
// Then the folders, each judged before anything in any of them is opened,
// made or changed. The marker's place is the same for every run of one
// layout, and the saved numbers of two similar computations can be the same
// bytes under the same names, so neither tells this computation's folder
// from another's (a drive mounted where another was, after a reboot renamed
// the devices): the computation's identity, which its checkpoint and every
// marker it made carry, does. A folder whose marker names another
// computation, or that holds saved numbers without a marker, is another
// computation's, and the resume stops before it touches anything: going on
// would clear that computation's files, and a RAID 3 group would write its
// rebuilt files over them.
//
// A marker cut short names nobody. Such a folder holding saved numbers is
// this computation's only where the working folder's run record proves the
// marker the very file this computation made there (support::file_proof:
// its inode, birth time and handle, which a copy, an exchanged drive or a
// marker another computation made on a reused drive do not share); names,
// bytes and places prove nothing. Where the record proves the file another
// (it holds this computation's proof of that marker, and the file is not
// that one), it is another computation's. Where nothing proves it either
// way (a file system that keeps no birth time, no record, a record written
// elsewhere or by an earlier version), calling it another computation's
// would send the user off to mount another drive or delete this
// computation's own files: the resume stops without changing anything,
// says why it cannot tell, and gives the marker's whole text to put back
// should the folder be this computation's.
//
// A RAID 3 member that the checkpoint flags as failed is needed by nothing:
// holding another computation's files, it is gone on without, untouched.
//
// A path whose marker is gone and that holds no saved number (a new or wiped
// drive) has lost its files. A RAID 3 group survives one such path: it
// becomes the group's failed drive, with a new marker, and its share of
// every number comes from parity. A path whose folder is missing (deleted,
// or its drive not mounted) or whose marker cannot be read (no access, a
// failing drive; at its open or at its read, which tells no more) is one
// the user can mend: a RAID 3 group goes on without one whose marker cannot
// be read, as its failed drive, and stops for a missing folder, which it
// rebuilds once the folder is created; any other such lack is a stop that
// names each path, the cause and what to do, as an error of the system that
// keeps the computation. Only files that are lost beyond what the parity
// covers are a stop of lost files. Nothing waits at the open's re-attempt
// prompt for what its user must mend.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_text.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/run_record.h"
#include "support/strings.h"
#include "support/swap_folder.h"

namespace {

using saved_path = checkpoint::raid_block::path;
using saved_group = checkpoint::raid_block::group;

bool same_folder(const std::wstring& a, const std::wstring& b) {
    if (a == b) return true;
    struct stat x, y;
    const std::string na = a.empty() ? std::string(".") : raid::narrow(a);
    const std::string nb = b.empty() ? std::string(".") : raid::narrow(b);
    return ::stat(na.c_str(), &x) == 0 && ::stat(nb.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// The layout of the block's groups: their sizes, in path records that open
// nothing.
void build_layout(const std::vector<saved_group>& groups, qm_R03_settings& layout) {
    for (const saved_group& sg : groups) {
        qm_R03_group& g = layout.groups.emplace_back(sg.type);
        for (u64 j = 0; j < sg.paths.size(); ++j)
            g.paths.emplace_back(); // counted, never opened
    }
    layout.compute_block_sizes();
    layout.compute_buffers();
}

// The sizes this configuration gives, checked against the saved ones.
void check_sizes(const std::vector<saved_group>& groups, i64 per_file, i64 total) {
    qm_R03_settings layout;
    build_layout(groups, layout);
    for (u64 g = 0; g < groups.size(); ++g) {
        const qm_R03_group& want = layout.groups[g];
        if (groups[g].block != static_cast<i64>(want.block))
            checkpoint::invalid_value("block", groups[g].block, std::to_string(want.block));
        if (groups[g].buffer_L != static_cast<i64>(want.buffer_L))
            checkpoint::invalid_value("buffer_L", groups[g].buffer_L,
                                      std::to_string(want.buffer_L));
    }
    if (per_file != static_cast<i64>(layout.buffer_per_file))
        checkpoint::invalid_value("buffer_per_file", per_file,
                                  std::to_string(layout.buffer_per_file));
    if (total != static_cast<i64>(layout.buffer_total))
        checkpoint::invalid_value("buffer_total", total, std::to_string(layout.buffer_total));
}

// Reads and checks the block's groups (after its title and header values).
std::vector<saved_group> read_groups(const wchar_t*& p, i64 count) {
    auto next = [&p]() {
        i64 v = 0;
        p = qzg_CPR_parse_int(p, &v);
        return v;
    };
    std::vector<saved_group> groups(static_cast<u64>(count));
    for (saved_group& g : groups) {
        p = checkpoint::skip_line(p); // "    Drive:"
        const i64 type = next();
        checkpoint::require_range("type", type, raid::type_raid0, raid::type_raid3);
        g.type = static_cast<u32>(type);
        const i64 paths = next();
        checkpoint::require_range("files", paths, g.type == raid::type_raid3 ? 2 : 1,
                                  raid::max_paths);
        const i64 failed = next();
        g.block = next();
        g.buffer_L = next();
        i64 flagged = 0;
        for (i64 j = 0; j < paths; ++j) {
            saved_path& sp = g.paths.emplace_back();
            p = qzg_CPR_parse_string(p, sp.folder);
            if (!p) qm_fatal("Unexpected end of string.");
            if (raid::path_text_refusal(sp.folder))
                checkpoint::invalid_text("Path", sp.folder,
                                         "a folder name without control characters, \"=\" or "
                                         "\"*\"");
            const i64 status = next();
            checkpoint::require_range("Status", status, -1, INT32_MAX);
            sp.status = static_cast<i32>(status);
            flagged += status == -1;
        }
        // A RAID 3 group survives one failed drive, a RAID 0 group none; the
        // count is that of its paths flagged failed.
        checkpoint::require_range("failed", failed, 0, g.type == raid::type_raid3 ? 1 : 0);
        if (failed != flagged)
            checkpoint::invalid_value("failed", failed,
                                      std::to_string(flagged) + " (the paths whose Status is -1)");
        g.failed = static_cast<i32>(failed);
    }
    // One folder is one drive.
    std::vector<const std::wstring*> seen;
    for (const saved_group& g : groups)
        for (const saved_path& sp : g.paths) {
            for (const std::wstring* other : seen)
                if (same_folder(*other, sp.folder))
                    checkpoint::invalid_text("Path", sp.folder,
                                             "a folder that no other path names");
            seen.push_back(&sp.folder);
        }
    return groups;
}

// A path to take back as its group's failed drive, or to go on without.
struct taken_back {
    u64 group, index;
    int error = 0;       // the errno of a marker that cannot be read
    bool others = false; // a flagged drive holding another computation's files
    // A flagged drive whose numbers lie under a marker cut short that
    // nothing proves either way (others is set too): why it cannot be.
    bool unproven = false;
    support::marker_proof why = support::marker_proof::not_recorded;
};

// What the folder of a path is to the resume.
enum class folder_state {
    own,
    lost,        // there, without the computation's files (a new or wiped drive)
    missing,     // no folder at the path (deleted, or its drive not mounted)
    unreachable, // its marker cannot be read (no access, a failing drive)
    foreign,
    unproven, // saved numbers under a marker cut short that nothing proves either way
    others,   // a drive flagged failed, holding another computation's files (or unproven)
};

// What the run record tells of the marker file in the folder
// (support::judge_marker_file), opened for this look only; false, with
// errno, when it cannot be opened.
bool judge_marker(const std::wstring& folder, const std::string& identity,
                  support::marker_judgment& out) {
    const std::string m = raid::narrow(qm_path_join(std::wstring(folder), raid::marker_name));
    const int fd = ::open(m.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    out = support::judge_marker_file(folder, fd, identity);
    ::close(fd);
    return true;
}

// Whether every saved number the checkpoint names has its member file in the
// folder. A name that is no saved number's is left to the numbers' check,
// which stops on it.
bool holds_every_number(const std::wstring& folder, const std::set<std::wstring>& names) {
    for (const std::wstring& n : names) {
        if (!support::is_saved_number_name(n)) continue;
        struct stat st;
        const std::string member = raid::narrow(qm_path_join(std::wstring(folder), n.c_str()));
        if (::lstat(member.c_str(), &st) != 0) return false;
    }
    return true;
}

// Whose the folder of a path is, judged from its marker (and, without one,
// from whether it holds saved numbers): nothing is opened that stays open.
// A marker that cannot be read (no permission, an I/O error; at its open or
// at its read) makes the path unreachable, with the error in *error:
// nothing tells whose the folder is, and the user can mend it. A marker
// that is not a regular file is a stop: it is neither this computation's
// nor gone. A path without a folder is missing: a drive not mounted brings
// it back with its files.
// A member of a RAID 3 group that is missing numbers its checkpoint names
// has lost its files although its marker is there (a drive taken back
// before a stop, wiped again): its parity must cover it, and a second such
// member is found before anything is written. A drive flagged failed keeps
// no number written since, so only the others are judged so.
//
// A marker cut short (empty, or the start of the text this computation
// writes there) names nobody, so the folder is judged by its contents and
// the run record. Without saved numbers it has lost nothing to anyone, as a
// folder without a marker. With them it is this computation's only where
// the record proves the marker file its own (judge_marker): *cut is then
// set, and the marker is written whole again before the folder is used.
// Where the record proves it another file, or another run's marker, it is
// another computation's; where nothing proves it either way it is
// unproven, with the reason in *why. A marker that cannot be opened again
// for that look is unreachable, as at the first look.
folder_state judge_folder(const saved_path& sp, u64 group, u64 index, bool raid3,
                          const std::string& identity, const std::set<std::wstring>& names,
                          int* error, bool* cut, support::marker_proof* why) {
    *cut = false;
    // Looked at through a descriptor opened for this look only: nothing
    // stays open, nothing is changed.
    const auto numbers = [&] {
        const std::shared_ptr<support::held_folder> folder = support::held_folder::open(sp.folder);
        if (!folder) return errno == ENOENT ? folder_state::missing : folder_state::lost;
        return support::saved_numbers_in(*folder) == support::saved_numbers::some
                   ? folder_state::foreign
                   : folder_state::lost;
    };
    raid::marker_fields m;
    switch (raid::read_marker(sp.folder, m, error)) {
    case raid::marker_state::absent:
        return numbers();
    case raid::marker_state::unreadable:
        return folder_state::unreachable;
    case raid::marker_state::not_regular:
        raid::refuse_odd_marker(sp.folder);
    case raid::marker_state::read:
        break;
    }
    if (m.identity != identity) {
        if (!raid::marker_cut_short(m, group, index, identity)) return folder_state::foreign;
        const folder_state without_marker = numbers();
        if (without_marker != folder_state::foreign) return without_marker;
        support::marker_judgment judged;
        if (!judge_marker(sp.folder, identity, judged)) {
            // Gone since it was read: saved numbers without a marker.
            if (errno == ENOENT) return folder_state::foreign;
            *error = errno != 0 ? errno : EIO;
            return folder_state::unreachable;
        }
        switch (judged.state) {
        case support::marker_proof::proven:
            if (identity.empty() || judged.owner != identity) return folder_state::foreign;
            break;
        case support::marker_proof::disproven:
            return folder_state::foreign;
        default:
            *why = judged.state;
            return folder_state::unproven;
        }
        *cut = true;
    }
    if (raid3 && sp.status >= 0 && !holds_every_number(sp.folder, names)) return folder_state::lost;
    return folder_state::own;
}

// The stop for folders that hold another computation's files.
[[noreturn]] void refuse_foreign(const std::vector<saved_group>& groups,
                                 const std::vector<std::vector<folder_state>>& state) {
    checkpoint::foreign_folders_found stop;
    std::wstring list, rebuilt;
    for (u64 g = 0; g < groups.size(); ++g) {
        const saved_group& sg = groups[g];
        // Paths of the group its parity cannot do without: flagged, lost or
        // another computation's.
        u64 short_of = 0;
        for (u64 j = 0; j < sg.paths.size(); ++j)
            short_of += sg.paths[j].status < 0 || state[g][j] != folder_state::own;
        for (u64 j = 0; j < sg.paths.size(); ++j) {
            if (state[g][j] != folder_state::foreign) continue;
            const std::wstring shown = raid::shown_path(sg.paths[j].folder);
            stop.folders.push_back(sg.paths[j].folder);
            list += L"  " + shown + L"\n";
            if (sg.type == raid::type_raid3 && short_of == 1)
                rebuilt += L"\nAn empty drive or folder put at \"" + shown +
                           L"\" in place of the one there now would do as well (keep that one: "
                           L"its files are another computation's): its RAID 3 group rebuilds "
                           L"this computation's files from parity.";
        }
    }
    const bool one = stop.folders.size() == 1;
    stop.text = std::wstring(one ? L"A swap path holds another computation's files:\n\n"
                                 : L"Swap paths hold another computation's files:\n\n") +
                list +
                (one ? L"\nIts marker (qzr_SwapPathID.txt) is another computation's, or it "
                       L"holds saved numbers (qzr_checkpoint files) without a marker: perhaps "
                       L"another drive is mounted in place of this computation's. Nothing in it "
                       L"has been changed.\nMount this computation's drive at that path, then "
                       L"start the program again."
                     : L"\nTheir markers (qzr_SwapPathID.txt) are another computation's, or they "
                       L"hold saved numbers (qzr_checkpoint files) without a marker: perhaps "
                       L"other drives are mounted in place of this computation's. Nothing in "
                       L"them has been changed.\nMount this computation's drives at those "
                       L"paths, then start the program again.") +
                rebuilt;
    throw stop;
}

// Why nothing proves a cut marker either this computation's or another's.
std::wstring unproven_reason(support::marker_proof why) {
    const std::wstring record = L"the run record (\"" + std::wstring(support::run_record_name) +
                                L"\" in the working folder)";
    switch (why) {
    case support::marker_proof::no_birth_time:
        return L"this file system keeps no birth time of its files, which the proof of a marker "
               L"needs";
    case support::marker_proof::no_record:
        return L"there is no run record (\"" + std::wstring(support::run_record_name) +
               L"\") in the working folder to hold its proof";
    case support::marker_proof::record_elsewhere:
        return record + L" was written in another folder, or before its file system was "
                        L"mounted again, so it proves no marker";
    default:
        return record + L" holds no proof of this marker";
    }
}

// A command line that puts the text back into the marker at `path`, for a
// POSIX shell: printf writes each "\t" as a TAB, and the path is quoted
// whole (a quote in it closed, escaped and opened again).
std::wstring put_back_command(const std::string& text, const std::wstring& path) {
    std::wstring format;
    for (const char c : text)
        format += c == '\t' ? std::wstring(L"\\t") : std::wstring(1, static_cast<wchar_t>(c));
    std::wstring quoted;
    for (const wchar_t c : path)
        quoted += c == L'\'' ? std::wstring(L"'\\''") : std::wstring(1, c);
    return L"printf '" + format + L"' > '" + quoted + L"'";
}

// The stop for folders whose saved numbers lie under a marker cut short
// that nothing proves either way: each marker named in full with why it
// cannot be proven, the whole text it would hold as this computation's,
// and the way out either way. Nothing has been changed.
[[noreturn]] void refuse_unproven(const std::vector<saved_group>& groups,
                                  const std::vector<std::vector<folder_state>>& state,
                                  const std::vector<std::vector<support::marker_proof>>& why,
                                  const std::string& identity) {
    checkpoint::unproven_markers_found stop;
    std::wstring list;
    for (u64 g = 0; g < groups.size(); ++g)
        for (u64 j = 0; j < groups[g].paths.size(); ++j) {
            if (state[g][j] != folder_state::unproven) continue;
            const std::wstring& folder = groups[g].paths[j].folder;
            stop.folders.push_back(folder);
            const std::wstring marker =
                support::full_path(qm_path_join(std::wstring(folder), raid::marker_name));
            const std::string whole = raid::whole_marker_text(g, j, identity);
            const std::wstring place = raid::widen(whole.substr(0, whole.find('\t')));
            list += L"\n\n  " + marker +
                    L"\n  The marker is cut short: it names no computation, and its folder holds "
                    L"saved numbers (qzr_checkpoint files). The program cannot prove whose they "
                    L"are: " +
                    unproven_reason(why[g][j]) +
                    L".\n  If the folder is this computation's, put the marker's text back (\"" +
                    place + L"\", a TAB, \"" + std::to_wstring(j) +
                    L"\", a TAB and this computation's identity), for example with this "
                    L"command:\n    " +
                    put_back_command(whole, marker) +
                    L"\n  If it is not, put this computation's own folder at that path, and "
                    L"keep the one there now as it is.";
        }
    const bool one = stop.folders.size() == 1;
    stop.text = std::wstring(one ? L"The marker of a swap path is cut short, and whose folder it "
                                   L"is cannot be proven:"
                                 : L"The markers of swap paths are cut short, and whose folders "
                                   L"they are cannot be proven:") +
                list + L"\n\nNothing has been changed.";
    throw stop;
}

// The stop for paths the user can mend (a folder missing, a marker that
// cannot be read, a folder to rebuild into that cannot be written): each
// item names its path, the cause and what to do. `system` is false when an
// item's error is not one of the system (support::cause_of): the stop then
// carries the note of the files.
[[noreturn]] void refuse_until_mended(const std::vector<std::wstring>& items, bool system) {
    std::wstring why = items.size() == 1 ? L"A swap path of this computation cannot be used now:"
                                         : L"Swap paths of this computation cannot be used now:";
    for (const std::wstring& item : items)
        why += L"\n\n" + item;
    why += L"\n\nNothing has been changed.";
    qm_fatal_w(why.c_str(), system ? support::stop_cause::system : support::stop_cause::files);
}

// Writes again the marker of the path (group, index) that a stop left cut
// short, before anything else in its folder is used: fd is its claim, or -1
// for a folder not held yet (the default path, claimed when the driver sets
// it up). The marker at the name must still be the file the record proved
// this computation's when it was judged; one that changed since is another
// computation's (refuse, which does not return).
void mend_cut_marker(const std::wstring& folder, int fd, u64 group, u64 index,
                     const std::string& identity, const std::function<void()>& refuse) {
    if (fd >= 0 && support::proven_marker_owner(folder, fd) != identity) refuse();
    const char* call = "write";
    const int e = fd >= 0 ? raid::rewrite_marker(fd, folder, group, index, identity, &call)
                          : raid::mend_marker(folder, group, index, identity, &call);
    if (e == 0) return;
    if (e == raid::marker_not_proven) refuse();
    if (e == EWOULDBLOCK) {
        const std::wstring why =
            L"The swap path is in use by another program:\n\n" + raid::shown_path(folder);
        qm_fatal_w(why.c_str(), support::stop_cause::system);
    }
    // Its files are sound and its own: what keeps the marker from being
    // written (no access, an immutable file, a read-only drive) is the
    // user's to mend.
    refuse_until_mended(
        {L"  " + support::full_path(qm_path_join(std::wstring(folder), raid::marker_name)) +
         L"\n  " + raid::widen(support::errno_reason(e)) + L" (at its " + raid::widen(call) +
         L")\n  This computation's marker of this folder was cut short (a stop as "
         L"it was written), and must be written whole again before the folder "
         L"is used. " +
         raid::widen(support::mend_to_resume(e))},
        support::cause_of(e) == support::stop_cause::system);
}

std::wstring missing_item(const std::wstring& folder, bool rebuilt) {
    const std::wstring head = L"  " + raid::shown_path(folder) + L"\n  The folder is missing. ";
    if (rebuilt)
        return head + L"Create it (or mount its drive), then start the program again: the "
                      L"resume goes on, and its RAID 3 group rebuilds this member from parity.";
    return head + L"Mount its drive (or put the folder back with its files), then start the "
                  L"program again: the resume goes on. Should it be gone for good with its "
                  L"files, the computation cannot go on.";
}

std::wstring unwritable_item(const std::wstring& folder, i32 error) {
    return L"  " + raid::shown_path(folder) + L"\n  " + raid::widen(support::errno_reason(error)) +
           L"\n  The folder has lost its files, and its RAID 3 group rebuilds them from parity "
           L"only into a folder that can be written to. " +
           raid::widen(support::mend_to_resume(error));
}

// Judges every folder: another computation's is the stop above. Returns the
// lost paths that RAID 3 groups take back and the paths whose markers
// cannot be read that they go on without, each the only path its group
// lacks while no other drive of it is flagged failed. Any other lack is a
// fatal stop naming every path concerned: the stop of mendable paths when
// the group would resume once the missing folders are back (a drive
// mounted; created, where its parity covers the folder) and the markers
// can be read again, else the stop of lost files.
struct folder_plan {
    std::vector<taken_back> back, without;
    std::vector<std::vector<bool>> cut; // own, its marker cut short
};
// Folders of another computation stop first (refuse_foreign), then those
// that nothing proves either way (refuse_unproven), each stop before
// anything is changed.
folder_plan check_folders(const std::vector<saved_group>& groups,
                          std::vector<std::vector<folder_state>>& state,
                          const std::string& identity, const std::set<std::wstring>& names) {
    state.assign(groups.size(), {});
    std::vector<std::vector<int>> errors(groups.size());
    std::vector<std::vector<support::marker_proof>> why(groups.size());
    std::vector<std::vector<bool>> unproven_others(groups.size());
    folder_plan plan;
    plan.cut.assign(groups.size(), {});
    bool foreign = false, unproven = false;
    for (u64 g = 0; g < groups.size(); ++g)
        for (u64 j = 0; j < groups[g].paths.size(); ++j) {
            int error = 0;
            bool cut = false;
            support::marker_proof reason = support::marker_proof::not_recorded;
            state[g].push_back(judge_folder(groups[g].paths[j], g, j,
                                            groups[g].type == raid::type_raid3, identity, names,
                                            &error, &cut, &reason));
            errors[g].push_back(error);
            why[g].push_back(reason);
            plan.cut[g].push_back(cut);
            // A drive flagged failed is needed by nothing: another
            // computation's files there, or files nothing proves anyone's,
            // are left alone, never a stop.
            folder_state& judged = state[g].back();
            unproven_others[g].push_back(judged == folder_state::unproven &&
                                         groups[g].paths[j].status < 0);
            if ((judged == folder_state::foreign || judged == folder_state::unproven) &&
                groups[g].paths[j].status < 0)
                judged = folder_state::others;
            foreign |= judged == folder_state::foreign;
            unproven |= judged == folder_state::unproven;
        }
    if (foreign) refuse_foreign(groups, state);
    if (unproven) refuse_unproven(groups, state, why, identity);

    std::wstring lost_list;
    std::vector<std::wstring> mend;
    bool system = true;
    for (u64 g = 0; g < groups.size(); ++g) {
        const saved_group& sg = groups[g];
        const bool raid3 = sg.type == raid::type_raid3;
        std::vector<u64> lacking;
        u64 lost = 0;
        for (u64 j = 0; j < sg.paths.size(); ++j) {
            if (state[g][j] == folder_state::own) continue;
            lacking.push_back(j);
            lost += state[g][j] == folder_state::lost;
        }
        if (lacking.empty()) continue;
        // Its parity covers the path j when no other drive has failed (j
        // may be the drive already flagged).
        const auto covered = [&](u64 j) {
            if (!raid3) return false;
            for (u64 k = 0; k < sg.paths.size(); ++k)
                if (k != j && sg.paths[k].status < 0) return false;
            return true;
        };
        const auto unwritable = [&](u64 j) {
            const i32 e = support::folder_write_error(nullptr, sg.paths[j].folder.c_str());
            if (e != 0) {
                mend.push_back(unwritable_item(sg.paths[j].folder, e));
                system &= support::cause_of(e) == support::stop_cause::system;
            }
            return e != 0;
        };
        if (lacking.size() == 1 && covered(lacking[0])) {
            const u64 j = lacking[0];
            switch (state[g][j]) {
            case folder_state::unreachable:
                plan.without.push_back({g, j, errors[g][j]});
                break;
            case folder_state::others:
                plan.without.push_back({g, j, 0, true, unproven_others[g][j], why[g][j]});
                break;
            case folder_state::lost:
                if (!unwritable(j)) plan.back.push_back({g, j});
                break;
            default: // missing
                mend.push_back(missing_item(sg.paths[j].folder, true));
                break;
            }
            continue;
        }
        // More than the group can lack. Folders missing now and markers that
        // cannot be read may come back whole; files lost do not.
        bool mendable = lost == 0;
        for (u64 j : lacking)
            if (lost == 1 && state[g][j] == folder_state::lost) mendable = covered(j);
        if (!mendable) {
            for (u64 j : lacking)
                if (state[g][j] == folder_state::lost || state[g][j] == folder_state::missing)
                    lost_list += L"  " + raid::shown_path(sg.paths[j].folder) + L"\n";
            continue;
        }
        for (u64 j : lacking) {
            const std::wstring& folder = sg.paths[j].folder;
            if (state[g][j] == folder_state::missing) {
                mend.push_back(missing_item(folder, lost == 0 && covered(j)));
            } else if (state[g][j] == folder_state::unreachable) {
                mend.push_back(raid::unreadable_marker_lines(folder, errors[g][j]));
                system &= support::cause_of(errors[g][j]) == support::stop_cause::system;
            } else if (state[g][j] == folder_state::others) {
                continue; // flagged: nothing of it is needed, nothing to mend
            } else {
                unwritable(j); // the lost path, taken back once the others are here
            }
        }
    }
    if (!lost_list.empty()) {
        const std::wstring why =
            L"Swap paths have lost their files:\n\n" + lost_list +
            L"\nA RAID 0 group cannot lose a path, and a RAID 3 group at most one.";
        qm_fatal_w(why.c_str());
    }
    if (!mend.empty()) refuse_until_mended(mend, system);
    return plan;
}

} // namespace

const wchar_t* checkpoint::read_raid_block(const wchar_t* p, raid_block& out) {
    auto next = [&p]() {
        i64 v = 0;
        p = qzg_CPR_parse_int(p, &v);
        return v;
    };
    p = checkpoint::skip_line(p); // "Raid-File 0/3 Settings"
    // No group: a swap-mode run on the default path, which the driver sets
    // up (its sizes made anew) when it starts.
    const i64 count = next();
    checkpoint::require_range("files", count, 0, raid::max_groups);
    out.buffer_per_file = next();
    out.buffer_total = next();
    out.min_io = next();
    out.groups = read_groups(p, count);
    if (count > 0) check_sizes(out.groups, out.buffer_per_file, out.buffer_total);
    return p;
}

const wchar_t* qzg_CPR_restore_raid_settings(const wchar_t* p, qm_R03_rfd& d,
                                             const std::string& identity,
                                             const std::set<std::wstring>& names) {
    checkpoint::raid_block block;
    p = checkpoint::read_raid_block(p, block);
    const std::vector<saved_group>& groups = block.groups;
    d.min_io = static_cast<u64>(block.min_io);
    std::vector<std::vector<folder_state>> state;
    if (groups.empty()) {
        // A run on the default path keeps its numbers in the working folder,
        // whose marker the driver takes again when it sets that path up: it
        // is judged here as every other folder is, so that another
        // computation's marker there is that stop, and its files are never
        // counted as this one's. Nothing there is lost to a drive.
        const std::vector<saved_group> working{{raid::type_raid0, 0, 0, 0, {{L"", 0}}}};
        int error = 0;
        bool cut = false;
        support::marker_proof why = support::marker_proof::not_recorded;
        state.assign(1, {judge_folder(working[0].paths[0], 0, 0, false, identity, names, &error,
                                      &cut, &why)});
        if (state[0][0] == folder_state::foreign) refuse_foreign(working, state);
        if (state[0][0] == folder_state::unproven)
            refuse_unproven(working, state, {{why}}, identity);
        if (state[0][0] == folder_state::unreachable)
            refuse_until_mended({raid::unreadable_marker_lines(L"", error)},
                                support::cause_of(error) == support::stop_cause::system);
        if (cut)
            mend_cut_marker(L"", -1, 0, 0, identity, [&] {
                state[0][0] = folder_state::foreign;
                refuse_foreign(working, state);
            });
    }
    const folder_plan plan = check_folders(groups, state, identity, names);
    const std::vector<taken_back>& back = plan.back;
    std::vector<taken_back> without = plan.without;
    // Whether the group g may still go without its path j: RAID 3, and
    // every other path its own and not flagged failed.
    const auto may_go_without = [&](u64 g, u64 j) {
        if (groups[g].type != raid::type_raid3) return false;
        for (u64 k = 0; k < groups[g].paths.size(); ++k)
            if (k != j && (groups[g].paths[k].status < 0 || state[g][k] != folder_state::own))
                return false;
        return true;
    };

    qm_R03_settings& s = d.settings;
    // Markers made from here on (a lost path taken back, the default path)
    // name this computation.
    s.identity = identity;
    s.buffer_per_file = static_cast<u64>(block.buffer_per_file);
    s.buffer_total = static_cast<u64>(block.buffer_total);
    for (u64 g = 0; g < groups.size(); ++g) {
        const saved_group& sg = groups[g];
        qm_R03_group& group = s.groups.emplace_back(sg.type);
        group.failed = sg.failed;
        group.block = static_cast<u64>(sg.block);
        group.buffer_L = static_cast<u64>(sg.buffer_L);
        for (u64 j = 0; j < sg.paths.size(); ++j) {
            const auto here = [&](const taken_back& t) { return t.group == g && t.index == j; };
            if (std::any_of(back.begin(), back.end(), here) ||
                std::any_of(without.begin(), without.end(), here)) {
                // A lost path's marker is made after the group's other paths
                // are known to be its own; a marker that cannot be read is
                // never opened.
                qm_R03_path& record = group.paths.emplace_back();
                record.path = sg.paths[j].folder;
                record.status = sg.paths[j].status;
                continue;
            }
            qm_R03_path& record = group.paths.emplace_back(std::wstring(sg.paths[j].folder));
            record.status = sg.paths[j].status;
            if (plan.cut[g][j])
                mend_cut_marker(sg.paths[j].folder, ::fileno(record.marker.fp), g, j, identity,
                                [&] {
                                    state[g][j] = folder_state::foreign;
                                    refuse_foreign(groups, state);
                                });
            raid::marker_fields m;
            if (const int e =
                    raid::read_marker(::fileno(record.marker.fp), sg.paths[j].folder, m)) {
                // Readable when it was judged, not now (a drive failing
                // meanwhile): judged as a marker whose first read fails.
                if (!may_go_without(g, j))
                    refuse_until_mended({raid::unreadable_marker_lines(sg.paths[j].folder, e)},
                                        support::cause_of(e) == support::stop_cause::system);
                record.let_go();
                state[g][j] = folder_state::unreachable;
                without.push_back({g, j, e});
                continue;
            }
            if (m.group != g || m.path != j) qm_fatal("Raid Files are in the wrong path.");
            // A marker that changed since it was judged is judged again now,
            // before anything is changed.
            if (m.identity != identity) {
                state[g][j] = folder_state::foreign;
                refuse_foreign(groups, state);
            }
        }
    }
    for (const taken_back& t : back) {
        const std::wstring shown = raid::shown_path(s.groups[t.group].paths[t.index].path);
        if (const char* why = s.take_lost_path(t.group, t.index)) {
            std::wstring text(why, why + std::strlen(why));
            qm_fatal_w((text + L"\n\n" + shown).c_str(),
                       support::cause_of(raid::marker_refusal_error(why)));
        }
        const std::wstring notice = L"The swap path \"" + shown +
                                    L"\" has lost its files. It is taken as the failed drive of "
                                    L"its RAID 3 group, and its data comes from parity.";
        qm_print_error_w(notice.c_str());
        qm_print("\n\n");
    }
    for (const taken_back& t : without) {
        // Its share of every number comes from parity, as for a drive that
        // fails during a run; with no marker held, nothing in its folder is
        // opened, made or removed, and the run record names the folder for
        // a later run to clear.
        qm_R03_group& g = s.groups[t.group];
        qm_R03_path& path = g.paths[t.index];
        if (path.status >= 0) g.failed += 1;
        path.status = -1;
        if (t.others) {
            // Nothing of this computation is there to clear, and the files
            // there are another's, or nobody's that can be proven: the
            // record does not name the folder at the end.
            path.others = true;
            const std::wstring held =
                t.unproven
                    ? L"holds saved numbers under a marker cut short, which the program cannot "
                      L"prove this computation's (" +
                          unproven_reason(t.why) + L")"
                    : std::wstring(L"holds another computation's files");
            const std::wstring notice =
                L"The swap path \"" + raid::shown_path(path.path) +
                L"\", the failed drive of its RAID 3 group, " + held +
                L". This computation needs nothing from it: its data comes from parity, and "
                L"nothing in that folder is used, changed or removed." +
                (t.unproven ? L" Should those files be this computation's, they can be deleted "
                              L"once it has finished."
                            : L"");
            qm_print_error_w(notice.c_str());
            qm_print("\n\n");
            continue;
        }
        const std::wstring notice =
            L"The marker of the swap path \"" + raid::shown_path(path.path) +
            L"\" cannot be read (" + raid::widen(support::errno_reason(t.error)) +
            L"). The path is taken as the failed drive of its RAID 3 group, and its data comes "
            L"from parity; nothing in its folder is changed. A later swap-mode run in this "
            L"working folder clears its files once it can be read again.";
        qm_print_error_w(notice.c_str());
        qm_print("\n\n");
    }
    return p;
}
