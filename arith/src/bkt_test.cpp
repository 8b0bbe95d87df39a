// The BKT test: a component stress test of the c64 Karatsuba product. Every
// worker squares the same test operand (256 to 751 words, as large as the
// buffer allows) over and over for a time budget and checks each product's
// hash modulo 2^61-1 against the square of the operand's hash; the passes
// repeat until the requested time is up or a product is wrong.
//
// Buffer layout: the operand A (m words) at the start, then one block per
// thread, block t starting blk(n) * t bytes after the end of A; a block holds
// the 2m-word product followed by the multiplication's scratch. The sizes
// come from the scratch estimate below, which is generous on purpose (it
// decides the operand size and the memory check).
#include <algorithm>
#include <cstring>

#include "arith/hash.h"
#include "arith/karatsuba.h"
#include "arith/test_words.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/self_test_rounds.h"
#include "support/thread.h"

namespace {

constexpr u64 sqr_threshold = qmb_MULB_c64_sqr_threshold;
constexpr u64 mul_threshold = qmb_MULB_c64_mul_threshold;
constexpr u64 min_operand = 256, max_operand_bound = 752, mid_operand = 512;

inline u64 even_up(u64 m) {
    return m + (m % 2);
}

// 8 times the sum of e(m) over m = n, e(n)/2, e(e(n)/2)/2, ... while m is at
// least the threshold (the first term always counts).
u64 halving_sum(u64 n, u64 threshold) {
    u64 s = even_up(n);
    for (u64 m = even_up(n) / 2; m >= threshold; m = even_up(m) / 2)
        s += even_up(m);
    return 8 * s;
}

u64 scratch_estimate(u64 n) {
    u64 sq = n < sqr_threshold ? 0 : halving_sum(n, sqr_threshold);
    u64 mu = n < mul_threshold ? 0 : 16 * n + halving_sum(n, mul_threshold);
    return std::max(sq, mu);
}

u64 block_bytes(u64 n) {
    return (24 * n + 23 + scratch_estimate(n)) & ~u64(15);
}

u64 total_bytes(u64 n, u64 threads) {
    return (8 * n + 15 + threads * block_bytes(n)) & ~u64(15);
}

} // namespace

u64 qm_BKT_test_task(qm_thread* t) {
    auto* p = static_cast<qm_BKT_test_params*>(t->param);
    const u64 h = qm_hash_words64(p->A, p->m, 0);
    const u64 expected = qm_m61_mul(h, h);
    p->failed = 0;
    p->count = 0;
    const qm_time_stamp start = qm_now();
    while (qm_seconds_since(start) < p->budget) {
        qmb_MULB_c64i_mul(p->R, p->A, p->m, p->A, p->m, p->R + 2 * p->m);
        p->count++;
        if (qm_hash_words64(p->R, 2 * p->m, 0) != expected) {
            p->failed = 1;
            break;
        }
    }
    t->finished = 1;
    return 0;
}

u64 qm_BKT_test_least_bytes(u64 threads) {
    return total_bytes(min_operand, threads);
}

void qm_BKT_test(u64* buffer, u64 bytes, u64 threads, f64 seconds) {
    // The largest operand length in [256, 751] whose layout fits.
    u64 lo = min_operand;
    u64 hi = total_bytes(mid_operand, threads) < bytes ? max_operand_bound : mid_operand;
    while (hi - lo > 1) {
        u64 mid = (lo + hi) / 2;
        if (bytes < total_bytes(mid, threads))
            hi = mid;
        else
            lo = mid;
    }
    const u64 n = lo;
    if (bytes < total_bytes(n, threads)) {
        qm_self_test_no_memory("BKT Test: ");
        return;
    }

    qm_print("Preparing BKT Test...");
    std::memset(buffer, 0, bytes);
    const u64 m = n - n % 2;
    qm_rand_fill64(buffer, m, 0);
    u8* blocks_base = reinterpret_cast<u8*>(buffer + m);
    const u64 blk = block_bytes(n);

    qm_self_test_run<qm_BKT_test_params>(
        "BKT Test: ", threads, seconds, qm_BKT_test_task, [&](u64 t, f64 budget) {
            return qm_BKT_test_params{
                buffer, reinterpret_cast<u64*>(blocks_base + blk * t), m, budget, 0, 0};
        });
}
