// The plan of a radix conversion: binary fraction words (radix 2^64, or 2^32
// in the 32-bit family) to L words of a radix R, one base-R digit per word.
//
// The conversion halves the output recursively. A block of RL words splits
// into an upper block of m = L0 * 2^k words, converted from the fraction
// itself, and a lower block of RL - m words, converted from the fraction part
// of (fraction * R^m); blocks below 16 words are peeled by repeated
// multiplication by R. The plan fixes, for (R, L, threads):
//
//   d            halvings from L down to the leaf length L0 (8..15 once d >= 1)
//   W[i]         input words a split at level i reads: floor((L0 << i) wpd) + 4
//   z[i]         low zero words of R^(L0 << i) (R's t trailing zero bits)
//   P[i]         product words of a split at level i: 2 W[i] - z[i]
//   threads      levels d-1 .. d-3 run one task with every thread inside its
//                products; below them the tasks double per level while the
//                threads per task halve; levels below S run single-threaded
//   sizes        table area, transform buffer, scratch and work area
//
// wpd = log2(R) / 64 is the number of binary words that one output word is
// worth (0.98619740... for R = 10^19). Everything lives in one workspace that
// the caller reserves with qmp_CBRv2_ci_btrf_memory:
//
//   plan record | multiplier objects | table area | transform | scratch | work
//
// Statuses: 0, -3 for R < 2, or the status of a failed multiplier selection
// (a selection that raises a qm_exception gives its code, 1 for code 0).
#pragma once
#include "arith/mul_multiplier.h"
#include "support/types.h"

struct qm_MUL_tables;

// Record bytes the memory formulas count for the plan (its first part of the
// workspace), in the 64-bit and the 32-bit family.
inline constexpr u64 qmp_CBR_plan_bytes_c64 = 3104;
inline constexpr u64 qmp_CBR_plan_bytes_c32 = 3040;
// One per-level multiplier object in the workspace. Our multiplier holds its
// engine's parameter object in place, so a slot is the whole multiplier.
inline constexpr u64 qmp_CBR_multiplier_slot_bytes = sizeof(qm_MULv3_multiplier);
// Blocks below this many words are peeled; a plan of at most 15 words has no
// levels.
inline constexpr u64 qmp_CBR_min_split_words = 16;
// The status of a swap-file conversion or check whose memory is too small.
inline constexpr int qmd_CBR_status_memory = 0x10000000;
// 64 log10(2): decimal digits per binary word, for the status counts.
inline constexpr double qmp_CBR_digits_per_word = 19.265919722494797;

// The plan record; W is the word type of the family (u64 or u32).
template <class W> struct qmp_CBRv2_ci_btrf_ap_t {
    W radix;
    f64 words_per_digit; // wpd = ln(R) / ln(2) / (8 sizeof(W))
    u64 radix_twos;      // t, trailing zero bits of R
    i32 depth;           // d
    W leaf_power[16];    // R^L0, little-endian (d >= 1)
    u64 leaf_power_zero_words;
    u64 leaf_power_words;
    u64 leaf_length;                  // L0
    u64 window[64];                   // W[i]
    qm_MULv3_multiplier* multipliers; // set by the conversion driver
    u64 table_offset[64];             // entry i's byte offset; entry d = table bytes
    u64 product_words[64];            // P[i]
    u64 power_zero_words[64];         // z[i]
    u64 task_words;                   // Wt: input words of one single-threaded task
    i32 split_level;                  // S
    u64 multiplier_bytes;
    u64 work_bytes;
    u64 transform_bytes;
    u64 scratch_bytes;
    u64 level_threads[64];
    i32 level_thread_depth[64];
    u64 table_threads;
};

using qmp_CBRv2_ci_btrf_ap = qmp_CBRv2_ci_btrf_ap_t<u64>;
using qmp_CBRv2_ci_btrf_ap32 = qmp_CBRv2_ci_btrf_ap_t<u32>;

static_assert(sizeof(qmp_CBRv2_ci_btrf_ap) <= qmp_CBR_plan_bytes_c64);
static_assert(sizeof(qmp_CBRv2_ci_btrf_ap32) <= qmp_CBR_plan_bytes_c32);

// Fills the plan for R, L output words, T threads splitting the conversion
// and Tm threads inside its products (callers pass the same count). tables
// may be null when only sizes are wanted. Writes nothing when R < 2.
int qmp_CBRv2_ci_btrf_ap_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap* plan, u64 R, u64 L,
                              u64 T, u64 Tm);
int qmp_CBRv2_ci_btrf_ap_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap32* plan, u32 R, u64 L,
                              u64 T, u64 Tm);

// Workspace bytes of an in-memory conversion of L words: plan record,
// multiplier objects, table, transform buffer, scratch and work area. All
// ones when the plan fails.
u64 qmp_CBRv2_ci_btrf_memory(u64 R, u64 L, u64 T);
u64 qmp_CBRv2_ci_btrf_memory(u32 R, u64 L, u64 T);
