// Test probe of the rounding margin: the largest distance of a scaled result
// to its nearest integer before rounding, for a product at a size code.
#pragma once
#include <cstring>

#include "fft_testing.h"
#include "fft/internal/frame_impl.h"

namespace fft_testing {

// a * b (b empty: a squared) as points at `bits` per point; forward of both
// operands, then the fused kernels and the distance measurement.
inline double rounding_distance(i32 code, u32 bits, const std::vector<u32>& a,
                                const std::vector<u32>& b, const qm_FFT_twiddle_set& set) {
    u64 N = qm_FFT_length(code);
    auto P = make_aligned<u32>(N);
    auto A = make_aligned<double>(N), B = make_aligned<double>(N);
    qm_FFT_split_points(P.get(), N, a.data(), a.size(), bits);
    qm_FFT_forward(P.get(), A.get(), code, &set);
    if (b.empty())
        return fftk::rounding_distance<fftv::vsse, fftk::op_sqr>(A.get(), nullptr, code, &set);
    qm_FFT_split_points(P.get(), N, b.data(), b.size(), bits);
    qm_FFT_forward(P.get(), B.get(), code, &set);
    return fftk::rounding_distance<fftv::vsse, fftk::op_mul>(A.get(), B.get(), code, &set);
}

} // namespace fft_testing
