// VST operand readers and writers for 32-bit and 64-bit words and 4 or 8
// primes, and the carry routines for products held in swap files.
//
// Layout of an operand or product: one little-endian bit string; transform
// point j holds bits [j b, (j + 1) b), b = 72 (4 primes) or 168 (8 primes),
// and base block i holds points [i P, (i + 1) P), P = block_points. A block is
// W words: 9P/4 (32-bit words, 4 primes), 21P/4 (32-bit, 8 primes), 9P/8
// (64-bit, 4 primes) or 21P/8 (64-bit, 8 primes).
//
// Readers and writers are built on the caller's stack and own nothing.
#pragma once
#include "vst_kernels/operand_io.h"

class qm_SFP_sf;

namespace qm_VST {

// ---- readers --------------------------------------------------------------------

template <class W> class RawOperandInWord : public RawOperandIn {
  public:
    const W* operand = nullptr; // the least significant word
    u64 words = 0;

    // words = bytes / sizeof(W), rounded down.
    void set(const void* operand, u64 bytes) override;

  protected:
    RawOperandInWord(const PrimeSet* set, const W* operand, u64 words);
};

} // namespace qm_VST

namespace vst {
// load_block(element, i, scratch): block i's words [i W, min((i + 1) W, words))
// are split into limbs in `scratch` (2P or 4P words, 16-byte aligned; zero past
// the operand's end) and turned into residues; a block at or past the end
// reads as zero. The 64-bit readers split 16 points at a time with aligned
// 16-byte loads when the block's first word is 16-byte aligned, and with
// unaligned scalar loads otherwise; both give the same limbs.
template <class W, int primes> class operand_reader final : public qm_VST::RawOperandInWord<W> {
  public:
    operand_reader(const qm_VST::PrimeSet* set, const W* operand, u64 words);
    void load_block(double* element, u64 block, u64* scratch) const override;
};
} // namespace vst

namespace qm_VST {
using RIc32_p4 = vst::operand_reader<u32, 4>;
using RIc64_p4 = vst::operand_reader<u64, 4>;
using RIc32_p8 = vst::operand_reader<u32, 8>;
using RIc64_p8 = vst::operand_reader<u64, 8>;

// ---- writers --------------------------------------------------------------------

template <class W> class RawOperandOutWord : public RawOperandOut {
  public:
    void set_window(void* out, u64 bytes, u32 levels, u32 split_level, u32 thread_level) override;
    void set(void* out, u64 bytes) override;

  protected:
    RawOperandOutWord(const PrimeSet* set, W* out, u64 first_word, u64 end_word, u32 levels,
                      u32 length_log, u64 m, u32 thread_level, u32 split_level, i64* carry_records);
};

} // namespace qm_VST

namespace vst {
// store_blocks: scales each element by (m 2^length_log)^-1, recombines it and
// converts it with the running carry of its group's record lane; a block
// wholly inside the window goes straight to the output, any other through
// `scratch` (W words; 2W for 64-bit words), of which its inside part is copied.
// Every block runs its conversion, inside the window or not, so that its carry
// reaches the next block. propagate_carries needs carry_group_log >= 1 to do
// anything; propagate_split_carries needs the window to start at word 0 and
// split_level >= 1 when thread_level >= 1.
template <class W, int primes> class operand_writer final : public qm_VST::RawOperandOutWord<W> {
  public:
    operand_writer(const qm_VST::PrimeSet* set, W* out, u64 first_word, u64 end_word, u32 levels,
                   u32 length_log, u64 m, u32 thread_level, u32 split_level, i64* carry_records);
    u64 store_blocks(u64 b0, double* e0, u64 b1, double* e1, u64 b2, double* e2, u64 b3, double* e3,
                     void* scratch) override;
    void propagate_carries() override;
    void propagate_split_carries() override;
};
} // namespace vst

namespace qm_VST {
using ROc32_p4 = vst::operand_writer<u32, 4>;
using ROc64_p4 = vst::operand_writer<u64, 4>;
using ROc32_p8 = vst::operand_writer<u32, 8>;
using ROc64_p8 = vst::operand_writer<u64, 8>;
} // namespace qm_VST

// ---- products in swap files -------------------------------------------------------
//
// The product lies in `file` from byte `offset` (the byte of word `start`),
// windowed to words [start, end); stripe j covers words [j Ws, (j + 1) Ws),
// Ws = stripe_words. For j = 0 .. 2^d - 2 the carry of stripe j (record
// (j mod 2^(d-1)) 2^e, lane 0 for the first half of the stripes, lane 1 for
// the second) is added into the first 6 (8) 32-bit words of stripe j + 1,
// words outside the window counting as zero; a carry out of those words
// ripples through the file up to `end` with ADD_add_file32/64 and `buffer`.
// The records are not changed. d >= 1.
void qm_VST_file_carries_c32_p4(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 stripe_words,
                                const i64* records, u32 d, u32 e, u32* buffer, u64 buffer_words);
void qm_VST_file_carries_c64_p4(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 stripe_words,
                                const i64* records, u32 d, u32 e, u64* buffer, u64 buffer_words);
void qm_VST_file_carries_c32_p8(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 stripe_words,
                                const i64* records, u32 d, u32 e, u32* buffer, u64 buffer_words);
void qm_VST_file_carries_c64_p8(qm_SFP_sf* file, u64 offset, u64 start, u64 end, u64 stripe_words,
                                const i64* records, u32 d, u32 e, u64* buffer, u64 buffer_words);
