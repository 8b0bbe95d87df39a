// The HNT self-test: the largest single-threaded HNT square that fits a
// memory budget, run on every thread for a given time, every product
// checked by its hash modulo 2^61 - 1.
//
// Buffer layout: the twiddle tables (rounded up to 16 bytes), the operand
// (8W' bytes), then one area per worker: the product (16W' bytes), two
// transforms and the object's scratch.
//
// The sizing doubles the operand while it fits, then bisects. The doubling
// stops at the largest square the in-memory HNT serves, so it never asks the
// tables for a size they do not hold.
#include "hnt_selftest/hnt_self_test.h"

#include <cstring>

#include "arith/mul_params.h"
#include "arith/mul_timed_squares.h"
#include "arith/test_words.h"
#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_tp.h"
#include "support/console.h"
#include "support/self_test_rounds.h"
#include "support/thread.h"

namespace {

constexpr u64 kFirstWords = 512;
constexpr u64 kSmallestWords = 256;
constexpr u32 kDoublings = 34;

inline u64 round16(u64 x) {
    return (x + 15) & ~(u64)15;
}

u64 tables_bytes(u64 W) {
    return qm_transform_tables_memory(128 * W);
}

// One worker's area: the 4W-word product, two transforms and the scratch of
// a single-threaded object.
u64 area_bytes(u64 W) {
    return round16(qm_HNT_memory(128 * W, 1) + 16 * W);
}

} // namespace

u64 qm_HNT_test_need(u64 W, u64 threads) {
    return (round16(tables_bytes(W)) + 8 * W + 15 + area_bytes(W) * threads) & ~(u64)15;
}

u64 qm_HNT_test_words(u64 bytes, u64 threads) {
    u64 W = kFirstWords;
    u32 i = 0;
    for (; i < kDoublings; ++i) {
        if (W >= qm_HNT_test_max_words) {
            W = qm_HNT_test_max_words;
            break;
        }
        if (qm_HNT_test_need(W, threads) >= bytes) break;
        W *= 2;
    }
    if (i == kDoublings) W = qm_HNT_test_max_words;
    return qm_self_test_bisect(kSmallestWords, W, bytes,
                               [&](u64 w) { return qm_HNT_test_need(w, threads); });
}

u64 qm_HNT_test_task(qm_thread* t) {
    return qm_mul_test_worker<qmp_HNT_tp>(t, [](void* storage, u64 bits, qm_MUL_tables* tables) {
        return qm_HNT_build(storage, bits, 1, tables);
    });
}

void qm_HNT_test(u8* buffer, u64 bytes, u64 threads, f64 seconds) {
    const u64 W = qm_HNT_test_words(bytes, threads);
    if (bytes < qm_HNT_test_need(W, threads)) {
        qm_self_test_no_memory("HNT Test: ");
        return;
    }
    qm_print("Preparing HNT Test...");
    std::memset(buffer, 0, bytes);
    const u64 even = W & ~(u64)1;
    qm_MUL_tables tables;
    qm_MUL_build_tables(&tables, buffer, 128 * even);
    u64* operand = reinterpret_cast<u64*>(buffer + round16(tables_bytes(W)));
    for (u64 k = 0; k < even; ++k)
        operand[k] = qm_rand_word64(k);
    u8* areas = reinterpret_cast<u8*>(operand + even);
    const u64 area = area_bytes(W);

    qm_self_test_run<qm_HNT_test_params>(
        "HNT Test: ", threads, seconds, qm_HNT_test_task, [&](u64 i, f64 slice) {
            return qm_HNT_test_params{
                &tables, operand, reinterpret_cast<u64*>(areas + i * area), even, slice, 0, 0};
        });
}
