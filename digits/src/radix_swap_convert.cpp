// The driver of the swap-file conversion: plan, tables, the input window
// copied into the scratch file, the recursion from the top level, and the
// clean-up of every file it made.
#include <algorithm>
#include <cstring>

#include "digits/internal/cbr_disk.h"
#include "digits/internal/cbr_family.h"
#include "digits/internal/cbr_swap.h"
#include "digits/radix_swap.h"

namespace {

using digits::sf_owner;

// Destroys the plan's table files when the conversion leaves, however it
// leaves.
template <class W> struct table_files_guard {
    qmd_CBRv2_ci_btrf_ap_t<W>* plan;
    ~table_files_guard() { digits::destroy_table_files(plan); }
};

// Copies the Ws words of the input window (the n input words below byte
// in_end, zeros below them) into the scratch file, from the top down, through
// the memory in chunks of c words.
template <class W>
void copy_window(qm_SFP_sf* scratch, u64 Ws, qm_SFP_sf* in_file, u64 in_end, u64 n, W* buffer,
                 u64 c, qm_status* status) {
    // This count only feeds the progress display. For example, Ws = 10, c = 4 and n = 6 give three
    // passes: at = 6 takes 4 input words, at = 2 takes the last 2 input words above 2 zeros, and
    // at = 0 takes 2 zeros.
    const u64 chunks = Ws / c + 1;
    u64 at = Ws, in_pos = in_end, left = n;
    for (u64 i = 0; at > 0; ++i) {
        qm_status_scope sc(status);
        sc.append_progress(static_cast<i64>(i), static_cast<i64>(chunks), 'G', 1);
        const u64 k = std::min(c, at);
        const u64 r = std::min(k, left);
        // The window is copied from the top down, so input words fill the top r words of each
        // chunk, and once left reaches 0 every chunk is all zeros.
        std::fill(buffer, buffer + (k - r), W(0));
        if (r) {
            in_pos -= sizeof(W) * r;
            digits::read_words<W>(in_file, in_pos, r, buffer + (k - r));
            left -= r;
        }
        at -= k;
        digits::write_words<W>(scratch, sizeof(W) * at, k, buffer);
    }
}

template <class W>
int convert(qm_SFP_sfd* device, qm_MUL_tables* tables, W R, qm_SFP_sf* out_file, u64 out_end, u64 L,
            W* next, qm_SFP_sf* in_file, u64 in_end, u64 n, void* workspace, u64 budget, u64 T,
            qm_status* status) {
    // The plan record and both multiplier arrays sit in the first fixed bytes of the workspace.
    // Everything after them is the memory for tables, transforms and buffers, so the budget must
    // leave at least one word.
    const u64 fixed = digits::swap_fixed_bytes<W>();
    if (budget < fixed + sizeof(W)) return qmd_CBR_status_memory;
    u8* base = static_cast<u8*>(workspace);
    auto* plan = static_cast<qmd_CBRv2_ci_btrf_ap_t<W>*>(workspace);
    u8* memory = base + fixed;
    const u64 memory_bytes = budget - fixed;
    int st =
        digits::swap_plan_make<W>(tables, plan, R, L, memory_bytes, qm_sfd_get_min_io(device), T);
    if (st) return st;
    // The in-memory multipliers follow the record, and the disk multipliers follow 64 slots of
    // them.
    plan->multipliers =
        reinterpret_cast<qm_MULv3_multiplier*>(base + digits::swap_record_bytes<W>());
    plan->disk_multipliers = reinterpret_cast<qmf_MULv3_multiplier*>(
        base + digits::swap_record_bytes<W>() + 64 * qmp_CBR_multiplier_slot_bytes);
    const i32 d = plan->full_depth;
    W next_digit = 0;
    // A conversion with no split needs no tables and no scratch file. One peel of the top input
    // words gives the L digits and the next digit.
    if (d == 0) {
        // At most 17 words reach the 15 digits of a leaf and its next digit.
        W window[18], out[16];
        const u64 c = std::min(L + 2, n);
        if (c) digits::read_words<W>(in_file, in_end - sizeof(W) * c, c, window);
        digits::peel<W>(out + L, L, &next_digit, window + c, c, R);
        if (L) digits::write_words<W>(out_file, out_end - sizeof(W) * L, L, out);
        if (next) *next = next_digit;
        return 0;
    }
    // This is checked only after the leaf case, which uses none of this memory.
    if (plan->memory_bytes > memory_bytes) return qmd_CBR_status_memory;

    qm_status_scope outer(status);
    outer.restart_timer();
    {
        qm_status_scope inner(status);
        inner.append_text("Squaring...    ", 'W', 1);
        st = qmd_CBRv2_ci_btrf_table_make(device, tables, plan, memory, memory_bytes, status);
    }
    if (st) return st;
    // Until convert returns, the table files are also removed if an exception other than
    // qm_exception leaves the try below.
    table_files_guard<W> tables_made{plan};
    outer.append_text("Converting...  ", 'W', 1);
    try {
        sf_owner scratch(device, plan->scratch_file_bytes, L"qzr_CBR_scratch.sf");
        const u64 Ws = plan->scratch_file_bytes / sizeof(W);
        // The memory is free before the recursion starts, so it serves as the copy buffer.
        copy_window<W>(scratch.get(), Ws, in_file, in_end, n, reinterpret_cast<W*>(memory),
                       memory_bytes / sizeof(W), status);
        // This is zero because the copy has overwritten the memory, so the first hand-over reads
        // the in-memory table copy from its file.
        u32 loaded = 0;
        // The whole scratch file is the top block's region, so its input end is the file's size,
        // and the recursion starts at the full depth d.
        st = qmd_CBRv2_ci_btrf_S(device, tables, plan, out_file, out_end, L, &next_digit,
                                 scratch.get(), sizeof(W) * Ws, d, &loaded, memory, memory_bytes,
                                 status);
    } catch (const qm_exception& e) {
        st = digits::status_of(e);
    }
    if (status) outer.print_time('T');
    digits::destroy_table_files(plan);
    // This is set even when st reports a failure.
    if (next) *next = next_digit;
    return st;
}

} // namespace

int qmd_CBRv2_ci_btrf(qm_SFP_sfd* device, qm_MUL_tables* tables, u64 R, qm_SFP_sf* out_file,
                      u64 out_end, u64 L, u64* next, qm_SFP_sf* in_file, u64 in_end, u64 n,
                      void* workspace, u64 budget, u64 T, qm_status* status) {
    return convert<u64>(device, tables, R, out_file, out_end, L, next, in_file, in_end, n,
                        workspace, budget, T, status);
}

int qmd_CBRv2_ci_btrf(qm_SFP_sfd* device, qm_MUL_tables* tables, u32 R, qm_SFP_sf* out_file,
                      u64 out_end, u64 L, u32* next, qm_SFP_sf* in_file, u64 in_end, u64 n,
                      void* workspace, u64 budget, u64 T, qm_status* status) {
    return convert<u32>(device, tables, R, out_file, out_end, L, next, in_file, in_end, n,
                        workspace, budget, T, status);
}
