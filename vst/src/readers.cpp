// The operand readers: one base block of operand words to residues.
//
// Block i covers words [i W, (i + 1) W). Its words are split into limbs group
// by group (a group: 4 points, 36 or 84 bytes, for 32-bit words; 16 points,
// 144 or 336 bytes, for 64-bit words); the words of a last partial group are
// first copied into a zeroed group buffer, and every limb after that is zero.
// The limbs then go to the input-residue kernel of the set's prime count.
#include <cstdint>
#include <cstring>

#include "support/contract.h"
#include "support/fatal.h"
#include "vst/internal/limbs.h"
#include "vst/operands.h"
#include "vst_kernels/kernels.h"

template <class W>
qm_VST::RawOperandInWord<W>::RawOperandInWord(const PrimeSet* set, const W* operand_, u64 words_)
    : operand(operand_), words(words_) {
    prime_set = set;
}

template <class W> void qm_VST::RawOperandInWord<W>::set(const void* operand_, u64 bytes) {
    operand = static_cast<const W*>(operand_);
    words = bytes / sizeof(W);
}

template <class W, int primes>
vst::operand_reader<W, primes>::operand_reader(const qm_VST::PrimeSet* set, const W* operand,
                                               u64 words)
    : qm_VST::RawOperandInWord<W>(set, operand, words) {
    QM_ASSERT(set->pair_count == primes / 2);
}

template <class W, int primes>
void vst::operand_reader<W, primes>::load_block(double* element, u64 block, u64* scratch) const {
    const qm_VST::PrimeSet* set = this->prime_set;
    const u64 P = set->block_points;
    constexpr u64 pb = point_bytes<primes>, pl = point_limbs<primes>;
    // Words per block: P points of 72 or 168 bits.
    const u64 W_block = P * pb / sizeof(W);
    const u64 first = block * W_block;
    if (first >= this->words) {
        std::memset(element, 0, set->element_bytes);
        return;
    }
    const u64 n = this->words - first < W_block ? this->words - first : W_block;
    constexpr u64 group_points = sizeof(W) == 4 ? 4 : 16;
    constexpr u64 group_bytes = group_points * pb;
    const u8* bytes = reinterpret_cast<const u8*>(this->operand + first);
    const u64 whole = n * sizeof(W) / group_bytes;
    const u64 rest = n * sizeof(W) - whole * group_bytes;
    const bool aligned = reinterpret_cast<std::uintptr_t>(bytes) % 16 == 0;
    if (sizeof(W) == 8 && aligned) {
        split_points_sse<primes>(bytes, whole, scratch);
    } else {
        // The scalar splitter stops on more words than one block.
        if (sizeof(W) == 8 && n * sizeof(W) > pb * P) qm_invalid_parameters_fail();
        split_points<primes>(bytes, whole * group_points, scratch);
    }
    u64 done = whole * group_points;
    if (rest) {
        alignas(16) u8 buffer[group_bytes] = {};
        std::memcpy(buffer, bytes + whole * group_bytes, rest);
        if (sizeof(W) == 8)
            split_points_sse<primes>(buffer, 1, scratch + done * pl);
        else
            split_points<primes>(buffer, group_points, scratch + done * pl);
        done += group_points;
    }
    std::memset(scratch + done * pl, 0, (P - done) * pl * sizeof(u64));
    if constexpr (primes == 4)
        qm_VST_input_residues_p4(set, element, scratch);
    else
        qm_VST_input_residues_p8(set, element, scratch);
}

template class qm_VST::RawOperandInWord<u32>;
template class qm_VST::RawOperandInWord<u64>;
template class vst::operand_reader<u32, 4>;
template class vst::operand_reader<u64, 4>;
template class vst::operand_reader<u32, 8>;
template class vst::operand_reader<u64, 8>;
