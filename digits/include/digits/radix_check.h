// The check of a radix conversion, without converting back.
//
// A conversion of a binary fraction F to N words of radix R yields the
// integer floor(F R^N) in radix R; its hash modulo p = 2^61 - 1 is the value
// of the N output words read as one base-R number. The check computes the
// same value from the binary side,
//
//     B = floor(Ftop R^N) mod p,
//
// Ftop being F cut to its top v = min(offset, n) words, just over the size
// of R^N. R^N is held as Y 2^(bits s): its low zero words (19 bits per
// output word for R = 10^19) are only counted and folded into the hash as a
// power of 2^bits. The power is built by squaring and tested against
// R^N mod p before it is used, so a faulty product is caught. For a correct
// conversion the two hashes agree or differ by one.
//
// The swap-file check reads F from a swap file and works in a budget of
// memory: the powering stays in memory while a step's buffers fit, the
// larger squarings and the product go through disk multipliers and the
// files "qzr_CBR_power.sf", "qzr_CBR_power_fsqr.sf", "qzr_Ta.sf" and
// "qzr_Tb.sf", all destroyed before it returns, also when it fails.
//
// Statuses: 0; -3 for R < 2; 0x10000000 when the power fails its hash test
// or, in swap mode, when the budget is below what a disk product needs; -1
// when no multiplication algorithm reaches the powering (in-memory plan);
// the status of a failed product (a qm_exception raised by the front-end or
// a disk multiplier gives its code, 1 for code 0). A non-zero status means
// the check may be repeated with the same arguments.
#pragma once
#include "arith/mul_multiplier.h"
#include "arith_mul/mul_disk.h"
#include "support/status.h"
#include "support/swap_file.h"
#include "support/types.h"

inline constexpr int qmp_CBR_status_power_hash = 0x10000000;

// The product of the check: selects M for floor(wodd) + offset + 4 product
// words (wodd: the words of R^N without its low zero words) and reports
// the offset in words, the work bytes of qmp_CBRv2_ci_check and M's
// transform and scratch bytes. R >= 2. On -1 (no algorithm for the
// powering) the work bytes are all ones.
int qmp_CBRv2_ci_check_ap_make(qm_MUL_tables* tables, u64 R, u64 N, u64 T, qm_MULv3_multiplier* M,
                               u64* offset_words, u64* work_bytes, u64* transform_bytes,
                               u64* scratch_bytes);
int qmp_CBRv2_ci_check_ap_make(qm_MUL_tables* tables, u32 R, u64 N, u64 T, qm_MULv3_multiplier* M,
                               u64* offset_words, u64* work_bytes, u64* transform_bytes,
                               u64* scratch_bytes);

// Work bytes of qmp_CBRv2_ci_check; all ones when R < 2 or the plan fails.
u64 qmp_CBRv2_ci_check_memory(u64 R, u64 N, u64 T);
u64 qmp_CBRv2_ci_check_memory(u32 R, u64 N, u64 T);

// B for the n fraction words below in_end into *out_hash. work:
// qmp_CBRv2_ci_check_memory(R, N, T) bytes, 16-byte aligned. N = 0 or n = 0
// gives B = 0 with no status output. The input is only read.
int qmp_CBRv2_ci_check(qm_MUL_tables* tables, u64 R, u64 N, const u64* in_end, u64 n, u64* out_hash,
                       void* work, u64 T, qm_status* status);
int qmp_CBRv2_ci_check(qm_MUL_tables* tables, u32 R, u64 N, const u32* in_end, u64 n, u64* out_hash,
                       void* work, u64 T, qm_status* status);

// The product of the swap-file check: the disk multiplier M for
// floor(wodd) + offset + 4 product words sized to the budget; the offset in
// words, M's memory bytes and the bytes of one of its transform files.
int qmd_CBRv2_ci_check_ap_make(qm_MUL_tables* tables, u64 R, u64 N, u64 budget, u64 min_io, u64 T,
                               qmf_MULv3_multiplier* M, u64* offset_words, u64* memory_bytes,
                               u64* disk_bytes);
int qmd_CBRv2_ci_check_ap_make(qm_MUL_tables* tables, u32 R, u64 N, u64 budget, u64 min_io, u64 T,
                               qmf_MULv3_multiplier* M, u64* offset_words, u64* memory_bytes,
                               u64* disk_bytes);

// Memory (the product's disk multiplier) and disk (two transform files) of a
// swap-file check in a budget. -3 for R < 2 (outputs untouched).
int qmd_CBRv2_ci_check_memory(u64 R, u64 N, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk);
int qmd_CBRv2_ci_check_memory(u32 R, u64 N, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk);

// B for the n fraction words below byte in_end of in_file into *out_hash.
// work: `budget` bytes, 16-byte aligned. The input file is only read.
int qmd_CBRv2_ci_check(qm_SFP_sfd* device, qm_MUL_tables* tables, u64 R, u64 N, qm_SFP_sf* in_file,
                       u64 in_end, u64 n, u64* out_hash, void* work, u64 budget, u64 T,
                       qm_status* status);
int qmd_CBRv2_ci_check(qm_SFP_sfd* device, qm_MUL_tables* tables, u32 R, u64 N, qm_SFP_sf* in_file,
                       u64 in_end, u64 n, u64* out_hash, void* work, u64 budget, u64 T,
                       qm_status* status);
