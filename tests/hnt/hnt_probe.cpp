// Runs one HNT scenario named by argv[1] in a real process, so that the
// fatal parameter stops of the transform driver and the parameter object
// are tested with their texts and exit status. Prints "returned normally"
// when the scenario did not stop.
#include <cstdio>
#include <string>
#include <vector>

#include "hnt/hnt_disk_tp.h"
#include "hnt/hnt_tp.h"
#include "hnt/internal/element.h"
#include "hnt/internal/transform.h"
#include "support/mem_swap_file.h"

namespace {

void run(const std::string& what) {
    std::vector<u32> T(4096), scratch(1024);
    if (what == "split_depth_3") {
        qm_HNT_split_depth(3, 40);
    } else if (what == "short_stride") { // stride < E + 1
        qm_HNT_forward_blocks(T.data(), 8, 8, 2, scratch.data(), 1, 0);
    } else if (what == "no_twiddle_step") { // 2^L does not divide 128E
        qm_HNT_forward_blocks(T.data(), 4, 5, 10, scratch.data(), 1, 0);
    } else if (what == "zero_blocks") {
        qm_HNT_inverse_blocks(T.data(), 4, 5, 2, scratch.data(), 0, 0);
    } else if (what == "address_space") { // stride * 2^s beyond 64 bits
        qm_HNT_inverse(T.data(), 1, 0, 1, T.data(), 4, (u64)1 << 62, 3, scratch.data(), 0);
    } else if (what == "overlong_operand") {
        // An operand longer than the transform's cyclic length.
        alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
        qmp_HNT_tp* tp = qm_HNT_build(storage, 2097216, 1, nullptr);
        const u64 n = (tp->P << tp->s) + 1;
        std::vector<u32> A(n, 1), Tr(tp->transform_bytes / 4), S(tp->scratch_bytes / 4);
        tp->forward_c32(Tr.data(), A.data(), n, S.data());
    } else if (what == "no_tables") { // element FFTs without a twiddle set
        alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
        qmp_HNT_tp* tp = qm_HNT_build(storage, 2097216, 1, nullptr);
        std::vector<u32> A(100, 1), Tr(tp->transform_bytes / 4), S(tp->scratch_bytes / 4), R(200);
        tp->forward_c32(Tr.data(), A.data(), A.size(), S.data());
        tp->sqr_inverse_c32(Tr.data(), R.data(), 0, 200, S.data());
    } else if (what == "butterfly_onto_input") { // d is a: a contract, not a runtime check
        qm_HNT_butterfly_to(T.data(), T.data() + 8, 4, T.data());
    } else if (what == "disk_overlong_operand" || what == "disk_window_beyond_capacity") {
        // The disk object: an operand, or a window, past its capacity.
        qmf_HNT_tp tp(9, 3, 4, 65536, 1);
        qm_mem_sfd dev;
        qm_SFP_sf* f = qm_sfd_create_file(&dev, tp.file_bytes, L"t.sf").file;
        std::vector<u64> buffer(tp.memory_bytes / 8);
        const u64 words = tp.capacity / 32;
        if (what == "disk_overlong_operand")
            tp.forward_c32(f, 0, f, 0, words + 1, buffer.data(), tp.memory_bytes, nullptr);
        else
            tp.inverse_c32(f, 0, f, 0, 0, words + 1, buffer.data(), tp.memory_bytes, nullptr);
    } else if (what == "operand_at_cyclic_length") {
        alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
        qmp_HNT_tp* tp = qm_HNT_build(storage, 2097216, 1, nullptr);
        const u64 n = tp->P << tp->s;
        std::vector<u32> A(n, 1), Tr(tp->transform_bytes / 4), S(tp->scratch_bytes / 4);
        tp->forward_c32(Tr.data(), A.data(), n, S.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) run(argv[1]);
    std::printf("returned normally\n");
    return 0;
}
