// VST kernels and conversions.
//
// leaf:        one pair run of one base block per call, for every m: forward,
//              square and multiply, SSE and its scalar twin (counters sse_ns,
//              scalar_ns and scalar_over_sse, the SIMD speed-up).
// element:     the whole-element conversions (input residues, scaling,
//              recombination, pack, unpack) on one element, SSE and scalar.
// conversions: every conversion of one product of two operands of n 64-bit
//              words: the readers over every block of both operands and the
//              writer over every block of the product (scaling, recombination,
//              words, carries), with GMP's mpz_mul and the HNT's one-thread
//              product of the same operands timed in the same run. Counters:
//              pct_of_gmp and pct_of_hnt (the conversions' time as a share).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "../common/bench_kit.h"
#include "../common/reference_products.h"
#include "vst/operands.h"
#include "vst/prime_tables.h"
#include "vst_kernels/internal/backend.h"
#include "vst_kernels/kernels.h"
#include "vst_tables.h"

namespace {

using bench_kit::aligned;
using bench_kit::fastest;
using bench_kit::operands;

const qm_VST::TwiddleTables& tables() {
    return vst_tables<47>();
}

// Reduced residues in a run or element of pairs[j / per_pair].
void fill(double* x, u64 vectors, const qm_VST::PrimePair* const* pairs, u64 per_pair, u64 seed) {
    std::mt19937_64 rng(seed);
    for (u64 j = 0; j < vectors; ++j)
        for (int l = 0; l < 2; ++l) {
            const double q = pairs[j / per_pair]->q.lane[l];
            x[2 * j + l] =
                std::nearbyint((double(rng() % 1000000) / 1e6 - 0.5) * q * 0x1p25) * 0x1p-25;
        }
}

// ---- leaf kernels -----------------------------------------------------------------

// A batch of runs, refilled from a pristine copy outside the timing (the
// forward kernel's outputs are not valid inputs of another forward).
void leaf(benchmark::State& state) {
    const int m = int(state.range(0)), op = int(state.range(1));
    const qm_VST::PrimeSet& set = tables().sets[m >> 1];
    const qm_VST::PrimePair* pair = set.pairs[0];
    const u64 N = set.block_points, runs = 64;
    double* x = static_cast<double*>(aligned(16 * N * runs));
    double* y = static_cast<double*>(aligned(16 * N * runs));
    double* b = static_cast<double*>(aligned(16 * N));
    std::vector<const qm_VST::PrimePair*> pp(runs * N, pair);
    fill(y, N * runs, pp.data(), N * runs, 1);
    fill(b, N, pp.data(), N, 2);
    auto batch = [&](vst_backend be) {
        std::memcpy(x, y, 16 * N * runs);
        for (u64 r = 0; r < runs; ++r) {
            double* run = x + 2 * N * r;
            if (op == 0)
                vst_leaf_forward_b(be, m, pair, run);
            else if (op == 1)
                vst_leaf_square_b(be, m, pair, run);
            else
                vst_leaf_multiply_b(be, m, pair, run, b);
        }
    };
    const double copy = fastest([&] { std::memcpy(x, y, 16 * N * runs); });
    double sse = 0, scalar = 0;
    for (auto _ : state) {
        sse = (fastest([&] { batch(vst_backend::sse); }) - copy) / double(runs);
        scalar = (fastest([&] { batch(vst_backend::scalar); }) - copy) / double(runs);
    }
    state.counters["points"] = double(N);
    state.counters["sse_ns"] = 1e9 * sse;
    state.counters["scalar_ns"] = 1e9 * scalar;
    state.counters["scalar_over_sse"] = scalar / sse;
    std::free(x);
    std::free(y);
    std::free(b);
}

// ---- element conversions ----------------------------------------------------------

void element(benchmark::State& state) {
    const int slot = int(state.range(0)), op = int(state.range(1));
    const qm_VST::PrimeSet& set = tables().sets[slot];
    const u64 V = set.element_vectors, P = set.block_points;
    double* e = static_cast<double*>(aligned(16 * V));
    double* keep = static_cast<double*>(aligned(16 * V));
    u8* packed = static_cast<u8*>(aligned(12 * V));
    u64* limbs = static_cast<u64*>(aligned(32 * P));
    std::mt19937_64 rng(3);
    for (u64 i = 0; i < 4 * P; ++i)
        limbs[i] = rng() & ((u64(1) << 24) - 1);
    fill(keep, V, set.pairs, P, 4);
    qm_VST_pack48(&set, keep, packed);
    auto run = [&](vst_backend be) {
        switch (op) {
        case 0:
            vst_input_residues_b(be, &set, e, limbs);
            break;
        case 1:
            vst_scale_each_b(be, &set, keep, 0); // scaling by 1 keeps the values valid
            break;
        case 2:
            std::memcpy(e, keep, 16 * V);
            vst_crt_b(be, &set, e, false);
            break;
        case 3:
            vst_pack48_b(be, &set, keep, packed);
            break;
        default:
            vst_unpack48_b(be, &set, e, packed);
        }
    };
    double sse = 0, scalar = 0;
    for (auto _ : state) {
        sse = fastest([&] { run(vst_backend::sse); });
        scalar = fastest([&] { run(vst_backend::scalar); });
    }
    state.counters["sse_ns"] = 1e9 * sse;
    state.counters["scalar_ns"] = 1e9 * scalar;
    state.counters["scalar_over_sse"] = scalar / sse;
    std::free(e);
    std::free(keep);
    std::free(packed);
    std::free(limbs);
}

// ---- whole-product conversions ----------------------------------------------------

double gmp_seconds(const operands& o) {
    bench_kit::gmp_operands g(o);
    return fastest([&] { g.mul(); }, 0.3, 3);
}

double hnt_seconds(operands& o) {
    bench_kit::hnt_product h(128 * o.a.size(), 1);
    return fastest([&] { h.mul(o); }, 0.3, 3);
}

template <int primes>
double conversion_seconds(const qm_VST::PrimeSet& set, const qmb_VST_tp& t, operands& o,
                          double& read_s, double& write_s) {
    const u64 n = o.a.size(), blocks = u64(1) << t.k, V = set.element_vectors;
    double* el = static_cast<double*>(aligned(16 * V * 4));
    double* pristine = static_cast<double*>(aligned(16 * V * 4));
    u64* limbs = static_cast<u64*>(aligned(32 * set.block_points));
    const u64 Wb = set.block_points * (primes == 4 ? 9 : 21) / 8;
    u64* scratch = static_cast<u64*>(aligned(16 * Wb));
    const u32 d = u32(t.k >> 1);
    i64* records = static_cast<i64*>(aligned((u64(1) << (d - 1)) * (primes == 4 ? 48 : 80)));
    for (int i = 0; i < 4; ++i)
        fill(pristine + 2 * V * i, V, set.pairs, set.block_points, 5 + i);
    vst::operand_reader<u64, primes> ra(&set, o.a.data(), n), rb(&set, o.b.data(), n);
    auto readers = [&] {
        for (u64 i = 0; i < blocks; ++i) {
            ra.load_block(el, i, limbs);
            rb.load_block(el, i, limbs);
        }
    };
    auto writer = [&] {
        std::memset(records, 0, (u64(1) << (d - 1)) * (primes == 4 ? 48 : 80));
        vst::operand_writer<u64, primes> w(&set, o.out.data(), 0, 2 * n, u32(t.k), u32(t.s + t.k),
                                           u64(t.m), 0, d, records);
        for (u64 b0 = 0; b0 < blocks / 4; ++b0) {
            std::memcpy(el, pristine, 16 * V * 4);
            w.store_blocks(b0, el, b0 + blocks / 4, el + 2 * V, b0 + blocks / 2, el + 4 * V,
                           b0 + 3 * blocks / 4, el + 6 * V, scratch);
        }
        w.propagate_carries();
    };
    read_s = fastest(readers, 0.3, 3);
    write_s = fastest(writer, 0.3, 3);
    const double s = read_s + write_s;
    std::free(el);
    std::free(pristine);
    std::free(limbs);
    std::free(scratch);
    std::free(records);
    return s;
}

void conversions(benchmark::State& state) {
    const u64 n = u64(state.range(0));
    operands o(n);
    qmb_VST_tp t;
    qm_VST_find_params(&t, 128 * n);
    const qm_VST::PrimeSet& set = *qm_VST_get_primeset(&tables(), &t);
    double conv = 0, gmp = 0, hnt = 0, read = 0, write = 0;
    for (auto _ : state) {
        conv = t.p == 4 ? conversion_seconds<4>(set, t, o, read, write)
                        : conversion_seconds<8>(set, t, o, read, write);
        gmp = gmp_seconds(o);
        hnt = hnt_seconds(o);
    }
    state.counters["p"] = t.p;
    state.counters["m"] = t.m;
    state.counters["k"] = t.k;
    state.counters["conv_ms"] = 1e3 * conv;
    state.counters["readers_ms"] = 1e3 * read;
    state.counters["writer_ms"] = 1e3 * write;
    state.counters["gmp_ms"] = 1e3 * gmp;
    state.counters["hnt_ms"] = 1e3 * hnt;
    state.counters["pct_of_gmp"] = 100 * conv / gmp;
    state.counters["pct_of_hnt"] = 100 * conv / hnt;
}

} // namespace

BENCHMARK(leaf)
    ->ArgsProduct({{1, 3, 5, 7}, {0, 1, 2}})
    ->ArgNames({"m", "op"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Slots 0, 4, 6: p4m1, p8m1, p8m5. Ops: input residues, scale, crt, pack, unpack.
BENCHMARK(element)
    ->ArgsProduct({{0, 4, 6}, {0, 1, 2, 3, 4}})
    ->ArgNames({"set", "op"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(conversions)
    ->Arg(1000000)
    ->Arg(10000000)
    ->ArgNames({"words64"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
