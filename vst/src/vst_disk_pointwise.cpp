// The pointwise pass of the disk-backed VST: per chunk of R rows of 2^level
// packed elements (contiguous in the file), the last forward levels, the
// square or product at the leaves and the first inverse levels, on all
// threads. A square reads S and writes D (which may be S); a product reads
// the same rows of D and S side by side and writes back only D's.
#include "support/fatal.h"
#include "support/swap_file.h"
#include "support/thread.h"
#include "vst/internal/disk.h"
#include "vst/threaded.h"

namespace {

class pointwise_pass final : public qm_chunk_steps {
  public:
    pointwise_pass(const vst::disk_ctx& c, bool multiply, qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S,
                   u64 S_pos)
        : c_(c), tp_(*c.tp), multiply_(multiply), D_(D), D_pos_(D_pos), S_(S), S_pos_(S_pos) {
        const u64 pb = tp_.packed_block_bytes, row = u64(1) << tp_.level;
        const u64 rows = u64(1) << (tp_.k - tp_.level);
        u64 n = rows * row / 4;
        const u64 fit = c.bulk_bytes / ((multiply ? 4 : 2) * pb);
        if (fit < n) n = fit;
        const u64 x = n / row;
        per_chunk_ = 1;
        while (2 * per_chunk_ <= x)
            per_chunk_ *= 2;
        chunk_bytes_ = per_chunk_ * row * pb;
        count_ = rows / per_chunk_;
        if (chunk_bytes_ * (multiply ? 4 : 2) > c.bulk_bytes) qm_invalid_parameters_fail();
        for (u32 h = 0; h < 2; ++h) {
            a_[h] = c.bulk + (multiply ? 2 * h : h) * chunk_bytes_;
            b_[h] = a_[h] + chunk_bytes_;
        }
    }

    u64 chunks() const { return count_; }

    void read(u64 k, u32 h) override {
        if (multiply_) {
            qm_sf_read(D_, D_pos_, k * chunk_bytes_, chunk_bytes_, a_[h]);
            qm_sf_read(S_, S_pos_, k * chunk_bytes_, chunk_bytes_, b_[h]);
        } else {
            qm_sf_read(S_, S_pos_, k * chunk_bytes_, chunk_bytes_, a_[h]);
        }
    }

    void work(u64, u32 h) override {
        qm_VST_chunk_params p{c_.set, c_.B(), u32(tp_.level), a_[h], multiply_ ? b_[h] : nullptr,
                              c_.S,   tp_.c,  per_chunk_,     c_.D,  tp_.threads,
                              0.0};
        qm_thread_run_inline(multiply_ ? qm_VST_multiply_chunk_task : qm_VST_square_chunk_task, &p);
    }

    void write(u64 k, u32 h) override {
        qm_sf_write(D_, D_pos_, k * chunk_bytes_, chunk_bytes_, a_[h]);
    }

  private:
    const vst::disk_ctx& c_;
    const qmf_VST_tp& tp_;
    bool multiply_;
    qm_SFP_sf* D_;
    u64 D_pos_;
    qm_SFP_sf* S_;
    u64 S_pos_;
    u64 per_chunk_ = 1, chunk_bytes_ = 0, count_ = 0;
    u8* a_[2];
    u8* b_[2];
};

} // namespace

void vst::disk_pointwise(const disk_ctx& c, bool multiply, qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S,
                         u64 S_pos) {
    pointwise_pass pass(c, multiply, D, D_pos, S, S_pos);
    qm_run_chunks(&pass, pass.chunks(), c.status);
}
