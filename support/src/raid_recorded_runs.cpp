// The clearing of what stopped runs left: a run's own leftovers in the
// folders it holds, the saved numbers of a stopped run it took over, a
// flagged drive's names at the end, and the folders of the stopped runs the
// working folder's run record names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/internal/raid_marker.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/run_record.h"
#include "support/strings.h"
#include "support/swap_folder.h"

namespace {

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
        at = support::folder_above(at);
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
    beneath, // hidden beneath a drive mounted over it since: out of reach until it is unmounted
    instead, // away, and another drive (proven not its) is mounted at its path now
};

// Whether the folder open at `path` is the root of a mount of its own (a
// drive mounted there): the folder above the path is on another mount.
bool mounted_at(const std::wstring& path, const support::held_folder& folder) {
    const std::string above = support::folder_above(raid::narrow(path));
    struct stat st;
    return !above.empty() && ::stat(above.c_str(), &st) == 0 &&
           (static_cast<u64>(st.st_dev) != folder.dev() ||
            support::mount_id_at(above.c_str()) != folder.mount());
}

// Clears (when `clear`) a recorded folder of a stopped run that this
// configuration does not hold: only while its marker names that run and no
// live program holds it, through the folder opened once. The marker goes
// last, and only when no saved number is left, so that a folder that could
// not be cleared stays named by its marker. Makes nothing: a folder without
// a marker gets none. Without `clear`, tells only whether the run's marker
// may still be there (away) or not. A folder at the path that is proven not
// the recorded one (another drive there, or the empty mount point of the
// run's drive) is never judged by what it holds: the recorded folder stays
// named, as away, instead or beneath.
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
    // On another file system or another mount than the run's folder was:
    // the empty mount point of a drive (or of a bind mount) that is not
    // mounted, whose drive may come back with the run's files.
    // The same folder on its drive attached again (another device number,
    // another mount) is proven by its place.
    const bool elsewhere = !f.same_place(folder->dev(), folder->mount(), folder->fd());
    if (elsewhere) {
        // The run's folder is still there, beneath a drive mounted over it
        // since (an empty mount point that a resume took as a RAID 3
        // group's failed drive while the drive was not mounted): what the
        // drive holds is not that folder's.
        if (f.beneath_a_mount()) return unheld_folder::beneath;
        // Proven another folder: another drive where the run's was. What
        // it holds, even this run's files (cleared by their own entry),
        // tells nothing of the run's drive, which is not mounted now and
        // stays named until a run finds it back.
        if (!f.place.empty() && !support::proof_of(folder->fd()).empty())
            return mounted_at(f.path, *folder) ? unheld_folder::instead : unheld_folder::away;
    }
    // A folder this configuration holds: the run's own now, and the stopped
    // run's files there gone with the numbers it adopted. Unless the run was
    // recorded elsewhere and nothing of it was found here: its drive, not
    // mounted now, may still hold them.
    for (const auto& g : s.groups)
        for (const auto& p : g.paths)
            if (p.dev == folder->dev() && p.ino == folder->ino())
                return elsewhere && p.adopted != identity ? unheld_folder::away
                                                          : unheld_folder::not_its;
    const int fd = raid::claim_marker(*folder);
    if (fd < 0 && errno == ENOENT) return elsewhere ? unheld_folder::away : unheld_folder::not_its;
    if (fd < 0) return unheld_folder::away;
    // A marker that cannot be read (a failing drive) tells nobody's, as one
    // that cannot be opened: the folder stays named for a later run.
    raid::marker_fields m;
    if (raid::read_marker(fd, f.path, m) != 0) {
        ::close(fd);
        return unheld_folder::away;
    }
    unheld_folder out = unheld_folder::not_its;
    // A marker cut short names nobody: the run's only where the record's
    // proof of the file says so.
    if (m.identity.empty() && support::same_file(f.marker, support::proof_of(fd)))
        m.identity = identity;
    if (m.identity == identity) {
        out = unheld_folder::away;
        if (clear) {
            const std::set<std::wstring> none;
            support::remove_run_leftovers(*folder, &none);
            // Each removal on the disk before the next step relies on it:
            // the numbers' before the marker's (numbers without a marker
            // are nobody's), the marker's before the record stops naming
            // the folder.
            folder->sync();
            if (support::marker_may_go(folder->fd(), false) &&
                raid::remove_held_marker(*folder, fd) == 0) {
                folder->sync();
                out = unheld_folder::cleared;
            }
        }
    }
    ::close(fd);
    return out;
}

// The notice `head`, the folders as shown, then `tail`.
void print_folders_notice(const wchar_t* head, const std::vector<std::wstring>& folders,
                          const wchar_t* tail) {
    if (folders.empty()) return;
    std::wstring text = head;
    for (const std::wstring& f : folders)
        text += L"  " + f + L"\n";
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
            // Its numbers go before the marker names this run, and reach
            // the disk before the run record stops naming the stopped run:
            // a power cut must not bring back numbers that no record names.
            support::remove_run_leftovers(*p.folder, p.adopted.empty() ? nullptr : &none);
            if (!p.adopted.empty()) p.folder->sync();
        }
}

void qm_R03_clear_failed_drives(qm_R03_settings& s) {
    const std::set<std::wstring> none;
    for (auto& g : s.groups)
        for (auto& p : g.paths) {
            if (p.status >= 0 || !p.marker.fp || !p.folder) continue;
            for (const support::failed_removal& f :
                 support::remove_run_leftovers(*p.folder, &none)) {
                const std::wstring why =
                    L"Unable to delete file.\n" +
                    support::full_path(qm_path_join(std::wstring(p.path), f.name.c_str())) + L"\n" +
                    raid::widen(support::errno_reason(f.error)) + L"\n";
                qm_print_error_w(why.c_str());
            }
        }
}

std::vector<support::recorded_run> qm_R03_clear_recorded_runs(const qm_R03_settings& s,
                                                              const support::run_record& record) {
    std::vector<support::recorded_run> left;
    std::vector<std::wstring> away, beneath, resumable;
    for (const support::recorded_run& r : record.runs) {
        if (r.identity == s.identity) continue; // the resumed run itself
        const bool clear = s.clearable.count(r.identity) != 0;
        support::recorded_run still{r.identity, r.state, {}};
        for (const support::recorded_folder& f : r.folders) {
            const unheld_folder found = clear_unheld_folder(s, f, r.identity, clear);
            if (found == unheld_folder::cleared || found == unheld_folder::not_its) continue;
            still.folders.push_back(f);
            std::vector<std::wstring>& list = !clear                            ? resumable
                                              : found == unheld_folder::beneath ? beneath
                                                                                : away;
            std::wstring shown = raid::shown_path(f.path);
            if (found == unheld_folder::instead)
                shown += L" (another drive is mounted there now, not the one that holds them)";
            if (!clear && found == unheld_folder::beneath)
                shown += L" (in the folder beneath the drive mounted there now)";
            // A path named twice (the places of a RAID 3 member's drives) is
            // shown once.
            if (std::find(list.begin(), list.end(), shown) == list.end()) list.push_back(shown);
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
        L"Swap folders of a stopped computation could not be cleared now: a drive has been "
        L"mounted at their path since, and hides them beneath it:\n\n",
        beneath,
        L"\nTheir files (qzr_SwapPathID.txt, and any qzr_checkpoint*.qsf and qzr_*.sf) are in "
        L"the folder beneath that drive, not on the drive, which is left as it is. A swap-mode "
        L"run in this working folder while that drive is not mounted clears them: unmount it "
        L"before such a run, and mount it again after. Or, with the drive unmounted, delete "
        L"those files in that folder yourself: a run that finds the folder without them names "
        L"it no more.");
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
