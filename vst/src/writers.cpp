// The operand writers: four inverse-transformed blocks at a time to product
// words, with the running carries in the records.
//
// Records: record r (3 entries per lane with 4 primes, 5 with 8, interleaved:
// lane L's entry i at position 2i + L) serves region r of the first half of
// the product in lane 0 and region r + 2^(d+e-1) in lane 1. The four blocks
// of a call are the outputs of one last radix-4 step, b0 and b1 in the first
// half, b2 and b3 at the same places of the second: b0 and b2 share record
// b0 >> (k - d - e), b1 and b3 record b1 >> (k - d - e).
#include <cstring>

#include "support/contract.h"
#include "vst/operands.h"
#include "vst_kernels/kernels.h"

namespace {

template <int primes> constexpr u64 lane_entries = primes == 4 ? 3 : 5;

template <int primes> u64 words_per_block(const qm_VST::PrimeSet* set, u64 word_bytes) {
    return set->block_points * (primes == 4 ? 9 : 21) / word_bytes;
}

template <int primes>
u64 convert(const qm_VST::PrimeSet* set, u32* words, const double* element, i64* lane) {
    if constexpr (primes == 4)
        return qm_VST_block_words_c32_p4(set, words, element, lane);
    else
        return qm_VST_block_words_c32_p8(set, words, element, lane);
}

template <int primes>
u64 convert2(const qm_VST::PrimeSet* set, u64* wa, const double* ea, u64* wb, const double* eb,
             i64* record) {
    if constexpr (primes == 4)
        return qm_VST_block_words_c64_p4(set, wa, ea, wb, eb, record);
    else
        return qm_VST_block_words_c64_p8(set, wa, ea, wb, eb, record);
}

// The part [lo, hi) of block b's words [b Wb, b Wb + Wb) inside the window.
struct clip {
    u64 lo, hi;
    clip(u64 b, u64 Wb, u64 start, u64 end) {
        auto c = [&](u64 w) { return w < start ? start : w > end ? end : w; };
        lo = c(b * Wb);
        hi = c(b * Wb + Wb);
    }
    bool whole(u64 Wb) const { return hi - lo == Wb; }
    // Copies the inside part out of the block's words in `from`.
    template <class W> void copy(W* out, u64 start, const W* from, u64 b, u64 Wb) const {
        if (hi > lo) std::memcpy(out + (lo - start), from + (lo - b * Wb), (hi - lo) * sizeof(W));
    }
};

} // namespace

template <class W>
qm_VST::RawOperandOutWord<W>::RawOperandOutWord(const PrimeSet* set, W* out_, u64 first_word_,
                                                u64 end_word_, u32 levels_, u32 length_log_, u64 m_,
                                                u32 thread_level_, u32 split_level_,
                                                i64* carry_records_) {
    prime_set = set;
    out = out_;
    first_word = first_word_;
    end_word = end_word_;
    levels = levels_;
    length_log = length_log_;
    m = m_;
    thread_level = thread_level_;
    split_level = split_level_;
    carry_group_log = split_level_ + thread_level_;
    carry_records = carry_records_;
}

template <class W>
void qm_VST::RawOperandOutWord<W>::set_window(void* out_, u64 bytes, u32 levels_, u32 split_level_,
                                              u32 thread_level_) {
    out = out_;
    end_word = bytes / sizeof(W);
    levels = levels_;
    split_level = split_level_;
    thread_level = thread_level_;
    carry_group_log = split_level_ + thread_level_;
}

template <class W> void qm_VST::RawOperandOutWord<W>::set(void* out_, u64 bytes) {
    out = out_;
    end_word = bytes / sizeof(W);
}

template <class W, int primes>
vst::operand_writer<W, primes>::operand_writer(const qm_VST::PrimeSet* set, W* out, u64 first_word,
                                               u64 end_word, u32 levels, u32 length_log, u64 m,
                                               u32 thread_level, u32 split_level,
                                               i64* carry_records)
    : qm_VST::RawOperandOutWord<W>(set, out, first_word, end_word, levels, length_log, m,
                                   thread_level, split_level, carry_records) {
    QM_ASSERT(set->pair_count == primes / 2);
}

template <class W, int primes>
u64 vst::operand_writer<W, primes>::store_blocks(u64 b0, double* e0, u64 b1, double* e1, u64 b2,
                                                 double* e2, u64 b3, double* e3, void* scratch) {
    const qm_VST::PrimeSet* set = this->prime_set;
    QM_ASSERT(this->carry_group_log <= this->levels);
    double* const el[4] = {e0, e1, e2, e3};
    for (double* e : el) {
        qm_VST_scale_each(set, e, this->length_log);
        if constexpr (primes == 4)
            qm_VST_crt_p4(set, e, false);
        else
            qm_VST_crt_p8(set, e, false);
    }
    const u64 Wb = words_per_block<primes>(set, sizeof(W));
    const u64 start = this->first_word, end = this->end_word;
    W* out = static_cast<W*>(this->out);
    W* buf = static_cast<W*>(scratch);
    const u32 shift = this->levels - this->carry_group_log;
    constexpr u64 rec = 2 * lane_entries<primes>;
    i64* r0 = this->carry_records + (b0 >> shift) * rec;
    i64* r1 = this->carry_records + (b1 >> shift) * rec;
    u64 check = 0;
    if constexpr (sizeof(W) == 4) {
        const u64 blocks[4] = {b0, b1, b2, b3};
        i64* const lanes[4] = {r0, r1, r0 + 1, r1 + 1};
        for (int i = 0; i < 4; ++i) {
            const clip c(blocks[i], Wb, start, end);
            if (c.whole(Wb)) {
                check |= convert<primes>(set, out + (c.lo - start), el[i], lanes[i]);
            } else {
                check |= convert<primes>(set, buf, el[i], lanes[i]);
                c.copy(out, start, buf, blocks[i], Wb);
            }
        }
    } else {
        // b0 with b2, b1 with b3: one two-element conversion per record.
        const u64 pa[2] = {b0, b1}, pb[2] = {b2, b3};
        double* const ea[2] = {e0, e1};
        double* const eb[2] = {e2, e3};
        i64* const recs[2] = {r0, r1};
        for (int i = 0; i < 2; ++i) {
            const clip ca(pa[i], Wb, start, end), cb(pb[i], Wb, start, end);
            if (ca.whole(Wb) && cb.whole(Wb)) {
                check |= convert2<primes>(set, out + (ca.lo - start), ea[i], out + (cb.lo - start),
                                          eb[i], recs[i]);
            } else {
                check |= convert2<primes>(set, buf, ea[i], buf + Wb, eb[i], recs[i]);
                ca.copy(out, start, buf, pa[i], Wb);
                cb.copy(out, start, buf + Wb, pb[i], Wb);
            }
        }
    }
    return check;
}

template <class W, int primes> void vst::operand_writer<W, primes>::propagate_carries() {
    if constexpr (sizeof(W) == 4 && primes == 4)
        vst::propagate_carries_c32_p4(*this);
    else if constexpr (sizeof(W) == 8 && primes == 4)
        vst::propagate_carries_c64_p4(*this);
    else if constexpr (sizeof(W) == 4)
        vst::propagate_carries_c32_p8(*this);
    else
        vst::propagate_carries_c64_p8(*this);
}

template class qm_VST::RawOperandOutWord<u32>;
template class qm_VST::RawOperandOutWord<u64>;
template class vst::operand_writer<u32, 4>;
template class vst::operand_writer<u64, 4>;
template class vst::operand_writer<u32, 8>;
template class vst::operand_writer<u64, 8>;
