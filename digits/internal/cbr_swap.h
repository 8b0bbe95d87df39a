// Pieces shared by the plan, the table build, the levels and the driver of
// the swap-file radix conversion.
#pragma once
#include <string>

#include "digits/radix_swap.h"

namespace digits {

// The in-memory part of a swap-file conversion keeps at least this many
// levels (or all of them when the conversion has fewer).
inline constexpr i32 swap_least_ram_depth = 4;

template <class W> constexpr u64 swap_record_bytes() {
    return sizeof(W) == 8 ? qmd_CBR_record_bytes_c64 : qmd_CBR_record_bytes_c32;
}
template <class W> constexpr u64 swap_fixed_bytes() {
    return sizeof(W) == 8 ? qmd_CBR_fixed_bytes_c64 : qmd_CBR_fixed_bytes_c32;
}

template <class W>
int swap_plan_make(qm_MUL_tables* tables, qmd_CBRv2_ci_btrf_ap_t<W>* plan, W R, u64 L, u64 memory,
                   u64 min_io, u64 T);

// Destroys the table copy and the level files the plan records.
template <class W> void destroy_table_files(qmd_CBRv2_ci_btrf_ap_t<W>* plan) {
    qm_sf_destroy(plan->table_file.file, 0);
    plan->table_file = {};
    for (qm_sf_pointer& f : plan->level_file) {
        qm_sf_destroy(f.file, 0);
        f = {};
    }
}

// "qzr_CBR_table_XX.sf", XX the level's two decimal digits.
inline std::wstring level_file_name(i32 level) {
    std::wstring name = L"qzr_CBR_table_00.sf";
    name[14] = static_cast<wchar_t>(L'0' + level / 10 % 10);
    name[15] = static_cast<wchar_t>(L'0' + level % 10);
    return name;
}

} // namespace digits
