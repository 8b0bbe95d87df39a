// The hashes of saved numbers, and the check of a loaded checkpoint's numbers
// before a resumed run uses them.
//
// Every number record carries, as its ninth line, the hash modulo 2^61 - 1
// of the number's L words, taken when the number is saved. A resumed run
// checks every record of the loaded stack before any work: the name, each
// field against what this program writes, the file against what its storage
// holds, and the words against the hash. The checkpoint file's own hash
// catches accidents only (anyone can recompute it), so its values are input:
// an edited one must stop the resume, never reach the arithmetic; and a
// number file damaged while the run was stopped must never give wrong digits.
#pragma once
#include <set>
#include <string>

#include "support/types.h"

class qm_SFP_sf;
struct qof_cdi_GFP;
struct qz_swap_context;
struct qzg_CPR_stack;

namespace checkpoint {

// The seed of the saved numbers' hashes: a number of no words hashes to it,
// and a run of zero words changes the hash with its length.
inline constexpr u64 number_hash_seed = 0x0A5EED0F5A7EDu;

// The hash of x's L words with number_hash_seed, streamed through the swap
// context's work buffer (null, or one without a buffer: 64 KiB of its own).
// The work buffer is free at a step boundary: no resumable function keeps
// data in it across one.
u64 number_hash(const qof_cdi_GFP& x, qz_swap_context* swap);

// The largest word counts (L, AL) and word exponent magnitude (|exp|) of a
// saved number of a run at precision p words, 4p + 4096 and
// 16 p bits(p) + 4096 (bits(p): the bit length of p), with a margin of two
// and four over what runs of every constant save (cpr_verify.cpp); the field
// checks below accept nothing beyond them.
u64 max_saved_words(u64 p);
u64 max_saved_exponent(u64 p);

// The check of the loaded stack (called once when a run resumes, with the
// device's buffers allocated, before any work); every line of a frame that
// begins with "    file:" TAB is a record. For each record, before any
// file is changed:
//   - a name that is not a saved number's: "Invalid number name -
//     Checkpoint corrupted.";
//   - fields out of range: the stop checkpoint::invalid_value naming the key
//     ("sign", "hash", "AL", "L", "B", "T", "exp"): sign 0 or 1, hash below
//     2^61 - 1, AL and L within the bounds above, L <= AL, B 0, T a multiple
//     of 8 from B to B + 8 (AL - L), |exp| within its bound;
//   - the file opened through the device (AL x 8 bytes) and closed again,
//     its members kept; words past what its storage holds
//     (qm_SFP_sf::stored_bytes; within the bounds above they lie inside
//     AL, so the file was cut short): "A saved number is cut short -
//     Checkpoint corrupted." with the number's name, the bytes held and
//     needed (and, on a RAID-file, its folders);
//   - the words' hash unequal to the record's: "A saved number does not
//     match its hash - Checkpoint corrupted." with the number's name (and,
//     on a RAID-file, its folders).
void verify_saved_numbers(qzg_CPR_stack& stack, qz_swap_context& swap, u64 p);

// The names of the files every record of the stack names.
std::set<std::wstring> saved_number_names(const qzg_CPR_stack& stack);

} // namespace checkpoint
