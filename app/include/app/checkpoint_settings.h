// The settings of a swap-mode run in its checkpoint file.
//
// The driver writes the settings as the "Compute Parameters" section, frame 1
// of a fresh checkpoint stack: every field of the settings record (the
// constant by its ID and parameter, not as an object), each key padded to 18
// characters and ":", with the swap configuration block after "minIO" and
// the computation's identity (support/swap_folder.h) last. A resume fills a
// default settings record from that section, by position, through the
// settings' setters. Every commit writes the block again as the swap device
// has it then (a drive flagged failed since is recorded so).
#pragma once
#include <set>
#include <string>

struct qz_settings;
struct qzg_CPR_stack;

// Pushes the "Compute Parameters" section of the settings as a text frame
// and adds 1 to the stack's depth.
void qzr_write_compute_parameters(const qz_settings& settings, qzg_CPR_stack& stack);
// Fills a default settings record from the frame at the stack's depth (the
// "Compute Parameters" section of a loaded stack) and adds 1 to the depth.
// A stack without that frame is the stop "Invalid Checkpoint". Swap folders
// that hold another computation's files throw
// checkpoint::foreign_folders_found before anything in them is touched.
void qzg_CPR_restore_settings(qz_settings& settings, qzg_CPR_stack& stack);

namespace app {

// The section text: header, fields, swap configuration block, figures,
// identity (the swap device's).
std::wstring compute_parameters_text(const qz_settings& settings);
// Reads a section text made by compute_parameters_text into a default
// settings record. Every value is checked before it is used: the record is
// built again through the setters and each stored value must be one they
// accept or give (checkpoint::invalid_value naming the key otherwise; an
// output folder that cannot be written is "Unable to write to path." with
// the folder and the reason; an identity that is not 32 lowercase
// hexadecimal digits is checkpoint::invalid_text naming "identity"). The
// swap configuration is restored last, after all the checks, with its
// folders judged by the identity and by the saved numbers `names` the
// checkpoint's frames name (qzg_CPR_restore_raid_settings: a folder of
// another computation throws checkpoint::foreign_folders_found).
void restore_settings_text(const wchar_t* section, qz_settings& settings,
                           const std::set<std::wstring>& names);

} // namespace app
