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
#include <gmp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_tp.h"
#include "vst/operands.h"
#include "vst/prime_tables.h"
#include "vst_kernels/transforms.h"

namespace {

void* aligned(u64 bytes) {
    const u64 b = (bytes + 63) & ~u64(63);
    void* p = std::aligned_alloc(64, b);
    std::memset(p, 0, b);
    return p;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const qm_VST::TwiddleTables& tables() {
    static qm_VST::TwiddleTables* t = [] {
        auto* b = static_cast<qm_VST::TwiddleTables*>(aligned(qm_VST_tables_bytes(76)));
        qm_VST_build_tables_inline(b, 76);
        return b;
    }();
    return *t;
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

struct operands {
    std::vector<u64> a, b, out;
    explicit operands(u64 n) : a(n), b(n), out(2 * n) {
        std::mt19937_64 rng(n);
        for (auto& x : a)
            x = rng();
        for (auto& x : b)
            x = rng();
    }
};

template <int primes>
void run(benchmark::State& state, const vst_plan& plan, operands& o, u64 rounds) {
    const u64 n = o.a.size();
    vst_product<primes> v(plan);
    mpz_t x, y, z;
    mpz_inits(x, y, z, nullptr);
    mpz_import(x, n, -1, 8, 0, 0, o.a.data());
    mpz_import(y, n, -1, 8, 0, 0, o.b.data());
    const u64 bits = 128 * n;
    qm_MUL_tables mt;
    void* tm = aligned(qm_transform_tables_memory(bits));
    qm_MUL_build_tables(&mt, tm, bits);
    alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
    qmp_HNT_tp* tp = qm_HNT_build(storage, bits, 1, &mt);
    void* hbuf = aligned(2 * tp->transform_bytes + tp->scratch_bytes);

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
                mpz_mul(z, x, y);
                std::vector<u64> want(2 * n, 0);
                mpz_export(want.data(), nullptr, -1, 8, 0, 0, z);
                exact = want == o.out;
            }
            t0 = std::chrono::steady_clock::now();
            mpz_mul(z, x, y);
            gmp = std::min(gmp, seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            tp->mul_c64(o.out.data(), o.a.data(), n, o.b.data(), n, hbuf);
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
    mpz_clears(x, y, z, nullptr);
    std::free(hbuf);
    std::free(tm);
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
