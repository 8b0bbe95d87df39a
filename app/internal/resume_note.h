// What a stop during a resume tells the user to do: from the resume notice
// until the resumed run's first commit has replaced the checkpoint file, a
// stop (a damaged file, a value out of range, any error) leaves the
// computation in that file and its swap files, and the user must know which,
// and whether they are sound: a stop of the system around them (a folder
// made read-only) changes nothing in them, and a delete would lose a
// computation that resumes once the cause is mended.
#pragma once
#include <string>
#include <vector>

namespace app {

// The swap folders a checkpoint text names in its swap configuration
// ("        Path       :" lines; an empty path is the working folder), read
// as far as the text goes.
struct checkpoint_folders {
    std::vector<std::wstring> paths; // as written, in order
    bool complete = false;           // the whole configuration block was read
};
checkpoint_folders read_checkpoint_folders(const std::wstring& text);

// The note for support::set_stop_note: the checkpoint file's full path, the
// way to go on (undamaged copies of the file and of any file the stop names)
// and the way to start afresh (delete it and the computation's swap files),
// with the count of those files in each folder the file names. When the file
// cannot be read that far, the working folder is counted and the swap
// folders are named only in general. The `foreign` folders (as the file
// names them) hold another computation's files: they are named as such and
// their files are not counted. A folder whose marker cannot be read is
// named with the reason, its files not counted and never called another
// computation's; nor is a folder whose marker is cut short (nothing there
// names anyone: its files are counted with that said).
std::string resume_stop_note(const std::vector<std::wstring>& foreign = {});

// The note for a stop whose cause is the system around the computation's
// files (support::stop_cause::system: a checkpoint or marker that cannot be
// read, a folder that cannot be written or is missing, a full disk, another
// program holding a folder): the stop names the error, the file or folder
// and what to do; the note says that the checkpoint (by its full path) and
// the swap files are kept, and that the program resumes when started again
// once the cause is mended (access given back, a drive writable again, a
// folder created or mounted, space freed, a drive mended). Nothing is to be
// deleted.
std::string resume_system_note();

// The note for the stop of markers cut short that nothing proves either
// this computation's or another's (checkpoint::unproven_markers_found): the
// stop names each marker, why, and the text to put back; the note says that
// the checkpoint (by its full path) and the swap files are kept, and that
// the program resumes when started again once each marker is whole again
// (or this computation's folder is in its place). Nothing is to be deleted.
std::string resume_unproven_note();

} // namespace app
