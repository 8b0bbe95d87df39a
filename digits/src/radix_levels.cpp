// The recursion of the in-memory conversion: the split rule, the product of
// a split, the threaded and the single-threaded level, and the seam check.
//
// A block of RL words called with level v splits at the highest k < v with
// RL > L0 << k: the upper block has m = L0 << k words, the lower RL - m.
// The product of a split at k multiplies the 2W - z words at the bottom of
// the block's 2W-word input window (W = W[k], z = z[k]; the top z words only
// reach the integer part, since R^m is its table power shifted up by z
// words) by table entry k and keeps product words [W - z, 2W - z): the top W
// words of the fraction part of F R^m, whose digits are the block's digits
// m + 1, m + 2, ...
//
//            input end
//   window:  [ ........ 2W words ........ ]
//   single-threaded:  product over the window's lower half; the lower block
//                     starts its input at input end - W
//   threaded:         product just below mid = input end - (Wt << (k - S));
//                     the lower block owns [.., mid), the upper [mid, end)
//
// The lower block runs first: it works only below its own input end, while
// the upper block needs the top of the window intact. Parallel halves write
// disjoint output words, disjoint work regions and disjoint slices of the
// transform and scratch buffers.
#include <algorithm>
#include <cmath>

#include "digits/internal/cbr_family.h"
#include "digits/internal/cbr_seam.h"
#include "digits/radix_convert.h"

namespace {

using digits::cbr_family;
using digits::round16;

template <class W> using plan_t = qmp_CBRv2_ci_btrf_ap_t<W>;
template <class W> using half_t = qmp_CBRv2_ci_btrf_half_t<W>;

template <class W> bool peels(const plan_t<W>* plan, u64 RL, i32 v) {
    return v == 0 || RL < qmp_CBR_min_split_words || RL < plan->leaf_length;
}

template <class W>
void peel_block(const plan_t<W>* plan, W* out_end, u64 RL, W* next, W* in_end, i32 v) {
    const u64 window = v < plan->depth ? plan->window[v] : RL + 2;
    digits::peel<W>(out_end, RL, next, in_end, std::min(RL + 2, window), plan->radix);
}

// The level a block of RL > L0 words splits at, called with level v.
template <class W> i32 split_at(const plan_t<W>* plan, u64 RL, i32 v) {
    i32 k = v - 1;
    while (RL <= (plan->leaf_length << k))
        --k;
    return k;
}

// Product of a split at level k: the top W[k] words of the fraction part of
// (window below in_end) * R^(L0 << k), written to [dest, dest + W[k]).
template <class W>
int split_product(qm_MUL_tables*, const plan_t<W>* plan, u8* table, i32 k, W* in_end, W* dest,
                  u8* transform, u8* scratch) {
    using F = cbr_family<W>;
    const u64 Wk = plan->window[k], z = plan->power_zero_words[k];
    const qm_MULv3_multiplier* M = plan->multipliers + k;
    try {
        F::forward(M, transform, in_end - 2 * Wk, 2 * Wk - z, scratch);
        return F::mul(M, transform, table + plan->table_offset[k], dest, Wk - z, 2 * Wk - z,
                      scratch);
    } catch (const qm_exception& e) {
        return digits::status_of(e);
    }
}

template <class W>
int level_L(qm_MUL_tables* tables, const plan_t<W>* plan, u8* table, W* out_end, u64 RL, W* next,
            W* in_end, i32 v, u8* transform, u8* scratch) {
    if (peels(plan, RL, v)) {
        peel_block(plan, out_end, RL, next, in_end, v);
        return 0;
    }
    const i32 k = split_at(plan, RL, v);
    const u64 m = plan->leaf_length << k;
    const u64 Wk = plan->window[k];
    int st = split_product(tables, plan, table, k, in_end, in_end - 2 * Wk, transform, scratch);
    if (st) return st;
    st =
        level_L(tables, plan, table, out_end - m, RL - m, next, in_end - Wk, k, transform, scratch);
    if (st) return st;
    W seam = 0;
    st = level_L(tables, plan, table, out_end, m, &seam, in_end, k, transform, scratch);
    if (st) return st;
    return digits::reconcile_seam<W>(plan->radix, out_end, m, seam, RL,
                                     "qmh_CBRv2_ci_btrf_L(): Overlap Mismatch\n");
}

template <class W>
int level_T(qm_MUL_tables* tables, const plan_t<W>* plan, u8* table, W* out_end, u64 RL, W* next,
            W* in_end, i32 v, u8* transform, u8* scratch, qm_status* status) {
    if (peels(plan, RL, v)) {
        peel_block(plan, out_end, RL, next, in_end, v);
        return 0;
    }
    const i32 k = split_at(plan, RL, v);
    const i32 S = plan->split_level;
    const double wpd = plan->words_per_digit;
    if (S > k) {
        qm_status_scope sc(status);
        sc.append_text(" -> ", 'B', 0);
        sc.append_text("1 x ", 'R', 0);
        sc.append_count(digits::status_digits(std::floor(static_cast<double>(RL) * wpd)), 'Y', 1);
        return level_L(tables, plan, table, out_end, RL, next, in_end, k + 1, transform, scratch);
    }
    const u64 m = plan->leaf_length << k;
    const u64 Wk = plan->window[k];
    W* mid = in_end - (plan->task_words << (k - S));
    {
        qm_status_scope sc(status);
        sc.append_text("-  ", 'G', 0);
        sc.append_count(digits::status_digits(static_cast<double>(plan->product_words[k] >> 1)),
                        'Y', 1);
        const int st = split_product(tables, plan, table, k, in_end, mid - Wk, transform, scratch);
        if (st) return st;
    }
    W seam = 0;
    const i32 dep = plan->level_thread_depth[k - 1];
    if (dep == 0) {
        {
            qm_status_scope sc(status);
            sc.append_text("1", 'G', 1);
            const int st = level_T(tables, plan, table, out_end - m, RL - m, next, mid, k,
                                   transform, scratch, status);
            if (st) return st;
        }
        {
            qm_status_scope sc(status);
            sc.append_text("0", 'G', 1);
            const int st = level_T(tables, plan, table, out_end, m, &seam, in_end, k, transform,
                                   scratch, status);
            if (st) return st;
        }
    } else {
        qm_status_scope sc(status);
        sc.append_text(" -> ", 'B', 0);
        sc.append_text("2 x ", 'R', 0);
        sc.append_count(digits::status_digits(std::floor(static_cast<double>(m) * wpd)), 'Y', 1);
        half_t<W> lower{tables, plan, table,     out_end - m, RL - m, next,
                        mid,    k,    transform, scratch,     0};
        half_t<W> upper{tables,
                        plan,
                        table,
                        out_end,
                        m,
                        &seam,
                        in_end,
                        k,
                        transform + round16(plan->transform_bytes >> dep),
                        scratch + round16(plan->scratch_bytes >> dep),
                        0};
        qm_thread worker;
        qm_thread_start(&worker, qmq_CBRv2_ci_btrf_T_thread<W>, &lower);
        qm_thread self;
        self.param = &upper;
        qmq_CBRv2_ci_btrf_T_thread<W>(&self);
        if (!worker.ran_inline) qm_thread_join(&worker);
        if (lower.result) return lower.result;
        if (upper.result) return upper.result;
    }
    return digits::reconcile_seam<W>(plan->radix, out_end, m, seam, RL,
                                     "qmq_CBRv2_ci_btrf_T(): Overlap Mismatch\n");
}

} // namespace

template <class W> u64 qmq_CBRv2_ci_btrf_T_thread(qm_thread* t) {
    auto* h = static_cast<half_t<W>*>(t->param);
    try {
        h->result = level_T<W>(h->tables, h->plan, h->table, h->out_end, h->RL, h->next, h->in_end,
                               h->level, h->transform, h->scratch, nullptr);
    } catch (const qm_exception& e) {
        h->result = digits::status_of(e);
    }
    t->finished = 1;
    return 0;
}

template u64 qmq_CBRv2_ci_btrf_T_thread<u64>(qm_thread* t);
template u64 qmq_CBRv2_ci_btrf_T_thread<u32>(qm_thread* t);

int qmq_CBRv2_ci_btrf_T(qm_MUL_tables* tables, const qmp_CBRv2_ci_btrf_ap* plan, void* table,
                        u64* out_end, u64 RL, u64* next, u64* in_end, i32 level, void* transform,
                        void* scratch, qm_status* status) {
    return level_T<u64>(tables, plan, static_cast<u8*>(table), out_end, RL, next, in_end, level,
                        static_cast<u8*>(transform), static_cast<u8*>(scratch), status);
}

int qmq_CBRv2_ci_btrf_T(qm_MUL_tables* tables, const qmp_CBRv2_ci_btrf_ap32* plan, void* table,
                        u32* out_end, u64 RL, u32* next, u32* in_end, i32 level, void* transform,
                        void* scratch, qm_status* status) {
    return level_T<u32>(tables, plan, static_cast<u8*>(table), out_end, RL, next, in_end, level,
                        static_cast<u8*>(transform), static_cast<u8*>(scratch), status);
}

int qmh_CBRv2_ci_btrf_L(qm_MUL_tables* tables, const qmp_CBRv2_ci_btrf_ap* plan, void* table,
                        u64* out_end, u64 RL, u64* next, u64* in_end, i32 level, void* transform,
                        void* scratch) {
    return level_L<u64>(tables, plan, static_cast<u8*>(table), out_end, RL, next, in_end, level,
                        static_cast<u8*>(transform), static_cast<u8*>(scratch));
}

int qmh_CBRv2_ci_btrf_L(qm_MUL_tables* tables, const qmp_CBRv2_ci_btrf_ap32* plan, void* table,
                        u32* out_end, u64 RL, u32* next, u32* in_end, i32 level, void* transform,
                        void* scratch) {
    return level_L<u32>(tables, plan, static_cast<u8*>(table), out_end, RL, next, in_end, level,
                        static_cast<u8*>(transform), static_cast<u8*>(scratch));
}
