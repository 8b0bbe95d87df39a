// The driver of the in-memory conversion: plan, table, input window, the
// recursion from the top level, and the status line around them.
//
// Workspace layout (all offsets multiples of 16):
//   plan record | multipliers | table area | transform | scratch | work area
// The work area holds the input window of Wt << (d - S) words (the region of
// the top block); the recursion overwrites it with its product windows.
#include <algorithm>
#include <cstring>

#include "digits/internal/cbr_family.h"
#include "digits/radix_convert.h"

namespace {

using digits::cbr_family;

template <class W>
int convert(qm_MUL_tables* tables, W R, W* out_end, u64 L, W* next, const W* in_end, u64 n,
            void* workspace, u64 T, qm_status* status) {
    using F = cbr_family<W>;
    auto* plan = static_cast<qmp_CBRv2_ci_btrf_ap_t<W>*>(workspace);
    int st = qmp_CBRv2_ci_btrf_ap_make(tables, plan, R, L, T, T);
    if (st) return st;
    W next_digit = 0;
    const i32 d = plan->depth;
    if (d == 0) {
        // At most 17 words reach the 16 digits of a leaf and its next digit.
        W window[17];
        const u64 c = std::min(L + 2, n);
        if (c) std::memcpy(window, in_end - c, c * sizeof(W));
        digits::peel<W>(out_end, L, &next_digit, window + c, c, R);
        if (next) *next = next_digit;
        return 0;
    }
    u8* base = static_cast<u8*>(workspace);
    plan->multipliers = reinterpret_cast<qm_MULv3_multiplier*>(base + F::plan_bytes);
    u8* table = base + F::plan_bytes + plan->multiplier_bytes;
    u8* transform = table + plan->table_offset[d];
    u8* scratch = transform + plan->transform_bytes;
    W* work = reinterpret_cast<W*>(scratch + plan->scratch_bytes);

    qm_status_scope outer(status);
    outer.restart_timer();
    {
        qm_status_scope inner(status);
        inner.append_text("Squaring...    ", 'W', 1);
        st = qmp_CBRv2_ci_btrf_table_make(tables, plan, table, nullptr, work, scratch, status);
    }
    if (st) return st;
    outer.append_text("Converting...  ", 'W', 1);

    const u64 Ww = plan->task_words << (d - plan->split_level);
    if (n >= Ww) {
        std::memcpy(work, in_end - Ww, Ww * sizeof(W));
    } else {
        std::memset(work, 0, (Ww - n) * sizeof(W));
        if (n) std::memcpy(work + (Ww - n), in_end - n, n * sizeof(W));
    }
    try {
        st = qmq_CBRv2_ci_btrf_T(tables, plan, table, out_end, L, &next_digit, work + Ww, d,
                                 transform, scratch, status);
    } catch (const qm_exception& e) {
        st = digits::status_of(e);
    }
    if (status) outer.print_time('T');
    if (next) *next = next_digit;
    return st;
}

} // namespace

int qmp_CBRv2_ci_btrf(qm_MUL_tables* tables, u64 R, u64* out_end, u64 L, u64* next,
                      const u64* in_end, u64 n, void* workspace, u64 T, qm_status* status) {
    return convert<u64>(tables, R, out_end, L, next, in_end, n, workspace, T, status);
}

int qmp_CBRv2_ci_btrf(qm_MUL_tables* tables, u32 R, u32* out_end, u64 L, u32* next,
                      const u32* in_end, u64 n, void* workspace, u64 T, qm_status* status) {
    return convert<u32>(tables, R, out_end, L, next, in_end, n, workspace, T, status);
}
