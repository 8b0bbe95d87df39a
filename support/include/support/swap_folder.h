// Swap-folder checks and clean-up.
#pragma once
#include <cstddef>
#include <set>
#include <string>

#include "support/heap.h"
#include "support/types.h"

// Writability test: creates and removes "pathcheck.qsf" in the folder (null
// or empty: the working directory), as a new file and never through a
// symbolic link. A file or link already at that name is left alone: the
// probe takes the name "pathcheck.<process id>.qsf" instead (then
// "pathcheck.<process id>.1.qsf", ".2.qsf"). Only the file the probe made
// is removed. 0 when the file could be created, 1 when not. The path text
// comes from heap (null: the process heap).
i32 qm_path_check_writable(qm_heap* heap, const wchar_t* folder);

namespace support {

// The same test, answering 0 when the folder is writable, else the system's
// error number (EACCES, EROFS, ENOENT, ...).
i32 folder_write_error(qm_heap* heap, const wchar_t* folder);

// The name of a checkpoint's saved number: "qzr_checkpoint", decimal digits,
// "_", decimal digits, "_", ASCII letters and digits, ".qsf" (each part
// non-empty). Nothing else is such a name: no separator, no "..".
bool is_saved_number_name(const std::wstring& name);
// A scratch swap file a run made: at least 7 characters, "qzr_" first and
// ".sf" last, and not a checkpoint name (at least 18 characters with
// "checkpoint" at characters 4 to 13). Exact, case-sensitive comparisons.
bool is_scratch_name(const std::wstring& name);
// The scratch files of the swap-mode block sum's in-memory tail:
// "qzf_Pstart.sf", "qzf_Qstart.sf", "qzf_Rstart.sf", "qzf_Tstart.sf".
bool is_series_start_name(const std::wstring& name);

// True when the folder ("" is the working directory) holds a saved number
// of some checkpoint (is_saved_number_name).
bool folder_holds_saved_numbers(const std::wstring& folder);
// A swap-mode computation's identity: 32 lowercase hexadecimal digits, 128
// random bits drawn when the computation starts afresh. Its checkpoint
// carries it (the line keyed identity_key in "Compute Parameters") and so
// does the marker of every swap folder it holds, so that a resume knows its
// own folders from those of any other computation, however alike their
// files are.
inline constexpr std::size_t run_identity_digits = 32;
inline constexpr wchar_t identity_key[] = L"identity          :";
std::string new_run_identity();
// True for exactly 32 lowercase hexadecimal digits.
bool is_run_identity(const std::string& text);
// The identity of a first checkpoint that never got in place: the one that
// "Arvonel Checkpoint File (new).txt" in the working folder names, when
// "Arvonel Checkpoint File.txt" is not there (nothing can resume from that
// commit). Empty otherwise, and when the file holds no whole identity line.
std::string torn_commit_identity();
// Whether a run of identity `own` (empty: not drawn yet) may take the
// folder ("" is the working directory), which holds saved numbers under a
// marker naming `held` (empty: no marker, or one without an identity).
// Only the numbers of this run's own computation (a resume) and those of
// the torn first commit above (nothing can resume from them) may go; the
// latter also without a marker when the folder is the working folder, where
// that commit's file is. Saved numbers under any other marker, or under
// none elsewhere, may still be resumed by a stopped run.
bool saved_numbers_reclaimable(const std::wstring& folder, const std::string& held,
                               const std::string& own);

// Removes a run's leftovers from the folder ("" is the working directory,
// listed as "."): every scratch file (is_scratch_name, is_series_start_name)
// and, when keep is not null, every saved number whose name is not in *keep.
// Nothing else goes: not the path's marker, not other names, not
// sub-folders. Removal failures are ignored; a folder that cannot be listed
// is left alone.
void remove_run_leftovers(const std::wstring& folder, const std::set<std::wstring>* keep);

} // namespace support

// Removes the swap files an earlier run left in the folder: names of at least
// 7 characters that begin with "qzr_" and end in ".sf", except checkpoint
// files (at least 18 characters with "checkpoint" at characters 4 to 13).
// Exact, case-sensitive comparisons; removal failures are ignored. The empty
// folder name cannot be listed, so the working directory is never cleaned.
void qm_R03_clear_scratch_path(const wchar_t* folder);
