// The disk-backed VST parameter object: its level plan and sizes, the choice
// of the in-memory level for a buffer budget, and the entries of its
// operations (size checks, buffer layout, status labels, the redundancy
// check).
#include "vst/vst_disk_tp.h"

#include <string>

#include "support/console.h"
#include "support/contract.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/status.h"
#include "vst/internal/disk.h"
#include "vst/internal/object_common.h"
#include "vst/operands.h"
#include "vst/prime_tables.h"

namespace {

// build_for_size tries in-memory levels from this one up; the sizing
// object and a budget that fits none of them take the least.
constexpr i32 first_level = 5;
constexpr i32 least_level = 4;
// The search for pass_levels ends at this value.
constexpr u32 least_pass_levels = 4;
constexpr u64 usable_granule = 4096;
constexpr char label_color = 'R';

// "VST-", the passes, then what: the label of a transform pass.
void pass_label(qm_status_scope& scope, const qmf_VST_tp& tp, const char* what) {
    // Writes the label of a transform pass: with passes = 3 and what = "F: " it reads "VST-3F: ".
    scope.append_text("VST-", label_color, 1);
    scope.append_number(i64(tp.passes), label_color, 1);
    scope.append_text(what, label_color, 1);
}

// The disk passes a forward transform makes: the input pass and the row
// passes down to rows of `level` levels.
u32 count_passes(const qmf_VST_tp& tp) {
    // One for the input pass, which covers the top d levels, then one for each row pass. Every
    // disk_row_levels step is at least 2, because qmf_VST_split_levels never returns less, so the
    // loop ends. If row_pass_levels() gave 6 with k - d = 20 and level = 10, the steps would be 5
    // and 5, giving 3 passes.
    u32 n = 1;
    for (u32 Lr = u32(tp.k) - tp.d; Lr > u32(tp.level); Lr -= vst::disk_row_levels(tp, Lr))
        ++n;
    return n;
}

template <class W, int primes>
void forward(const qmf_VST_tp& tp, qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n,
             void* buffer, u64 bytes, qm_status* status) {
    // Checks the word count against capacity divided by the bits per word, so the bit count is
    // only multiplied out for the error report.
    if (n > tp.capacity / (8 * sizeof(W))) vst::out_of_range(8 * sizeof(W) * n, tp.capacity);
    // disk_layout throws if the buffer is too small, before any file data is touched.
    const vst::disk_ctx c = vst::disk_layout(tp, vst::disk_op::forward, buffer, bytes, status);
    vst::operand_reader<W, primes> reader(c.set, nullptr, 0);
    qm_status_scope scope(status);
    pass_label(scope, tp, "F: ");
    // The input length goes down in bytes: n words of sizeof(W) each.
    vst::disk_forward(c, &reader, T, T_pos, A, A_pos, n * sizeof(W));
}

template <class W, int primes>
void inverse(const qmf_VST_tp& tp, qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
             void* buffer, u64 bytes, qm_status* status) {
    QM_ASSERT(lo <= hi);
    if (hi > tp.capacity / (8 * sizeof(W))) vst::out_of_range(8 * sizeof(W) * hi, tp.capacity);
    const vst::disk_ctx c = vst::disk_layout(tp, vst::disk_op::inverse, buffer, bytes, status);
    // Only the inverse layout carves out c.records. The writer's carry groups are d + e levels,
    // which matches record_bytes = (pairs + 1) * 8 << (e + d).
    vst::operand_writer<W, primes> writer(c.set, nullptr, 0, 0, u32(tp.k), u32(tp.s + tp.k),
                                          u64(tp.m), tp.e, tp.d, c.records);
    qm_status_scope scope(status);
    pass_label(scope, tp, "I: ");
    // The returned check word is judged by check_product after the whole product has been written.
    const u64 check = vst::disk_inverse(c, &writer, sizeof(W), T, T_pos, R, R_pos, lo, hi);
    vst::check_product(check, tp);
}

} // namespace

// Splits the levels above done into equal passes of at most most levels each, with a floor of 2.
// With levels = 20, done = 10 and most = 6: x = 10, passes = 2, result 5. With x = 11 and most =
// 4: passes = 3 and x = 3, the division rounding down. If levels <= done, the result is 2 with one
// pass.
u32 qmf_VST_split_levels(u32 levels, u32 done, u32 most, u32* passes) {
    QM_ASSERT(most >= 1);
    u32 x = levels > done ? levels - done : 0;
    *passes = 1;
    if (x > most) {
        *passes = (x + most - 1) / most;
        x /= *passes;
    }
    return x > 2 ? x : 2;
}

qmf_VST_tp::qmf_VST_tp(i32 p_, i32 m_, i32 s_, i32 k_, u64 io_min, u64 threads_) {
    p = p_;
    m = m_;
    s = s_;
    k = k_;
    L = u32(qm_VST_twiddle_levels(vst::run_scale, p, m));
    plan_levels(least_level, io_min, threads_);
    compute_sizes();
}

void qmf_VST_tp::plan_levels(i32 level_, u64 io_min, u64 threads_) {
    threads = threads_ ? threads_ : 1;
    // Caps the in-memory level at k - 2, so at least two levels stay for the disk passes: with k =
    // 6 and level_ = 5, level becomes 4.
    level = level_ >= k - 1 ? k - 2 : level_;
    block_bytes = u64(p) * u64(m) * 8 << s;
    const u32 lv = u32(level);
    // The cache level is taken for ceil(lv / 2) levels, capped at L: lv = 5 gives 3.
    c = vst::in_cache_level(block_bytes, lv - lv / 2 < L ? lv - lv / 2 : L);
    // Levels per pass: runs of half a column's 2^(level - a) elements reach
    // the minimum I/O size.
    u32 a = L < lv ? L : lv;
    // Each step down doubles the strided run, (block_bytes << (lv - a)) / 2 bytes, until it
    // reaches io_min or a reaches 4. The loop does not run at all if min(L, lv) is already 4 or
    // less.
    while (a > least_pass_levels && (block_bytes << (lv - a)) / 2 < io_min)
        --a;
    pass_levels = a;
    u32 first_passes;
    d = qmf_VST_split_levels(u32(k), lv, pass_levels, &first_passes);
    // Threads are capped at 2^(lv - d). The room < 63 guard keeps the shift in range: lv = 5 and d
    // = 3 allow at most 4 threads.
    const u32 room = lv > d ? lv - d : 0;
    if (room < 63 && (u64(1) << room) < threads) threads = u64(1) << room;
    e = 0;
    // e is the ceiling of log2(threads), so 6 threads give e = 3.
    while ((u64(1) << e) < threads)
        ++e;
    // Must follow the settings of d and level, which count_passes reads.
    passes = count_passes(*this);
}

void qmf_VST_tp::compute_sizes() {
    block_bytes = u64(p) * u64(m) * 8 << s;
    // n is 2^c + 1 points for each cache-level column.
    const u64 pairs = u64(p) / 2, V = block_bytes / 16, n = (u64(1) << c) + 1;
    packed_block_bytes = block_bytes * 3 / 4;
    S_bytes = threads * 16 * (V * n + (n >> 2));
    // The twiddle scratch is sized for the larger of c and d, capped at L.
    const u32 dl = c > d ? c : d;
    D_bytes = 80 * threads * pairs << (dl < L ? dl : L);
    A_bytes = 2 * threads * block_bytes;
    // Holds 2^(e + d) carry groups of (pairs + 1) 8-byte entries. With p = 4, d = 3 and e = 1,
    // that is 24 << 4 = 384 bytes.
    record_bytes = (pairs + 1) * 8 << (e + d);
    chunk_bytes = packed_block_bytes << (level + 2);
    // The extra granule covers what disk_layout loses when it rounds the buffer down, so a buffer
    // of memory_bytes still meets the need.
    memory_bytes = S_bytes + D_bytes + A_bytes + usable_granule + record_bytes + chunk_bytes;
    transform_bytes = packed_block_bytes << k;
    file_bytes = transform_bytes;
}

// Tries in-memory levels upward from first_level, stopping at the first whose memory_bytes goes
// over the limit. Larger levels are not tried after that.
void qmf_VST_tp::build_for_size(u64 bits, u64 memory_limit, u64 io_min, u64 threads_,
                                qm_MUL_tables* tables_) {
    tables = tables_;
    memory_bytes = file_bytes = 0;
    qmb_VST_tp row;
    qm_VST_find_params(&row, bits);
    // Copies the looked-up row into the base part before L and the plan are derived from it.
    static_cast<qmb_VST_tp&>(*this) = row;
    L = u32(qm_VST_twiddle_levels(vst::run_scale, p, m));
    i32 fits = least_level;
    for (i32 lv = first_level; lv < k - 1; ++lv) {
        plan_levels(lv, io_min, threads_);
        compute_sizes();
        if (memory_bytes > memory_limit) break;
        fits = lv;
    }
    // The loop leaves the sizes of the last level it tried, which may be the one over budget, so
    // the chosen level is planned again.
    plan_levels(fits, io_min, threads_);
    compute_sizes();
}

void qmf_VST_tp::forward_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer,
                             u64 bytes, qm_status* status) const {
    // p == 4 picks the 4-prime code, and every other p picks the 8-prime code. The same dispatch
    // is used by the three methods below.
    if (p == 4)
        forward<u32, 4>(*this, T, T_pos, A, A_pos, n, buffer, bytes, status);
    else
        forward<u32, 8>(*this, T, T_pos, A, A_pos, n, buffer, bytes, status);
}

void qmf_VST_tp::forward_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void* buffer,
                             u64 bytes, qm_status* status) const {
    if (p == 4)
        forward<u64, 4>(*this, T, T_pos, A, A_pos, n, buffer, bytes, status);
    else
        forward<u64, 8>(*this, T, T_pos, A, A_pos, n, buffer, bytes, status);
}

void qmf_VST_tp::pointwise_sqr(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer,
                               u64 bytes, qm_status* status) const {
    // The pointwise layout carves out neither A nor the carry records, leaving more room for the
    // bulk area.
    const vst::disk_ctx c = vst::disk_layout(*this, vst::disk_op::pointwise, buffer, bytes, status);
    qm_status_scope scope(status);
    scope.append_text("VST-PS: ", label_color, 1);
    vst::disk_pointwise(c, false, D, D_pos, S, S_pos);
}

void qmf_VST_tp::pointwise_mul(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void* buffer,
                               u64 bytes, qm_status* status) const {
    const vst::disk_ctx c = vst::disk_layout(*this, vst::disk_op::pointwise, buffer, bytes, status);
    qm_status_scope scope(status);
    scope.append_text("VST-PM: ", label_color, 1);
    vst::disk_pointwise(c, true, D, D_pos, S, S_pos);
}

void qmf_VST_tp::inverse_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                             void* buffer, u64 bytes, qm_status* status) const {
    if (p == 4)
        inverse<u32, 4>(*this, T, T_pos, R, R_pos, lo, hi, buffer, bytes, status);
    else
        inverse<u32, 8>(*this, T, T_pos, R, R_pos, lo, hi, buffer, bytes, status);
}

void qmf_VST_tp::inverse_c64(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi,
                             void* buffer, u64 bytes, qm_status* status) const {
    if (p == 4)
        inverse<u64, 4>(*this, T, T_pos, R, R_pos, lo, hi, buffer, bytes, status);
    else
        inverse<u64, 8>(*this, T, T_pos, R, R_pos, lo, hi, buffer, bytes, status);
}

bool qmf_VST_tp::same_params(const qmf_MULv3_tp& other) const {
    // Any object that is not a qmf_VST_tp gives nullptr and so false.
    const auto* o = dynamic_cast<const qmf_VST_tp*>(&other);
    return o != nullptr && vst::same_params(*this, *o);
}

vst::disk_ctx vst::disk_layout(const qmf_VST_tp& tp, disk_op op, void* buffer, u64 bytes,
                               qm_status* status) {
    // Rounds down to a multiple of 4096: 10000 bytes become 8192.
    const u64 usable = bytes & ~(usable_granule - 1);
    const u64 need = op == disk_op::forward     ? tp.forward_need()
                     : op == disk_op::pointwise ? tp.pointwise_need()
                                                : tp.inverse_need();
    if (usable < need) throw qm_exception(qm_VST_disk_buffer_too_small, nullptr);
    QM_ASSERT(reinterpret_cast<std::uintptr_t>(buffer) % 16 == 0);
    const qm_VST::PrimeSet* set = tp.tables ? qm_VST_get_primeset(tp.tables->vst, &tp) : nullptr;
    // An object built for sizing only has no tables to transform with.
    if (!set) qm_invalid_parameters_fail();
    u8* base = static_cast<u8*>(buffer);
    disk_ctx c{&tp, set, base, 0, nullptr, nullptr, nullptr, nullptr, status};
    // Regions are taken from the top down: D, then A (except for pointwise), then S, then the
    // records (inverse only). This relies on the size check above to keep top from wrapping.
    u64 top = usable - tp.D_bytes;
    c.D = base + top;
    if (op != disk_op::pointwise) {
        top -= tp.A_bytes;
        c.A = base + top;
    }
    top -= tp.S_bytes;
    c.S = base + top;
    if (op == disk_op::inverse) {
        top -= tp.record_bytes;
        c.records = reinterpret_cast<i64*>(base + top);
    }
    // Everything below the last region is bulk, from the start of the buffer; the row passes split
    // it in two halves for chunks.
    c.bulk_bytes = top;
    return c;
}
