// The run's twiddle tables: one FFT twiddle set four size codes above the
// largest transform that the run's products use, built once before the
// first product and only read afterwards.
//
// Block layout: the twiddle set record (rounded up to 16 bytes), its tables,
// then 1,024 bytes of gap; the VST tables would follow.
#include <algorithm>

#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "fft/fft.h"
#include "fft/fft_params.h"
#include "hnt/params.h"
#include "support/exception.h"

namespace {

constexpr u64 kTablesReserved = 0x100000;
constexpr u64 kSetRecordBytes = (sizeof(qm_FFT_twiddle_set) + 15) & ~u64(15);
constexpr u64 kGapBytes = 1024;
// A set built for code c + 4 serves every transform up to code c.
constexpr i32 kCodeHeadroom = 4;

// The largest FFT size code that the products up to `bits` bits use: their
// own FFT products and the element products of the HNT; 0 for none.
i32 largest_code(u64 bits) {
    if (bits >= qm_MUL_vst_threshold_bits)
        throw qm_exception(qm_MUL_engine_missing,
                           "Products of this size need the VST tables, which are not built yet.");
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    u64 fft_bits = std::min(bits, qm_MUL_fft_limit_bits);
    i32 c = static_cast<i32>(qm_FFT_params_for_bits(storage, fft_bits, nullptr)->code);
    if (c < 0) c = 0;
    return std::max(c, qm_FFT_max_code(qm_HNT_max_element_bits(bits)));
}

} // namespace

u64 qm_transform_tables_memory(u64 bits) {
    i32 c = largest_code(bits);
    if (c == 0) return 0;
    return kSetRecordBytes + qm_FFT_twiddle_bytes(static_cast<u32>(c + kCodeHeadroom)) + kGapBytes;
}

void qm_MUL_build_tables(qm_MUL_tables* tables, void* buffer, u64 bits) {
    tables->bits = bits;
    tables->reserved = kTablesReserved;
    i32 c = largest_code(bits);
    if (c == 0) return;
    auto* set = static_cast<qm_FFT_twiddle_set*>(buffer);
    if (set) {
        qm_FFT_build_twiddles(set, static_cast<unsigned char*>(buffer) + kSetRecordBytes,
                              c + kCodeHeadroom);
    }
    tables->fft = set;
}
