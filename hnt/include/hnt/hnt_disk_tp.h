// The disk-backed HNT parameter object: swap-mode products below 2^38 bits
// whose operands, transforms and products live in swap files.
//
// A transform of 2^s elements is split into outer levels, done in passes
// over the transform file, and L inner levels, done in memory on blocks of
// 2^L consecutive elements. The inner forward levels, the pointwise products
// and the inner inverse levels ride on one pass over the file, so with a
// single outer pass a square reads the operand once, writes and reads the
// transform file twice each and writes the product once.
//
//   forward_c32   first outer pass (pass_levels levels, fused with reading
//                 the operand), then the later outer passes on sub-blocks
//   pointwise_*   per block of 2^L elements: forward L levels, element
//                 products, inverse L levels
//   inverse_c32   the later outer passes mirrored, then the last outer pass
//                 (fused with scaling, checking and writing the product)
//
// Every pass streams chunks through a double buffer: a worker thread
// transforms one chunk while the calling thread writes the previous one and
// reads the next. A transform occupies 4 * stride * 2^s bytes of its file
// from the given offset, element n at byte 4 * stride * n. Between the
// operations it lacks its inner levels, so only this object's pointwise
// operations can read it.
//
// The caller's buffer (16-byte aligned, at least memory_bytes) holds a data
// area followed by the scratch of the operation:
//   forward     data | butterfly
//   pointwise   data | butterfly | pointwise
//   inverse     data | butterfly | carry slots (pass_block_bytes)
// A buffer smaller than the operation needs throws qm_exception 0x10000000
// before anything is read or written. An operand or window beyond the
// capacity is a fatal value-limit stop. A point of the inverse beyond its
// bound throws qm_exception 1 after the whole window has been written (the
// product is then invalid).
#pragma once
#include "arith/mul_params.h"
#include "hnt/params.h"

// The code of the exception thrown for a caller buffer that is too small.
inline constexpr i32 qm_HNT_disk_buffer_too_small = qm_MUL_disk_buffer_too_small;

class qmf_HNT_tp final : public qmf_MULv3_tp, public qmb_HNT_tp {
  public:
    u32 pass_levels = 0;       // levels of the first forward and the last inverse outer pass (>= 2)
    u32 max_pass_levels = 0;   // most levels one later outer pass may take
    u32 inner_levels = 0;      // L: levels done in memory on blocks of 2^L elements (<= s - 2)
    u32 thread_levels = 0;     // thread levels of the in-memory work
    i32 passes = 0;            // outer passes planned (shown on the status line)
    u64 min_io = 0;            // minimum I/O size of the swap device, in bytes
    u64 element_bytes = 0;     // 4 * stride
    u64 butterfly_bytes = 0;   // two spare elements per thread
    u64 pointwise_bytes = 0;   // element-product scratch per thread
    u64 pass_block_bytes = 0;  // one carry slot per row of the last inverse pass
    u64 inner_block_bytes = 0; // four blocks of 2^L elements

    qmf_HNT_tp() = default;
    // A temporary object for row (s, m) with L inner levels: tables null,
    // planned and sized (memory estimates).
    qmf_HNT_tp(u32 s, i32 m, u32 L, u64 min_io, u64 threads);

    // The swap-mode multiplier's object for a product of `bits` bits: the
    // row found for bits (enlarged by sixteenths while the row has s < 4),
    // then the largest L from 5 up whose buffer fits max_buffer (4 when even
    // 5 does not). qm_exception -4 beyond table B.
    void build_for_size(u64 bits, u64 max_buffer, u64 min_io, u64 threads, qm_MUL_tables* tables);
    // element_bytes, butterfly_bytes, pointwise_bytes, pass_block_bytes,
    // inner_block_bytes, memory_bytes and file_bytes from the plan.
    void compute_sizes();

    void nop() override {}
    void forward_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer,
                     u64 bytes, qm_status* status) const override;
    // D may be S at the same offset.
    void pointwise_sqr(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer, u64 bytes,
                       qm_status* status) const override;
    // D := D * S pointwise; S is only read.
    void pointwise_mul(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer, u64 bytes,
                       qm_status* status) const override;
    // Product words [lo, hi) into R from byte R_pos (word lo there), lo <= hi;
    // the transform file is overwritten. An empty window writes nothing.
    void inverse_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, void* buffer,
                     u64 bytes, qm_status* status) const override;
    // Equal s and m.
    bool same_params(const qmf_MULv3_tp& other) const override;

    // Buffer bytes each operation needs (memory_bytes covers all three).
    u64 forward_need() const { return butterfly_bytes + inner_block_bytes; }
    u64 pointwise_need() const { return butterfly_bytes + pointwise_bytes + inner_block_bytes; }
    u64 inverse_need() const { return butterfly_bytes + pass_block_bytes + inner_block_bytes; }

  private:
    // The two pointwise operations: D := S^2, or D := D * S when mul.
    void pointwise(bool mul, qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer,
                   u64 bytes, qm_status* status) const;
};

// Plans the passes of tp for L inner levels (lowered to s - 2 when L >= s - 1)
// and the given thread count: inner_levels, max_pass_levels, passes,
// pass_levels and thread_levels. Reads s, E and min_io.
void qm_HNT_plan_passes(qmf_HNT_tp* tp, u32 L, u64 threads);

// Swap-mode estimate over the rows of table A, then of table B, up to the
// first row of each that holds `bits` (all rows when none does), each sized
// with L = 4: *file_out = 2 x the largest file_bytes (two transform files),
// *buffer_out = the largest memory_bytes. qm_exception -4 when no row of
// table B holds `bits`.
void qm_HNT_disk_memory(u64* file_out, u64* buffer_out, u64 bits, u64 min_io, u64 threads);
