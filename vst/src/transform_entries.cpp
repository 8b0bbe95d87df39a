// The transform entries: the threaded passes when several threads may work
// and the transform is longer than the prime set's tables, else the serial
// tops of the kernels (which take the small transform within the tables).
#include "support/fatal.h"
#include "vst/threaded.h"
#include "vst_kernels/transforms.h"

using qm_VST::PrimeSet;

namespace {

// Each part must have at least 2 levels and the whole at least 4, so l 4 with inner 2 is the
// smallest accepted. Anything else ends in qm_invalid_parameters_fail.
void check(i32 l, i32 inner) {
    if (!(l > 3 && inner > 1 && l - inner > 1)) qm_invalid_parameters_fail();
}

// Threads are used only when there are at least 2 of them and l exceeds the prime set's
// cutoff_level.
bool threaded(const PrimeSet* set, i32 l, u64 threads) {
    return threads >= 2 && l > set->cutoff_level;
}

// Square and multiply share this path, and a null T2 picks the square. Threaded, it runs the leaf
// rows first, 2^inner rows of l - inner levels, then the output pass over their 2^(l - inner)
// column groups. That is the reverse of qm_VST_forward's order, and the check bits come from the
// output pass.
u64 inverse(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block, u64 block_step,
            void* A, u64 B, i32 l, i32 inner, void* T, const void* T2, void* S, u32 ck, void* D,
            u64 threads) {
    check(l, inner);
    auto* tw = static_cast<vst::residue_pair*>(D);
    auto* work = static_cast<double*>(S);
    if (!threaded(set, l, threads))
        return T2 ? qm_VST_multiply_serial(set, writer, first_block, block_step, A, B, l, inner, T,
                                           T2, work, i32(ck), tw)
                  : qm_VST_square_serial(set, writer, first_block, block_step, A, B, l, inner, T,
                                         work, i32(ck), tw);
    const u64 cols = u64(1) << (l - inner), rows = u64(1) << inner;
    if (T2)
        qm_VST_multiply_rows_mt(set, B, u32(l - inner), T, T2, S, ck, rows, D, threads);
    else
        qm_VST_square_rows_mt(set, B, u32(l - inner), T, S, ck, rows, D, threads);
    // The output pass gets at most one thread per column group.
    return qm_VST_output_pass_mt(set, writer, first_block, block_step, A, B, cols, u32(inner), T, S,
                                 ck, u32(l), 0, cols, D, threads < cols ? threads : cols);
}

} // namespace

// The input pass transforms the first inner levels over 2^(l - inner) column groups, with outer
// twiddles for the whole length l. The rows then finish the remaining l - inner levels. For
// example, l 20 and inner 8 give 4096 groups and 256 rows of 2^12 elements.
void qm_VST_forward(const PrimeSet* set, const qm_VST::RawOperandIn* reader, u64 first_block,
                    u64 block_step, void* A, u64 B, i32 l, i32 inner, void* T, void* S, u32 ck,
                    void* D, u64 threads) {
    check(l, inner);
    if (!threaded(set, l, threads))
        return qm_VST_forward_serial(set, reader, first_block, block_step, A, B, l, inner, T,
                                     static_cast<double*>(S), i32(ck),
                                     static_cast<vst::residue_pair*>(D));
    const u64 cols = u64(1) << (l - inner);
    qm_VST_input_pass_mt(set, reader, first_block, block_step, A, B, cols, u32(inner), T, S, ck,
                         u32(l), 0, cols, D, threads);
    qm_VST_forward_rows_mt(set, B, u32(l - inner), T, S, ck, u64(1) << inner, D, threads);
}

u64 qm_VST_square(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                  u64 block_step, void* A, u64 B, i32 l, i32 inner, void* T, void* S, u32 ck,
                  void* D, u64 threads) {
    return inverse(set, writer, first_block, block_step, A, B, l, inner, T, nullptr, S, ck, D,
                   threads);
}

u64 qm_VST_multiply(const PrimeSet* set, qm_VST::RawOperandOut* writer, u64 first_block,
                    u64 block_step, void* A, u64 B, i32 l, i32 inner, void* T, const void* T2,
                    void* S, u32 ck, void* D, u64 threads) {
    return inverse(set, writer, first_block, block_step, A, B, l, inner, T, T2, S, ck, D, threads);
}
