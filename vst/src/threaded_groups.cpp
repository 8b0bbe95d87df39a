// The group drivers: the input and output passes and the column passes over
// column groups, halved over threads.
//
// n groups on t threads split while n >= 4 and t >= 2: with t' = min(n, t),
// the first n - n/2 groups go to a new thread with t'/2 threads and slots
// 0 .. t'/2 - 1, the last n/2 groups stay with t' - t'/2 threads and the
// slots from t'/2 on. A part that does not split builds the outer twiddles
// of its first group in its D slot and runs the groups in ascending order:
// the outer kernels advance the twiddle rows by one column per group.
#include "support/contract.h"
#include "support/fatal.h"
#include "vst/internal/fork.h"
#include "vst/threaded.h"
#include "vst_kernels/transforms.h"

using qm_VST::PrimeSet;

namespace {

// Input and output also move operand blocks through the reader or writer; the two column passes
// only transform data in place. Output and columns_inverse take the inverse outer twiddles.
enum class pass { input, output, columns_forward, columns_inverse };

// One part's share of the work. A, S and D point at the part's first per-thread slot of block,
// work and scratch space, and T at its first group. The reader, writer and block fields are used
// only by the input and output passes.
struct group_args {
    const PrimeSet* set;
    const qm_VST::RawOperandIn* reader;
    qm_VST::RawOperandOut* writer;
    u64 first_block, block_step;
    void* A;
    u64 B, cols;
    u32 levels;
    void* T;
    void* S;
    u32 ck, l;
    u64 first_group, groups;
    void* D;
    u64 threads;
};

// One thread's part: its twiddles, then its groups in order.
u64 serial_groups(pass p, const group_args& a) {
    const PrimeSet* set = a.set;
    auto* steps = static_cast<vst::residue_pair*>(a.D);
    // D holds the twiddle steps first, pair_count * 2^levels residue pairs, with the twiddle rows
    // after them.
    vst::residue_pair* rows = steps + set->pair_count * (u64(1) << a.levels);
    const bool inverse = p == pass::output || p == pass::columns_inverse;
    if (inverse)
        qm_VST_outer_twiddles_inv(set, rows, steps, a.l, a.levels, a.first_group);
    else
        qm_VST_outer_twiddles_fwd(set, rows, steps, a.l, a.levels, a.first_group);
    auto* work = static_cast<double*>(a.S);
    const u64 stride = a.B * a.cols;
    // check ORs the bits that each output pass call returns; the other passes leave it at 0.
    u64 check = 0;
    for (u64 g = 0; g < a.groups; ++g) {
        // Each group's data lies 16*B bytes after the previous group's.
        void* data = vst::bytes_after(a.T, 16 * g * a.B);
        // Group g starts at block first_block + g*block_step and is given block_step*cols as its
        // step. With first_block 0, block_step 1 and cols 8, group 3 starts at block 3 with step
        // 8.
        const u64 block = a.first_block + g * a.block_step;
        switch (p) {
        case pass::input:
            qm_VST_input_pass(set, a.reader, block, a.block_step * a.cols, a.A, stride,
                              i32(a.levels), data, work, i32(a.ck), rows, steps, 0);
            break;
        case pass::output:
            check |= qm_VST_output_pass(set, a.writer, block, a.block_step * a.cols, a.A, stride,
                                        i32(a.levels), data, work, i32(a.ck), rows, steps, 0);
            break;
        case pass::columns_forward:
            qm_VST_columns_forward(set, stride, i32(a.levels), data, work, i32(a.ck), rows, steps,
                                   0);
            break;
        case pass::columns_inverse:
            qm_VST_columns_inverse(set, stride, i32(a.levels), data, work, i32(a.ck), rows, steps,
                                   0);
            break;
        }
    }
    return check;
}

u64 run_groups(pass p, const group_args& a) {
    if (a.groups < 4 || a.threads < 2) return serial_groups(p, a);
    const PrimeSet* set = a.set;
    const bool column = p == pass::input || p == pass::output;
    // Sets the size of one D slot. Input and output passes whose levels exceed ck size it by
    // levels, and all others by ck. The column passes are held to levels <= ck by columns().
    const u32 d_level = column && a.levels > a.ck ? a.levels : a.ck;
    const u64 t = a.threads < a.groups ? a.threads : a.groups;
    // With 10 groups on 7 threads, t is 7, t1 is 3 and n1 is 5. The first part takes 5 groups on 3
    // threads, and the second takes 5 groups on 4 threads.
    const u64 t1 = t / 2, n1 = a.groups - a.groups / 2;
    group_args first = a, second = a;
    first.groups = n1;
    first.threads = t1;
    second.groups = a.groups / 2;
    second.threads = t - t1;
    second.first_group += n1;
    second.first_block += n1 * a.block_step;
    // The second part's groups follow the first part's n1 groups in T. Its A, S and D slots follow
    // the first part's t1 slots, so the caller's A, S and D must each hold t slots.
    second.T = vst::bytes_after(a.T, 16 * n1 * a.B);
    second.A = vst::bytes_after(a.A, t1 * qm_VST_block_slot_bytes(set));
    second.S = vst::bytes_after(a.S, t1 * qm_VST_work_slot_bytes(set, a.ck));
    second.D = vst::bytes_after(a.D, t1 * 16 * qm_VST_thread_scratch_size(set, d_level));
    u64 c1 = 0, c2 = 0;
    // c1 and c2 are read only after fork returns, so the check bits of both parts come back ORed.
    vst::fork([&] { c1 = run_groups(p, first); }, [&] { c2 = run_groups(p, second); });
    return c1 | c2;
}

// Reader and writer start null and the block fields start at 0; the input and output entries set
// their own.
group_args args(const PrimeSet* set, void* A, u64 B, u64 cols, u32 levels, void* T, void* S, u32 ck,
                u32 l, u64 first_group, u64 groups, void* D, u64 threads) {
    QM_ASSERT(levels >= 2 && cols >= 1 && threads >= 1);
    return {set, nullptr, nullptr, 0, 0,           A,      B, cols,   levels,
            T,   S,       ck,      l, first_group, groups, D, threads};
}

} // namespace

// The result counts 16-byte units, since callers multiply it by 16. The level is capped at
// cutoff_level + s: with pair_count 2, cutoff_level 10, s 4 and level 20, the capped level is 14
// and the size is 2*5*2^14 = 163840.
u64 qm_VST_thread_scratch_size(const PrimeSet* set, u32 level) {
    const i64 top = i64(set->cutoff_level) + set->s;
    const u32 capped = i64(level) < top ? level : u32(top);
    return set->pair_count * 5 * (u64(1) << capped);
}

// With n = 2^ck + 1, the slot holds element_vectors * n + n/4 units of 16 bytes. For example, ck 3
// and element_vectors 4 give n = 9 and 16*(36 + 2) = 608 bytes.
u64 qm_VST_work_slot_bytes(const PrimeSet* set, u32 ck) {
    const u64 n = (u64(1) << ck) + 1;
    return 16 * (set->element_vectors * n + (n >> 2));
}

u64 qm_VST_block_slot_bytes(const PrimeSet* set) {
    return 2 * set->element_bytes;
}

void qm_VST_input_pass_mt(const PrimeSet* set, const qm_VST::RawOperandIn* reader, u64 first_block,
                          u64 block_step, void* A, u64 B, u64 cols, u32 levels, void* T, void* S,
                          u32 ck, u32 l, u64 first_group, u64 groups, void* D, u64 threads) {
    if (groups == 0) return;
    group_args a = args(set, A, B, cols, levels, T, S, ck, l, first_group, groups, D, threads);
    a.reader = reader;
    a.first_block = first_block;
    a.block_step = block_step;
    run_groups(pass::input, a);
}

u64 qm_VST_output_pass_mt(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                          u64 block_step, void* A, u64 B, u64 cols, u32 levels, void* T, void* S,
                          u32 ck, u32 l, u64 first_group, u64 groups, void* D, u64 threads) {
    if (groups == 0) return 0;
    group_args a = args(set, A, B, cols, levels, T, S, ck, l, first_group, groups, D, threads);
    a.writer = writer;
    a.first_block = first_block;
    a.block_step = block_step;
    return run_groups(pass::output, a);
}

namespace {
// Column passes take no operand blocks, so A is null and data is passed in as T.
void columns(pass p, const PrimeSet* set, u64 B, u64 cols, u32 levels, void* data, void* S, u32 ck,
             u32 l, u64 first_group, u64 groups, void* D, u64 threads) {
    // This check runs before the empty return, so levels <= ck is required even when there are no
    // groups.
    if (levels > ck) qm_value_limit_fail(levels, ck, L"VST: Failed: rk <= ck");
    if (groups == 0) return;
    run_groups(
        p, args(set, nullptr, B, cols, levels, data, S, ck, l, first_group, groups, D, threads));
}
} // namespace

void qm_VST_columns_forward_mt(const PrimeSet* set, u64 B, u64 cols, u32 levels, void* data,
                               void* S, u32 ck, u32 l, u64 first_group, u64 groups, void* D,
                               u64 threads) {
    columns(pass::columns_forward, set, B, cols, levels, data, S, ck, l, first_group, groups, D,
            threads);
}

void qm_VST_columns_inverse_mt(const PrimeSet* set, u64 B, u64 cols, u32 levels, void* data,
                               void* S, u32 ck, u32 l, u64 first_group, u64 groups, void* D,
                               u64 threads) {
    columns(pass::columns_inverse, set, B, cols, levels, data, S, ck, l, first_group, groups, D,
            threads);
}
