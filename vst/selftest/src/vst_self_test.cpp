// The VST self-test: the largest single-threaded VST square that fits a
// memory budget, run on every thread for a given time, every product
// checked by its hash modulo 2^61 - 1.
//
// Block layout: the run's tables for a largest product of 2^38 bits, the VST
// threshold (so the VST block exists at scale 76 whatever the test size),
// rounded up to 16 bytes; the operand (W' = W rounded down to even words;
// the budget counts 8W bytes rounded up to 16); then one area per worker of
// A(W) = 16W + qm_VST_memory(128W, threads) bytes, rounded up to 16: the
// product, two transforms and the scratch. The memory figure is planned for
// all the threads while a worker's object uses one, so it covers the worker.
//
// The sizing doubles the operand from 512 words while it fits (at most 34
// times), then bisects from 256 words. Past the VST table the memory figure
// is all ones and the need saturates, so the sizing stays below it.
#include "vst_selftest/vst_self_test.h"

#include <cstring>
#include <new>

#include "arith/mul_params.h"
#include "arith/mul_timed_squares.h"
#include "arith/test_words.h"
#include "arith_mul/mul_frontend.h"
#include "arith_mul/mul_sizing.h"
#include "support/console.h"
#include "support/self_test_rounds.h"
#include "support/thread.h"
#include "vst/vst_tp.h"

namespace {

constexpr u64 kFirstWords = 512;
constexpr u64 kSmallestWords = 256;
constexpr u32 kDoublings = 34;
// Where the doubling ends when every size fits: 72 * 2^36 words.
constexpr u64 kLargestWords = 4947802324992ull;
constexpr u64 kAllOnes = ~u64(0);

inline u64 round16(u64 x) {
    return (x + 15) & ~u64(15);
}

u64 tables_bytes() {
    return round16(qm_transform_tables_memory(qm_MUL_vst_threshold_bits));
}

// One worker's area, or all ones past the VST table.
u64 area_bytes(u64 W, u64 threads) {
    const u64 vst = qm_VST_memory(128 * W, threads);
    if (vst == kAllOnes || vst > kAllOnes - 16 * W - 15) return kAllOnes;
    return round16(16 * W + vst);
}

} // namespace

u64 qm_VST_test_need(u64 W, u64 threads) {
    const u64 area = area_bytes(W, threads);
    if (area == kAllOnes || (threads && area > (kAllOnes / 2) / threads)) return kAllOnes;
    return tables_bytes() + area * threads + round16(8 * W);
}

u64 qm_VST_test_words(u64 bytes, u64 threads) {
    u64 W = kFirstWords, hi = kLargestWords;
    for (u32 i = 0; i < kDoublings; ++i, W *= 2)
        if (qm_VST_test_need(W, threads) >= bytes) {
            hi = W;
            break;
        }
    return qm_self_test_bisect(kSmallestWords, hi, bytes,
                               [&](u64 w) { return qm_VST_test_need(w, threads); });
}

u64 qm_VST_test_task(qm_thread* t) {
    return qm_mul_test_worker<qmp_VST_tp>(t, [](void* storage, u64 bits, qm_MUL_tables* tables) {
        return qm_VST_params_for_bits(storage, bits, 1, tables);
    });
}

void qm_VST_test(void* block, u64 bytes, u64 threads, f64 seconds) {
    const u64 W = qm_VST_test_words(bytes, threads);
    if (qm_VST_test_need(W, threads) > bytes) {
        qm_self_test_no_memory("VST Test: ");
        return;
    }
    qm_print("Preparing VST Test...");
    u8* base = static_cast<u8*>(block);
    std::memset(base, 0, bytes);
    qm_MUL_tables tables;
    qm_MUL_build_tables(&tables, base, qm_MUL_vst_threshold_bits);
    const u64 even = W & ~u64(1);
    u64* operand = reinterpret_cast<u64*>(base + tables_bytes());
    for (u64 i = 0; i < even; ++i)
        operand[i] = qm_rand_word64(i);
    u8* areas = reinterpret_cast<u8*>(operand + even);
    const u64 area = area_bytes(W, threads);
    qm_self_test_run<qm_VST_test_params>(
        "VST Test: ", threads, seconds, qm_VST_test_task, [&](u64 i, f64 slice) {
            return qm_VST_test_params{
                &tables, operand, reinterpret_cast<u64*>(areas + i * area), even, slice, 0, 0};
        });
}
