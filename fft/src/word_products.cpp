// Word-level products: split an operand into points and transform it, and
// finish a square or product into a slice [lo, hi) of product words.
#include <cstring>

#include "fft/fft.h"
#include "support/contract.h"

void qm_FFT_forward_words(double* T, const u32* A, u64 n, i32 code, u32 bits,
                          const qm_FFT_twiddle_set* set, u32* S) {
    qm_FFT_forward_words_threads(T, A, n, code, bits, set, S, 0);
}

void qm_FFT_forward_words_threads(double* T, const u32* A, u64 n, i32 code, u32 bits,
                                  const qm_FFT_twiddle_set* set, u32* S, u32 levels) {
    u64 N = qm_FFT_length(code);
    QM_ASSERT(u64(bits) * N >= 32 * n); // the operand fits the points
    QM_ASSERT(QM_ALIGNED(S, 16));
    QM_ASSERT(!QM_OVERLAP(S, N, T, N) && !QM_OVERLAP(S, N, A, n) && !QM_OVERLAP(T, N, A, n));
    // The upper half of the points is zero when the operand needs fewer.
    const bool half = u64(bits) * (N / 2) > 32 * n;
    qm_FFT_split_points_threads(S, half ? N / 2 : N, A, n, bits, levels);
    qm_FFT_forward_threads(S, T, code, set, half, levels);
}

namespace {
// The contract of both inverse entries: the window inside the points' bits,
// and out, S and the transforms apart.
void expect_window(const double* T1, const double* T2, const u32* out, u64 lo, u64 hi, i32 code,
                   u32 bits, const u32* S) {
    [[maybe_unused]] const u64 N = qm_FFT_length(code);
    QM_ASSERT(lo <= hi && 32 * hi <= N * bits);
    QM_ASSERT(QM_ALIGNED(S, 16));
    QM_ASSERT(!QM_OVERLAP(S, N, T1, N) && !QM_OVERLAP(out, hi - lo, T1, N));
    QM_ASSERT(!QM_OVERLAP(out, hi - lo, S, N));
    QM_ASSERT(T2 == nullptr || (!QM_OVERLAP(S, N, T2, N) && !QM_OVERLAP(out, hi - lo, T2, N)));
}

// The points are in S; the transform's bytes are free and hold 2N words.
void finish_words(double* T, u32* out, u64 lo, u64 hi, i32 code, u32 bits, const u32* S,
                  u32 levels) {
    u64 N = qm_FFT_length(code);
    if (lo == 0) {
        qm_FFT_merge_points_threads(S, N, out, hi, i32(bits), levels);
        return;
    }
    u32* words = reinterpret_cast<u32*>(T);
    qm_FFT_merge_points_threads(S, N, words, hi, i32(bits), levels);
    std::memcpy(out, words + lo, (hi - lo) * sizeof(u32));
}
} // namespace

void qm_FFT_sqr_inverse_words(double* T, u32* out, u64 lo, u64 hi, i32 code, u32 bits,
                              const qm_FFT_twiddle_set* set, u32* S) {
    qm_FFT_sqr_inverse_words_threads(T, out, lo, hi, code, bits, set, S, 0);
}

void qm_FFT_mul_inverse_words(double* T1, const double* T2, u32* out, u64 lo, u64 hi, i32 code,
                              u32 bits, const qm_FFT_twiddle_set* set, u32* S) {
    qm_FFT_mul_inverse_words_threads(T1, T2, out, lo, hi, code, bits, set, S, 0);
}

void qm_FFT_sqr_inverse_words_threads(double* T, u32* out, u64 lo, u64 hi, i32 code, u32 bits,
                                      const qm_FFT_twiddle_set* set, u32* S, u32 levels) {
    expect_window(T, nullptr, out, lo, hi, code, bits, S);
    qm_FFT_sqr_inverse_threads(S, T, code, bits, set, levels);
    finish_words(T, out, lo, hi, code, bits, S, levels);
}

void qm_FFT_mul_inverse_words_threads(double* T1, const double* T2, u32* out, u64 lo, u64 hi,
                                      i32 code, u32 bits, const qm_FFT_twiddle_set* set, u32* S,
                                      u32 levels) {
    expect_window(T1, T2, out, lo, hi, code, bits, S);
    qm_FFT_mul_inverse_threads(S, T1, T2, code, bits, set, levels);
    finish_words(T1, out, lo, hi, code, bits, S, levels);
}
