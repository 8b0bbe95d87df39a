// Carries across stripes of a product held in a swap file (after the
// disk-backed inverse): each stripe's carry, left in its first record by the
// writer's split carries, goes into the first words of the next stripe, and a
// carry out of those words ripples on through the file.
#include "arith/add.h"
#include "support/contract.h"
#include "support/swap_file.h"
#include "vst/internal/word_add.h"
#include "vst/operands.h"
#include "vst_kernels/kernels.h"

namespace {

// Word range [start, end) of the product sits in the file from byte `offset`, and stripe j + 1
// begins at word (j + 1) * Ws. The records hold the first half of the stripes in lane 0 and the
// second half in lane 1, 2E << e values apart, the same layout the split carries fill in.
template <class W, int primes>
void file_carries(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 Ws, const i64* records,
                  u32 d, u32 e, W* buffer, u64 buffer_words) {
    // d >= 1 keeps half at least 1, so j % half below never divides by zero.
    QM_ASSERT(d >= 1);
    constexpr u32 E = primes == 4 ? 3 : 5;
    // The carry field is 24 or 32 bytes; for example, 32-bit words with 8 primes give nf = 8, the
    // most that words[8] holds.
    constexpr u64 nf = (primes == 4 ? 24 : 32) / sizeof(W);
    const u64 stripes = u64(1) << d, half = stripes / 2;
    for (u64 j = 0; j + 1 < stripes; ++j) {
        const u64 at = (j + 1) * Ws; // the next stripe's first word
        // Stripe starts only grow with j, so once one lies past the range no later stripe can lie
        // inside it.
        if (at >= end) return;
        if (at + nf <= start) continue;
        // Clip the field to the range; words + (lo - at) keeps each read word at its place in the
        // field and leaves the rest zero, for example lo = at + 2 reads into words[2].
        const u64 lo = at < start ? start : at;
        const u64 hi = at + nf < end ? at + nf : end;
        W words[8] = {}, field[8];
        const u64 pos = offset + (lo - start) * sizeof(W), bytes = (hi - lo) * sizeof(W);
        file->read(pos, bytes, bytes, 1, words + (lo - at));
        // Stripe j's carry is in the first record of its stripe: stripe 5 with d = 3 (half 4)
        // reads lane 1 at 2E * (1 << e).
        const i64* lane = records + 2 * E * ((j % half) << e) + (j < half ? 0 : 1);
        vst::carry_field(lane, E, 0, reinterpret_cast<u32*>(field));
        const u32 carry = vst::add_words(words, field, nf);
        file->write(pos, bytes, bytes, 1, words + (lo - at));
        // The carry is passed to the file adder for the words from at + nf to end; with at + nf ==
        // end there are no words left in the range to take it.
        if (carry && at + nf < end) {
            const u64 next = offset + (at + nf - start) * sizeof(W);
            if constexpr (sizeof(W) == 4)
                ADD_add_file32(file, next, end - (at + nf), nullptr, 0, buffer, buffer_words, 1);
            else
                ADD_add_file64(file, next, end - (at + nf), nullptr, 0, buffer, buffer_words, 1);
        }
    }
}

} // namespace

// Four instances fix the word width and prime count; stripe_words is the Ws of the template.
void qm_VST_file_carries_c32_p4(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 stripe_words,
                                const i64* records, u32 d, u32 e, u32* buffer, u64 buffer_words) {
    file_carries<u32, 4>(file, offset, start, end, stripe_words, records, d, e, buffer,
                         buffer_words);
}

void qm_VST_file_carries_c64_p4(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 stripe_words,
                                const i64* records, u32 d, u32 e, u64* buffer, u64 buffer_words) {
    file_carries<u64, 4>(file, offset, start, end, stripe_words, records, d, e, buffer,
                         buffer_words);
}

void qm_VST_file_carries_c32_p8(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 stripe_words,
                                const i64* records, u32 d, u32 e, u32* buffer, u64 buffer_words) {
    file_carries<u32, 8>(file, offset, start, end, stripe_words, records, d, e, buffer,
                         buffer_words);
}

void qm_VST_file_carries_c64_p8(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 stripe_words,
                                const i64* records, u32 d, u32 e, u64* buffer, u64 buffer_words) {
    file_carries<u64, 8>(file, offset, start, end, stripe_words, records, d, e, buffer,
                         buffer_words);
}
