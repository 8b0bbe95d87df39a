// The swap-file levels of a conversion: splits whose products go through
// disk multipliers, and the hand-over of small blocks to the in-memory
// levels.
//
// The scratch file is the work area of the top block, laid out as in memory:
// a block called with level v owns the Wt << (v - S) words below its input
// end. A split at k forms the top W[k] words of the fraction part of
// (window) R^(L0 << k) from the 2W - z window words below the input end and
// the level file k, and writes them below mid = input end - (Wt << (k - S)):
//
//   scratch file:  [ ... lower block's region ... | product ][ upper block's region ]
//                                                  mid-W     mid                input end
//
// The lower block converts from mid, then the upper block from the input
// end (its window lies above mid, untouched by the lower block). A hand-over
// reads the block's Wt << (Dm - S) input words, the table copy when a split
// has used the memory since it was last loaded, converts in memory and
// writes the block's words to the output file.
#include <algorithm>

#include "digits/internal/cbr_disk.h"
#include "digits/internal/cbr_family.h"
#include "digits/internal/cbr_seam.h"
#include "digits/internal/cbr_swap.h"
#include "digits/radix_convert.h"
#include "support/contract.h"

namespace {

using digits::cbr_disk;
using digits::sf_owner;
template <class W> using plan_t = qmd_CBRv2_ci_btrf_ap_t<W>;

// Converts RL words of a block whose split level k lies below Dm (k = -1 for
// a block of at most L0 words) in memory.
template <class W>
int hand_over(qm_MUL_tables* tables, const plan_t<W>* plan, qm_SFP_sf* out_file, u64 out_end,
              u64 RL, W* next, qm_SFP_sf* in_file, u64 in_end, i32 k, u32* loaded, u8* memory,
              u64 memory_bytes, qm_status* status) {
    const i32 Dm = plan->ram_depth;
    qm_status_scope sc(status);
    sc.append_text(":", 'T', 0);
    const u64 table_bytes = plan->table_offset[Dm];
    u8* table = memory;
    W* work = reinterpret_cast<W*>(table + table_bytes);
    u8* transform = table + table_bytes + plan->work_bytes;
    u8* scratch = transform + plan->transform_bytes;
    W* out = reinterpret_cast<W*>(scratch + plan->scratch_bytes);
    if (table_bytes + plan->work_bytes + plan->transform_bytes + plan->scratch_bytes +
            sizeof(W) * RL >
        memory_bytes)
        return qmd_CBR_status_memory;
    const u64 Ww = plan->task_words << (Dm - plan->split_level);
    QM_ASSERT(in_end >= sizeof(W) * Ww);
    {
        qm_status_scope loading(status);
        loading.append_text(" Loading...", 'Y', 1);
        if (*loaded == 0) {
            *loaded = 1;
            if (table_bytes) qm_sf_read(plan->table_file.file, 0, 0, table_bytes, table);
        }
        digits::read_words<W>(in_file, in_end - sizeof(W) * Ww, Ww, work);
    }
    const int st = qmq_CBRv2_ci_btrf_T(tables, plan, table, out + RL, RL, next, work + Ww, k + 1,
                                       transform, scratch, status);
    if (st) return st;
    qm_status_scope storing(status);
    storing.append_text(" Storing...", 'Y', 1);
    if (RL) digits::write_words<W>(out_file, out_end - sizeof(W) * RL, RL, out);
    return 0;
}

// Seam reconciliation over the upper block of m words below byte out_end of
// the output file. A carry or borrow walks up the block in chunks of 2, 4,
// 8, ... words (at most the memory's), read, adjusted and written back,
// until a word absorbs it or the block ends.
template <class W>
int reconcile_file_seam(const plan_t<W>* plan, qm_SFP_sf* out_file, u64 out_end, u64 m, W s, u64 RL,
                        u8* memory, u64 memory_bytes) {
    const W R = plan->radix;
    u64 pos = out_end - sizeof(W) * m;
    const W E = digits::word_at<W>(out_file, pos - sizeof(W));
    const digits::seam_fix fix = digits::classify_seam<W>(R, E, s);
    if (fix == digits::seam_fix::mismatch)
        return digits::overlap_mismatch("qmd_CBRv2_ci_btrf_S(): Overlap Mismatch\n", RL, E, s);
    if (fix == digits::seam_fix::none) return 0;
    W* buffer = reinterpret_cast<W*>(memory);
    const u64 most = memory_bytes / sizeof(W);
    for (u64 left = m, chunk = 2; left > 0; chunk *= 2) {
        const u64 c = std::min({chunk, left, most});
        digits::read_words<W>(out_file, pos, c, buffer);
        const bool absorbed = digits::apply_seam<W>(fix, R, buffer, c);
        digits::write_words<W>(out_file, pos, c, buffer);
        if (absorbed) break;
        pos += sizeof(W) * c;
        left -= c;
    }
    return 0;
}

template <class W>
int level_S(qm_SFP_sfd* device, qm_MUL_tables* tables, const plan_t<W>* plan, qm_SFP_sf* out_file,
            u64 out_end, u64 RL, W* next, qm_SFP_sf* in_file, u64 in_end, i32 v, u32* loaded,
            u8* memory, u64 memory_bytes, qm_status* status) {
    using D = cbr_disk<W>;
    const u64 L0 = plan->leaf_length;
    i32 k = v - 1;
    while (k >= 0 && (L0 << k) >= RL)
        --k;
    if (k < plan->ram_depth)
        return hand_over<W>(tables, plan, out_file, out_end, RL, next, in_file, in_end, k, loaded,
                            memory, memory_bytes, status);

    const u64 m = L0 << k;
    const u64 Wk = plan->window[k], z = plan->power_zero_words[k];
    const u64 mid = in_end - sizeof(W) * (plan->task_words << (k - plan->split_level));
    {
        qm_status_scope sc(status);
        sc.append_text("-  ", 'G', 0);
        sc.append_count(digits::status_digits(static_cast<double>(plan->product_words[k] >> 1)),
                        'Y', 1);
        sc.append_text("  ", 'G', 0);
        *loaded = 0; // the disk product takes the memory
        const qmf_MULv3_tp* tp = plan->disk_multipliers[k].tp;
        sf_owner Ta(device, tp->file_bytes, L"qzr_Ta.sf");
        D::forward(tp, Ta.get(), 0, in_file, in_end - 2 * sizeof(W) * Wk, 2 * Wk - z, memory,
                   memory_bytes, status);
        D::mul_inverse(tp, Ta.get(), 0, plan->level_file[k].file, 0, in_file, mid - sizeof(W) * Wk,
                       Wk - z, 2 * Wk - z, memory, memory_bytes, status);
    }
    W seam = 0;
    {
        qm_status_scope sc(status);
        sc.append_text("1", 'G', 1);
        const int st = level_S<W>(device, tables, plan, out_file, out_end - sizeof(W) * m, RL - m,
                                  next, in_file, mid, k, loaded, memory, memory_bytes, status);
        if (st) return st;
    }
    {
        qm_status_scope sc(status);
        sc.append_text("0", 'G', 1);
        const int st = level_S<W>(device, tables, plan, out_file, out_end, m, &seam, in_file,
                                  in_end, k, loaded, memory, memory_bytes, status);
        if (st) return st;
    }
    return reconcile_file_seam<W>(plan, out_file, out_end, m, seam, RL, memory, memory_bytes);
}

} // namespace

int qmd_CBRv2_ci_btrf_S(qm_SFP_sfd* device, qm_MUL_tables* tables, const qmd_CBRv2_ci_btrf_ap* plan,
                        qm_SFP_sf* out_file, u64 out_end, u64 RL, u64* next, qm_SFP_sf* in_file,
                        u64 in_end, i32 level, u32* loaded, void* memory, u64 memory_bytes,
                        qm_status* status) {
    return level_S<u64>(device, tables, plan, out_file, out_end, RL, next, in_file, in_end, level,
                        loaded, static_cast<u8*>(memory), memory_bytes, status);
}

int qmd_CBRv2_ci_btrf_S(qm_SFP_sfd* device, qm_MUL_tables* tables,
                        const qmd_CBRv2_ci_btrf_ap32* plan, qm_SFP_sf* out_file, u64 out_end,
                        u64 RL, u32* next, qm_SFP_sf* in_file, u64 in_end, i32 level, u32* loaded,
                        void* memory, u64 memory_bytes, qm_status* status) {
    return level_S<u32>(device, tables, plan, out_file, out_end, RL, next, in_file, in_end, level,
                        loaded, static_cast<u8*>(memory), memory_bytes, status);
}
