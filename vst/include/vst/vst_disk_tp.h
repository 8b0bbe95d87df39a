// The disk-backed VST parameter object: swap-mode products from 2^38 bits,
// whose operands, transforms and products live in swap files.
//
// A transform file holds the 2^k packed elements of a transform in order
// (element i at byte i * packed_block_bytes), seen as 2^d rows of 2^(k-d)
// elements. A transform is computed in disk passes, each reading chunks with
// strided reads, doing some levels in memory with the threaded drivers
// (vst/threaded.h) and writing the chunks back, while a worker computes one
// chunk and the calling thread writes the last and reads the next
// (support/chunk_pipeline.h):
//
//   forward_c32     the input pass: d column levels, read from the operand;
//                   then row passes on each row down to rows of `level`
//                   levels
//   pointwise_*     per chunk of rows of 2^level elements: the last forward
//                   levels, the square or product at the leaves and the
//                   first inverse levels (one read and one write in all)
//   inverse_c32     the row passes mirrored, then the output pass: d column
//                   levels and the writer, the product's window to its file,
//                   and last each row's carry into the next row in the file
//
// A pass does at most min(pass_levels, c) levels: pass_levels ties a pass to
// the device's minimum I/O size (fewer levels, longer strided runs) and c,
// the in-cache level, bounds the column levels a thread's work area takes.
// Between the operations a transform lacks its `level` innermost levels, so
// only this object's pointwise operations read it.
//
// The caller's buffer (16-byte aligned) is used up to its byte count rounded
// down to 4096; the scratch of an operation sits at the top of that part and
// the rest, the bulk, holds the chunks:
//   forward     bulk | S | A | D
//   pointwise   bulk | S | D
//   inverse     bulk | records | S | A | D
// A buffer too small for the operation throws qm_exception 0x10000000
// before any file is touched; memory_bytes (buffer_bytes) covers all three
// with 4096 bytes of slack. An operand or window end beyond the capacity is
// the fatal stop "VST: Out of Range". A product whose recombined points
// exceed their bound prints "VST Redundancy Check Failed:  " and throws
// qm_exception 1 after the window has been written.
#pragma once
#include "arith/mul_params.h"
#include "vst/params.h"

// The code of the exception thrown for a caller buffer that is too small.
inline constexpr i32 qm_VST_disk_buffer_too_small = qm_MUL_disk_buffer_too_small;

class qmf_VST_tp final : public qmf_MULv3_tp, public qmb_VST_tp {
  public:
    u64 transform_bytes = 0; // one transform: packed_block_bytes * 2^k
    u32 c = 0;               // in-cache level (ck of the drivers)
    u32 L = 0;               // qm_VST_twiddle_levels(76, p, m)
    u32 d = 0;               // levels of the input and output passes
    u32 pass_levels = 0;     // most levels a row pass may do for the device
    i32 level = 0;           // innermost row levels, done by the pointwise pass
    u32 e = 0;               // the least e with 2^e >= threads
    u64 threads = 0;
    u32 passes = 0; // disk passes of a forward or inverse transform
    u64 block_bytes = 0;
    u64 packed_block_bytes = 0;
    u64 S_bytes = 0;      // threads work areas of 2^c + 1 elements
    u64 D_bytes = 0;      // threads outer-twiddle tables of 2^min(max(c, d), L) elements
    u64 A_bytes = 0;      // threads x two elements of operand scratch
    u64 record_bytes = 0; // the output pass's carry records
    u64 chunk_bytes = 0;  // the least room for chunks: packed_block_bytes * 2^(level + 2)

    qmf_VST_tp() = default;
    // An object for explicit parameters, for sizing only (no tables, no
    // capacity): planned with level 4.
    qmf_VST_tp(i32 p, i32 m, i32 s, i32 k, u64 io_min, u64 threads);

    // The swap-mode multiplier's object for a product of `bits` bits: the
    // first table row that holds them, then the largest level from 5 up
    // whose buffer fits memory_limit (4 when 5 does not). qm_exception -4
    // beyond the table.
    void build_for_size(u64 bits, u64 memory_limit, u64 io_min, u64 threads, qm_MUL_tables* tables);
    // The level plan for `level` (lowered to k - 2 when it is k - 1 or more):
    // c, pass_levels, passes, d, threads and e.
    void plan_levels(i32 level, u64 io_min, u64 threads);
    // The sizes of the plan: the fields from block_bytes on, memory_bytes,
    // transform_bytes and file_bytes.
    void compute_sizes();
    // Levels the row passes may do at once: min(pass_levels, c).
    u32 row_pass_levels() const { return pass_levels < c ? pass_levels : c; }

    void nop() override {}
    void forward_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer,
                     u64 bytes, qm_status* status) const override;
    void forward_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer,
                     u64 bytes, qm_status* status) const override;
    // D may be S at the same offset.
    void pointwise_sqr(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer, u64 bytes,
                       qm_status* status) const override;
    // D := D * S pointwise; S is only read.
    void pointwise_mul(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer, u64 bytes,
                       qm_status* status) const override;
    // Product words [lo, hi) into R from byte R_pos (word lo there), lo <= hi,
    // under the window contract; the transform file is overwritten.
    void inverse_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, void* buffer,
                     u64 bytes, qm_status* status) const override;
    void inverse_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, void* buffer,
                     u64 bytes, qm_status* status) const override;
    // Both disk VST objects with equal p, m, s and k.
    bool same_params(const qmf_MULv3_tp& other) const override;

    // Bytes each operation needs of the usable buffer.
    u64 forward_need() const { return S_bytes + A_bytes + D_bytes + chunk_bytes; }
    u64 pointwise_need() const { return S_bytes + D_bytes + chunk_bytes; }
    u64 inverse_need() const { return S_bytes + A_bytes + D_bytes + record_bytes + chunk_bytes; }
};

// The split of the levels left above `done` into passes of at most `most`
// levels: x = levels - done; one pass, or ceil(x / most) when x > most, each
// of floor(x / passes) levels and at least 2. *passes receives the count.
u32 qmf_VST_split_levels(u32 levels, u32 done, u32 most, u32* passes);
