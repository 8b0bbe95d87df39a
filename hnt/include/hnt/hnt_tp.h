// The in-memory HNT parameter object: products from 2,097,216 bits up to
// (not including) 2^38 bits, built in place by the multiplication front-end.
//
// Calling pattern (the interface builds its whole and windowed products on
// it): forward_c32 of each operand into its own transform of
// transform_bytes, then one fused pointwise-and-inverse operation writing
// product words [lo, hi). The scratch of that operation (scratch_bytes) is
// used first by the pointwise pass (2^thread_levels element-product slices)
// and then by the inverse transform (2^thread_levels pairs of spare
// elements).
//
// A product longer than the capacity comes back reduced modulo the
// transform length. A point of the inverse beyond the bound (a corrupted
// transform) throws qm_exception qm_MUL_output_check_failed; the words
// written are then invalid.
#pragma once
#include "arith/mul_params.h"
#include "hnt/params.h"

class qmp_HNT_tp final : public qmb_MULv3_tp, public qmb_HNT_tp {
  public:
    u32 thread_levels = 0;   // 0 for threads <= 1, else the least d >= 1 with 2^d >= threads
    u64 threads = 0;         // thread count asked for by the caller
    u64 element_bytes = 0;   // 4 * stride
    u64 butterfly_bytes = 0; // scratch of the transform passes
    u64 pointwise_bytes = 0; // scratch of the pointwise passes

    qmp_HNT_tp() = default;

    // Sets thread_levels, element_bytes, butterfly_bytes, pointwise_bytes,
    // transform_bytes and scratch_bytes from s, m (the qmb_HNT_tp part) and
    // threads.
    void compute_sizes();

    void nop() override {}
    // T: transform_bytes, 16-byte aligned; scratch: butterfly_bytes. An
    // operand longer than the cyclic length P * 2^s words is a fatal
    // parameter stop.
    void forward_c32(void* T, const u32* A, u64 n, void* scratch) const override;
    // Words [lo, hi) of the square into R[0, hi - lo); T is consumed.
    void sqr_inverse_c32(void* T, u32* R, u64 lo, u64 hi, void* scratch) const override;
    // Words [lo, hi) of the product into R; TA is consumed, TB is left.
    void mul_inverse_c32(void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                         void* scratch) const override;
    // Equal s and m.
    bool same_params(const qmb_MULv3_tp& other) const override;
};

// Builds the object in place in `storage` for a product of `bits` bits
// (qm_exception qm_MUL_size_limit beyond the tables).
qmp_HNT_tp* qm_HNT_build(void* storage, u64 bits, u64 threads, qm_MUL_tables* tables);

// Bytes of scratch and two transforms of the largest need among the rows
// of one table up to the first row that holds `bits` (all rows when none).
u64 qm_HNT_memory_in(u64 bits, u64 threads, qm_HNT_table_id table, u64 rows);
// The memory an HNT product of up to `bits` bits may need, over both
// tables; qm_exception qm_MUL_size_limit beyond table B.
u64 qm_HNT_memory(u64 bits, u64 threads);
