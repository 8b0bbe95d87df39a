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

// The worker's part of chunk k in half h: pieces into elements, then the
// first pass_levels levels of its columns with their offsets.
void qm_HNT_disk_forward_task(const qm_HNT_disk_ctx* c, const qm_HNT_disk_columns& g, u64 k,
                              u32 h) {
    const qmf_HNT_tp& tp = *c->tp;
    const u64 cn = g.width(k), n = cn * g.rows, m = (u64)(u32)tp.m;
    u32* e = g.elements(c, h);
    qm_HNT_load_strided(e, tp.E, tp.stride, n, g.extra(c, h), n * tp.P, tp.P);
    qm_HNT_forward_columns(e, tp.E, tp.stride, cn * tp.stride, tp.pass_levels, k * g.cn * m, m, cn,
                           c->butterfly, tp.thread_levels);
}

class first_pass final : public qm_chunk_steps {
  public:
    first_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 T_off, qm_SFP_sf* src, u64 src_off,
               u64 words)
        : c_(c), tp_(*c->tp), g_(c, tp_.s, tp_.pass_levels, tp_.P), T_(T), T_off_(T_off), src_(src),
          src_off_(src_off), words_(words) {}

    u64 chunks() const { return g_.chunks(); }

    void read(u64 k, u32 h) override {
        const u64 piece = 4 * tp_.P;
        qm_sf_read_window(src_, src_off_, k * g_.cn * piece, 4 * words_, piece * g_.cols,
                          piece * g_.width(k), g_.rows, g_.extra(c_, h));
    }

    void work(u64 k, u32 h) override { qm_HNT_disk_forward_task(c_, g_, k, h); }

    void write(u64 k, u32 h) override {
        const u64 eb = tp_.element_bytes;
        T_->write(T_off_ + k * g_.cn * eb, eb * g_.cols, eb * g_.width(k), g_.rows,
                  g_.elements(c_, h));
    }

  private:
    const qm_HNT_disk_ctx* c_;
    const qmf_HNT_tp& tp_;
    const qm_HNT_disk_columns g_;
    qm_SFP_sf* T_;
    u64 T_off_;
    qm_SFP_sf* src_;
    u64 src_off_;
    u64 words_;
};

} // namespace

void qm_HNT_disk_forward(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 T_off, qm_SFP_sf* src,
                         u64 src_off, u64 words) {
    const qmf_HNT_tp& tp = *c->tp;
    first_pass pass(c, T, T_off, src, src_off, words);
    qm_run_chunks(&pass, pass.chunks(), c->status);
    const u32 levels = tp.s - tp.pass_levels;
    qm_HNT_disk_forward_rows(c, T, T_off, levels, (u64)1 << tp.pass_levels);
}
