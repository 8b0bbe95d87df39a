// The passes of the disk-backed HNT over transform files.
//
// Geometry. The forward transform of 2^s elements is, by the decomposition
// rule of the block transforms, a first outer pass of l0 = pass_levels levels
// over the 2^(s-l0) columns (column c: elements c + r*2^(s-l0), offset c*m),
// then plain transforms of the 2^l0 contiguous rows of s - l0 levels. A row
// (a block of 2^l levels) with l > L is again one pass of x levels over its
// columns (offset step 128E/2^l) and plain transforms of its 2^x sub-blocks;
// blocks of L levels are left to the pointwise pass. The inverse is the
// mirror: sub-blocks first, then the block's own pass, and last the outer
// pass that stores the product.
//
// Every pass moves chunks of whole columns (or whole blocks) through the two
// halves of the data area with qm_run_chunks (support/chunk_pipeline.h): the worker transforms
// one chunk while the calling thread writes the previous one and reads the
// next. A chunk holds at most a quarter of the elements of the (sub-)
// transform it covers, so every pass has at least four chunks.
#pragma once
#include "hnt/hnt_disk_tp.h"
#include "hnt/internal/pointwise.h"
#include "hnt/internal/points.h"
#include "support/chunk_pipeline.h"

class qm_SFP_sf;
struct qm_status;

// The buffer areas and parameters of one disk operation, built by the
// operation's entry after its size check.
struct qm_HNT_disk_ctx {
    const qmf_HNT_tp* tp;
    u8* data;       // the data area: both halves of every chunk pipeline
    u64 data_bytes; // D
    u32* butterfly; // 2(E+1) * 2^thread_levels words
    u32* pointwise; // pointwise operations: 2^thread_levels element-product slices
    u32* carry;     // inverse: 2^pass_levels carry slots of stride words, zeroed
    qm_status* status;
};

// The chunks of an outer pass over a block of 2^levels elements seen as
// `cols` columns of 2^x elements: c columns per chunk (c * 2^x elements at
// most a quarter of the block and, with `extra` words per element for
// operand pieces or product staging, at most half the data area). A half
// holds the c * 2^x elements row by row, then their extra words. No whole
// column fitting is the fatal parameter stop.
struct qm_HNT_disk_columns {
    u64 rows;       // 2^x
    u64 cols;       // 2^(levels - x)
    u64 cn;         // columns per chunk (the last chunk may have fewer)
    u64 half_bytes; // bytes of one half
    u64 half_elements;

    qm_HNT_disk_columns(const qm_HNT_disk_ctx* c, u32 levels, u32 x, u64 extra);
    u64 chunks() const { return (cols + cn - 1) / cn; }
    u64 width(u64 k) const { return cols - k * cn < cn ? cols - k * cn : cn; }
    u32* elements(const qm_HNT_disk_ctx* c, u32 h) const {
        return reinterpret_cast<u32*>(c->data + h * half_bytes);
    }
    u32* extra(const qm_HNT_disk_ctx* c, u32 h) const {
        return elements(c, h) + half_elements * c->tp->stride;
    }
};

// Levels x of a later pass over a block of `levels` levels (levels > L): all
// that is left above L when it is at most max_pass_levels, else an even
// share of it; at least 2 and never more than levels - L.
u32 qm_HNT_disk_later_levels(const qmf_HNT_tp* tp, u32 levels);

// The transform of the operand of `words` words at src_off of src into the
// transform at T_off of T, down to blocks of L levels.
void qm_HNT_disk_forward(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 T_off, qm_SFP_sf* src,
                         u64 src_off, u64 words);

// The later forward (inverse) passes over `blocks` consecutive blocks of
// `levels` levels from byte `off` of T; blocks of at most L levels are left
// alone.
void qm_HNT_disk_forward_rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels,
                              u64 blocks);
void qm_HNT_disk_inverse_rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels,
                              u64 blocks);

// One block of `levels` > L levels at byte `off`: the forward pass of its
// first x levels, then its sub-blocks; the inverse mirrors it (sub-blocks
// first, then its own pass).
void qm_HNT_disk_forward_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels);
void qm_HNT_disk_inverse_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels);

// The inner levels, the element squares (products) and the inner inverse
// levels over the blocks of 2^L elements: D := S^2 (D may be S at the same
// offset), A := A * B (B only read).
void qm_HNT_disk_pointwise_sqr(const qm_HNT_disk_ctx* c, qm_SFP_sf* D, u64 D_off, qm_SFP_sf* S,
                               u64 S_off, const qm_HNT_element_ctx* ctx);
void qm_HNT_disk_pointwise_mul(const qm_HNT_disk_ctx* c, qm_SFP_sf* A, u64 A_off, qm_SFP_sf* B,
                               u64 B_off, const qm_HNT_element_ctx* ctx);

// The inverse transform into product words [lo, hi), word lo at byte out_base
// of out. Returns the OR of the point checks (0: every point passed).
u32 qm_HNT_disk_inverse(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 T_off, qm_SFP_sf* out,
                        u64 out_base, u64 lo, u64 hi);

// Stores element x as product point i of the last inverse pass: scales it by
// 2^-s, checks it, adds the carried part that the point before it in its row
// left in `slot` (E - P words), puts its low P words into `staging` and
// leaves its own carried part in `slot`. With o->below set the window
// reaches down to word lo - 1, which also goes to *o->below. A point that
// misses the window leaves staging alone (the window write drops those
// bytes); one whose carried part is the first to reach the window clears the
// slot. Returns 1 when the scaled point exceeds its bound (nothing stored),
// else 0. scratch: E+1 words.
u32 qm_HNT_disk_store_point(const qm_HNT_output_ctx* o, u32* staging, const u32* x, u32* slot,
                            u64 i, u32* scratch);
