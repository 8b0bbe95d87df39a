// Carries within stripes (the disk-backed output pass): in each stripe of
// 2^e regions, each region's record goes into the next region of the stripe
// at once, and the stripe's carry out is left in the stripe's first record.
#include "support/contract.h"
#include "vst/internal/word_add.h"
#include "vst/operands.h"
#include "vst_kernels/kernels.h"

template <class W, int primes> void vst::operand_writer<W, primes>::propagate_split_carries() {
    const u32 e = this->thread_level, d = this->split_level;
    if (e == 0) return;
    QM_ASSERT(this->first_word == 0);
    QM_ASSERT(d >= 1);
    constexpr u32 E = primes == 4 ? 3 : 5;
    constexpr u64 rec = 2 * E;
    constexpr u64 nf = (primes == 4 ? 24 : 32) / sizeof(W);
    const u64 end = this->end_word;
    const u64 Wr = end >> (d + e);
    const u64 T = u64(1) << e, stripes = u64(1) << (d - 1);
    W field[8];
    for (u64 h = 0; h < 2; ++h) {
        W* base = static_cast<W*>(this->out) + h * (end / 2);
        for (u64 st = 0; st < stripes; ++st) {
            i64* first = this->carry_records + st * T * rec + h;
            u32 ripple = 0;
            for (u64 r = 0; r + 1 < T; ++r) {
                i64* lane = first + r * rec;
                vst::carry_field(lane, E, ripple, reinterpret_cast<u32*>(field));
                for (u32 i = 0; i < E; ++i)
                    lane[2 * i] = 0;
                W* region = base + (st * T + r + 1) * Wr;
                const u32 c = vst::add_words(region, field, nf);
                ripple = vst::add_carry(region + nf, Wr - nf, c);
            }
            i64* last = first + (T - 1) * rec;
            for (u32 i = 0; i < E; ++i) {
                first[2 * i] = last[2 * i] + (i == 0 ? ripple : 0);
                last[2 * i] = 0;
            }
        }
    }
}

template void vst::operand_writer<u32, 4>::propagate_split_carries();
template void vst::operand_writer<u64, 4>::propagate_split_carries();
template void vst::operand_writer<u32, 8>::propagate_split_carries();
template void vst::operand_writer<u64, 8>::propagate_split_carries();
