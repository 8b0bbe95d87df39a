// The checkpoint file "Arvonel Checkpoint File.txt" in the working directory:
// the whole resumable state of a swap-mode run apart from the saved numbers'
// swap files.
//
// Layout, each part a section (cpr_text.h) except the last two:
//   1. U+FEFF, then the header "Arvonel Checkpoint File - DO NOT EDIT!!!"
//      with "Program Version: " TAB the build's version.
//   2. "Compute Parameters": the settings of the run, the swap
//      configuration and the computation's identity (written by the
//      driver, pushed as a text frame; every commit writes the swap
//      configuration block again as the device has it then).
//   3. One section per active resumable function, bottom first.
//   4. "Run-Time Parameters": start time, benchmark wall and CPU totals (bit
//      patterns of doubles), peak disk usage, checkpoint number.
//   5. "Event Log": the event log's lines.
//   6. CR LF "** End Stack Frames **" CR LF CR LF.
//   7. "Hash:" TAB 64 lowercase hexadecimal digits CR LF: SHA-256 of the text
//      from its first character to the end marker, each character taken as
//      a 32-bit little-endian unit.
// The file holds each character's low 16 bits, little-endian, and nothing
// else. A loaded section runs from its rule to the line break before the
// next rule, so a file rewritten after a resume begins with the rule line.
//
// The hash catches accidental damage, not a deliberate edit: anyone can
// recompute it. What a loaded file can make the program do is therefore
// checked on its own (the saved numbers' names, below; their fields and
// words, cpr_verify.h; the steps and records a replay reads, cpr_stack.h).
//
// Writing is atomic and durable: the text goes to "Arvonel Checkpoint File
// (new).txt", which is synced and renamed over the old file, and the folder
// is synced; at every instant the file name holds a complete checkpoint
// whose numbers' files exist (they were synced when they were saved).
#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/exit_cleanup.h"
#include "support/types.h"

class qm_R03_rfd;

namespace checkpoint {

// One name for the whole program: the exit clean-up keeps the swap markers
// while this file exists, and the swap folders tell a run's own saved
// numbers by these files.
inline constexpr const wchar_t* file_name = support::checkpoint_file_name;
inline constexpr const wchar_t* new_file_name = support::checkpoint_new_file_name;
inline constexpr wchar_t header_title[] = L"Arvonel Checkpoint File - DO NOT EDIT!!!";
inline constexpr wchar_t end_marker[] = L"\r\n** End Stack Frames **\r\n\r\n";

// Saved numbers' swap files: "qzr_checkpoint<id>_<index>_<key>.qsf".
inline constexpr wchar_t number_name_prefix[] = L"qzr_checkpoint";
inline constexpr wchar_t number_name_suffix[] = L".qsf";
// True for exactly those names: "qzr_checkpoint", decimal digits, "_",
// decimal digits, "_", letters and digits, ".qsf".
bool is_number_name(const std::wstring& name);

// The build's version as the header carries it.
std::wstring version_text();
// The header section of a fresh stack (item 1).
std::wstring header_text();
// SHA-256 of n characters taken as 32-bit little-endian units, as 64
// lowercase hexadecimal digits.
std::string text_hash(const wchar_t* text, u64 n);
// The whole file text of a frame text: the end marker and the hash line
// appended.
std::wstring sealed_text(std::wstring&& frames);
// Whether a file's text is sealed whole: an end marker ("*" at the start of
// a line), its line and the blank line after it, then a hash line whose value
// is the hash of the text up to there. Never stops the program, unlike the
// loader's check: the resume's stop note reads a file that may be damaged.
bool seal_holds(const std::wstring& text);
// Writes the text atomically and durably (above). The new file is created
// never through a symbolic link and never waiting on a FIFO: an entry at
// its name that is not a regular file is the stop "Unable to write the
// checkpoint file." naming it with "Not a regular file."; other failures to
// create it are re-attempted. A failure to write, sync or close the new
// file, or to sync the folder after the rename, is the stop of unwritable.
// The old file stays after any of these stops.
// before_rename (when set) runs once the new file is whole and synced, just
// before it takes the checkpoint's name.
void write_text_file(const std::wstring& text, const std::function<void()>& before_rename = {});
// The fatal stop "Unable to write the checkpoint file." with the full path
// of the file or folder concerned and the system's reason for error. The
// checkpoint in place and its saved numbers stay for a resume.
[[noreturn]] void unwritable(i32 error, const std::wstring& path);
// The file's 16-bit units, each widened to a character (an odd last byte
// dropped). A file that cannot be opened or read is the stop "Unable to read
// the checkpoint file." with the system's reason; it is tried once. An
// entry of that name that is not a regular file (a FIFO, a device, a
// folder, a symbolic link) is the same stop naming the file in full with
// "Not a regular file.", never a wait on its open.
std::wstring read_text_file();

} // namespace checkpoint

namespace checkpoint {

// The "Raid-File 0/3 Settings" block as a checkpoint holds it.
struct raid_block {
    struct path {
        std::wstring folder;
        i32 status = 0;
    };
    struct group {
        u32 type = 0;
        i32 failed = 0;
        i64 block = 0, buffer_L = 0;
        std::vector<path> paths;
    };
    i64 buffer_per_file = 0, buffer_total = 0, min_io = 0;
    std::vector<group> groups;
};

// Reads the block at pos and checks every value against what a configuration
// can hold (a value outside is the stop invalid_value naming its key), without
// touching a folder; returns the position after it.
const wchar_t* read_raid_block(const wchar_t* pos, raid_block& out);

// The stop of a resume whose swap folders hold another computation's files:
// its text, and those folders as the checkpoint names them (the stop's note
// must not count their files among this computation's). Thrown by the
// restore below before it has opened, made or changed anything; the caller
// ends the program with it as a fatal stop.
struct foreign_folders_found {
    std::wstring text;
    std::vector<std::wstring> folders;
};

// The stop of a resume that finds, beside saved numbers, a marker cut short
// that nothing can prove either this computation's or another's (a file
// system that keeps no birth time of its files, a run record that holds no
// proof of it): its text, which names each marker, why it cannot be proven
// and the whole text to put back should the folder be this computation's,
// and those folders as the checkpoint names them. Thrown, as the stop above,
// before anything has been opened for writing, made or changed; the
// checkpoint and every swap file are kept, and the resume goes on once the
// markers are whole again.
struct unproven_markers_found {
    std::wstring text;
    std::vector<std::wstring> folders;
};

} // namespace checkpoint

// Reads the "Raid-File 0/3 Settings" block at pos into the device's settings
// (groups, paths with their markers opened, statuses, sizes) and returns the
// position after it. `identity` is the computation's, which the checkpoint
// names; it becomes the settings' identity; `names` are the saved numbers
// its frames name. A marker naming another group or place is the stop
// "Raid Files are in the wrong path.".
//
// Before any marker is opened or made, each folder is judged by its marker:
//   - this computation's: its marker names this identity (whatever else the
//     folder holds: what is missing or damaged there is for the check of
//     the saved numbers, cpr_verify.h, which reads through parity or stops
//     naming the number), or is cut short over saved numbers and the run
//     record proves it the very file this computation made there (it is
//     written whole again before the folder is used);
//   - lost: no marker and no saved number (a new or wiped drive), or, in a
//     RAID 3 group, its own marker without every number the checkpoint
//     names (a drive not flagged failed): a RAID 3 group takes one such
//     path back as its failed drive, with a marker naming this identity;
//     any other loss (a second one included) is the stop "Swap paths have
//     lost their files:" naming them all, before anything is written;
//   - another computation's: a marker naming another identity (or none,
//     not cut short), saved numbers without a marker, or a marker cut short
//     over saved numbers that the run record proves another file than this
//     computation's marker there. That throws foreign_folders_found, before
//     anything in any folder has been changed;
//   - unproven: a marker cut short over saved numbers that nothing proves
//     either way (support::judge_marker_file: no birth time, no record or
//     one written elsewhere, no proof of that marker in it). That throws
//     unproven_markers_found, after the stop above and before anything has
//     been changed; a drive flagged failed is gone on without instead;
//   - a marker that is not a regular file (a FIFO): the stop
//     raid::refuse_odd_marker, never a wait on its open.
// A block without groups (the default path) has the working folder judged
// the same way; another computation's marker there, or one cut short that
// nothing proves, is a stop as above.
const wchar_t* qzg_CPR_restore_raid_settings(const wchar_t* pos, qm_R03_rfd& device,
                                             const std::string& identity,
                                             const std::set<std::wstring>& names);
