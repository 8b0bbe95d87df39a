// Threaded VST passes and the transform entries.
//
// A transform of 2^l base blocks is a two-dimensional decomposition: the
// blocks form 2^inner rows of cols = 2^(l - inner) blocks. The input pass does
// the first inner forward levels on every column group (block g + j * cols of
// row j, read through the reader), the row passes the remaining l - inner
// levels of every row down to the leaves. Square and product run the other
// way: rows with the pointwise step at the leaves and the inverse row levels,
// then the output pass, which does the inverse column levels and hands the
// blocks to the writer.
//
// Every pass spreads over threads by recursive halving: a split starts one
// POSIX thread for its first part, runs the second itself and joins. The
// parts work on disjoint column groups or rows and on disjoint thread slots
// of the scratch; nothing else is shared but the read-only prime set, the
// reader and the writer (whose carry groups the parts never share). A thread
// that cannot be created runs its part inline; the words come out the same.
//
// Scratch, in thread slots (the second part of a split takes the first
// part's slots advanced by the first part's thread count):
//   A  two elements of residue doubles per slot (operand scratch of the
//      reader and writer): 2 * element_bytes;
//   S  the work area: 2^ck + 1 elements in the padded element layout,
//      qm_VST_work_slot_bytes(set, ck);
//   D  outer-twiddle tables: qm_VST_thread_scratch_size(set, level) vectors,
//      level = max(inner, ck) for the input and output passes, ck for the
//      column and row passes.
// B is the packed element stride in 16-byte vectors; T, T2 and the row data
// are packed element arrays, element i at vector i * B.
#pragma once
#include "vst_kernels/operand_io.h"
#include "vst_kernels/prime_set.h"

struct qm_thread;

// Vectors of one D slot for a pass of `level` levels:
// pair_count * 5 * 2^min(level, cutoff_level + s).
u64 qm_VST_thread_scratch_size(const qm_VST::PrimeSet* set, u32 level);
// Bytes of one S slot: 16 * (element_vectors * (2^ck + 1) + ((2^ck + 1) >> 2)).
u64 qm_VST_work_slot_bytes(const qm_VST::PrimeSet* set, u32 ck);
// Bytes of one A slot: two elements of residue doubles.
u64 qm_VST_block_slot_bytes(const qm_VST::PrimeSet* set);

// ---- transform entries ---------------------------------------------------------------
// The whole transform of 2^l blocks of the reader's operand into T; the
// square of T (the product of T and T2, formed in T; T2 only read) and the
// inverse into the writer, returning the OR of its check values. They stop
// with "Invalid Function Parameters:   " unless l > 3, inner > 1 and
// l - inner > 1. With threads >= 2 and l above the set's cutoff_level they
// run the threaded passes, else the serial tops of the kernels.
void qm_VST_forward(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                    u64 first_block, u64 block_step, void* A, u64 B, i32 l, i32 inner, void* T,
                    void* S, u32 ck, void* D, u64 threads);
u64 qm_VST_square(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                  u64 block_step, void* A, u64 B, i32 l, i32 inner, void* T, void* S, u32 ck,
                  void* D, u64 threads);
u64 qm_VST_multiply(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                    u64 block_step, void* A, u64 B, i32 l, i32 inner, void* T, const void* T2,
                    void* S, u32 ck, void* D, u64 threads);

// ---- group drivers ---------------------------------------------------------------------
// `groups` column groups from global column first_group (the outer twiddles'
// column) of a transform of 2^l blocks, each group 2^levels packed elements at
// stride B * cols starting at data + g * B (g counted from the call's first
// group). The input pass reads the group's block first_block + (g + j * cols)
// * block_step for row j; the output pass stores them and returns the OR of
// the check values. No groups: nothing. The column drivers stop with "VST:
// Failed: rk <= ck" (value levels, limit ck) when levels > ck.
void qm_VST_input_pass_mt(const qm_VST::PrimeSet* set, const qm_VST::RawOperandIn* reader,
                          u64 first_block, u64 block_step, void* A, u64 B, u64 cols, u32 levels,
                          void* T, void* S, u32 ck, u32 l, u64 first_group, u64 groups, void* D,
                          u64 threads);
u64 qm_VST_output_pass_mt(const qm_VST::PrimeSet* set, qm_VST::RawOperandOut* writer,
                          u64 first_block, u64 block_step, void* A, u64 B, u64 cols, u32 levels,
                          void* T, void* S, u32 ck, u32 l, u64 first_group, u64 groups, void* D,
                          u64 threads);
void qm_VST_columns_forward_mt(const qm_VST::PrimeSet* set, u64 B, u64 cols, u32 levels, void* data,
                               void* S, u32 ck, u32 l, u64 first_group, u64 groups, void* D,
                               u64 threads);
void qm_VST_columns_inverse_mt(const qm_VST::PrimeSet* set, u64 B, u64 cols, u32 levels, void* data,
                               void* S, u32 ck, u32 l, u64 first_group, u64 groups, void* D,
                               u64 threads);

// ---- row drivers -----------------------------------------------------------------------
// `rows` consecutive rows of 2^L packed elements from data (row r at vector
// r * B * 2^L): forward levels down to the leaves; the square (product with
// the same rows of other, only read) at the leaves and the inverse levels.
// L < 2 stops with "Invalid Function Parameters:   ". One row shared by
// several threads is split into columns of min(L / 2, ck) levels and
// sub-rows when L > ck.
void qm_VST_forward_rows_mt(const qm_VST::PrimeSet* set, u64 B, u32 L, void* data, void* S, u32 ck,
                            u64 rows, void* D, u64 threads);
void qm_VST_square_rows_mt(const qm_VST::PrimeSet* set, u64 B, u32 L, void* data, void* S, u32 ck,
                           u64 rows, void* D, u64 threads);
void qm_VST_multiply_rows_mt(const qm_VST::PrimeSet* set, u64 B, u32 L, void* data,
                             const void* other, void* S, u32 ck, u64 rows, void* D, u64 threads);

// ---- thread tasks of the disk-backed object ------------------------------------------------
// Each task's qm_thread parameter is its record; the task sets the record's
// results and the thread's finished flag.
struct qm_VST_chunk_params {
    const qm_VST::PrimeSet* set;
    u64 B;
    u32 levels;  // row levels
    void* data;  // the chunk's rows
    void* other; // the product's second rows (multiply and timing tasks)
    void* S;
    u32 ck;
    u64 rows;
    void* D;
    u64 threads;
    f64 seconds; // timing task: wall-clock seconds of its work
};
// Forward rows, then the square rows, on the same rows.
u64 qm_VST_square_chunk_task(qm_thread* t);
// Forward rows on data and on other (other is transformed in place: the
// caller hands a copy it may lose), then the product rows into data.
u64 qm_VST_multiply_chunk_task(qm_thread* t);
// The multiply task's work, timed (the I/O performance analysis).
u64 qm_VST_timing_task(qm_thread* t);

struct qm_VST_output_params {
    const qm_VST::PrimeSet* set;
    qm_VST::RawOperandOut* writer;
    void* A;
    u64 B, cols;
    u32 levels; // column levels of the pass
    void* T;
    void* S;
    u32 ck, l;
    u64 first_group, groups;
    void* D;
    u64 threads;
    u64 check; // result: the OR of the check values
};
// The output pass over the chunk's groups (none: skipped), then the writer's
// propagate_split_carries.
u64 qm_VST_output_chunk_task(qm_thread* t);
