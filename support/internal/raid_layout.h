// Where the bytes of a RAID-file live: block sizes of a configuration, the
// window planner that cuts a strided request into runs of stripe rows of one
// group, the copies between a caller's buffer and the per-path buffers, and
// the parity of RAID 3 groups.
//
// Layout (G groups, group g has dp data paths, L = dp x block is the same for
// every group):
//
//   super-stripe t:  | group 0: L bytes | group 1: L bytes | ... | group G-1 |
//   group g's L:     | path 0: block | path 1: block | ... | path dp-1 |
//
// Byte x of a swap file is in super-stripe t = x / (G L), group
// g = (x mod G L) / L, data path j = (x mod L) / block, at byte
// t x block + (x mod block) of that path's member file. A RAID 3 group keeps
// in its last path, at the same offsets, NOT of the XOR of its data paths.
#pragma once
#include "support/types.h"

namespace raid {

// Smallest share of one path in one stripe row, and the buffer budget of one
// path: blocks are at least this big, buffers hold about this many bytes.
constexpr u64 min_block = 0x40000;         // 256 KiB
constexpr u64 buffer_per_path = 0x4000000; // 64 MiB
constexpr u64 sector = 4096;
// Parity works on chunks of this many bytes; every block is a multiple of it.
constexpr u64 parity_chunk = 64;
// What the parity check returns for an inconsistent row.
constexpr u32 parity_mismatch_code = 0x20000009;

// Block sizes of a configuration of G groups whose data-path counts are
// dp[0..G-1]. Writes block[g] for every group with dp[g] > 0 (others keep
// their value) and returns the common stripe bytes L; returns 0 and changes
// nothing when G = 0 or no group has a data path.
u64 compute_blocks(const u64* dp, u64 G, u64* block);
// Stripe rows that one path buffer holds for a group of this block size.
u64 buffer_rows(u64 block);

// One strided request (count blocks of len bytes at pos + k x stride) as one
// group sees it, with the planner's position in t and k.
struct io_desc {
    u64 block;    // this group's bytes per path per stripe row
    u64 dp;       // this group's data paths
    u64 G;        // groups
    u64 g;        // this group's index
    u64 buffer_L; // stripe rows per path buffer
    u64 pos;
    u64 stride;
    u64 len;
    u64 count;
    u64 L;  // stripe bytes of a group
    u64 GL; // bytes of a super-stripe
    u64 t;  // current super-stripe
    u64 k;  // current request block
};

// A run of consecutive stripe rows of one group touched by request block k.
struct window {
    u64 t = 0;                  // first super-stripe
    u64 rows = 0;               // consecutive rows
    bool partial_first = false; // block k starts after the start of row t's stripe
    bool block_ended = false;   // block k ends before the end of the last row's stripe
    u64 k = 0;                  // request block
};

io_desc make_io(u64 block, u64 dp, u64 G, u64 g, u64 buffer_L, u64 pos, u64 stride, u64 len,
                u64 count);

// The gather and scatter of qmd_rf2_copy_out / qmd_rf2_copy_in restricted to
// data path j: the copies of different paths touch disjoint bytes, so each
// path's share can move on a thread of its own.
void copy_out_path(u8* const* bufs, u64 group_block, const io_desc& d, const window& w, u64 r0,
                   void* caller, u64 j);
void copy_in_path(u8* const* bufs, u64 group_block, const io_desc& d, const window& w, u64 r0,
                  const void* caller, u64 j);

// True when buffer row r is zero in every one of the `paths` buffers: a row
// never written. Its parity cannot be all zeros once written (the parity of
// zero data is all ones), so such a row is fresh, not damaged.
bool row_never_written(u8* const* bufs, u64 paths, u64 block, u64 r);

} // namespace raid

// Next window of d (advancing d.t and d.k); false when the request is done for
// this group. A window may come back with rows = 0 when the last request
// blocks miss this group. stride >= len is the caller's precondition.
bool qmd_rf2_next_window(raid::io_desc& d, raid::window& w);

// Gather (copy_out: path buffers to caller) and scatter (copy_in: caller to
// path buffers) of one window whose first row is buffer row r0. bufs[j] is
// data path j's buffer of at least (r0 + w.rows) x block bytes; caller is the
// packed request buffer of count x len bytes. group_block must equal d.block,
// else the invalid-parameters stop.
void qmd_rf2_copy_out(u8* const* bufs, u64 group_block, const raid::io_desc& d,
                      const raid::window& w, u64 r0, void* caller);
void qmd_rf2_copy_in(u8* const* bufs, u64 group_block, const raid::io_desc& d,
                     const raid::window& w, u64 r0, const void* caller);

// Parity over buffer rows [r0, r0 + n) of `paths` buffers of `block` bytes a
// row; the last buffer is the parity path. block is a multiple of 64.
// compute: parity := NOT (XOR of the data paths); one path alone gets all ones.
void qm_raid_parity_compute(u8* const* bufs, u64 paths, u64 block, u64 r0, u64 n);
// 0 when the XOR over all paths is all ones in every word, else
// raid::parity_mismatch_code.
u32 qm_raid_parity_check(u8* const* bufs, u64 paths, u64 block, u64 r0, u64 n);
// Path j := NOT (XOR of every other path); nothing when j is the parity path.
void qm_raid_parity_rebuild(u8* const* bufs, u64 paths, u64 block, u64 j, u64 r0, u64 n);
// Rebuilds path j in the first row of every window with partial_first and in
// the last row of every window with block_ended, replaying `windows` windows
// from a copy of the descriptor (buffer rows start at 0).
void qm_raid_rebuild_partial_rows(u8* const* bufs, u64 paths, u64 j, raid::io_desc d, u64 windows);
