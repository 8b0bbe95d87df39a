// Radix conversion of a fraction held in a swap file, with a fixed amount of
// memory: the swap-file plan, its memory query and the conversion.
//
// The conversion is the divide-and-conquer of the in-memory one
// (digits/radix_convert.h) with its levels in two parts. The lowest Dm
// levels have their table of transformed powers in memory and run exactly as
// in memory, one handed-over block at a time; the levels Dm .. d - 1 run from
// swap files, their table entries being transform files of disk multipliers
// and their product windows regions of a scratch file:
//
//   level d - 1   [ ........................ scratch file ......................... ]
//   split at k    product of the 2W - z window words below the input end and the
//                 level file k, written to [mid - W, mid); the lower block converts
//                 from mid, the upper block from the input end, one after the other
//   hand-over     a block below level Dm: its Wt << (Dm - S) input words, the table
//                 copy and its output go through memory, where the in-memory
//                 levels convert it
//
// Files (all through the swap device, all destroyed before the conversion
// returns, also when it fails):
//   "qzr_CBR_table_M.sf"   a copy of the in-memory table area, reloaded at a
//                          hand-over when a disk split has used the memory since
//   "qzr_CBR_table_XX.sf"  the transform of level XX's power (two decimal digits)
//   "qzr_CBR_power.sf", "qzr_CBR_power_fsqr.sf"   one power and its squaring
//   "qzr_CBR_scratch.sf"   the input window and every product window
//   "qzr_Ta.sf"            the transform of one split's input window
//
// Workspace: one block of `budget` bytes, 16-byte aligned:
//   swap plan record | Dm in-memory multiplier slots | disk multiplier slots | memory
// The fixed part (qmd_CBR_fixed_bytes) holds 64 slots of each kind; the rest is
// the memory for tables and buffers, which the plan sizes the disk
// multipliers to.
//
// Statuses as in digits/radix_convert.h, plus 0x10000000 when the memory is
// too small (below one word, below what the plan needs, or below a
// hand-over's layout). A disk product that raises a qm_exception gives its
// code (1 for code 0). Every non-zero status may be re-attempted with the
// same arguments; the output words are then incomplete.
#pragma once
#include "arith_mul/mul_disk.h"
#include "digits/radix_plan.h"
#include "support/status.h"
#include "support/swap_file.h"

// The swap-file plan: the in-memory plan of the lowest Dm levels (its arrays
// window, power_zero_words and product_words extended to every level), then
// the swap-file part.
template <class W> struct qmd_CBRv2_ci_btrf_ap_t : qmp_CBRv2_ci_btrf_ap_t<W> {
    i32 ram_depth;                          // Dm
    i32 full_depth;                         // d
    qmf_MULv3_multiplier* disk_multipliers; // 64 slots, set by the driver
    qm_sf_pointer table_file;               // "qzr_CBR_table_M.sf"
    qm_sf_pointer level_file[64];           // "qzr_CBR_table_XX.sf", levels Dm .. d - 1
    u64 scratch_file_bytes;
    u64 disk_bytes;   // disk the conversion needs
    u64 memory_bytes; // memory the conversion needs beyond the fixed part
    u64 min_io;       // the swap device's minimum I/O size
    u64 threads;      // T: threads of the disk multipliers
};
using qmd_CBRv2_ci_btrf_ap = qmd_CBRv2_ci_btrf_ap_t<u64>;
using qmd_CBRv2_ci_btrf_ap32 = qmd_CBRv2_ci_btrf_ap_t<u32>;

// Bytes the record takes at the start of the workspace, in the 64-bit and
// the 32-bit family.
inline constexpr u64 qmd_CBR_record_bytes_c64 = 4208;
inline constexpr u64 qmd_CBR_record_bytes_c32 = 4144;
static_assert(sizeof(qmd_CBRv2_ci_btrf_ap) <= qmd_CBR_record_bytes_c64);
static_assert(sizeof(qmd_CBRv2_ci_btrf_ap32) <= qmd_CBR_record_bytes_c32);
// One disk multiplier slot, rounded to whole 16-byte units.
inline constexpr u64 qmd_CBR_disk_slot_bytes = (sizeof(qmf_MULv3_multiplier) + 15) & ~u64(15);
// The fixed part of the workspace: record, 64 in-memory and 64 disk slots.
inline constexpr u64 qmd_CBR_fixed_bytes_c64 =
    qmd_CBR_record_bytes_c64 + 64 * qmp_CBR_multiplier_slot_bytes + 64 * qmd_CBR_disk_slot_bytes;
inline constexpr u64 qmd_CBR_fixed_bytes_c32 =
    qmd_CBR_record_bytes_c32 + 64 * qmp_CBR_multiplier_slot_bytes + 64 * qmd_CBR_disk_slot_bytes;
static_assert(qmp_CBR_multiplier_slot_bytes % 16 == 0 && qmd_CBR_fixed_bytes_c64 % 16 == 0 &&
              qmd_CBR_fixed_bytes_c32 % 16 == 0);

// Fills the swap-file plan of L words for `memory` bytes beyond the fixed
// part: the largest Dm (down to 4) whose in-memory part fits, and disk
// multipliers for the levels above it sized to the same memory. tables may be
// null when only sizes are wanted. Writes nothing when R < 2.
int qmd_CBRv2_ci_btrf_ap_make(qm_MUL_tables* tables, qmd_CBRv2_ci_btrf_ap* plan, u64 R, u64 L,
                              u64 memory, u64 min_io, u64 T);
int qmd_CBRv2_ci_btrf_ap_make(qm_MUL_tables* tables, qmd_CBRv2_ci_btrf_ap32* plan, u32 R, u64 L,
                              u64 memory, u64 min_io, u64 T);

// Plans a conversion of L words in a workspace of `budget` bytes; on success
// *memory = the workspace it needs (fixed part included) and *disk = the disk
// bytes of its files. -3 for R < 2 (outputs untouched).
int qmd_CBRv2_ci_btrf_memory(u64 R, u64 L, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk);
int qmd_CBRv2_ci_btrf_memory(u32 R, u64 L, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk);

// The conversion. Input: the n fraction words below byte in_end of in_file
// (most significant last). Output: L base-R words ending at byte out_end of
// out_file, the most significant just below it; the next digit into *next
// when given. The input file is only read.
int qmd_CBRv2_ci_btrf(qm_SFP_sfd* device, qm_MUL_tables* tables, u64 R, qm_SFP_sf* out_file,
                      u64 out_end, u64 L, u64* next, qm_SFP_sf* in_file, u64 in_end, u64 n,
                      void* workspace, u64 budget, u64 T, qm_status* status);
int qmd_CBRv2_ci_btrf(qm_SFP_sfd* device, qm_MUL_tables* tables, u32 R, qm_SFP_sf* out_file,
                      u64 out_end, u64 L, u32* next, qm_SFP_sf* in_file, u64 in_end, u64 n,
                      void* workspace, u64 budget, u64 T, qm_status* status);

// Builds the in-memory table entries in memory, their copy "qzr_CBR_table_M.sf"
// and the level files of the swap-file levels (recorded in the plan). On
// failure every file it made is destroyed.
int qmd_CBRv2_ci_btrf_table_make(qm_SFP_sfd* device, qm_MUL_tables* tables,
                                 qmd_CBRv2_ci_btrf_ap* plan, void* memory, u64 memory_bytes,
                                 qm_status* status);
int qmd_CBRv2_ci_btrf_table_make(qm_SFP_sfd* device, qm_MUL_tables* tables,
                                 qmd_CBRv2_ci_btrf_ap32* plan, void* memory, u64 memory_bytes,
                                 qm_status* status);

// Converts RL words at a swap-file level, called with level v (d for the
// whole output); the block's input window lies below byte in_end of the
// scratch file `in_file` and is overwritten. *loaded tells whether the
// memory still holds the table copy.
int qmd_CBRv2_ci_btrf_S(qm_SFP_sfd* device, qm_MUL_tables* tables, const qmd_CBRv2_ci_btrf_ap* plan,
                        qm_SFP_sf* out_file, u64 out_end, u64 RL, u64* next, qm_SFP_sf* in_file,
                        u64 in_end, i32 level, u32* loaded, void* memory, u64 memory_bytes,
                        qm_status* status);
int qmd_CBRv2_ci_btrf_S(qm_SFP_sfd* device, qm_MUL_tables* tables,
                        const qmd_CBRv2_ci_btrf_ap32* plan, qm_SFP_sf* out_file, u64 out_end,
                        u64 RL, u32* next, qm_SFP_sf* in_file, u64 in_end, i32 level, u32* loaded,
                        void* memory, u64 memory_bytes, qm_status* status);
