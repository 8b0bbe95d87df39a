// The sizes of the chunks of the disk-backed HNT's passes (the pipeline
// that moves them is support/chunk_pipeline.h).
#include "hnt/internal/disk.h"
#include "support/contract.h"
#include "support/fatal.h"

qm_HNT_disk_columns::qm_HNT_disk_columns(const qm_HNT_disk_ctx* c, u32 levels, u32 x, u64 extra) {
    const qmf_HNT_tp& tp = *c->tp;
    rows = (u64)1 << x;
    cols = ((u64)1 << levels) >> x;
    u64 e = ((u64)1 << levels) / 4;
    const u64 per_half = c->data_bytes / (8 * (tp.stride + extra));
    if (per_half < e) e = per_half;
    cn = e / rows;
    if (cn == 0) qm_invalid_parameters_fail();
    half_elements = cn * rows;
    half_bytes = half_elements * 4 * (tp.stride + extra);
}

u32 qm_HNT_disk_later_levels(const qmf_HNT_tp* tp, u32 levels) {
    QM_ASSERT(levels > tp->inner_levels);
    const u32 left = levels - tp->inner_levels;
    const u32 most = tp->max_pass_levels;
    u32 x = left;
    if (left > most) {
        const u32 passes = (left + most - 1) / most;
        x = left / passes;
    }
    if (x < 2) x = 2;
    // The plan keeps every remainder at 2 levels or more; a pass that took
    // more than is left would transform past the inner blocks.
    QM_ASSERT(x <= left);
    return x;
}
