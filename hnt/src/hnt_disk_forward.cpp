// The first outer pass of the disk-backed forward transform: operand pieces
// read from their swap file straight into columns, transformed by the first
// pass_levels levels, written to the transform file.
//
// A chunk is c consecutive columns for all 2^l0 rows. Column first + j, row
// r is transform element (first + j) + r*2^(s-l0), whose piece is operand
// piece of the same index; in the half they are kept row by row:
//
//   pieces:    row 0: pieces first .. first+c-1 | row 1: ... | row 2^l0-1
//   elements:  row 0: elements  "       "       | row 1: ... |
//
// so one strided read brings the pieces (the stride is a row of the
// operand, bytes past the operand read as zeros) and one strided write puts
// the elements of all rows back.
#include "hnt/internal/disk.h"
#include "hnt/internal/transform.h"
#include "support/swap_file.h"

namespace {

class first_pass final : public qm_HNT_disk_chunks {
  public:
    first_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 T_off, qm_SFP_sf* src, u64 src_off,
               u64 words)
        : c_(c), tp_(*c->tp), T_(T), T_off_(T_off), src_(src), src_off_(src_off), words_(words) {
        l0_ = tp_.pass_levels;
        rows_ = (u64)1 << l0_;
        cols_ = ((u64)1 << tp_.s) >> l0_;
        const u64 per_half = c->data_bytes / (8 * (tp_.E + 1 + tp_.P));
        cn_ = qm_HNT_disk_chunk_elements((u64)1 << tp_.s, per_half, rows_) / rows_;
        half_bytes_ = cn_ * rows_ * 4 * (tp_.stride + tp_.P);
    }

    u64 chunks() const { return (cols_ + cn_ - 1) / cn_; }

    void read(u64 k, u32 h) override {
        const u64 first = k * cn_, cn = width(k);
        qm_sf_read_window(src_, src_off_, first * 4 * tp_.P, 4 * words_, 4 * tp_.P * cols_,
                          4 * tp_.P * cn, rows_, pieces(h));
    }

    void work(u64 k, u32 h) override {
        const u64 first = k * cn_, cn = width(k), n = cn * rows_;
        u32* e = elements(h);
        qm_HNT_load_strided(e, tp_.E, tp_.stride, n, pieces(h), n * tp_.P, tp_.P);
        const u64 m = (u64)(u32)tp_.m;
        qm_HNT_forward_columns(e, tp_.E, tp_.stride, cn * tp_.stride, l0_, first * m, m, cn,
                               c_->butterfly, tp_.thread_levels);
    }

    void write(u64 k, u32 h) override {
        const u64 first = k * cn_, cn = width(k);
        T_->write(T_off_ + first * tp_.element_bytes, tp_.element_bytes * cols_,
                  tp_.element_bytes * cn, rows_, elements(h));
    }

  private:
    u64 width(u64 k) const { return cols_ - k * cn_ < cn_ ? cols_ - k * cn_ : cn_; }
    u32* elements(u32 h) const { return reinterpret_cast<u32*>(c_->data + h * half_bytes_); }
    u32* pieces(u32 h) const { return elements(h) + cn_ * rows_ * tp_.stride; }

    const qm_HNT_disk_ctx* c_;
    const qmf_HNT_tp& tp_;
    qm_SFP_sf* T_;
    u64 T_off_;
    qm_SFP_sf* src_;
    u64 src_off_;
    u64 words_;
    u32 l0_;
    u64 rows_, cols_, cn_, half_bytes_;
};

} // namespace

void qm_HNT_disk_forward(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 T_off, qm_SFP_sf* src,
                         u64 src_off, u64 words) {
    const qmf_HNT_tp& tp = *c->tp;
    first_pass pass(c, T, T_off, src, src_off, words);
    qm_HNT_disk_run_chunks(&pass, pass.chunks(), c->status);
    const u32 levels = tp.s - tp.pass_levels;
    qm_HNT_disk_forward_rows(c, T, T_off, levels, (u64)1 << tp.pass_levels);
}
