// The FFT self-test: the largest square that fits a memory budget, run on
// every thread for a given time, every product checked by its hash.
//
// Block layout: twiddle set record (2128 bytes), twiddle tables for the code
// of the largest size plus four, 1,024 bytes of gap, the operand, then one
// work area per thread: product (16W bytes), two transforms, point scratch.
#include "fft/fft_self_test.h"

#include <cstring>

#include "arith/hash.h"
#include "arith/test_words.h"
#include "fft/fft.h"
#include "fft/fft_params.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/self_test_rounds.h"
#include "support/thread.h"

namespace {

constexpr u64 kSetRecordBytes = 2128;
constexpr u64 kGapBytes = 1024;
constexpr u64 kFirstWords = 512;
constexpr u64 kLastWords = u64(1) << 27;
constexpr u64 kDoublings = 19;
constexpr u64 kSmallestWords = 256;

u64 round16(u64 x) {
    return (x + 15) & ~u64(15);
}

struct fft_size {
    u32 code, bits;
    u64 transform_bytes, scratch_bytes;
};

// The FFT object for the square of a 2W-word product (128 W bits).
fft_size size_for(u64 W) {
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    auto* tp = qm_FFT_params_for_bits(storage, 128 * W, nullptr);
    return {tp->code, tp->bits, tp->transform_bytes, tp->scratch_bytes};
}

u64 area_bytes(u64 W) {
    fft_size s = size_for(W);
    return round16(16 * W + 2 * s.transform_bytes + s.scratch_bytes);
}

// Twiddle tables sized for V words, the rest for W words.
u64 need(u64 V, u64 W, u64 threads) {
    return round16(area_bytes(W) * threads + qm_FFT_twiddle_bytes(size_for(V).code + 4) + 8 * W +
                   kSetRecordBytes + kGapBytes);
}

} // namespace

bool qm_FFT_test_size(u64 bytes, u64 threads, u64* words, u64* table_words) {
    u64 hi = kLastWords, W = kFirstWords;
    for (u64 i = 0; i < kDoublings; ++i, W *= 2) {
        if (need(W, W, threads) >= bytes) {
            hi = W;
            break;
        }
    }
    u64 lo = kSmallestWords;
    while (hi - lo > 1) {
        u64 mid = (lo + hi) / 2;
        if (need(hi, mid, threads) > bytes)
            hi = mid;
        else
            lo = mid;
    }
    *words = lo;
    *table_words = hi;
    return need(hi, lo, threads) <= bytes;
}

u64 qm_FFT_test_task(qm_thread* t) {
    auto* p = static_cast<qm_FFT_test_params*>(t->param);
    u64 n = p->words;
    u64 h = qm_hash_words64(p->operand, n, 0);
    u64 target = qm_m61_mul(h, h);
    p->failed = 0;
    p->count = 0;
    qm_time_stamp start = qm_now();
    const u32* op = reinterpret_cast<const u32*>(p->operand);
    // The size and the work area layout are the same for every product.
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    auto* tp = qm_FFT_params_for_bits(storage, 128 * n, p->tables);
    auto* product = static_cast<u64*>(p->work);
    auto* T1 = reinterpret_cast<double*>(product + 2 * n);
    auto* T2 =
        reinterpret_cast<double*>(reinterpret_cast<unsigned char*>(T1) + tp->transform_bytes);
    auto* S = reinterpret_cast<u32*>(reinterpret_cast<unsigned char*>(T2) + tp->transform_bytes);
    const qm_FFT_twiddle_set* set = p->tables->fft;
    i32 code = static_cast<i32>(tp->code);
    while (qm_seconds_since(start) < p->slice) {
        qm_FFT_forward_words(T1, op, 2 * n, code, tp->bits, set, S);
        qm_FFT_forward_words(T2, op, 2 * n, code, tp->bits, set, S);
        qm_FFT_mul_inverse(S, T1, T2, code, tp->bits, set);
        qm_FFT_merge_points(S, tp->length, reinterpret_cast<u32*>(product), 4 * n,
                            static_cast<i32>(tp->bits));
        p->count++;
        if (qm_hash_words64(product, 2 * n, 0) != target) {
            p->failed = 1;
            break;
        }
    }
    t->finished = 1;
    return 0;
}

void qm_FFT_test(void* block, u64 bytes, u64 threads, double seconds) {
    u64 W, hi;
    if (!qm_FFT_test_size(bytes, threads, &W, &hi)) {
        qm_self_test_no_memory("FFT Test: ");
        return;
    }
    qm_print("Preparing FFT Test...");
    std::memset(block, 0, bytes);
    auto* base = static_cast<unsigned char*>(block);
    i32 code = static_cast<i32>(size_for(hi).code) + 4;
    qm_MUL_tables tables;
    tables.fft = reinterpret_cast<qm_FFT_twiddle_set*>(base);
    qm_FFT_build_twiddles(tables.fft, base + kSetRecordBytes, code);

    // The operand slot is rounded up to 16 bytes so that every work area
    // (and so every transform) stays 16-byte aligned; need() has room for it.
    u64* operand =
        reinterpret_cast<u64*>(base + kSetRecordBytes + qm_FFT_twiddle_bytes(code) + kGapBytes);
    u64 even = W & ~u64(1);
    qm_rand_fill64(operand, even, 0);
    unsigned char* areas = reinterpret_cast<unsigned char*>(operand) + round16(8 * W);
    u64 area = area_bytes(W);

    qm_self_test_run<qm_FFT_test_params>(
        "FFT Test: ", threads, seconds, qm_FFT_test_task, [&](u64 i, f64 slice) {
            return qm_FFT_test_params{&tables, operand, areas + i * area, even, slice, 0, 0};
        });
}
