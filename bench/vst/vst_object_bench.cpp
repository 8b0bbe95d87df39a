// VST products through the parameter objects, for operands of 10^6 and 10^7
// 64-bit words, beside GMP's mpz_mul and the all-thread HNT in one run: the
// in-memory object on one thread and on every thread, and the disk-backed
// object on every thread with its files held in memory. The VST runs at any
// size here, as in its self-test (the front-end takes it from 2^38 bits).
//
// The five products run in alternating rounds; each figure is its fastest
// round (the machine is shared). Every product is checked against GMP's.
//
// Counters: gmp_ms, vst1_ms, vst_ms (every thread), hnt_ms, disk_ms;
// vs_gmp = gmp / vst (above 1: the VST is faster), scaling = vst1 / vst,
// vs_hnt = vst / hnt (at most 1: no slower than the HNT), disk_vs_memory =
// disk / vst; passes (of the disk forward and inverse), moved = bytes read
// and written by the disk product over one transform's bytes, level (rows
// done in memory by the pointwise pass) and buffer_mb.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_tp.h"
#include "support/mem_swap_file.h"
#include "support/thread.h"
#include "vst/vst_disk_tp.h"
#include "vst/vst_tp.h"
#include "../common/bench_kit.h"
#include "../common/counting_sf.h"
#include "../common/reference_products.h"

namespace {

using bench_kit::seconds_since;

struct aligned_block {
    u8* p;
    explicit aligned_block(u64 bytes) : p(static_cast<u8*>(bench_kit::aligned(bytes))) {}
    ~aligned_block() { std::free(p); }
    aligned_block(const aligned_block&) = delete;
    aligned_block& operator=(const aligned_block&) = delete;
};

void vst_products(benchmark::State& state) {
    const u64 n = u64(state.range(0));
    const u64 threads = qm_cpu_count(), bits = 128 * n;
    bench_kit::operands o(n);
    std::vector<u64> want;
    bench_kit::gmp_operands g(o);

    // The VST's tables (the block of every run from 2^38 bits) and the HNT's.
    aligned_block vst_tables_memory(qm_transform_tables_memory(qm_MUL_vst_threshold_bits));
    qm_MUL_tables vst_tables;
    qm_MUL_build_tables(&vst_tables, vst_tables_memory.p, qm_MUL_vst_threshold_bits);
    aligned_block hnt_tables_memory(qm_transform_tables_memory(bits));
    qm_MUL_tables hnt_tables;
    qm_MUL_build_tables(&hnt_tables, hnt_tables_memory.p, bits);

    alignas(16) unsigned char s1[sizeof(qmp_VST_tp)], sn[sizeof(qmp_VST_tp)],
        sh[sizeof(qmp_HNT_tp)];
    const qmp_VST_tp* vst1 = qm_VST_params_for_bits(s1, bits, 1, &vst_tables);
    const qmp_VST_tp* vstn = qm_VST_params_for_bits(sn, bits, threads, &vst_tables);
    const qmp_HNT_tp* hnt = qm_HNT_build(sh, bits, threads, &hnt_tables);
    aligned_block buffer(std::max(2 * vstn->transform_bytes + vstn->scratch_bytes,
                                  2 * hnt->transform_bytes + hnt->scratch_bytes));

    // The disk object with a buffer of about a quarter of a transform.
    const u64 memory_limit = std::max(u64(16) << 20, vstn->transform_bytes / 4);
    qmf_VST_tp disk;
    disk.build_for_size(bits, memory_limit, u64(1) << 20, threads, &vst_tables);
    aligned_block disk_buffer(disk.memory_bytes);
    qm_mem_sfd dev;
    u64 moved = 0;
    counting_sf fa(qm_sfd_create_file(&dev, 8 * n, L"a.sf").file, &moved);
    counting_sf fb(qm_sfd_create_file(&dev, 8 * n, L"b.sf").file, &moved);
    counting_sf fr(qm_sfd_create_file(&dev, 16 * n, L"r.sf").file, &moved);
    counting_sf ta(qm_sfd_create_file(&dev, disk.file_bytes, L"ta.sf").file, &moved);
    counting_sf tb(qm_sfd_create_file(&dev, disk.file_bytes, L"tb.sf").file, &moved);
    qm_sf_write(&fa, 0, 0, 8 * n, o.a.data());
    qm_sf_write(&fb, 0, 0, 8 * n, o.b.data());

    double gmp = 1e30, v1 = 1e30, vn = 1e30, h = 1e30, d = 1e30;
    bool exact = true;
    u64 moved_per_product = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        g.mul();
        gmp = std::min(gmp, seconds_since(t0));
        want = g.product(2 * n);
        for (const qmp_VST_tp* tp : {vst1, vstn}) {
            t0 = std::chrono::steady_clock::now();
            tp->mul_c64(o.out.data(), o.a.data(), n, o.b.data(), n, buffer.p);
            (tp == vst1 ? v1 : vn) = std::min(tp == vst1 ? v1 : vn, seconds_since(t0));
            exact = exact && o.out == want;
        }
        t0 = std::chrono::steady_clock::now();
        hnt->mul_c64(o.out.data(), o.a.data(), n, o.b.data(), n, buffer.p);
        h = std::min(h, seconds_since(t0));
        exact = exact && o.out == want;
        moved = 0;
        t0 = std::chrono::steady_clock::now();
        disk.forward_c64(&ta, 0, &fa, 0, n, disk_buffer.p, disk.memory_bytes, nullptr);
        disk.forward_c64(&tb, 0, &fb, 0, n, disk_buffer.p, disk.memory_bytes, nullptr);
        disk.pointwise_mul(&ta, 0, &tb, 0, disk_buffer.p, disk.memory_bytes, nullptr);
        disk.inverse_c64(&ta, 0, &fr, 0, 0, 2 * n, disk_buffer.p, disk.memory_bytes, nullptr);
        d = std::min(d, seconds_since(t0));
        moved_per_product = moved;
        qm_sf_read(&fr, 0, 0, 16 * n, o.out.data());
        exact = exact && o.out == want;
    }
    if (!exact) state.SkipWithError("a VST or HNT product differs from GMP's");
    state.counters["gmp_ms"] = 1000 * gmp;
    state.counters["vst1_ms"] = 1000 * v1;
    state.counters["vst_ms"] = 1000 * vn;
    state.counters["hnt_ms"] = 1000 * h;
    state.counters["disk_ms"] = 1000 * d;
    state.counters["threads"] = double(vstn->threads);
    state.counters["vs_gmp"] = gmp / vn;
    state.counters["scaling"] = v1 / vn;
    state.counters["vs_hnt"] = vn / h;
    state.counters["disk_vs_memory"] = d / vn;
    state.counters["passes"] = double(disk.passes);
    state.counters["level"] = double(disk.level);
    state.counters["buffer_mb"] = double(disk.memory_bytes) / double(1 << 20);
    state.counters["moved"] = double(moved_per_product) / double(disk.transform_bytes);
}

} // namespace

BENCHMARK(vst_products)
    ->Arg(1000000)
    ->Arg(10000000)
    ->ArgName("words64")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
