// The parameter table lookups.
#include "support/exception.h"
#include "vst/internal/constant_data.h"
#include "vst/params.h"

u64 qm_VST_capacity(const qmb_VST_tp* t) {
    return u64(24 * (t->p - 1)) * (u64(t->m) << (t->s + t->k));
}

void qm_VST_param_row(qmb_VST_tp* out, u64 row) {
    const i8* r = vst::param_rows[row];
    out->p = r[0];
    out->k = r[1];
    out->m = r[2];
    out->s = r[3];
    out->capacity = qm_VST_capacity(out);
}

void qm_VST_find_params(qmb_VST_tp* out, u64 bits) {
    // Bisection: row hi always covers `bits` (or is one past the table),
    // row lo never does, except row 0, which is not examined.
    u64 lo = 0, hi = vst::param_row_count;
    qmb_VST_tp row;
    while (hi - lo > 1) {
        const u64 mid = (lo + hi) >> 1;
        qm_VST_param_row(&row, mid);
        if (row.capacity >= bits)
            hi = mid;
        else
            lo = mid;
    }
    if (hi == vst::param_row_count) throw qm_exception(-4, nullptr);
    if (hi == 1) {
        qm_VST_param_row(&row, 0);
        if (bits <= row.capacity) hi = 0;
    }
    qm_VST_param_row(out, hi);
}
