// The input pass of the disk-backed forward transform: operand blocks read
// from their swap file straight into column groups, transformed by the
// first d levels and packed, then written to the transform file.
//
// A chunk is w consecutive columns of all 2^d rows. Column g, row r is
// transform element g + r 2^(k-d), whose operand block has the same number,
// so one strided read (a run of w blocks per row, the stride a row of the
// operand, bytes past the operand read as zeros) brings the chunk's blocks,
// and one strided write puts its packed elements back:
//
//   operand chunk:  row 0: blocks g0 .. g0+w-1 | row 1: ... | row 2^d - 1
//   packed chunk:   row 0: elements   "        | row 1: ... |
//
// The reader sees the operand chunk as blocks g + r w (first block 0, block
// step 1), the column groups from g0 take their outer twiddles as columns
// g0 + g of the whole transform.
#include "support/contract.h"
#include "support/fatal.h"
#include "support/swap_file.h"
#include "vst/internal/disk.h"
#include "vst/threaded.h"

namespace {

class input_pass final : public qm_chunk_steps {
  public:
    input_pass(const vst::disk_ctx& c, qm_VST::RawOperandIn* reader, qm_SFP_sf* T, u64 T_pos,
               qm_SFP_sf* src, u64 src_pos, u64 bytes)
        : c_(c), tp_(*c.tp), reader_(reader), T_(T), T_pos_(T_pos), src_(src), src_pos_(src_pos),
          bytes_(bytes), ob_(c.block_operand_bytes()) {
        const u64 rows = u64(1) << tp_.d, per_chunk = ob_ + tp_.packed_block_bytes;
        u64 n = (u64(1) << tp_.k) / 4;
        if (c.bulk_bytes / (2 * per_chunk) < n) n = c.bulk_bytes / (2 * per_chunk);
        width_ = n / rows;
        if (width_ == 0) qm_invalid_parameters_fail();
        cols_ = u64(1) << (tp_.k - i32(tp_.d));
        threads_ = n / 2 < tp_.threads ? n / 2 : tp_.threads;
        if (threads_ == 0) threads_ = 1;
        packed_[0] = c.bulk;
        packed_[1] = packed_[0] + width_ * rows * tp_.packed_block_bytes;
        operand_[0] = packed_[1] + width_ * rows * tp_.packed_block_bytes;
        operand_[1] = operand_[0] + width_ * rows * ob_;
    }

    u64 chunks() const { return (cols_ + width_ - 1) / width_; }
    u64 width(u64 k) const { return cols_ - k * width_ < width_ ? cols_ - k * width_ : width_; }

    void read(u64 k, u32 h) override {
        qm_sf_read_window(src_, src_pos_, k * width_ * ob_, bytes_, ob_ * cols_, ob_ * width(k),
                          u64(1) << tp_.d, operand_[h]);
    }

    void work(u64 k, u32 h) override {
        const u64 w = width(k);
        reader_->set(operand_[h], w * ob_ << tp_.d);
        qm_VST_input_pass_mt(c_.set, reader_, 0, 1, c_.A, c_.B(), w, tp_.d, packed_[h], c_.S, tp_.c,
                             u32(tp_.k), k * width_, w, c_.D, threads_);
    }

    void write(u64 k, u32 h) override {
        const u64 pb = tp_.packed_block_bytes;
        qm_sf_write_strided(T_, T_pos_, k * width_ * pb, pb * cols_, pb * width(k), u64(1) << tp_.d,
                            packed_[h]);
    }

  private:
    const vst::disk_ctx& c_;
    const qmf_VST_tp& tp_;
    qm_VST::RawOperandIn* reader_;
    qm_SFP_sf* T_;
    u64 T_pos_;
    qm_SFP_sf* src_;
    u64 src_pos_, bytes_, ob_;
    u64 width_ = 0, cols_ = 0, threads_ = 1;
    u8* packed_[2];
    u8* operand_[2];
};

} // namespace

void vst::disk_forward(const disk_ctx& c, qm_VST::RawOperandIn* reader, qm_SFP_sf* T, u64 T_pos,
                       qm_SFP_sf* src, u64 src_pos, u64 bytes) {
    const qmf_VST_tp& tp = *c.tp;
    input_pass pass(c, reader, T, T_pos, src, src_pos, bytes);
    qm_run_chunks(&pass, pass.chunks(), c.status);
    disk_forward_rows(c, T, T_pos, u64(1) << tp.d, u32(tp.k) - tp.d);
}
