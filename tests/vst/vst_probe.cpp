// Runs one VST scenario named by argv[1] in a real process, so that the
// parameter stops of the serial tops and the out-of-cache levels are tested
// with their text and exit status. Prints "returned normally" when the
// scenario did not stop.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vst/operands.h"
#include "vst/prime_tables.h"
#include "vst/threaded.h"
#include "vst/vst_disk_tp.h"
#include "vst/vst_tp.h"
#include "vst_kernels/transforms.h"

namespace {

// The sk-47 block: p4m1 has cutoff level 3.
const qm_VST::PrimeSet& p4m1() {
    static qm_VST::TwiddleTables* t = [] {
        const u64 bytes = (qm_VST_tables_bytes(47) + 63) & ~u64(63);
        auto* b = static_cast<qm_VST::TwiddleTables*>(std::aligned_alloc(64, bytes));
        std::memset(b, 0, bytes);
        qm_VST_build_tables_inline(b, 47);
        return b;
    }();
    return t->sets[0];
}

void run(const std::string& what) {
    const qm_VST::PrimeSet& st = p4m1();
    const u64 V = st.element_vectors, stride = 12 * V / 16;
    // (operator new aligns to 16 bytes)
    std::vector<u64> packed_words(12 * V << 3), operand_words(4 * V);
    std::vector<double> work_doubles(2 * (17 * V + 5));
    std::vector<vst::residue_pair> twiddle_pairs(5 * st.pair_count << 4);
    void* packed = packed_words.data();
    double* work = work_doubles.data();
    void* operand = operand_words.data();
    vst::residue_pair* twiddles = twiddle_pairs.data();
    std::vector<u64> words(100, 1);
    vst::operand_reader<u64, 4> reader(&st, words.data(), words.size());
    std::vector<u64> out(1000);
    std::vector<i64> records(48);
    vst::operand_writer<u64, 4> writer(&st, out.data(), 0, out.size(), 4, u32(st.s) + 4, 1, 0, 2,
                                       records.data());
    auto forward = [&](i32 k, i32 column, i32 cache) {
        qm_VST_forward_serial(&st, &reader, 0, 1, operand, stride, k, column, packed, work, cache,
                              twiddles);
    };
    if (what == "k3") {
        forward(3, 2, 3);
    } else if (what == "column_level_1") {
        forward(6, 1, 3);
    } else if (what == "rows_of_one_level") {
        forward(5, 4, 3);
    } else if (what == "cache_above_cutoff") { // k above the tables: the rows check it
        qm_VST_square_serial(&st, &writer, 0, 1, operand, stride, 4, 2, packed, work, 4, twiddles);
    } else if (what == "row_of_one_level") {
        qm_VST_forward_out(&st, stride, 1, packed, work, 3, twiddles);
    } else if (what == "entry_inner_1") {
        qm_VST_forward(&st, &reader, 0, 1, operand, stride, 6, 1, packed, work, 3, twiddles, 2);
    } else if (what == "entry_rows_of_one_level") {
        qm_VST_square(&st, &writer, 0, 1, operand, stride, 6, 5, packed, work, 3, twiddles, 2);
    } else if (what == "columns_above_ck") {
        qm_VST_columns_forward_mt(&st, stride, 2, 4, packed, work, 3, 6, 0, 2, twiddles, 1);
    } else if (what == "rows_of_one_level_mt") {
        qm_VST_forward_rows_mt(&st, stride, 1, packed, work, 3, 2, twiddles, 2);
    } else if (what == "forward_over_capacity" || what == "inverse_over_capacity" ||
               what == "forward_at_capacity") {
        // Row 0 holds 1,179,648 bits: 36,864 32-bit words. No tables: the
        // bound is checked before anything is looked up.
        alignas(16) unsigned char storage[sizeof(qmp_VST_tp)];
        const qmp_VST_tp* tp = qm_VST_params_for_bits(storage, 1, 1, nullptr);
        std::vector<u32> a(36865, 1);
        std::vector<u64> scratch(tp->scratch_bytes / 8), T(tp->transform_bytes / 8);
        if (what == "forward_over_capacity")
            tp->forward_c32(T.data(), a.data(), 36865, scratch.data());
        if (what == "inverse_over_capacity")
            tp->sqr_inverse_c64(T.data(), out.data(), 0, 18433, scratch.data());
        // At the bound the object goes on to look its prime set up, which an
        // object without tables has not: the parameter stop.
        if (what == "forward_at_capacity")
            tp->forward_c32(T.data(), a.data(), 36864, scratch.data());
    } else if (what == "disk_forward_over_capacity") {
        qmf_VST_tp tp;
        tp.build_for_size(1, u64(1) << 20, 4096, 1, nullptr);
        tp.forward_c64(nullptr, 0, nullptr, 0, 18433, nullptr, 0, nullptr);
    } else if (what == "smallest_accepted") {
        forward(4, 2, 3);
        qm_VST_square_serial(&st, &writer, 0, 1, operand, stride, 4, 2, packed, work, 3, twiddles);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) run(argv[1]);
    std::printf("returned normally\n");
    return 0;
}
