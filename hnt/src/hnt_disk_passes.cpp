// The later outer passes of the disk-backed HNT, forward and inverse: one
// pass of x levels over the columns of a block of 2^l elements, recursing on
// its 2^x sub-blocks until the blocks have L levels.
//
// A block of l levels at byte `off` is 2^(l-x) columns of 2^x elements
// spaced 2^(l-x) apart; column c carries the offset c * 128E/2^l. A chunk is
// c consecutive columns, read with one strided request (2^x runs of c
// elements, one per row of the block) and written back in place. The
// forward pass runs before its sub-blocks, the inverse pass after them.
#include "hnt/internal/disk.h"
#include "hnt/internal/transform.h"
#include "support/status.h"
#include "support/swap_file.h"

namespace {

constexpr char block_color = 'Y';
constexpr i32 block_mode = 1;

class column_pass final : public qm_HNT_disk_chunks {
  public:
    column_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels, u32 x, bool forward)
        : c_(c), tp_(*c->tp), T_(T), off_(off), x_(x), forward_(forward) {
        rows_ = (u64)1 << x;
        cols_ = ((u64)1 << levels) >> x;
        ostep_ = (128 * tp_.E) >> levels;
        const u64 per_half = c->data_bytes / (8 * tp_.stride);
        cn_ = qm_HNT_disk_chunk_elements((u64)1 << levels, per_half, rows_) / rows_;
        half_bytes_ = cn_ * rows_ * tp_.element_bytes;
    }

    u64 chunks() const { return (cols_ + cn_ - 1) / cn_; }

    void read(u64 k, u32 h) override {
        T_->read(at(k), tp_.element_bytes * cols_, tp_.element_bytes * width(k), rows_,
                 elements(h));
    }

    void work(u64 k, u32 h) override {
        const u64 cn = width(k);
        const u64 E = tp_.E, S = tp_.stride;
        if (forward_)
            qm_HNT_forward_columns(elements(h), E, S, cn * S, x_, k * cn_ * ostep_, ostep_, cn,
                                   c_->butterfly, tp_.thread_levels);
        else
            qm_HNT_inverse_columns(elements(h), E, S, cn * S, x_, k * cn_ * ostep_, ostep_, cn,
                                   c_->butterfly, tp_.thread_levels);
    }

    void write(u64 k, u32 h) override {
        T_->write(at(k), tp_.element_bytes * cols_, tp_.element_bytes * width(k), rows_,
                  elements(h));
    }

  private:
    u64 width(u64 k) const { return cols_ - k * cn_ < cn_ ? cols_ - k * cn_ : cn_; }
    u64 at(u64 k) const { return off_ + k * cn_ * tp_.element_bytes; }
    u32* elements(u32 h) const { return reinterpret_cast<u32*>(c_->data + h * half_bytes_); }

    const qm_HNT_disk_ctx* c_;
    const qmf_HNT_tp& tp_;
    qm_SFP_sf* T_;
    u64 off_;
    u32 x_;
    bool forward_;
    u64 rows_, cols_, ostep_, cn_, half_bytes_;
};

void run_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels, u32 x, bool forward) {
    column_pass pass(c, T, off, levels, x, forward);
    qm_HNT_disk_run_chunks(&pass, pass.chunks(), c->status);
}

void rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels, u64 blocks, bool forward);

// One block of `levels` > L levels: its own pass and its sub-blocks, in the
// order of the direction.
void block(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels, bool forward) {
    const u32 x = qm_HNT_disk_later_levels(c->tp, levels);
    if (forward) run_pass(c, T, off, levels, x, true);
    rows(c, T, off, levels - x, (u64)1 << x, forward);
    if (!forward) run_pass(c, T, off, levels, x, false);
}

void rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels, u64 blocks, bool forward) {
    if (levels <= c->tp->inner_levels) return;
    const u64 block_bytes = c->tp->element_bytes << levels;
    for (u64 k = 0; k < blocks; ++k) {
        qm_status_scope progress(c->status);
        progress.append_progress((i64)k, (i64)blocks, block_color, block_mode);
        block(c, T, off + k * block_bytes, levels, forward);
    }
}

} // namespace

void qm_HNT_disk_forward_rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels,
                              u64 blocks) {
    rows(c, T, off, levels, blocks, true);
}

void qm_HNT_disk_inverse_rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels,
                              u64 blocks) {
    rows(c, T, off, levels, blocks, false);
}
