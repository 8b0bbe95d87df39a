// One-thread VST products through the serial tops beside GMP's mpz_mul and
// the HNT's one-thread product, in one run, for operands of n 64-bit words.
//
// The VST is driven as the in-memory parameter object drives it: the
// parameter row for 128 n product bits, the table block of sk 76, the
// in-cache level of the plan (element bytes * 2^ck <= 1.5 MiB, ck <= the
// set's table level and k - k/2), columns of min(ck, k/2) levels; the forward
// top for each operand, the product top, the carry propagation. The product
// is checked against GMP once. The three products run in alternating rounds;
// each figure is its fastest round (the machine is shared).
//
// Counters: vst_ms (with fwd_ms for one forward transform and mul_ms for the
// product top with its output), gmp_ms, hnt_ms, vs_gmp (GMP's time over the
// VST's: above 1 the VST is faster) and vs_hnt (the VST's time over the
// HNT's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../common/bench_kit.h"
#include "../common/reference_products.h"
#include "vst/operands.h"
#include "vst/prime_tables.h"
#include "vst_kernels/transforms.h"
#include "vst_tables.h"

namespace {

using bench_kit::aligned;
using bench_kit::operands;
using bench_kit::seconds_since;

const qm_VST::TwiddleTables& tables() {
    return vst_tables<76>();
}

// The parameter object's plan for one thread.
struct vst_plan {
    qmb_VST_tp t;
    const qm_VST::PrimeSet* set;
    i32 ck, inner;
    u64 packed_stride, transform_bytes, work_bytes, operand_bytes, twiddle_bytes, record_bytes;
    explicit vst_plan(u64 bits) {
        qm_VST_find_params(&t, bits);
        set = qm_VST_get_primeset(&tables(), &t);
        const i32 L = qm_VST_twiddle_levels(76, t.p, t.m), h = t.k >> 1;
        const i32 c = L < t.k - h ? L : t.k - h;
        const u64 b = set->element_bytes, limit = 1572864;
        ck = 4;
        if (c > 4 && (b << 5) <= limit)
            for (i32 x = 5; x <= c && (b << x) <= limit; ++x)
                ck = x;
        inner = ck < h ? ck : h;
        packed_stride = 12 * set->element_vectors / 16;
        transform_bytes = (12 * set->element_vectors) << t.k;
        const u64 n = (u64(1) << ck) + 1;
        work_bytes = 16 * (n * set->element_vectors + (n >> 2));
        operand_bytes = 2 * set->element_bytes;
        twiddle_bytes = 80 * set->pair_count << ck;
        record_bytes = (set->pair_count == 2 ? 48 : 80) << (inner - 1);
    }
};

template <int primes> struct vst_product {
    const vst_plan& p;
    void *T, *T2, *work, *operand, *twiddles;
    i64* records;
    explicit vst_product(const vst_plan& plan)
        : p(plan), T(aligned(plan.transform_bytes)), T2(aligned(plan.transform_bytes)),
          work(aligned(plan.work_bytes)), operand(aligned(plan.operand_bytes)),
          twiddles(aligned(plan.twiddle_bytes)),
          records(static_cast<i64*>(aligned(plan.record_bytes))) {}
    ~vst_product() {
        for (void* x : {T, T2, work, operand, twiddles, static_cast<void*>(records)})
            std::free(x);
    }
    void forward(const std::vector<u64>& x, void* into) {
        vst::operand_reader<u64, primes> r(p.set, x.data(), x.size());
        qm_VST_forward_serial(p.set, &r, 0, 1, operand, p.packed_stride, p.t.k, p.inner, into,
                              static_cast<double*>(work), p.ck,
                              static_cast<vst::residue_pair*>(twiddles));
    }
    void multiply(std::vector<u64>& out) {
        std::memset(records, 0, p.record_bytes);
        vst::operand_writer<u64, primes> w(p.set, out.data(), 0, out.size(), u32(p.t.k),
                                           u32(p.t.s + p.t.k), u64(p.t.m), 0, u32(p.inner),
                                           records);
        qm_VST_multiply_serial(p.set, &w, 0, 1, operand, p.packed_stride, p.t.k, p.inner, T, T2,
                               static_cast<double*>(work), p.ck,
                               static_cast<vst::residue_pair*>(twiddles));
        w.propagate_carries();
    }
};

template <int primes>
void run(benchmark::State& state, const vst_plan& plan, operands& o, u64 rounds) {
    const u64 n = o.a.size();
    vst_product<primes> v(plan);
    bench_kit::gmp_operands g(o);
    bench_kit::hnt_product h(128 * n, 1);

    double vst = 1e30, fwd = 1e30, mul = 1e30, gmp = 1e30, hnt = 1e30;
    bool exact = true;
    for (auto _ : state) {
        for (u64 r = 0; r < rounds; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            v.forward(o.a, v.T);
            const double f = seconds_since(t0);
            v.forward(o.b, v.T2);
            auto t1 = std::chrono::steady_clock::now();
            v.multiply(o.out);
            const double m = seconds_since(t1);
            vst = std::min(vst, seconds_since(t0));
            fwd = std::min(fwd, f);
            mul = std::min(mul, m);
            if (r == 0) {
                g.mul();
                exact = g.product(2 * n) == o.out;
            }
            t0 = std::chrono::steady_clock::now();
            g.mul();
            gmp = std::min(gmp, seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            h.mul(o);
            hnt = std::min(hnt, seconds_since(t0));
        }
    }
    if (!exact) state.SkipWithError("the VST product differs from mpz_mul");
    state.counters["p"] = plan.t.p;
    state.counters["m"] = plan.t.m;
    state.counters["k"] = plan.t.k;
    state.counters["ck"] = plan.ck;
    state.counters["vst_ms"] = 1e3 * vst;
    state.counters["fwd_ms"] = 1e3 * fwd;
    state.counters["mul_ms"] = 1e3 * mul;
    state.counters["gmp_ms"] = 1e3 * gmp;
    state.counters["hnt_ms"] = 1e3 * hnt;
    state.counters["vs_gmp"] = gmp / vst;
    state.counters["vs_hnt"] = vst / hnt;
}

void product(benchmark::State& state) {
    const u64 n = u64(state.range(0));
    operands o(n);
    const vst_plan plan(128 * n);
    const u64 rounds = n >= 10000000 ? 3 : n >= 1000000 ? 5 : 15;
    if (plan.t.p == 4)
        run<4>(state, plan, o, rounds);
    else
        run<8>(state, plan, o, rounds);
}

// The VST product alone, for profiling: forward, forward, product.
template <int primes> void alone(benchmark::State& state, const vst_plan& plan, operands& o) {
    vst_product<primes> v(plan);
    for (auto _ : state) {
        v.forward(o.a, v.T);
        v.forward(o.b, v.T2);
        v.multiply(o.out);
    }
}

void vst_alone(benchmark::State& state) {
    const u64 n = u64(state.range(0));
    operands o(n);
    const vst_plan plan(128 * n);
    if (plan.t.p == 4)
        alone<4>(state, plan, o);
    else
        alone<8>(state, plan, o);
}

} // namespace

BENCHMARK(vst_alone)->Arg(1000000)->ArgNames({"words64"})->Unit(benchmark::kMillisecond);
BENCHMARK(product)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->ArgNames({"words64"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
