// The disk-backed HNT parameter object: its plan of passes, its sizes, the
// choice of the inner levels for a buffer budget, the swap-mode memory
// estimate, and the entries of its operations (size checks, buffer layout,
// status labels).
#include "hnt/hnt_disk_tp.h"

#include <string>

#include "hnt/internal/disk.h"
#include "support/contract.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/status.h"

namespace {

inline u64 round16(u64 x) {
    return (x + 15) & ~(u64)15;
}

// Transform files are made larger than the transform they hold, by a share
// and a fixed amount.
constexpr double file_growth = 1.0316849148941514;
constexpr u64 file_extra_bytes = 3519503;

// build_for_size tries inner levels from this many up.
constexpr u32 first_inner_levels = 5;
// max_pass_levels gives up levels to the minimum I/O size only while it has
// at least this many.
constexpr u32 least_pass_levels = 5;
// The rows with fewer levels than this cannot be split into outer and inner
// levels the way the passes need; sizes they would serve take a larger row.
constexpr u32 least_disk_levels = 4;

constexpr char label_color = 'R';

// The layout of the caller's buffer for one operation: the data area, then
// the butterfly scratch, then the operation's own area of `own` bytes.
qm_HNT_disk_ctx layout(const qmf_HNT_tp& tp, void* buffer, u64 bytes, u64 own, u64 need,
                       qm_status* status) {
    const u64 B = bytes & ~(u64)15;
    if (B < need) throw qm_exception(qm_HNT_disk_buffer_too_small, nullptr);
    QM_ASSERT(reinterpret_cast<std::uintptr_t>(buffer) % 16 == 0);
    u8* base = static_cast<u8*>(buffer);
    const u64 D = B - tp.butterfly_bytes - own;
    qm_HNT_disk_ctx c{&tp, base, D, reinterpret_cast<u32*>(base + D), nullptr, nullptr, status};
    return c;
}

std::string pass_label(const qmf_HNT_tp& tp, const char* what) {
    return "HNT-" + std::to_string(tp.passes) + what;
}

} // namespace

void qm_HNT_plan_passes(qmf_HNT_tp* tp, u32 L, u64 threads) {
    const u32 s = tp->s;
    QM_ASSERT(s >= 3);
    if (L >= s - 1) L = s - 2;
    tp->inner_levels = L;
    // Half a run of 2^i elements should reach the device's minimum I/O size.
    u32 i = 0;
    while (2 * (tp->E + 1) * ((u64)1 << i) < tp->min_io && L - i >= least_pass_levels)
        ++i;
    tp->max_pass_levels = L - i;
    const u32 outer = s - L;
    u32 x = outer;
    tp->passes = 1;
    if (outer > tp->max_pass_levels) {
        tp->passes = (i32)((outer + tp->max_pass_levels - 1) / tp->max_pass_levels);
        x = outer / (u32)tp->passes;
    }
    tp->pass_levels = x > 2 ? x : 2;
    u32 t = 0;
    if (threads >= 2)
        while (((u64)1 << t) < threads)
            ++t;
    // Rows of s = 3 have one inner level and a first pass of two: no room
    // for thread levels (computed unsigned, never below zero).
    u32 room = L >= tp->pass_levels ? L - tp->pass_levels : 0;
    if (L / 2 < room) room = L / 2;
    tp->thread_levels = t < room ? t : room;
}

qmf_HNT_tp::qmf_HNT_tp(u32 s_, i32 m_, u32 L, u64 min_io_, u64 threads) {
    tables = nullptr;
    memory_bytes = file_bytes = 0;
    qm_HNT_set_row(*this, s_, m_);
    min_io = min_io_;
    qm_HNT_plan_passes(this, L, threads);
    compute_sizes();
}

void qmf_HNT_tp::compute_sizes() {
    const u64 slices = (u64)1 << thread_levels;
    element_bytes = 4 * stride;
    butterfly_bytes = round16(4 * (2 * E + 2) * slices);
    // One slice serves the square and the product passes, so it takes the
    // larger of their element scratches: for E = 12 and 24 the square's.
    pointwise_bytes = round16(round16(qm_HNT_element_scratch(E)) * slices);
    pass_block_bytes = round16(element_bytes << pass_levels);
    inner_block_bytes = round16(element_bytes << (inner_levels + 2));
    memory_bytes = pointwise_bytes + inner_block_bytes + pass_block_bytes + butterfly_bytes;
    const u64 b = element_bytes << s;
    file_bytes = ((u64)((double)b * file_growth) + file_extra_bytes) & ~(u64)15;
}

void qmf_HNT_tp::build_for_size(u64 bits, u64 max_buffer, u64 min_io_, u64 threads,
                                qm_MUL_tables* tables_) {
    qmb_HNT_tp row;
    qm_HNT_params_for_bits(row, bits);
    while (row.s < least_disk_levels) {
        // A step of at least one bit: bits / 16 alone never moves below 16.
        bits += bits / 16 > 0 ? bits / 16 : 1;
        qm_HNT_params_for_bits(row, bits);
    }
    static_cast<qmb_HNT_tp&>(*this) = row;
    min_io = min_io_;
    tables = tables_;
    u32 L = first_inner_levels;
    for (;; ++L) {
        qm_HNT_plan_passes(this, L, threads);
        compute_sizes();
        if (memory_bytes > max_buffer || inner_levels != L) break;
    }
    qm_HNT_plan_passes(this, L - 1, threads);
    compute_sizes();
}

void qm_HNT_disk_memory(u64* file_out, u64* buffer_out, u64 bits, u64 min_io, u64 threads) {
    u64 file = 0, buffer = 0;
    bool held = false;
    for (qm_HNT_table_id id : {qm_HNT_table_A, qm_HNT_table_B}) {
        const qm_HNT_row* t = qm_HNT_table(id);
        const u64 rows = qm_HNT_table_rows(id);
        held = false;
        for (u64 i = 0; i < rows && !held; ++i) {
            const qmf_HNT_tp tp(t[i].s, t[i].m, 4, min_io, threads);
            if (tp.file_bytes > file) file = tp.file_bytes;
            if (tp.memory_bytes > buffer) buffer = tp.memory_bytes;
            held = tp.capacity >= bits;
        }
    }
    if (!held) throw qm_exception(-4, nullptr);
    *file_out = 2 * file;
    *buffer_out = buffer;
}

void qmf_HNT_tp::forward_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer,
                             u64 bytes, qm_status* status) const {
    if (n > capacity / 32) qm_value_limit_fail(n * 32, capacity, L"");
    const qm_HNT_disk_ctx c = layout(*this, buffer, bytes, 0, forward_need(), status);
    qm_status_scope scope(status);
    scope.append_text(pass_label(*this, "F: "), label_color, 1);
    qm_HNT_disk_forward(&c, T, T_pos, A, A_pos, n);
}

void qmf_HNT_tp::pointwise_sqr(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer,
                               u64 bytes, qm_status* status) const {
    pointwise(false, D, D_pos, S, S_pos, buffer, bytes, status);
}

void qmf_HNT_tp::pointwise_mul(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer,
                               u64 bytes, qm_status* status) const {
    pointwise(true, D, D_pos, S, S_pos, buffer, bytes, status);
}

void qmf_HNT_tp::pointwise(bool mul, qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer,
                           u64 bytes, qm_status* status) const {
    qm_HNT_disk_ctx c = layout(*this, buffer, bytes, pointwise_bytes, pointwise_need(), status);
    c.pointwise = c.butterfly + butterfly_bytes / 4;
    qm_HNT_element_ctx ctx;
    qm_HNT_element_ctx_checked(&ctx, E, tables);
    qm_status_scope scope(status);
    scope.append_text(mul ? "HNT-PM: " : "HNT-PS: ", label_color, 1);
    if (mul)
        qm_HNT_disk_pointwise_mul(&c, D, D_pos, S, S_pos, &ctx);
    else
        qm_HNT_disk_pointwise_sqr(&c, D, D_pos, S, S_pos, &ctx);
}

void qmf_HNT_tp::inverse_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                             void* buffer, u64 bytes, qm_status* status) const {
    QM_ASSERT(lo <= hi);
    if (hi > capacity / 32) qm_value_limit_fail(hi * 32, capacity, L"");
    qm_HNT_disk_ctx c = layout(*this, buffer, bytes, pass_block_bytes, inverse_need(), status);
    c.carry = c.butterfly + butterfly_bytes / 4;
    for (u64 k = 0; k < pass_block_bytes / 4; ++k)
        c.carry[k] = 0;
    qm_status_scope scope(status);
    scope.append_text(pass_label(*this, "I: "), label_color, 1);
    if (qm_HNT_disk_inverse(&c, T, T_pos, R, R_pos, lo, hi) != 0) throw qm_exception(1, nullptr);
}

bool qmf_HNT_tp::same_params(const qmf_MULv3_tp& other) const {
    const auto* o = dynamic_cast<const qmf_HNT_tp*>(&other);
    return o != nullptr && o->key() == key();
}
