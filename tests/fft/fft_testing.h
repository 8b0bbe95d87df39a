// Shared helpers of the FFT tests: aligned buffers, twiddle sets, random words.
#pragma once
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "fft/fft.h"

namespace fft_testing {

struct aligned_free {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using aligned_ptr = std::unique_ptr<T[], aligned_free>;

// `count` elements, 64-byte aligned (the allocation is rounded up to 64 bytes).
template <class T> aligned_ptr<T> make_aligned(std::size_t count) {
    std::size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
    return aligned_ptr<T>(static_cast<T*>(std::aligned_alloc(64, bytes ? bytes : 64)));
}

// A twiddle set built for `code` with its own buffer.
struct twiddles {
    qm_FFT_twiddle_set set{};
    aligned_ptr<char> buffer;
    explicit twiddles(i32 code) : buffer(make_aligned<char>(qm_FFT_twiddle_bytes(u32(code)))) {
        qm_FFT_build_twiddles(&set, buffer.get(), code);
    }
};

inline std::vector<u32> random_words(std::mt19937_64& rng, std::size_t n) {
    std::vector<u32> w(n);
    for (auto& x : w)
        x = u32(rng());
    return w;
}

} // namespace fft_testing
