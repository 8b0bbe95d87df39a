// The thread tasks of the disk-backed object: the in-memory levels and the
// pointwise step of a chunk of rows, and the output pass of a chunk with the
// carries inside its stripes.
#include "support/clock.h"
#include "support/thread.h"
#include "vst/internal/rows.h"
#include "vst/threaded.h"

namespace {

// The tasks finish the transforms they start, so a row shared by several
// threads may split in any way both directions agree on.
void rows(vst::rows_kind kind, const qm_VST_chunk_params& p, void* data, const void* other) {
    vst::rows_mt(kind, p.set, p.B, p.levels, data, other, p.S, p.ck, p.rows, p.D, p.threads, true);
}

void square_rows(const qm_VST_chunk_params& p) {
    rows(vst::rows_kind::forward, p, p.data, nullptr);
    rows(vst::rows_kind::square, p, p.data, nullptr);
}

void multiply_rows(const qm_VST_chunk_params& p) {
    rows(vst::rows_kind::forward, p, p.data, nullptr);
    rows(vst::rows_kind::forward, p, p.other, nullptr);
    rows(vst::rows_kind::multiply, p, p.data, p.other);
}

} // namespace

u64 qm_VST_square_chunk_task(qm_thread* t) {
    square_rows(*static_cast<qm_VST_chunk_params*>(t->param));
    t->finished = 1;
    return 0;
}

u64 qm_VST_multiply_chunk_task(qm_thread* t) {
    multiply_rows(*static_cast<qm_VST_chunk_params*>(t->param));
    t->finished = 1;
    return 0;
}

u64 qm_VST_timing_task(qm_thread* t) {
    auto* p = static_cast<qm_VST_chunk_params*>(t->param);
    const qm_time_stamp start = qm_now();
    multiply_rows(*p);
    p->seconds = qm_seconds_since(start);
    t->finished = 1;
    return 0;
}

u64 qm_VST_output_chunk_task(qm_thread* t) {
    auto* p = static_cast<qm_VST_output_params*>(t->param);
    p->check = 0;
    if (p->groups != 0)
        p->check =
            qm_VST_output_pass_mt(p->set, p->writer, 0, 1, p->A, p->B, p->cols, p->levels, p->T,
                                  p->S, p->ck, p->l, p->first_group, p->groups, p->D, p->threads);
    p->writer->propagate_split_carries();
    t->finished = 1;
    return 0;
}
