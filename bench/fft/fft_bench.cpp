// FFT squares and products for every size code of the front-end's FFT range,
// beside GMP on the same operands in the same run. Counter vs_gmp is GMP's
// time divided by the FFT's (above 1: the FFT is faster).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "../common/bench_kit.h"
#include "arith_mul/mul_frontend.h"
#include "fft/fft.h"

namespace {

// The front-end hands products below this size to the FFT.
constexpr u64 largest_fft_product_bits = qm_MUL_fft_limit_bits;

// Holds one size row's operands, twiddle table and transform buffers. Each transform buffer has N
// doubles, and the S buffer has N 32-bit words. The destructor frees all four aligned blocks.
struct setup {
    i32 code;
    u32 bits;
    u64 N;
    u64 words; // product words
    qm_FFT_twiddle_set set{};
    double* tw;
    double *T1, *T2;
    u32* S;
    std::vector<u32> a, b, out;
    explicit setup(const qm_FFT_size_row& row)
        : code(i32(row.code)), bits(u32(row.bits)), N(qm_FFT_length(code)) {
        // The product size in 32-bit words, capped so the product stays inside the front-end's FFT
        // range. For example, a capacity of 4096 bits gives 128 words.
        words = row.capacity / 32;
        if (words * 32 > largest_fft_product_bits) words = largest_fft_product_bits / 32;
        tw = static_cast<double*>(std::aligned_alloc(64, qm_FFT_twiddle_bytes(code + 4)));
        qm_FFT_build_twiddles(&set, tw, code + 4);
        T1 = static_cast<double*>(std::aligned_alloc(64, 8 * N));
        T2 = static_cast<double*>(std::aligned_alloc(64, 8 * N));
        S = static_cast<u32*>(std::aligned_alloc(64, 4 * N));
        // Seeding with the size code gives the same operands to every run of a row.
        std::mt19937_64 rng(row.code);
        // a gets the lower half of the words and b the rest, so together they fill the product.
        // With 7 words, a has 3 and b has 4.
        a.resize(words / 2);
        b.resize(words - words / 2);
        for (auto& x : a)
            x = u32(rng());
        for (auto& x : b)
            x = u32(rng());
        out.resize(words);
    }
    ~setup() {
        std::free(tw);
        std::free(T1);
        std::free(T2);
        std::free(S);
    }
};

void fft_once(setup& s, bool square) {
    // a is always transformed into T1. The square then reuses T1 alone and asks for 2 * a.size()
    // output words.
    qm_FFT_forward_words(s.T1, s.a.data(), s.a.size(), s.code, s.bits, &s.set, s.S);
    if (square) {
        qm_FFT_sqr_inverse_words(s.T1, s.out.data(), 0, 2 * s.a.size(), s.code, s.bits, &s.set,
                                 s.S);
    } else {
        // The product also transforms b into T2, and the inverse combines T1 and T2 into all
        // s.words words.
        qm_FFT_forward_words(s.T2, s.b.data(), s.b.size(), s.code, s.bits, &s.set, s.S);
        qm_FFT_mul_inverse_words(s.T1, s.T2, s.out.data(), 0, s.words, s.code, s.bits, &s.set, s.S);
    }
}

void run(benchmark::State& state, bool square) {
    // The argument is a row index into qm_FFT_max_bits_table, as registered by codes.
    setup s(qm_FFT_max_bits_table[state.range(0)]);
    // This loop gives Google Benchmark's own time. The fft_us and gmp_us counters come from the
    // separate rounds below.
    for (auto _ : state) {
        fft_once(s, square);
        benchmark::DoNotOptimize(s.out.data());
    }
    mpz_t x, y, z;
    mpz_inits(x, y, z, nullptr);
    // GMP imports the same 32-bit words, least significant first in native byte order, so both
    // sides multiply equal numbers.
    mpz_import(x, s.a.size(), -1, 4, 0, 0, s.a.data());
    mpz_import(y, s.b.size(), -1, 4, 0, 0, s.b.data());
    // Alternate the two so that both see the same machine.
    double fft = 1e30, gmp = 1e30;
    for (int round = 0; round < 3; ++round) {
        fft = std::min(fft, bench_kit::fastest([&] { fft_once(s, square); }, 0.002, 5));
        gmp = std::min(gmp, bench_kit::fastest([&] { mpz_mul(z, x, square ? x : y); }, 0.002, 5));
    }
    mpz_clears(x, y, z, nullptr);
    state.counters["words"] = double(s.words);
    state.counters["code"] = double(s.code);
    state.counters["fft_us"] = fft * 1e6;
    state.counters["gmp_us"] = gmp * 1e6;
    state.counters["vs_gmp"] = gmp / fft;
}

void BM_fft_square(benchmark::State& state) {
    run(state, true);
}
void BM_fft_multiply(benchmark::State& state) {
    run(state, false);
}

void codes(benchmark::internal::Benchmark* b) {
    // Rows are registered in order, up to and including the first whose capacity reaches the
    // limit. That last row is then clipped by setup's cap on words.
    for (u64 r = 0; r < qm_FFT_max_bits_rows; ++r) {
        b->Arg(i64(r));
        if (qm_FFT_max_bits_table[r].capacity >= largest_fft_product_bits) break;
    }
}

} // namespace

// Each size runs for at least 0.05 s in the framework's loop.
BENCHMARK(BM_fft_square)->Apply(codes)->MinTime(0.05);
BENCHMARK(BM_fft_multiply)->Apply(codes)->MinTime(0.05);
BENCHMARK_MAIN();
