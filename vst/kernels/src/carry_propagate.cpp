// Carry propagation after an output pass: the carry left in each carry
// group's lane goes into the first words of the next group, and a carry out of
// those words ripples upward through the product.
#include <cstring>

#include "support/contract.h"
#include "vst_kernels/kernels.h"
#include "vst_kernels/operand_io.h"

void vst::carry_field(const i64* lane, u32 entries, i64 extra, u32* words) {
    QM_ASSERT(entries == 3 || entries == 5);
    constexpr i64 mask48 = (i64(1) << 48) - 1;
    u64 limb[4] = {};
    auto put = [&](u64 v, u32 pos) {
        const u32 w = pos / 64, b = pos % 64;
        limb[w] |= v << b;
        if (b && w + 1 < 4) limb[w + 1] |= v >> (64 - b);
    };
    i64 x = lane[0] + extra;
    for (u32 i = 0; i + 1 < entries; ++i) {
        put(u64(x & mask48), 48 * i);
        x = (x >> 48) + lane[2 * (i + 1)];
    }
    put(u64(x), 48 * (entries - 1));
    if (entries == 3 && x < 0) limb[2] |= 0xffffffff00000000ULL;
    std::memcpy(words, limb, entries == 3 ? 24 : 32);
}

namespace {

// Adds `field` (nf words) at global word `at` of the writer's window, then
// ripples the carry; words outside [first_word, end_word) count as zero and
// are not stored.
template <class W> void add_field(const qm_VST::RawOperandOut& wr, const W* field, u64 nf, u64 at) {
    W* out = static_cast<W*>(wr.out);
    const u64 lo = wr.first_word, hi = wr.end_word;
    u64 carry = 0;
    u64 g = at;
    for (u64 i = 0; i < nf && g < hi; ++i, ++g) {
        const W word = g >= lo ? out[g - lo] : W(0);
        const W s1 = W(word + field[i]);
        const W s2 = W(s1 + W(carry));
        carry = (s1 < word) + (s2 < s1);
        if (g >= lo) out[g - lo] = s2;
    }
    for (; carry && g < hi; ++g) {
        if (g < lo) return; // a zero word takes the carry without passing one on
        W& word = out[g - lo];
        word = W(word + 1);
        carry = word == 0;
    }
}

template <class W, u32 E> void propagate(const qm_VST::RawOperandOut& wr) {
    const u32 g = wr.carry_group_log;
    if (g == 0) return;
    QM_ASSERT(g <= wr.levels);
    const qm_VST::PrimeSet* set = wr.prime_set;
    constexpr u64 bits_per_point = E == 3 ? 72 : 168;
    const u64 block_words = set->block_points * bits_per_point / (8 * sizeof(W));
    const u64 G = block_words << (wr.levels - g);
    const u64 R = u64(1) << (g - 1);
    constexpr u64 nf = (E == 3 ? 24 : 32) / sizeof(W);
    const i64* rec = wr.carry_records;
    constexpr u64 rec_entries = 2 * E;
    W field[8];
    // The words of the next boundary are fetched while this one is added.
    auto prefetch = [&](u64 at) {
        if (at >= wr.first_word && at < wr.end_word)
            __builtin_prefetch(static_cast<const W*>(wr.out) + (at - wr.first_word), 1);
    };
    for (u64 r = 0; r < R; ++r) {
        prefetch((r + 2) * G);
        vst::carry_field(rec + r * rec_entries, E, 0, reinterpret_cast<u32*>(field));
        add_field(wr, field, nf, (r + 1) * G);
    }
    for (u64 r = 0; r + 1 < R; ++r) {
        prefetch((R + r + 2) * G);
        vst::carry_field(rec + r * rec_entries + 1, E, 0, reinterpret_cast<u32*>(field));
        add_field(wr, field, nf, (R + r + 1) * G);
    }
}

} // namespace

void vst::propagate_carries_c32_p4(const qm_VST::RawOperandOut& writer) {
    propagate<u32, 3>(writer);
}
void vst::propagate_carries_c64_p4(const qm_VST::RawOperandOut& writer) {
    propagate<u64, 3>(writer);
}
void vst::propagate_carries_c32_p8(const qm_VST::RawOperandOut& writer) {
    propagate<u32, 5>(writer);
}
void vst::propagate_carries_c64_p8(const qm_VST::RawOperandOut& writer) {
    propagate<u64, 5>(writer);
}
