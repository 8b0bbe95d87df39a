// The row passes of the disk-backed transform: a row of Lr levels above the
// in-memory level is one pass of a levels over its 2^(Lr-a) columns, then its
// 2^a sub-rows of Lr - a levels in turn; the inverse runs the sub-rows first
// and its own pass last.
//
// A pass does at most min(pass_levels, c) levels: pass_levels keeps its
// strided runs at the device's minimum I/O size, and c is what the column
// drivers take (a column of a levels in one thread's work area).
//
// A chunk holds w columns of the row's 2^a sub-rows: one run of w packed
// elements per sub-row, at the stride of a sub-row.
#include "support/contract.h"
#include "support/fatal.h"
#include "support/status.h"
#include "support/swap_file.h"
#include "vst/internal/disk.h"
#include "vst/threaded.h"

namespace {

constexpr char row_color = 'Y';

class column_pass final : public qm_chunk_steps {
  public:
    column_pass(const vst::disk_ctx& c, bool inverse, qm_SFP_sf* T, u64 pos, u32 Lr, u32 a)
        : c_(c), tp_(*c.tp), inverse_(inverse), T_(T), pos_(pos), Lr_(Lr), a_(a) {
        const u64 pb = tp_.packed_block_bytes;
        u64 n = (u64(1) << Lr) / 4;
        if (c.bulk_bytes / (2 * pb) < n) n = c.bulk_bytes / (2 * pb);
        width_ = n >> a;
        if (width_ == 0) qm_invalid_parameters_fail();
        cols_ = u64(1) << (Lr - a);
        threads_ = n / 2 < tp_.threads ? n / 2 : tp_.threads;
        if (threads_ == 0) threads_ = 1;
        half_[0] = c.bulk;
        half_[1] = c.bulk + (width_ << a) * pb;
    }

    u64 chunks() const { return (cols_ + width_ - 1) / width_; }
    u64 width(u64 k) const { return cols_ - k * width_ < width_ ? cols_ - k * width_ : width_; }

    void read(u64 k, u32 h) override {
        const u64 pb = tp_.packed_block_bytes;
        qm_sf_read_strided(T_, pos_, k * width_ * pb, pb * cols_, pb * width(k), u64(1) << a_,
                           half_[h]);
    }

    void work(u64 k, u32 h) override {
        const u64 w = width(k);
        if (inverse_)
            qm_VST_columns_inverse_mt(c_.set, c_.B(), w, a_, half_[h], c_.S, tp_.c, Lr_, k * width_,
                                      w, c_.D, threads_);
        else
            qm_VST_columns_forward_mt(c_.set, c_.B(), w, a_, half_[h], c_.S, tp_.c, Lr_, k * width_,
                                      w, c_.D, threads_);
    }

    void write(u64 k, u32 h) override {
        const u64 pb = tp_.packed_block_bytes;
        qm_sf_write_strided(T_, pos_, k * width_ * pb, pb * cols_, pb * width(k), u64(1) << a_,
                            half_[h]);
    }

  private:
    const vst::disk_ctx& c_;
    const qmf_VST_tp& tp_;
    bool inverse_;
    qm_SFP_sf* T_;
    u64 pos_;
    u32 Lr_, a_;
    u64 width_ = 0, cols_ = 0, threads_ = 1;
    u8* half_[2];
};

void one_row(const vst::disk_ctx& c, bool inverse, qm_SFP_sf* T, u64 pos, u32 Lr) {
    const u32 a = vst::disk_row_levels(*c.tp, Lr), rest = Lr - a;
    const u64 sub_rows = u64(1) << a;
    column_pass pass(c, inverse, T, pos, Lr, a);
    if (inverse) vst::disk_inverse_rows(c, T, pos, sub_rows, rest);
    qm_run_chunks(&pass, pass.chunks(), c.status);
    if (!inverse) vst::disk_forward_rows(c, T, pos, sub_rows, rest);
}

void rows(const vst::disk_ctx& c, bool inverse, qm_SFP_sf* T, u64 pos, u64 count, u32 Lr) {
    if (Lr <= u32(c.tp->level)) return;
    const u64 row_bytes = c.tp->packed_block_bytes << Lr;
    for (u64 r = 0; r < count; ++r) {
        qm_status_scope progress(c.status);
        progress.append_progress(i64(r), i64(count), row_color, 1);
        one_row(c, inverse, T, pos + r * row_bytes, Lr);
    }
}

} // namespace

u32 vst::disk_row_levels(const qmf_VST_tp& tp, u32 Lr) {
    QM_ASSERT(Lr > u32(tp.level));
    u32 passes;
    const u32 a = qmf_VST_split_levels(Lr, u32(tp.level), tp.row_pass_levels(), &passes);
    // The plan keeps every remainder at the in-memory level or two levels
    // above it, so a pass never transforms into the rows of that level.
    QM_ASSERT(Lr - a >= u32(tp.level));
    return a;
}

void vst::disk_forward_rows(const disk_ctx& c, qm_SFP_sf* T, u64 pos, u64 count, u32 Lr) {
    rows(c, false, T, pos, count, Lr);
}

void vst::disk_inverse_rows(const disk_ctx& c, qm_SFP_sf* T, u64 pos, u64 count, u32 Lr) {
    rows(c, true, T, pos, count, Lr);
}
