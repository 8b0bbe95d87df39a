// The in-memory conversion plan: depth and leaf, thread schedule, windows,
// product sizes, the layout of the power table and every buffer size.
//
// Table entries are transforms of the powers R^(L0 << i) made with
// table_threads threads; the level's own multiplier may have fewer threads,
// so both are selected here and their transform sizes must agree (an entry
// made with one must be usable by the other). Entry i takes the running
// maximum of the entry sizes so far, which leaves room to copy entry i - 1
// into entry i's place before squaring it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "digits/internal/cbr_family.h"
#include "digits/radix_plan.h"
#include "support/fatal.h"

namespace {

using digits::cbr_family;
using digits::round16;

// R^L0 by left-to-right binary powering on basecase kernels. R < 2^bits, so
// R^15 has at most 15 words; a square is formed in up to 16 words before its
// top zero word is dropped.
template <class W> u64 leaf_power(W R, u64 L0, W* out) {
    using F = cbr_family<W>;
    W value[16] = {R};
    W square[32];
    u64 len = 1;
    int top = 63 - __builtin_clzll(L0);
    for (int b = top - 1; b >= 0; --b) {
        F::sqrB(square, value, len);
        len *= 2;
        if (square[len - 1] == 0) --len;
        std::memcpy(value, square, len * sizeof(W));
        if ((L0 >> b) & 1) {
            W carry = F::smul_ip(value, len, R, 0);
            if (carry) value[len++] = carry;
        }
    }
    std::memcpy(out, value, sizeof(value));
    return len;
}

template <class W>
int plan_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap_t<W>* plan, W R, u64 L, u64 T, u64 Tm) {
    using F = cbr_family<W>;
    if (R < 2) return -3;
    T = std::max<u64>(T, 1);
    Tm = std::max<u64>(Tm, 1);
    std::memset(static_cast<void*>(plan), 0, sizeof(*plan));
    plan->radix = R;

    i32 d = 0;
    u64 L0 = L;
    while (L0 > 15) {
        L0 = (L0 + 1) >> 1;
        ++d;
    }
    plan->depth = d;
    plan->leaf_length = L0;

    const i32 tmax = d >= 8 ? d - 8 : 0;
    i32 tT = 0;
    while ((u64(1) << tT) < T)
        ++tT;
    const i32 tl = std::min(tmax, tT);
    const u64 Tp = std::min<u64>(u64(1) << tl, T);
    const u64 Tmp = std::min<u64>(u64(1) << tl, Tm);
    plan->table_threads = Tmp;

    const u64 t = static_cast<u64>(__builtin_ctzll(static_cast<u64>(R)));
    plan->radix_twos = t;
    plan->words_per_digit = std::log(static_cast<double>(R)) * 1.4426950408889634 * F::wpd_factor;
    if (d == 0) return 0;

    const u64 w = leaf_power<W>(R, L0, plan->leaf_power);
    u64 z0 = 0;
    while (plan->leaf_power[z0] == 0)
        ++z0;
    plan->leaf_power_zero_words = z0;
    plan->leaf_power_words = w - z0;

    // Thread schedule, from the top level down.
    if (d == 1) {
        plan->level_threads[0] = Tmp;
    } else {
        plan->level_threads[d - 1] = plan->level_threads[d - 2] = Tmp;
        u64 c = Tp;
        i32 s = 0;
        for (i32 i = d - 3; i >= 0; --i) {
            plan->level_threads[i] = std::min(c, Tmp);
            plan->level_thread_depth[i] = s;
            if (c >= 2) ++s;
            c = (c + 1) >> 1;
        }
    }

    u64 offset = 0, M = 0, Wt = z0 + plan->leaf_power_words;
    i32 S = 0;
    for (i32 i = 0; i < d; ++i) {
        const u64 Wi = static_cast<u64>(static_cast<double>(L0 << i) * plan->words_per_digit) + 4;
        plan->window[i] = Wi;
        if (plan->level_thread_depth[i] == tl) {
            Wt += 2 * Wi;
            S = i + 1;
        }
        plan->table_offset[i] = offset;
        const u64 zi = ((L0 * t) << i) >> F::word_shift;
        plan->power_zero_words[i] = zi;
        plan->product_words[i] = 2 * Wi - zi;

        qm_MULv3_multiplier level, table;
        try {
            int st = F::select(&level, plan->product_words[i], plan->level_threads[i], tables);
            if (st) return st;
            st = F::select(&table, plan->product_words[i], Tmp, tables);
            if (st) return st;
        } catch (const qm_exception& e) {
            return digits::status_of(e);
        }
        u64 t1, s1, t2, s2;
        F::sizes(&level, &t1, &s1);
        F::sizes(&table, &t2, &s2);
        if (t1 != t2) qm_fatal("qmp_CBRv2_ci_btrf_ap_make(): Thread Inconsistancy");
        const i32 dep = plan->level_thread_depth[i];
        const u64 Ti = round16(t1) << dep;
        const u64 Si = round16(std::max(s1, s2)) << dep;
        plan->transform_bytes = std::max(plan->transform_bytes, Ti);
        plan->scratch_bytes = std::max(plan->scratch_bytes, Si);
        M = std::max(M, Ti);
        offset += M;
    }
    plan->table_offset[d] = offset;
    plan->task_words = Wt;
    plan->split_level = S;
    // The parallel tasks of depth j take slices of size/2^j, rounded up to 16
    // bytes: a multiple of 16 << tl keeps every slice exact, so the deepest
    // task's slice ends inside the buffer.
    const u64 slice_unit = u64(16) << tl;
    plan->transform_bytes = (plan->transform_bytes + slice_unit - 1) / slice_unit * slice_unit;
    plan->scratch_bytes = (plan->scratch_bytes + slice_unit - 1) / slice_unit * slice_unit;
    plan->multiplier_bytes = round16(qmp_CBR_multiplier_slot_bytes * static_cast<u64>(d));
    plan->work_bytes = round16(sizeof(W) * (Wt << (d - S)));
    return 0;
}

template <class W> u64 memory(W R, u64 L, u64 T) {
    qmp_CBRv2_ci_btrf_ap_t<W> plan;
    if (plan_make<W>(nullptr, &plan, R, L, T, T) != 0) return ~u64(0);
    const u64 d = static_cast<u64>(plan.depth);
    return cbr_family<W>::plan_bytes + plan.multiplier_bytes + plan.table_offset[d] +
           plan.transform_bytes + plan.scratch_bytes + plan.work_bytes;
}

} // namespace

int qmp_CBRv2_ci_btrf_ap_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap* plan, u64 R, u64 L,
                              u64 T, u64 Tm) {
    return plan_make<u64>(tables, plan, R, L, T, Tm);
}

int qmp_CBRv2_ci_btrf_ap_make(qm_MUL_tables* tables, qmp_CBRv2_ci_btrf_ap32* plan, u32 R, u64 L,
                              u64 T, u64 Tm) {
    return plan_make<u32>(tables, plan, R, L, T, Tm);
}

u64 qmp_CBRv2_ci_btrf_memory(u64 R, u64 L, u64 T) {
    return memory<u64>(R, L, T);
}

u64 qmp_CBRv2_ci_btrf_memory(u32 R, u64 L, u64 T) {
    return memory<u32>(R, L, T);
}
