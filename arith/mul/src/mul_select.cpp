// Choice of the multiplication algorithm for one product size.
#include "arith_mul/mul_frontend.h"

#include "fft/fft.h"
#include "fft/fft_params.h"
#include "hnt/hnt_tp.h"
#include "vst/vst_tp.h"

// select_bits builds each in-memory engine object in M->storage; these checks keep every object
// within its size and 16-byte alignment.
static_assert(sizeof(qmb_FFTv2_tp) <= qm_MULv3_storage_bytes,
              "FFT object does not fit the multiplier");
static_assert(alignof(qmb_FFTv2_tp) <= 16, "FFT object alignment");
static_assert(sizeof(qmp_HNT_tp) <= qm_MULv3_storage_bytes,
              "HNT object does not fit the multiplier");
static_assert(alignof(qmp_HNT_tp) <= 16, "HNT object alignment");
static_assert(sizeof(qmp_VST_tp) <= qm_MULv3_storage_bytes,
              "VST object does not fit the multiplier");
static_assert(alignof(qmp_VST_tp) <= 16, "VST object alignment");

namespace {

// product_bits and a null tp are set before any choice, so mode 0 leaves tp null. Mode 0 is
// decided by word count, the rest by bits: a c32 product of 186 words is 5952 bits, below the FFT
// limit, and takes the FFT. Products of 2^38 bits and above take the VST, and those in between
// take the HNT.
int select_bits(qm_MULv3_multiplier* M, u64 bits, bool mode0, u64 threads, qm_MUL_tables* tables) {
    M->product_bits = bits;
    M->tp = nullptr;
    if (mode0) {
        M->mode = qm_MUL_mode_karatsuba;
        return 0;
    }
    if (bits < qm_MUL_fft_limit_bits) {
        M->mode = qm_MUL_mode_fft;
        qmb_FFTv2_tp* fft = qm_FFT_params_for_bits(M->storage, bits, tables);
        fft->thread_levels = qm_FFT_thread_levels(threads);
        M->tp = fft;
        return 0;
    }
    if (bits >= qm_MUL_vst_threshold_bits) {
        M->mode = qm_MUL_mode_vst;
        M->tp = qm_VST_params_for_bits(M->storage, bits, threads, tables);
        return 0;
    }
    M->mode = qm_MUL_mode_hnt;
    M->tp = qm_HNT_build(M->storage, bits, threads, tables);
    return 0;
}

} // namespace

// Each word is four bytes, so the product is 32 * n bits, and fewer than 186 words means mode 0.
int qm_MULv3_select_c32(qm_MULv3_multiplier* M, u64 n, u64 threads, qm_MUL_tables* tables) {
    return select_bits(M, 32 * n, n < qm_MUL_mode0_limit_c32, threads, tables);
}

int qm_MULv3_select_c64(qm_MULv3_multiplier* M, u64 n, u64 threads, qm_MUL_tables* tables) {
    return select_bits(M, 64 * n, n < qm_MUL_mode0_limit_c64, threads, tables);
}
