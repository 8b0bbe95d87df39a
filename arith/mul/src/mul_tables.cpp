// The run's twiddle tables: one FFT twiddle set four size codes above the
// largest transform that the run's products use, and from a largest product
// of 2^38 bits the VST table block, built once before the first product and
// only read afterwards.
//
// Block layout: the twiddle set record (rounded up to 16 bytes), its tables,
// 1,024 bytes of gap, then the VST block (its 2,272-byte header, then its
// memory in line). The estimate counts 2,112 bytes of slack more, and the
// VST block's bytes for the table scale the size takes: 76 from 2^38 bits,
// the least block (scale 47, 674,912 bytes) below, where none is built.
#include <algorithm>

#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "fft/fft.h"
#include "fft/fft_params.h"
#include "hnt/params.h"
#include "vst/prime_tables.h"

namespace {

constexpr u64 kTablesReserved = 0x100000;
constexpr u64 kSetRecordBytes = (sizeof(qm_FFT_twiddle_set) + 15) & ~u64(15);
constexpr u64 kGapBytes = 1024;
constexpr u64 kSlackBytes = 2112;
// A set built for code c + 4 serves every transform up to code c.
constexpr i32 kCodeHeadroom = 4;
// The VST tables of a run: built with this scale; below the threshold the
// estimate counts the least block.
constexpr i32 kVstScale = 76;

// The largest FFT size code that the products up to `bits` bits use: their
// own FFT products and the element products of the HNT; 0 for none.
i32 largest_code(u64 bits) {
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    u64 fft_bits = std::min(bits, qm_MUL_fft_limit_bits);
    i32 c = static_cast<i32>(qm_FFT_params_for_bits(storage, fft_bits, nullptr)->code);
    if (c < 0) c = 0;
    return std::max(c, qm_FFT_max_code(qm_HNT_max_element_bits(bits)));
}

// Bytes of the FFT part of the block: record, tables and gap.
u64 fft_part_bytes(i32 code) {
    return kSetRecordBytes + qm_FFT_twiddle_bytes(static_cast<u32>(code + kCodeHeadroom)) +
           kGapBytes;
}

} // namespace

u64 qm_transform_tables_memory(u64 bits) {
    const i32 c = largest_code(bits);
    const u64 fft = c == 0 ? 0 : fft_part_bytes(c);
    return fft + kSlackBytes +
           qm_VST_tables_bytes(bits >= qm_MUL_vst_threshold_bits ? kVstScale : 0);
}

void qm_MUL_build_tables(qm_MUL_tables* tables, void* buffer, u64 bits) {
    tables->bits = bits;
    tables->reserved = kTablesReserved;
    const i32 c = largest_code(bits);
    auto* at = static_cast<unsigned char*>(buffer);
    if (c != 0) {
        auto* set = static_cast<qm_FFT_twiddle_set*>(buffer);
        if (set) qm_FFT_build_twiddles(set, at + kSetRecordBytes, c + kCodeHeadroom);
        tables->fft = set;
        if (at) at += fft_part_bytes(c);
    }
    if (bits >= qm_MUL_vst_threshold_bits && at) {
        auto* block = reinterpret_cast<qm_VST::TwiddleTables*>(at);
        qm_VST_build_tables_inline(block, kVstScale);
        tables->vst = block;
    }
}
