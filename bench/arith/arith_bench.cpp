// Products, squares, hashing and addition beside the corresponding GMP mpn
// routines on the same sizes and data; compare the rows pairwise (ours / GMP).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <vector>

#include "arith/add.h"
#include "arith/hash.h"
#include "arith/karatsuba.h"
#include "arith/test_words.h"

namespace {

// Each operand is n words and r holds 2n words, room for a full product; t gets one word more than
// the scratch asked for, so the GMP runs, which pass 0, still get a one-word buffer. The seeds 0
// and n passed to qm_rand_fill64 are how a and b are filled differently.
struct operands {
    std::vector<u64> a, b, r, t;
    explicit operands(u64 n, u64 scratch) : a(n), b(n), r(2 * n), t(scratch + 1) {
        qm_rand_fill64(a.data(), n, 0);
        qm_rand_fill64(b.data(), n, n);
    }
};

void BM_mul_ours(benchmark::State& st) {
    const u64 n = st.range(0);
    // The scratch size comes from the routine's own sizing call for n, so the timed loop never
    // allocates.
    operands o(n, qmb_MULB_c64i_elm_scratch(n));
    for (auto _ : st) {
        qmb_MULB_c64i_elm(o.r.data(), o.a.data(), o.b.data(), n, o.t.data());
        // Passing r to DoNotOptimize keeps the product from being dropped as unused, so each
        // iteration really multiplies.
        benchmark::DoNotOptimize(o.r.data());
    }
}
void BM_mul_gmp(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n, 0);
    for (auto _ : st) {
        mpn_mul_n(o.r.data(), o.a.data(), o.b.data(), n);
        benchmark::DoNotOptimize(o.r.data());
    }
}
void BM_sqr_ours(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n, qmb_MULB_c64i_sqr_scratch(n));
    for (auto _ : st) {
        qmb_MULB_c64i_sqr(o.r.data(), o.a.data(), n, o.t.data());
        benchmark::DoNotOptimize(o.r.data());
    }
}
void BM_sqr_gmp(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n, 0);
    for (auto _ : st) {
        mpn_sqr(o.r.data(), o.a.data(), n);
        benchmark::DoNotOptimize(o.r.data());
    }
}
// Unbalanced: 4n x n words.
void BM_mul_unbalanced_ours(benchmark::State& st) {
    const u64 n = st.range(0);
    // The operands are built at 4n words, so b is also 4n long but only its first n words are
    // read. For n = 64, a has 256 words and the 320-word product fits in r's 512.
    operands o(4 * n, qmb_MULB_c64i_mul_scratch(4 * n, n));
    for (auto _ : st) {
        qmb_MULB_c64i_mul(o.r.data(), o.a.data(), 4 * n, o.b.data(), n, o.t.data());
        benchmark::DoNotOptimize(o.r.data());
    }
}
void BM_mul_unbalanced_gmp(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(4 * n, 0);
    for (auto _ : st) {
        mpn_mul(o.r.data(), o.a.data(), 4 * n, o.b.data(), n);
        benchmark::DoNotOptimize(o.r.data());
    }
}

// Per word: hashing beside GMP's remainder by one limb (the nearest GMP
// routine: one pass producing a residue), addition beside mpn_add_n.
void BM_hash_ours(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n, 0);
    for (auto _ : st)
        benchmark::DoNotOptimize(qm_hash_words64(o.a.data(), n, 0));
    // Counting words as items makes the report a rate per word, so sizes and routines can be
    // compared directly.
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_hash_gmp_mod_1(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n, 0);
    for (auto _ : st)
        benchmark::DoNotOptimize(mpn_mod_1(o.a.data(), n, qm_m61_prime));
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_add_ours(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n, 0);
    for (auto _ : st) {
        // The n 64-bit words are read as 2n 32-bit words, so the same bytes are added as with
        // mpn_add_n.
        benchmark::DoNotOptimize(ADD_add_nr2(reinterpret_cast<u32*>(o.r.data()),
                                             reinterpret_cast<const u32*>(o.a.data()),
                                             reinterpret_cast<const u32*>(o.b.data()), 2 * n, 0));
    }
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_add_gmp(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n, 0);
    for (auto _ : st)
        benchmark::DoNotOptimize(mpn_add_n(o.r.data(), o.a.data(), o.b.data(), n));
    st.SetItemsProcessed(st.iterations() * n);
}

// Basecase alone, at the sizes the Karatsuba recursion bottoms out in.
void BM_basecase_ours(benchmark::State& st) {
    const u64 n = st.range(0);
    operands o(n, 0);
    for (auto _ : st) {
        qmb_MULB_c64i_elmB(o.r.data(), o.a.data(), o.b.data(), n);
        benchmark::DoNotOptimize(o.r.data());
    }
}

// Sizes of 16 to 4096 words, each four times the last, appended to each registration that uses the
// macro.
#define SIZES ->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)
BENCHMARK(BM_mul_ours) SIZES;
BENCHMARK(BM_mul_gmp) SIZES;
BENCHMARK(BM_sqr_ours) SIZES;
BENCHMARK(BM_sqr_gmp) SIZES;
// The basecase at 8 and 10 words is paired with the next line's mpn_mul_n at the same sizes;
// BM_mul_gmp is registered twice so those rows join its main ones.
BENCHMARK(BM_basecase_ours)->Arg(8)->Arg(10);
BENCHMARK(BM_mul_gmp)->Arg(8)->Arg(10);
BENCHMARK(BM_mul_unbalanced_ours)->Arg(64)->Arg(1024);
BENCHMARK(BM_mul_unbalanced_gmp)->Arg(64)->Arg(1024);
BENCHMARK(BM_hash_ours) SIZES;
BENCHMARK(BM_hash_gmp_mod_1) SIZES;
BENCHMARK(BM_add_ours) SIZES;
BENCHMARK(BM_add_gmp) SIZES;

} // namespace

BENCHMARK_MAIN();
