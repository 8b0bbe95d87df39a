// The checkpoint of a computation that finished, left in its working folder
// by a removal that failed at its end.
#include "app/internal/finished_checkpoint.h"

#include <fcntl.h>

#include <string>

#include "checkpoint/cpr_file.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/raid_file.h"
#include "support/run_record.h"

namespace {

// The record proves the computation finished: it names the checkpoint's
// identity as a run that has begun its end, which a run writes only once
// its result is on disk. A record written in another folder (a copy)
// proves nothing here, and neither does a checkpoint that names no
// identity: those are resumed as ever.
// The errno of its removal that failed, in *unremoved (0: none failed, the
// computation was stopped before the file went).
bool proven_finished(int* unremoved) {
    support::run_record record;
    if (support::read_run_record(record) != support::record_found::read) return false;
    std::string id;
    if (!support::checkpoint_identity(checkpoint::file_name, id) || id.empty()) return false;
    for (const support::recorded_run& r : record.runs)
        if (r.identity == id && r.state == support::run_state::ending) {
            *unremoved = r.unremoved;
            return true;
        }
    return false;
}

std::wstring shown_lines(int e) {
    return L"  " + support::full_path(checkpoint::file_name) + L"\n  " +
           raid::widen(support::errno_reason(e));
}

} // namespace

std::string app::finished_checkpoint_advice() {
    return "That computation has finished and written its digits: the file holds nothing to "
           "resume. Delete it (once its drive lets you); a swap-mode run in this working folder "
           "then clears whatever else of that computation is left. No swap-mode run starts here "
           "while the file is there.";
}

void app::print_unremoved_checkpoint(int e) {
    const std::wstring why = L"Unable to remove the checkpoint file.\n\n" + shown_lines(e) +
                             L"\n\nThe computation has finished: the file holds nothing to "
                             L"resume, and the run record (\"Arvonel Swap Run.txt\") says so. "
                             L"The next start of the program in this working folder removes "
                             L"it; or delete it.";
    qm_print_error_w(why.c_str());
    qm_print("\n\n");
}

void app::print_unremoved_finished_checkpoint(int e) {
    const std::wstring why =
        L"Unable to remove the checkpoint of a computation that has finished.\n\n" +
        shown_lines(e) + L"\n\n" + raid::widen(finished_checkpoint_advice());
    qm_print_error_w(why.c_str());
    qm_print("\n\n");
}

app::finished_checkpoint app::remove_finished_checkpoint(int* error) {
    int failed = 0;
    if (!proven_finished(&failed)) return finished_checkpoint::none;
    const std::string name = raid::narrow(checkpoint::file_name);
    if (const int e = support::remove_entry(AT_FDCWD, name.c_str(), name.c_str())) {
        *error = e;
        return finished_checkpoint::stays;
    }
    // Gone on the disk before a run clears that computation's numbers: a
    // checkpoint back after a power cut, its numbers gone, would be resumed.
    qm_folder_sync(nullptr);
    const std::wstring why =
        failed != 0 ? L"(its removal had failed at that computation's end: " +
                          raid::widen(support::errno_reason(failed)) + L")"
                    : std::wstring(L"(that computation was stopped at its end, before the file "
                                   L"was removed)");
    const std::wstring notice =
        L"The checkpoint of a computation that has finished was still in this working folder " +
        why + L". It has been removed now:\n\n  " + support::full_path(checkpoint::file_name) +
        L"\n\nA swap-mode run in this working folder clears whatever else of that computation "
        L"is left.";
    qm_print_error_w(notice.c_str());
    qm_print("\n\n");
    return finished_checkpoint::removed;
}
