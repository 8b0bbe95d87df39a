// The FFT parameter object: size choice and the three transform slots over
// the word-level FFT products.
#include "fft/fft_params.h"

#include <new>

#include "fft/fft.h"
#include "support/fatal.h"

namespace {

// Each transform slot gets its twiddle set only through this helper. An object from
// qm_FFT_params_for_capacity has null tables, so it fails on its first transform, not when it is
// built.
const qm_FFT_twiddle_set* twiddles(const qmb_FFTv2_tp* tp) {
    // An object built only to read sizes has no tables to transform with.
    if (tp->tables == nullptr || tp->tables->fft == nullptr) qm_invalid_parameters_fail();
    return tp->tables->fft;
}

} // namespace

// Builds the object by placement new in caller-owned storage, which must be large and aligned
// enough for qmb_FFTv2_tp. Example: code 40 gives k = 10 and t = 0, so length = 4 << 8 = 1024 real
// points.
qmb_FFTv2_tp* qm_FFT_params_explicit(void* storage, u32 code, u32 bits, qm_MUL_tables* tables) {
    auto* tp = new (storage) qmb_FFTv2_tp;
    tp->tables = tables;
    tp->code = code;
    tp->bits = bits;
    tp->length = qm_FFT_length(static_cast<i32>(code));
    // One double per real point for a transform (1024 points take 8192 bytes) and one u32 per
    // point for scratch (4096 bytes).
    tp->transform_bytes = 8 * tp->length;
    tp->scratch_bytes = 4 * tp->length;
    return tp;
}

// Takes the first max-bits row whose capacity is at least bits, and stores that row's bits per
// point. A size past the table throws qm_MUL_size_limit.
qmb_FFTv2_tp* qm_FFT_params_for_bits(void* storage, u64 bits, qm_MUL_tables* tables) {
    qm_FFT_size_row row = qm_FFT_choose_for_bits(bits);
    return qm_FFT_params_explicit(storage, static_cast<u32>(row.code), static_cast<u32>(row.bits),
                                  tables);
}

// Only a row whose capacity equals capacity exactly is accepted, and qm_MUL_no_exact_capacity is
// thrown otherwise.
qmb_FFTv2_tp* qm_FFT_params_for_capacity(void* storage, u64 capacity) {
    qm_FFT_size_row row = qm_FFT_choose_for_capacity(capacity);
    return qm_FFT_params_explicit(storage, static_cast<u32>(row.code), static_cast<u32>(row.bits),
                                  nullptr);
}

void qmb_FFTv2_tp::forward_c32(void* T, const u32* A, u64 n, void* scratch) const {
    qm_FFT_forward_words_threads(static_cast<double*>(T), A, n, static_cast<i32>(code), bits,
                                 twiddles(this), static_cast<u32*>(scratch), thread_levels);
}

void qmb_FFTv2_tp::sqr_inverse_c32(void* T, u32* R, u64 lo, u64 hi, void* scratch) const {
    qm_FFT_sqr_inverse_words_threads(static_cast<double*>(T), R, lo, hi, static_cast<i32>(code),
                                     bits, twiddles(this), static_cast<u32*>(scratch),
                                     thread_levels);
}

void qmb_FFTv2_tp::mul_inverse_c32(void* TA, const void* TB, u32* R, u64 lo, u64 hi,
                                   void* scratch) const {
    qm_FFT_mul_inverse_words_threads(static_cast<double*>(TA), static_cast<const double*>(TB), R,
                                     lo, hi, static_cast<i32>(code), bits, twiddles(this),
                                     static_cast<u32*>(scratch), thread_levels);
}

// Objects count as the same when their size codes match. bits and tables are not compared, and
// other is read as a qmb_FFTv2_tp.
bool qmb_FFTv2_tp::same_params(const qmb_MULv3_tp& other) const {
    return code == static_cast<const qmb_FFTv2_tp&>(other).code;
}
