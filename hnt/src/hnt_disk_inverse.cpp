// The disk-backed inverse transform: the later passes on the rows, then the
// last outer pass, which scales, checks and stores the points straight into
// the window of the product file.
//
// The last pass has the geometry of the forward's first pass: chunks of c
// consecutive columns for all 2^l0 rows, so row r of a chunk holds the
// consecutive points r*2^(s-l0) + first .. + c-1. Each point leaves its low P
// words in a staging area laid out like the operand pieces of the forward
// pass (one strided window write puts a chunk into the product) and its
// carried part in its row's carry slot, from which the next point of the
// row takes it, in this chunk or the next. The slots thus chain every row
// across all chunks; only the 2^l0 - 1 boundaries between rows are left,
// and are added into the product file when the pass is done.
//
// A window that starts above word 0 also gets the product word just under
// it, formed like the window's own words (in memory, never written): a row
// boundary cut at the window then carries into word lo exactly, and what is
// left out lies below word lo - 1, so word lo misses a carry only when the
// product's words under it are almost zero.
#include "arith/add.h"
#include "hnt/internal/disk.h"
#include "hnt/internal/passes.h"
#include "hnt/internal/transform.h"
#include "support/swap_file.h"
#include "support/thread.h"

namespace {

// Rows [r0, r1) of chunk k in half h of the last pass: every row has its own
// carry slot, so rows are stored on separate threads as the column passes
// split columns.
struct store_rows {
    const qm_HNT_disk_ctx* c;
    const qm_HNT_disk_columns* g;
    const qm_HNT_output_ctx* o;
    u64 k;
    u32 h;
    u64 r0, r1;
    u32 depth;
    u32* scratch; // 2(E+1) * 2^depth words
    u32 result;
};

u64 store_rows_task(qm_thread* th) {
    auto* R = static_cast<store_rows*>(th->param);
    const qm_HNT_disk_columns& g = *R->g;
    const u64 n = R->r1 - R->r0, cn = g.width(R->k), E = R->o->E;
    if (n >= 2 && R->depth > 0 && n * cn * E > qm_HNT_column_split_words) {
        store_rows a = *R, b = *R;
        a.r1 = b.r0 = R->r0 + n / 2;
        a.depth = b.depth = R->depth - 1;
        b.scratch = R->scratch + (2 * E + 2) * ((u64)1 << (R->depth - 1));
        qm_thread first;
        qm_thread_start(&first, store_rows_task, &a);
        qm_thread second;
        second.param = &b;
        store_rows_task(&second);
        qm_thread_join_if_started(&first);
        R->result = a.result | b.result;
    } else {
        const u64 first_col = R->k * g.cn, P = R->o->P, S = R->o->stride;
        u32* e = g.elements(R->c, R->h);
        u32* staging = g.extra(R->c, R->h);
        u32 r = 0;
        for (u64 row = R->r0; row < R->r1; ++row)
            for (u64 j = 0; j < cn; ++j) {
                const u64 at = row * cn + j;
                r |= qm_HNT_disk_store_point(R->o, staging + at * P, e + at * S,
                                             R->c->carry + row * S, row * g.cols + first_col + j,
                                             R->scratch);
            }
        R->result = r;
    }
    th->finished = 1;
    return 0;
}

// The worker's part of chunk k in half h: the last pass_levels inverse
// levels of its columns, then the stores of its points. Returns the OR of
// the point checks.
u32 qm_HNT_disk_inverse_task(const qm_HNT_disk_ctx* c, const qm_HNT_disk_columns& g,
                             const qm_HNT_output_ctx* o, u64 k, u32 h) {
    const qmf_HNT_tp& tp = *c->tp;
    const u64 cn = g.width(k), m = (u64)(u32)tp.m;
    qm_HNT_inverse_columns(g.elements(c, h), tp.E, tp.stride, cn * tp.stride, tp.pass_levels,
                           k * g.cn * m, m, cn, c->butterfly, tp.thread_levels);
    store_rows job{c, &g, o, k, h, 0, g.rows, tp.thread_levels, c->butterfly, 0};
    qm_thread self;
    self.param = &job;
    store_rows_task(&self);
    return job.result;
}

class last_pass final : public qm_chunk_steps {
  public:
    last_pass(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 T_off, qm_SFP_sf* out, u64 out_base,
              u64 lo, u64 hi)
        : c_(c), tp_(*c->tp), g_(c, tp_.s, tp_.pass_levels, tp_.P), T_(T), T_off_(T_off), out_(out),
          out_base_(out_base), o_{nullptr, hi, lo, tp_.P, tp_.s, tp_.E, tp_.stride, &below_} {}

    u64 chunks() const { return g_.chunks(); }
    u64 cols() const { return g_.cols; }
    u32 result() const { return result_; }
    const qm_HNT_output_ctx* output() const { return &o_; }

    void read(u64 k, u32 h) override {
        const u64 eb = tp_.element_bytes;
        T_->read(T_off_ + k * g_.cn * eb, eb * g_.cols, eb * g_.width(k), g_.rows,
                 g_.elements(c_, h));
    }

    void work(u64 k, u32 h) override { result_ |= qm_HNT_disk_inverse_task(c_, g_, &o_, k, h); }

    void write(u64 k, u32 h) override {
        const u64 point = 4 * tp_.P;
        qm_sf_write_window(out_, out_base_, k * g_.cn * point, 4 * o_.lo, 4 * o_.hi,
                           point * g_.cols, point * g_.width(k), g_.rows, g_.extra(c_, h));
    }

  private:
    const qm_HNT_disk_ctx* c_;
    const qmf_HNT_tp& tp_;
    const qm_HNT_disk_columns g_;
    qm_SFP_sf* T_;
    u64 T_off_;
    qm_SFP_sf* out_;
    u64 out_base_;
    u32 below_ = 0; // product word lo - 1
    qm_HNT_output_ctx o_;
    u32 result_ = 0;
};

// The first product word that the stores form: lo, or lo - 1 with a word
// under the window.
u64 first_word(const qm_HNT_output_ctx* o) {
    return o->below != nullptr && o->lo > 0 ? o->lo - 1 : o->lo;
}

// The carried part that the last point of row k-1 left in its slot goes into
// the product at the first word of row k, clipped to the window and the word
// under it; the carry ripples upward inside the window. The part is first
// copied to the start of the data area (slots of an odd stride sit at any
// 4-byte boundary, the file addition reads its addend in 8-byte words); the
// rest of the area is the I/O buffer.
void qm_HNT_disk_add_rows(const qm_HNT_disk_ctx* c, const qm_HNT_output_ctx* o, qm_SFP_sf* out,
                          u64 out_base, u64 cols) {
    const qmf_HNT_tp& tp = *c->tp;
    const u64 carried = tp.E - tp.P, lo = o->lo, hi = o->hi, first = first_word(o);
    u32* part = reinterpret_cast<u32*>(c->data);
    const u64 part_words = (carried + 3) & ~(u64)3; // the buffer stays 16-byte aligned
    u32* buffer = part + part_words;
    const u64 buffer_words = c->data_bytes / 4 - part_words;
    for (u64 k = 1; k < ((u64)1 << tp.pass_levels); ++k) {
        const u64 w = k * cols * tp.P;
        if (w >= hi) break;
        const u64 skip = w >= first ? 0 : first - w;
        if (skip >= carried) continue;
        const u32* slot = c->carry + (k - 1) * tp.stride + skip;
        u64 at = w + skip;
        u32 carry = 0;
        if (at < lo) { // word lo - 1, under the window
            const u64 sum = (u64)*o->below + *slot++;
            *o->below = (u32)sum;
            carry = (u32)(sum >> 32);
            ++at;
            if (at >= hi) continue; // an empty window
        }
        const u64 words = hi - at, left = carried - (at - w);
        u64 n = left < words ? left : words;
        if (n == 0 && carry == 0) continue;
        for (u64 j = 0; j < n; ++j)
            part[j] = slot[j];
        if (n == 0) part[n++] = 0; // only the carry from under the window
        ADD_add_file32(out, out_base + 4 * (at - lo), words, part, n, buffer, buffer_words, carry);
    }
}

} // namespace

u32 qm_HNT_disk_store_point(const qm_HNT_output_ctx* o, u32* staging, const u32* x, u32* slot,
                            u64 i, u32* scratch) {
    const u64 E = o->E, P = o->P, lo = first_word(o), hi = o->hi;
    const u64 b = i * P, carried = E - P;
    if (b >= hi || lo > b + E + P) return 0;
    if (lo > b + E) { // the point misses the window; the next one may not
        for (u64 k = 0; k < carried; ++k)
            slot[k] = 0;
        return 0;
    }
    u32* v = scratch;
    if (qm_HNT_scale_point(o, x, slot, v) != 0) return 1;
    for (u64 k = 0; k < P; ++k)
        staging[k] = v[k];
    if (lo < o->lo && b <= lo && lo < b + P) *o->below = v[lo - b];
    for (u64 k = 0; k < carried; ++k)
        slot[k] = v[P + k];
    return 0;
}

u32 qm_HNT_disk_inverse(const qm_HNT_disk_ctx* c, qm_SFP_sf* T, u64 T_off, qm_SFP_sf* out,
                        u64 out_base, u64 lo, u64 hi) {
    const qmf_HNT_tp& tp = *c->tp;
    qm_HNT_disk_inverse_rows(c, T, T_off, tp.s - tp.pass_levels, (u64)1 << tp.pass_levels);
    last_pass pass(c, T, T_off, out, out_base, lo, hi);
    qm_run_chunks(&pass, pass.chunks(), c->status);
    qm_HNT_disk_add_rows(c, pass.output(), out, out_base, pass.cols());
    return pass.result();
}
