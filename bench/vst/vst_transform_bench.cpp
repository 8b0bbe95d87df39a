// VST radix kernels and in-cache transforms, SSE beside the scalar twin.
//
// radix:    one kernel call on 4 or 8 elements of the p8m3 set (96 points,
//           4 pairs) held in L1/L2, per variant and direction; counter
//           ns_per_vector is the time per residue vector of the call and
//           ns_per_product the time per modular product the variant does
//           (what the kernel is made of), scalar_over_sse the SIMD gain.
// scale:    qm_VST_scale_each on one element: one product per vector, the
//           throughput bound of the products in a streaming loop.
// in_cache: qm_VST_forward_in on a row of 2^l packed elements (forward
//           element levels and leaves), per vector and level.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "../common/bench_kit.h"
#include "vst/prime_tables.h"
#include "vst_kernels/internal/transform_impl.h"
#include "vst_kernels/kernels.h"
#include "vst_kernels/residue.h"
#include "vst_kernels/transforms.h"
#include "vst_tables.h"

namespace {

using bench_kit::aligned;
using bench_kit::fastest;

const qm_VST::TwiddleTables& tables() {
    return vst_tables<76>();
}

void fill(double* x, u64 vectors, const qm_VST::PrimeSet& set, u64 seed) {
    std::mt19937_64 rng(seed);
    for (u64 j = 0; j < vectors; ++j)
        for (int l = 0; l < 2; ++l) {
            const double q = set.pairs[(j / set.block_points) % set.pair_count]->q.lane[l];
            x[2 * j + l] =
                std::nearbyint((double(rng() % 1000000) / 1e6 - 0.5) * q * 0x1p25) * 0x1p-25;
        }
}

// Products per vector of each variant (per butterfly of n vectors).
double products_per_vector(int radix, vstk::var v) {
    using vstk::var;
    if (radix == 4) return v == var::outer ? 9.0 / 4 : v == var::blocks_reduced ? 1 : 1;
    return v == var::outer ? 21.0 / 8 : 12.0 / 8;
}

void radix(benchmark::State& state) {
    const int radix = int(state.range(0));
    const auto v = vstk::var(state.range(1));
    const bool inverse = state.range(2) != 0;
    const qm_VST::PrimeSet& set = tables().sets[5]; // p8m3
    const u64 V = set.element_vectors;
    double* x = static_cast<double*>(aligned(16 * V * radix));
    fill(x, V * radix, set, 7);
    const u64 pc = set.pair_count;
    auto* steps = static_cast<vst::residue_pair*>(aligned(16 * pc * 8));
    auto* rows = static_cast<vst::residue_pair*>(aligned(64 * pc * 8));
    for (u64 i = 0; i < pc * 8; ++i)
        steps[i] = qm_VST_c_one;
    for (u64 i = 0; i < pc * 32; ++i)
        rows[i] = qm_VST_c_one;
    double* e[8];
    for (int j = 0; j < radix; ++j)
        e[j] = x + 2 * V * j;
    vstk::twiddles t = vstk::context(6, 1);
    t.rows = rows;
    t.steps = steps;
    auto call = [&](auto backend) {
        using Vt = decltype(backend);
        // Forward then inverse keeps the values in range (4x or 8x grows
        // slowly; the sets' reductions absorb it).
        if (radix == 4)
            vstk::radix4<Vt>::run(v, inverse, &set, e, t);
        else
            vstk::radix8<Vt>::run(v, inverse, &set, e, t);
        if (radix == 4)
            vstk::radix4<Vt>::run(v, !inverse, &set, e, t);
        else
            vstk::radix8<Vt>::run(v, !inverse, &set, e, t);
    };
    double sse = 0, scalar = 0;
    for (auto _ : state) {
        sse = fastest([&] { call(vstv::vsse{}); }) / 2;
        scalar = fastest([&] { call(vstv::vscalar{}); }) / 2;
    }
    const double vectors = double(V * radix);
    state.counters["ns_per_vector"] = 1e9 * sse / vectors;
    state.counters["ns_per_product"] = 1e9 * sse / vectors / products_per_vector(radix, v);
    state.counters["scalar_over_sse"] = scalar / sse;
    std::free(x);
    std::free(steps);
    std::free(rows);
}

void scale(benchmark::State& state) {
    const qm_VST::PrimeSet& set = tables().sets[5];
    const u64 V = set.element_vectors;
    double* x = static_cast<double*>(aligned(16 * V));
    fill(x, V, set, 3);
    double s = 0;
    for (auto _ : state)
        s = fastest([&] { qm_VST_scale_each(&set, x, 0); });
    state.counters["ns_per_product"] = 1e9 * s / double(V);
    std::free(x);
}

void in_cache(benchmark::State& state) {
    const i32 l = i32(state.range(0));
    const qm_VST::PrimeSet& set = tables().sets[5];
    const u64 V = set.element_vectors, n = u64(1) << l;
    double* e = static_cast<double*>(aligned(16 * V));
    void* packed = aligned(12 * V * n);
    fill(e, V, set, 5);
    for (u64 i = 0; i < n; ++i)
        qm_VST_pack48(&set, e, static_cast<u8*>(packed) + 12 * V * i);
    void* pristine = aligned(12 * V * n);
    std::memcpy(pristine, packed, 12 * V * n);
    double* work = static_cast<double*>(aligned(16 * ((n + 1) * V + n)));
    double s = 0;
    for (auto _ : state)
        s = fastest([&] {
            std::memcpy(packed, pristine, 12 * V * n);
            qm_VST_forward_in(&set, 12 * V / 16, l, packed, work, l);
        });
    const double copy = fastest([&] { std::memcpy(packed, pristine, 12 * V * n); });
    state.counters["ns_per_vector_level"] =
        1e9 * (s - copy) / double(V * n) / double(l + set.s + 1);
    std::free(e);
    std::free(packed);
    std::free(pristine);
    std::free(work);
}

} // namespace

// Variants: 0 low, 1 points, 2 blocks, 3 blocks_reduced, 4 outer.
BENCHMARK(radix)
    ->ArgsProduct({{4}, {1, 2, 3, 4}, {0, 1}})
    ->ArgsProduct({{8}, {1, 2, 4}, {0, 1}})
    ->ArgNames({"radix", "variant", "inverse"})
    ->Iterations(1);
BENCHMARK(scale)->Iterations(1);
BENCHMARK(in_cache)->Arg(4)->Arg(7)->ArgNames({"l"})->Iterations(1);

BENCHMARK_MAIN();
