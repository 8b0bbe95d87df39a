// The tables of a swap-file conversion.
//
// The in-memory entries (levels 0 .. Dm - 1) are built in memory as for an
// in-memory conversion and saved to "qzr_CBR_table_M.sf": the memory then
// serves the disk multipliers, and a hand-over reloads the copy. Each level
// above has a level file, the transform of its power by its own disk
// multiplier. The power of level Dm is the square of the in-memory entry
// Dm - 1 (consumed, it is in the copy); each later power is the square of
// the level file below, which stays intact:
//
//   entry Dm-1 --sqr--> power file --forward--> level file Dm
//   level file i-1 --sqr (working transform "qzr_CBR_power_fsqr.sf")--> power
//   file --forward--> level file i
//
// Powers are kept without their low zero words (z[i] of the plan, exact for
// R = 2^t x odd); a square has twice as many, or one more, which the plan's
// z[i] tells and the word itself confirms.
#include <algorithm>

#include "digits/internal/cbr_disk.h"
#include "digits/internal/cbr_family.h"
#include "digits/internal/cbr_swap.h"
#include "digits/radix_convert.h"
#include "digits/radix_swap.h"

namespace {

using digits::cbr_disk;
using digits::cbr_family;
using digits::sf_owner;

template <class W>
int build(qm_SFP_sfd* device, qm_MUL_tables* tables, qmd_CBRv2_ci_btrf_ap_t<W>* plan, u8* memory,
          u64 memory_bytes, qm_status* status) {
    using F = cbr_family<W>;
    using D = cbr_disk<W>;
    const i32 Dm = plan->ram_depth, d = plan->full_depth;
    u8* table = memory;
    u8* scratch = table + plan->table_offset[Dm];
    W* temp = reinterpret_cast<W*>(scratch + plan->scratch_bytes);
    // temp takes a square of the power of level Dm - 1: fewer than P[Dm - 1] words.
    if (plan->table_offset[Dm] + plan->scratch_bytes + sizeof(W) * plan->product_words[Dm - 1] >
        memory_bytes)
        return qmd_CBR_status_memory;
    u64 n = 0;
    int st = qmp_CBRv2_ci_btrf_table_make(tables, plan, table, &n, temp, scratch, status);
    if (st) return st;
    plan->table_file = qm_sfd_create_file(device, plan->table_offset[Dm], L"qzr_CBR_table_M.sf");
    if (plan->table_offset[Dm])
        qm_sf_write(plan->table_file.file, 0, 0, plan->table_offset[Dm], table);
    if (d == Dm) return 0;

    sf_owner power;
    u64 power_pos = 0, z = 0;
    for (i32 i = Dm; i < d; ++i) {
        qm_status_scope sc(status);
        sc.append_count(digits::status_digits(static_cast<double>(2 * n)), 'Y', 0);
        sc.append_text("  ", 'Y', 1);
        u64 n2 = 2 * n, z2 = 0;
        if (i == Dm) {
            // The square of the in-memory entry, consuming it.
            qm_MULv3_multiplier M;
            st = F::select(&M, plan->product_words[Dm - 1], plan->table_threads, tables);
            if (st) return st;
            st = F::sqr(&M, table + plan->table_offset[Dm - 1], temp, 0, 2 * n, scratch);
            if (st) return st;
            const W* words = temp;
            if (temp[n2 - 1] == 0) --n2;
            z2 = 2 * plan->power_zero_words[Dm - 1];
            if (temp[0] == 0) {
                ++words;
                --n2;
                ++z2;
            }
            if (z2 != plan->power_zero_words[i]) return qmp_CBR_status_zero_words;
            power = sf_owner(device, sizeof(W) * n2, L"qzr_CBR_power.sf");
            digits::write_words<W>(power.get(), 0, n2, words);
            power_pos = 0;
        } else {
            const qmf_MULv3_tp* below = plan->disk_multipliers[i - 1].tp;
            power = sf_owner(device, sizeof(W) * n2, L"qzr_CBR_power.sf");
            {
                sf_owner fsqr(device, below->file_bytes, L"qzr_CBR_power_fsqr.sf");
                D::sqr_inverse(below, fsqr.get(), 0, plan->level_file[i - 1].file, 0, power.get(),
                               0, 0, n2, memory, memory_bytes, status);
            }
            if (digits::word_at<W>(power.get(), sizeof(W) * (n2 - 1)) == 0) --n2;
            z2 = 2 * z;
            power_pos = 0;
            if (z2 < plan->power_zero_words[i]) {
                if (digits::word_at<W>(power.get(), 0) != 0) return qmp_CBR_status_zero_words;
                ++z2;
                --n2;
                power_pos = sizeof(W);
            }
            if (z2 != plan->power_zero_words[i]) return qmp_CBR_status_zero_words;
        }
        qmf_MULv3_multiplier* slot = plan->disk_multipliers + i;
        st = D::select(slot, plan->product_words[i], memory_bytes, plan->min_io, plan->threads,
                       tables);
        if (st) return st;
        const std::wstring name = digits::level_file_name(i);
        plan->level_file[i] = qm_sfd_create_file(device, slot->tp->file_bytes, name.c_str());
        D::forward(slot->tp, plan->level_file[i].file, 0, power.get(), power_pos, n2, memory,
                   memory_bytes, status);
        power.destroy();
        n = n2;
        z = z2;
    }
    return 0;
}

template <class W>
int table_make(qm_SFP_sfd* device, qm_MUL_tables* tables, qmd_CBRv2_ci_btrf_ap_t<W>* plan,
               void* memory, u64 memory_bytes, qm_status* status) {
    int st;
    try {
        st = build<W>(device, tables, plan, static_cast<u8*>(memory), memory_bytes, status);
    } catch (const qm_exception& e) {
        st = digits::status_of(e);
    }
    if (st) digits::destroy_table_files(plan);
    return st;
}

} // namespace

int qmd_CBRv2_ci_btrf_table_make(qm_SFP_sfd* device, qm_MUL_tables* tables,
                                 qmd_CBRv2_ci_btrf_ap* plan, void* memory, u64 memory_bytes,
                                 qm_status* status) {
    return table_make<u64>(device, tables, plan, memory, memory_bytes, status);
}

int qmd_CBRv2_ci_btrf_table_make(qm_SFP_sfd* device, qm_MUL_tables* tables,
                                 qmd_CBRv2_ci_btrf_ap32* plan, void* memory, u64 memory_bytes,
                                 qm_status* status) {
    return table_make<u32>(device, tables, plan, memory, memory_bytes, status);
}
