// The pointwise pass of the disk-backed HNT. The transform files hold blocks
// of 2^L consecutive elements that still lack their inner levels; each chunk
// of b whole blocks is one contiguous byte range. The worker gives it the
// inner forward levels, the element squares (or products with the same
// chunk of the second transform) and the inner inverse levels, so the inner
// levels cost no I/O of their own.
//
// Square: chunks of S are read and written to D at the same relative
// offsets (D may be S). Product: chunks of A and of B are read, A's written;
// both operands are double-buffered, so the halves are half as large.
#include "hnt/internal/disk.h"
#include "hnt/internal/transform.h"
#include "support/swap_file.h"

namespace {

// The worker's part of a chunk of b blocks (of both transforms, back to
// back, for the product): inner forward levels, element squares or
// products, inner inverse levels.
void qm_HNT_disk_sqr_task(const qm_HNT_disk_ctx* c, u32* a, u64 b, const qm_HNT_element_ctx* ctx) {
    const qmf_HNT_tp& tp = *c->tp;
    const u32 L = tp.inner_levels, t = tp.thread_levels;
    qm_HNT_forward_blocks(a, tp.E, tp.stride, L, c->butterfly, b, t);
    qm_HNT_pointwise_sqr(a, tp.E, tp.stride, b << L, c->pointwise, ctx, t);
    qm_HNT_inverse_blocks(a, tp.E, tp.stride, L, c->butterfly, b, t);
}

void qm_HNT_disk_mul_task(const qm_HNT_disk_ctx* c, u32* a, u64 b, const qm_HNT_element_ctx* ctx) {
    const qmf_HNT_tp& tp = *c->tp;
    const u32 L = tp.inner_levels, t = tp.thread_levels;
    // One call transforms both chunks, so the threads split whole blocks first.
    qm_HNT_forward_blocks(a, tp.E, tp.stride, L, c->butterfly, 2 * b, t);
    qm_HNT_pointwise_mul(a, a + ((b * tp.stride) << L), tp.E, tp.stride, b << L, c->pointwise, ctx,
                         t);
    qm_HNT_inverse_blocks(a, tp.E, tp.stride, L, c->butterfly, b, t);
}

class pointwise_pass final : public qm_chunk_steps {
  public:
    // B null: the square of S into D; else D := D * B (S is D).
    pointwise_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* D, u64 D_off, qm_SFP_sf* S, u64 S_off,
                   qm_SFP_sf* B, u64 B_off, const qm_HNT_element_ctx* ctx)
        : c_(c), tp_(*c->tp), D_(D), D_off_(D_off), S_(S), S_off_(S_off), B_(B), B_off_(B_off),
          ctx_(ctx) {
        const u32 L = tp_.inner_levels;
        const u64 block_elements = (u64)1 << L;
        blocks_ = ((u64)1 << tp_.s) >> L;
        const u64 areas = B ? 4 : 2;
        u64 fit = c->data_bytes / (areas * tp_.element_bytes);
        if (fit > ((u64)1 << tp_.s) / 4) fit = ((u64)1 << tp_.s) / 4;
        fit /= block_elements;
        b_ = 1;
        while (2 * b_ <= fit)
            b_ *= 2;
        chunk_bytes_ = (b_ * tp_.element_bytes) << L;
    }

    u64 chunks() const { return blocks_ / b_; }

    void read(u64 k, u32 h) override {
        u8* at = reinterpret_cast<u8*>(area(h));
        S_->read(S_off_ + k * chunk_bytes_, chunk_bytes_, chunk_bytes_, 1, at);
        if (B_)
            B_->read(B_off_ + k * chunk_bytes_, chunk_bytes_, chunk_bytes_, 1, at + chunk_bytes_);
    }

    void work(u64 k, u32 h) override {
        if (B_)
            qm_HNT_disk_mul_task(c_, area(h), b_, ctx_);
        else
            qm_HNT_disk_sqr_task(c_, area(h), b_, ctx_);
    }

    void write(u64 k, u32 h) override {
        D_->write(D_off_ + k * chunk_bytes_, chunk_bytes_, chunk_bytes_, 1, area(h));
    }

  private:
    // Half h: the chunk of the first (or only) operand, then B's chunk.
    u32* area(u32 h) const {
        return reinterpret_cast<u32*>(c_->data + h * (B_ ? 2 : 1) * chunk_bytes_);
    }

    const qm_HNT_disk_ctx* c_;
    const qmf_HNT_tp& tp_;
    qm_SFP_sf* D_;
    u64 D_off_;
    qm_SFP_sf* S_;
    u64 S_off_;
    qm_SFP_sf* B_;
    u64 B_off_;
    const qm_HNT_element_ctx* ctx_;
    u64 blocks_, b_, chunk_bytes_;
};

} // namespace

void qm_HNT_disk_pointwise_sqr(const qm_HNT_disk_ctx* c, qm_SFP_sf* D, u64 D_off, qm_SFP_sf* S,
                               u64 S_off, const qm_HNT_element_ctx* ctx) {
    pointwise_pass pass(c, D, D_off, S, S_off, nullptr, 0, ctx);
    qm_run_chunks(&pass, pass.chunks(), c->status);
}

void qm_HNT_disk_pointwise_mul(const qm_HNT_disk_ctx* c, qm_SFP_sf* A, u64 A_off, qm_SFP_sf* B,
                               u64 B_off, const qm_HNT_element_ctx* ctx) {
    pointwise_pass pass(c, A, A_off, A, A_off, B, B_off, ctx);
    qm_run_chunks(&pass, pass.chunks(), c->status);
}
