// In-memory radix conversion of a binary fraction to L words of radix R,
// following a plan (digits/radix_plan.h).
//
// Input: F = sum word[j] 2^(bits (j - n)) over the n words below in_end (the
// word just below in_end is the most significant), 0 <= F < 1. Output: the
// first L base-R digits of F, one per word, the first digit just below
// out_end; the (L + 1)-th digit into *next when next is given.
//
// The driver builds the plan and the table of powers in the workspace, copies
// the input window into the work area (the input itself is only read) and
// runs the threaded recursion, which hands blocks to the single-threaded one
// below the plan's split level. Where two blocks meet, the digit at the seam
// is computed twice (the upper block's next digit s, the lower block's top
// digit E) and reconciled: s = R - 1 with E = 0 carries 1 into the upper
// block, s = 0 with E = R - 1 borrows 1 from it, a difference of 1 is
// accepted, anything else is an overlap mismatch.
//
// Statuses: 0; -3 radix below 2; 1 a table power whose low zero words differ
// from the plan; 0x10000002 an overlap mismatch; the status of a failed
// product (a qm_exception raised by the front-end gives its code, 1 for code
// 0). Every non-zero status means the attempt failed and may be repeated
// with the same arguments; the output words are then incomplete. Nothing is
// allocated: every buffer is a slice of the workspace.
#pragma once
#include "digits/radix_plan.h"
#include "support/status.h"
#include "support/thread.h"

inline constexpr int qmp_CBR_status_zero_words = 1;
inline constexpr int qmp_CBR_status_overlap = 0x10000002;

// The parameter of a thread that converts one block.
template <class W> struct qmp_CBRv2_ci_btrf_half_t {
    qm_MUL_tables* tables;
    const qmp_CBRv2_ci_btrf_ap_t<W>* plan;
    u8* table;
    W* out_end;
    u64 RL;
    W* next;
    W* in_end;
    i32 level;
    u8* transform;
    u8* scratch;
    i32 result;
};
using qmp_CBRv2_ci_btrf_half = qmp_CBRv2_ci_btrf_half_t<u64>;
using qmp_CBRv2_ci_btrf_half32 = qmp_CBRv2_ci_btrf_half_t<u32>;

// The conversion. workspace: qmp_CBRv2_ci_btrf_memory(R, L, T) bytes,
// 16-byte aligned, not overlapping the input or the output. status may be
// null (no status output).
int qmp_CBRv2_ci_btrf(qm_MUL_tables* tables, u64 R, u64* out_end, u64 L, u64* next,
                      const u64* in_end, u64 n, void* workspace, u64 T, qm_status* status);
int qmp_CBRv2_ci_btrf(qm_MUL_tables* tables, u32 R, u32* out_end, u64 L, u32* next,
                      const u32* in_end, u64 n, void* workspace, u64 T, qm_status* status);

// Builds the level multipliers (into plan->multipliers) and the table
// entries of levels 0 .. d-1. temp holds twice the word count of the power of
// level d - 2; scratch holds plan->scratch_bytes. On success *out_words (when
// given) is the word count of the last power.
int qmp_CBRv2_ci_btrf_table_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap* plan, void* table,
                                 u64* out_words, u64* temp, void* scratch, qm_status* status);
int qmp_CBRv2_ci_btrf_table_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap32* plan, void* table,
                                 u64* out_words, u32* temp, void* scratch, qm_status* status);

// Converts RL words with the threaded recursion, called with level v (d for
// the whole output). The words below in_end are the block's input window and
// are overwritten; next must be valid.
int qmq_CBRv2_ci_btrf_T(qm_MUL_tables* tables, const qmp_CBRv2_ci_btrf_ap* plan, void* table,
                        u64* out_end, u64 RL, u64* next, u64* in_end, i32 level, void* transform,
                        void* scratch, qm_status* status);
int qmq_CBRv2_ci_btrf_T(qm_MUL_tables* tables, const qmp_CBRv2_ci_btrf_ap32* plan, void* table,
                        u32* out_end, u64 RL, u32* next, u32* in_end, i32 level, void* transform,
                        void* scratch, qm_status* status);
// The same, single-threaded and without status output.
int qmh_CBRv2_ci_btrf_L(qm_MUL_tables* tables, const qmp_CBRv2_ci_btrf_ap* plan, void* table,
                        u64* out_end, u64 RL, u64* next, u64* in_end, i32 level, void* transform,
                        void* scratch);
int qmh_CBRv2_ci_btrf_L(qm_MUL_tables* tables, const qmp_CBRv2_ci_btrf_ap32* plan, void* table,
                        u32* out_end, u64 RL, u32* next, u32* in_end, i32 level, void* transform,
                        void* scratch);

// Thread entry: runs qmq_CBRv2_ci_btrf_T on the half record in t->param with
// no status line, stores its status in the record, marks t finished and
// returns 0. A qm_exception of a product becomes the record's status.
template <class W> u64 qmq_CBRv2_ci_btrf_T_thread(qm_thread* t);
extern template u64 qmq_CBRv2_ci_btrf_T_thread<u64>(qm_thread* t);
extern template u64 qmq_CBRv2_ci_btrf_T_thread<u32>(qm_thread* t);
