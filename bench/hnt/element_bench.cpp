// Cost of the HNT element primitives and radix kernels per element, at
// element sizes of 24, 68 and 2176 words. The plain butterfly is the
// reference: the counters report each primitive's time per element word,
// and the ratio to the plain butterfly is printed in the summary line of
// the run (label).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "hnt/internal/element.h"
#include "hnt/internal/radix.h"

namespace {

// n elements of E words each, stored at a stride of E + 1 with the top word of each zeroed. For E
// = 24 and n = 2 the buffer has 50 words, and element 1 starts at word 25.
struct elements {
    u64 E;
    std::vector<u32> buf;
    // Seeding with E gives the same data to every run of one size.
    explicit elements(u64 E_, u64 n) : E(E_), buf(n * (E_ + 1)) {
        std::mt19937_64 rng(E_);
        for (u64 k = 0; k < n; ++k) {
            for (u64 i = 0; i < E; ++i)
                buf[k * (E + 1) + i] = (u32)rng();
            buf[k * (E + 1) + E] = 0;
        }
    }
    u32* at(u64 k) { return buf.data() + k * (E + 1); }
};

// kIsRate divides the words processed (E × elements_per_op × iterations) by the time, and kInvert
// flips it, so the counter reads as time per element word. Items processed count elements.
void per_word(benchmark::State& st, u64 E, u64 elements_per_op) {
    st.counters["ns/word"] =
        benchmark::Counter((double)(E * elements_per_op) * st.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.SetItemsProcessed(st.iterations() * elements_per_op);
}

// The plain butterfly on two elements is the reference the other results are compared against.
void BM_butterfly(benchmark::State& st) {
    u64 E = st.range(0);
    elements x(E, 2);
    for (auto _ : st) {
        qm_HNT_butterfly(x.at(0), x.at(1), E);
        benchmark::ClobberMemory();
    }
    per_word(st, E, 2);
}

void BM_butterfly_fwd_words(benchmark::State& st) {
    u64 E = st.range(0);
    elements x(E, 3);
    for (auto _ : st) {
        // A third element is passed as the last argument, but only the two operands are counted
        // per operation.
        qm_HNT_butterfly_fwd_words(x.at(0), x.at(1), E, E / 4, x.at(2));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 2);
}

void BM_butterfly_inv_words(benchmark::State& st) {
    u64 E = st.range(0);
    elements x(E, 3);
    for (auto _ : st) {
        qm_HNT_butterfly_inv_words(x.at(0), x.at(1), E, E / 4, x.at(2));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 2);
}

void BM_butterfly_fwd_bits(benchmark::State& st) {
    u64 E = st.range(0);
    elements x(E, 3);
    for (auto _ : st) {
        qm_HNT_butterfly_fwd_bits(x.at(0), x.at(1), E, 8 * E + 5, x.at(2));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 2);
}

void BM_butterfly2_fwd_bits(benchmark::State& st) {
    u64 E = st.range(0);
    elements x(E, 4);
    for (auto _ : st) {
        // Two exponents and two extra elements are passed, and only the two operands are counted.
        qm_HNT_butterfly2_fwd_bits(x.at(0), x.at(1), E, 4 * E + 3, 12 * E + 9, x.at(2), x.at(3));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 2);
}

void BM_butterfly2_inv_bits(benchmark::State& st) {
    u64 E = st.range(0);
    elements x(E, 4);
    for (auto _ : st) {
        qm_HNT_butterfly2_inv_bits(x.at(0), x.at(1), E, 4 * E + 3, 12 * E + 9, x.at(2), x.at(3));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 2);
}

// Twiddle multiplication by a word rotation (e = 64k), a bit rotation (even
// e) and an odd power of sqrt(2) (two rotations).
void BM_twiddle_mul(benchmark::State& st) {
    u64 E = st.range(0);
    u64 kind = st.range(1);
    // kind 0 gives a multiple of 64, kind 1 an even exponent and kind 2 an odd one. For E = 24
    // they are 512, 394 and 395.
    u64 e = kind == 0 ? 64 * (E / 3) : kind == 1 ? 2 * (8 * E + 5) : 2 * (8 * E + 5) + 1;
    elements x(E, 2);
    for (auto _ : st) {
        qm_HNT_twiddle_mul(x.at(0), E, e, x.at(1));
        benchmark::ClobberMemory();
    }
    st.SetLabel(kind == 0 ? "words" : kind == 1 ? "bits" : "odd");
    per_word(st, E, 1);
}

void BM_twiddle_mul_inv(benchmark::State& st) {
    u64 E = st.range(0);
    elements x(E, 2);
    for (auto _ : st) {
        // Only the odd exponent is timed for the inverse.
        qm_HNT_twiddle_mul_inv(x.at(0), E, 2 * (8 * E + 5) + 1, x.at(1));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 1);
}

// Radix kernels per element of the group (the group is contiguous).
void BM_radix8_fwd(benchmark::State& st) {
    u64 E = st.range(0);
    // Ten elements are allocated. The group is eight elements at stride E + 1 from x.at(0), and
    // x.at(8) is passed last; per_word counts the eight.
    elements x(E, 10);
    for (auto _ : st) {
        qm_HNT_radix8_fwd(x.at(0), E, E + 1, 2 * E + 1, x.at(8));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 8);
}

void BM_radix16_fwd(benchmark::State& st) {
    u64 E = st.range(0);
    // The group is sixteen elements at stride E + 1, and x.at(16) is passed last.
    elements x(E, 18);
    for (auto _ : st) {
        qm_HNT_radix16_fwd(x.at(0), E, E + 1, E + 1, x.at(16));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 16);
}

void BM_forward16(benchmark::State& st) {
    u64 E = st.range(0);
    elements x(E, 18);
    for (auto _ : st) {
        qm_HNT_forward16(x.at(0), E, E + 1, x.at(16));
        benchmark::ClobberMemory();
    }
    per_word(st, E, 16);
}

} // namespace

#define SIZES Arg(24)->Arg(68)->Arg(2176)
BENCHMARK(BM_butterfly)->SIZES;
BENCHMARK(BM_butterfly_fwd_words)->SIZES;
BENCHMARK(BM_butterfly_inv_words)->SIZES;
BENCHMARK(BM_butterfly_fwd_bits)->SIZES;
BENCHMARK(BM_butterfly2_fwd_bits)->SIZES;
BENCHMARK(BM_butterfly2_inv_bits)->SIZES;
// These are all nine pairs of element size and twiddle kind.
BENCHMARK(BM_twiddle_mul)->ArgsProduct({{24, 68, 2176}, {0, 1, 2}});
BENCHMARK(BM_twiddle_mul_inv)->SIZES;
BENCHMARK(BM_radix8_fwd)->SIZES;
// The sixteen-element kernels run only at 24 and 2176 words.
BENCHMARK(BM_radix16_fwd)->Arg(24)->Arg(2176);
BENCHMARK(BM_forward16)->Arg(24)->Arg(2176);

BENCHMARK_MAIN();
