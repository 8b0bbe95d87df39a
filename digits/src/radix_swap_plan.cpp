// The swap-file plan: how many levels run in memory, the disk multipliers of
// the levels above, and the memory and disk the conversion needs.
//
// The in-memory part needs its table, work area, transform and scratch
// buffers and the output of a hand-over (at most L0 << Dm words). When that
// exceeds the memory, Dm is lowered (down to 4) by planning the in-memory
// conversion of L0 << Dm words, which halves to the same leaf length, so its
// levels are the lowest levels of the whole conversion. The levels above get
// disk multipliers sized to the same memory; the memory figure is the
// largest need of the two parts.
#include <algorithm>
#include <memory>

#include "digits/internal/cbr_disk.h"
#include "digits/internal/cbr_family.h"
#include "digits/internal/cbr_swap.h"
#include "digits/radix_swap.h"

namespace digits {

template <class W>
int swap_plan_make(qm_MUL_tables* tables, qmd_CBRv2_ci_btrf_ap_t<W>* plan, W R, u64 L, u64 memory,
                   u64 min_io, u64 T) {
    using D = cbr_disk<W>;
    if (R < 2) return -3;
    T = std::max<u64>(T, 1);
    qmp_CBRv2_ci_btrf_ap_t<W>* mem = plan;
    int st = qmp_CBRv2_ci_btrf_ap_make(tables, mem, R, L, T, T);
    if (st) return st;
    const i32 d = mem->depth;
    const u64 L0 = mem->leaf_length;
    plan->full_depth = d;
    plan->disk_multipliers = nullptr;
    plan->table_file = {};
    for (qm_sf_pointer& f : plan->level_file)
        f = {};
    plan->min_io = min_io;
    plan->threads = T;

    // Memory of the in-memory part when it converts `words` output words.
    auto memory_of = [&](u64 words) {
        return mem->work_bytes + mem->transform_bytes + mem->scratch_bytes +
               mem->table_offset[mem->depth] + sizeof(W) * words;
    };
    u64 need = memory_of(L);
    i32 Dm = d;
    if (need > memory && d > swap_least_ram_depth) {
        for (Dm = d - 1;; --Dm) {
            st = qmp_CBRv2_ci_btrf_ap_make(tables, mem, R, L0 << Dm, T, T);
            if (st) return st;
            need = memory_of(L0 << Dm);
            if (need <= memory || Dm == swap_least_ram_depth) break;
        }
    }
    plan->ram_depth = Dm;

    u64 level_files = 0, largest_file = 0;
    const u64 t = mem->radix_twos;
    for (i32 i = Dm; i < d; ++i) {
        const u64 Wi = static_cast<u64>(static_cast<double>(L0 << i) * mem->words_per_digit) + 4;
        const u64 zi = ((L0 * t) << i) >> cbr_family<W>::word_shift;
        mem->window[i] = Wi;
        mem->power_zero_words[i] = zi;
        mem->product_words[i] = 2 * Wi - zi;
        qmf_MULv3_multiplier M;
        try {
            st = D::select(&M, mem->product_words[i], memory, min_io, T, tables);
        } catch (const qm_exception& e) {
            st = status_of(e);
        }
        if (st) return st;
        need = std::max(need, round16(M.tp->memory_bytes));
        const u64 file = round16(M.tp->file_bytes);
        level_files += file;
        largest_file = std::max(largest_file, file);
    }
    const i32 S = mem->split_level;
    plan->scratch_file_bytes = std::max(sizeof(W) * (mem->task_words << (d - S)), mem->work_bytes);
    plan->disk_bytes =
        plan->scratch_file_bytes + mem->table_offset[Dm] + level_files + largest_file;
    plan->memory_bytes = need;
    return 0;
}

template int swap_plan_make<u64>(qm_MUL_tables*, qmd_CBRv2_ci_btrf_ap_t<u64>*, u64, u64, u64, u64,
                                 u64);
template int swap_plan_make<u32>(qm_MUL_tables*, qmd_CBRv2_ci_btrf_ap_t<u32>*, u32, u64, u64, u64,
                                 u64);

} // namespace digits

namespace {

template <class W>
int swap_memory(W R, u64 L, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk) {
    if (R < 2) return -3;
    const u64 fixed = digits::swap_fixed_bytes<W>();
    auto plan = std::make_unique<qmd_CBRv2_ci_btrf_ap_t<W>>();
    const int st = digits::swap_plan_make<W>(nullptr, plan.get(), R, L,
                                             budget > fixed ? budget - fixed : 0, min_io, T);
    if (st) return st;
    *memory = plan->memory_bytes + fixed;
    *disk = plan->disk_bytes;
    return 0;
}

} // namespace

int qmd_CBRv2_ci_btrf_ap_make(qm_MUL_tables* tables, qmd_CBRv2_ci_btrf_ap* plan, u64 R, u64 L,
                              u64 memory, u64 min_io, u64 T) {
    return digits::swap_plan_make<u64>(tables, plan, R, L, memory, min_io, T);
}

int qmd_CBRv2_ci_btrf_ap_make(qm_MUL_tables* tables, qmd_CBRv2_ci_btrf_ap32* plan, u32 R, u64 L,
                              u64 memory, u64 min_io, u64 T) {
    return digits::swap_plan_make<u32>(tables, plan, R, L, memory, min_io, T);
}

int qmd_CBRv2_ci_btrf_memory(u64 R, u64 L, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk) {
    return swap_memory<u64>(R, L, budget, min_io, T, memory, disk);
}

int qmd_CBRv2_ci_btrf_memory(u32 R, u64 L, u64 budget, u64 min_io, u64 T, u64* memory, u64* disk) {
    return swap_memory<u32>(R, L, budget, min_io, T, memory, disk);
}
