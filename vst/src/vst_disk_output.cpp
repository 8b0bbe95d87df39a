// The inverse of the disk-backed VST: the row passes mirrored, then the
// output pass into the product's file, then each row's carry into the next
// row of the product.
//
// The output pass moves chunks of n = 2^j blocks: n / 2^d consecutive
// columns of every row, read as one run per row. The writer sees a chunk as
// a product of 2^j blocks made of the 2^d row pieces in row order, its
// carry groups the 2^e' regions of each piece; it writes whole chunks from
// word 0 of its buffer, and the chunk goes to the file through the window
// [start, end). After each chunk the carries inside every piece are
// settled (propagate_split_carries) and each piece's carry out is left in
// the record of its first region, where the same row's piece of the next
// chunk starts from it: after the last chunk that record holds the row's
// carry out, which the file carries add into the next row.
#include "support/fatal.h"
#include "support/swap_file.h"
#include "support/thread.h"
#include "vst/internal/disk.h"
#include "vst/operands.h"
#include "vst/threaded.h"

namespace {

class output_pass final : public qm_chunk_steps {
  public:
    output_pass(const vst::disk_ctx& c, qm_VST::RawOperandOut* writer, u32 word_bytes, qm_SFP_sf* T,
                u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 start, u64 end)
        : c_(c), tp_(*c.tp), writer_(writer), T_(T), T_pos_(T_pos), R_(R), R_pos_(R_pos),
          lo_(start * word_bytes), hi_(end * word_bytes), ob_(c.block_operand_bytes()) {
        const u64 pb = tp_.packed_block_bytes;
        u32 j = 0;
        while (j < u32(tp_.k) - 2 && (4 * (ob_ + pb) << j) < c.bulk_bytes)
            ++j;
        j_ = j;
        if (j < tp_.d) qm_invalid_parameters_fail();
        // Thread levels of the writer: its regions hold at least one block.
        e_ = tp_.e < j - tp_.d ? tp_.e : j - tp_.d;
        threads_ = e_ < tp_.e ? u64(1) << e_ : tp_.threads;
        width_ = (u64(1) << j) >> tp_.d;
        cols_ = u64(1) << (tp_.k - i32(tp_.d));
        if (2 * (ob_ + pb) << j > c.bulk_bytes) qm_invalid_parameters_fail();
        packed_[0] = c.bulk;
        packed_[1] = packed_[0] + (pb << j);
        out_[0] = packed_[1] + (pb << j);
        out_[1] = out_[0] + (ob_ << j);
        writer_->set_window(out_[0], ob_ << j, j, tp_.d, e_);
    }

    u64 chunks() const { return cols_ / width_; }
    u64 threads() const { return threads_; }
    u32 thread_levels() const { return e_; }
    u64 check = 0;

    void read(u64 k, u32 h) override {
        const u64 pb = tp_.packed_block_bytes;
        qm_sf_read_strided(T_, T_pos_, k * width_ * pb, pb * cols_, pb * width_, u64(1) << tp_.d,
                           packed_[h]);
    }

    void work(u64 k, u32 h) override {
        writer_->set(out_[h], ob_ << j_);
        qm_VST_output_params p{c_.set,     writer_,    c_.A, c_.B(),   width_,
                               tp_.d,      packed_[h], c_.S, tp_.c,    u32(tp_.k),
                               k * width_, width_,     c_.D, threads_, 0};
        qm_thread_run_inline(qm_VST_output_chunk_task, &p);
        check |= p.check;
    }

    void write(u64 k, u32 h) override {
        qm_sf_write_window(R_, R_pos_, k * width_ * ob_, lo_, hi_, ob_ * cols_, ob_ * width_,
                           u64(1) << tp_.d, out_[h]);
    }

  private:
    const vst::disk_ctx& c_;
    const qmf_VST_tp& tp_;
    qm_VST::RawOperandOut* writer_;
    qm_SFP_sf* T_;
    u64 T_pos_;
    qm_SFP_sf* R_;
    u64 R_pos_, lo_, hi_, ob_;
    u32 j_ = 0, e_ = 0;
    u64 threads_ = 1, width_ = 0, cols_ = 0;
    u8* packed_[2];
    u8* out_[2];
};

template <class W>
void file_carries(int primes, qm_SFP_sf* R, u64 R_pos, u64 start, u64 end, u64 stripe_words,
                  const i64* records, u32 d, u32 e, void* buffer, u64 buffer_words) {
    W* b = static_cast<W*>(buffer);
    if constexpr (sizeof(W) == 4) {
        (primes == 4 ? qm_VST_file_carries_c32_p4 : qm_VST_file_carries_c32_p8)(
            R, R_pos, start, end, stripe_words, records, d, e, b, buffer_words);
    } else {
        (primes == 4 ? qm_VST_file_carries_c64_p4 : qm_VST_file_carries_c64_p8)(
            R, R_pos, start, end, stripe_words, records, d, e, b, buffer_words);
    }
}

} // namespace

u64 vst::disk_inverse(const disk_ctx& c, qm_VST::RawOperandOut* writer, u32 word_bytes,
                      qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 start, u64 end) {
    const qmf_VST_tp& tp = *c.tp;
    for (u64 i = 0; i < tp.record_bytes / 8; ++i)
        c.records[i] = 0;
    output_pass pass(c, writer, word_bytes, T, T_pos, R, R_pos, start, end);
    disk_inverse_rows(c, T, T_pos, u64(1) << tp.d, u32(tp.k) - tp.d);
    qm_run_chunks(&pass, pass.chunks(), c.status);
    const u64 stripe_words = (c.block_operand_bytes() << (tp.k - i32(tp.d))) / word_bytes;
    // The bulk is free again: the carry ripple's work space.
    const u64 buffer_words = c.bulk_bytes / 16;
    if (word_bytes == 4)
        file_carries<u32>(tp.p, R, R_pos, start, end, stripe_words, c.records, tp.d,
                          pass.thread_levels(), c.bulk, buffer_words);
    else
        file_carries<u64>(tp.p, R, R_pos, start, end, stripe_words, c.records, tp.d,
                          pass.thread_levels(), c.bulk, buffer_words);
    return pass.check;
}
