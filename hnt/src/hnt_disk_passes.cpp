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

class column_pass final : public qm_chunk_steps {
  public:
    column_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels, u32 x, bool forward)
        : c_(c), tp_(*c->tp), g_(c, levels, x, 0), T_(T), off_(off), x_(x), forward_(forward),
          ostep_((128 * tp_.E) >> levels) {}

    u64 chunks() const { return g_.chunks(); }

    void read(u64 k, u32 h) override {
        const u64 eb = tp_.element_bytes;
        T_->read(at(k), eb * g_.cols, eb * g_.width(k), g_.rows, g_.elements(c_, h));
    }

    void work(u64 k, u32 h) override {
        const u64 cn = g_.width(k), E = tp_.E, S = tp_.stride;
        u32* e = g_.elements(c_, h);
        const u64 o = k * g_.cn * ostep_;
        if (forward_)
            qm_HNT_forward_columns(e, E, S, cn * S, x_, o, ostep_, cn, c_->butterfly,
                                   tp_.thread_levels);
        else
            qm_HNT_inverse_columns(e, E, S, cn * S, x_, o, ostep_, cn, c_->butterfly,
                                   tp_.thread_levels);
    }

    void write(u64 k, u32 h) override {
        const u64 eb = tp_.element_bytes;
        T_->write(at(k), eb * g_.cols, eb * g_.width(k), g_.rows, g_.elements(c_, h));
    }

  private:
    u64 at(u64 k) const { return off_ + k * g_.cn * tp_.element_bytes; }

    const qm_HNT_disk_ctx* c_;
    const qmf_HNT_tp& tp_;
    const qm_HNT_disk_columns g_;
    qm_SFP_sf* T_;
    u64 off_;
    u32 x_;
    bool forward_;
    u64 ostep_;
};

void run_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels, u32 x, bool forward) {
    column_pass pass(c, T, off, levels, x, forward);
    qm_run_chunks(&pass, pass.chunks(), c->status);
}

using block_pass = void (*)(const qm_HNT_disk_ctx*, qm_SFP_sf*, u64, u32);

void rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels, u64 blocks,
          block_pass pass) {
    if (levels <= c->tp->inner_levels) return;
    const u64 block_bytes = c->tp->element_bytes << levels;
    for (u64 k = 0; k < blocks; ++k) {
        qm_status_scope progress(c->status);
        progress.append_progress((i64)k, (i64)blocks, block_color, block_mode);
        pass(c, T, off + k * block_bytes, levels);
    }
}

} // namespace

void qm_HNT_disk_forward_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels) {
    const u32 x = qm_HNT_disk_later_levels(c->tp, levels);
    run_pass(c, T, off, levels, x, true);
    qm_HNT_disk_forward_rows(c, T, off, levels - x, (u64)1 << x);
}

void qm_HNT_disk_inverse_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels) {
    const u32 x = qm_HNT_disk_later_levels(c->tp, levels);
    qm_HNT_disk_inverse_rows(c, T, off, levels - x, (u64)1 << x);
    run_pass(c, T, off, levels, x, false);
}

void qm_HNT_disk_forward_rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels,
                              u64 blocks) {
    rows(c, T, off, levels, blocks, qm_HNT_disk_forward_pass);
}

void qm_HNT_disk_inverse_rows(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 off, u32 levels,
                              u64 blocks) {
    rows(c, T, off, levels, blocks, qm_HNT_disk_inverse_pass);
}
