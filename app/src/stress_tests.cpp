// The stress tester's list of self-tests. Each test keeps its own signature;
// the entries here only pass the shared buffer on.
#include "app/internal/stress_tests.h"

#include <algorithm>
#include <cstdint>

#include "arith/test_words.h"
#include "fft/fft_self_test.h"
#include "hnt_selftest/hnt_self_test.h"
#include "vst_selftest/vst_self_test.h"

namespace {

void run_bkt(void* buffer, u64 bytes, u64 threads, f64 seconds) {
    qm_BKT_test(static_cast<u64*>(buffer), bytes, threads, seconds);
}

void run_fft(void* buffer, u64 bytes, u64 threads, f64 seconds) {
    qm_FFT_test(buffer, bytes, threads, seconds);
}

void run_hnt(void* buffer, u64 bytes, u64 threads, f64 seconds) {
    qm_HNT_test(static_cast<u8*>(buffer), bytes, threads, seconds);
}

void run_vst(void* buffer, u64 bytes, u64 threads, f64 seconds) {
    qm_VST_test(buffer, bytes, threads, seconds);
}

bool bkt_fits(u64 bytes, u64 threads) {
    return bytes >= qm_BKT_test_least_bytes(threads);
}

bool fft_fits(u64 bytes, u64 threads) {
    u64 words = 0, table_words = 0;
    return qm_FFT_test_size(bytes, threads, &words, &table_words);
}

bool hnt_fits(u64 bytes, u64 threads) {
    return bytes >= qm_HNT_test_need(qm_HNT_test_words(bytes, threads), threads);
}

bool vst_fits(u64 bytes, u64 threads) {
    return qm_VST_test_need(qm_VST_test_words(bytes, threads), threads) <= bytes;
}

// Buffers larger than this are never needed to find a test's least size.
constexpr u64 k_search_limit = u64(1) << 50;

// The fewest bytes that fit the test (a test fits more once it fits), or
// the largest u64 when even the search limit does not.
u64 least_bytes(const app::stress_test& t, u64 threads) {
    if (!t.fits(k_search_limit, threads)) return UINT64_MAX;
    u64 lo = 0, hi = k_search_limit; // fits(hi); lo does not fit unless 0
    if (t.fits(0, threads)) return 0;
    while (hi - lo > 1) {
        const u64 mid = lo + (hi - lo) / 2;
        if (t.fits(mid, threads))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

} // namespace

app::stress_test app::stress_tests[qzr_stress_test_count] = {
    {"BKT (Basic Multiplication)      ", "CPU: Integer            ", run_bkt, bkt_fits},
    {"FFT (Fast Fourier Transform)    ", "Memory                  ", run_fft, fft_fits},
    {"HNT (Hybrid NTT)                ", "CPU + Cache + Memory    ", run_hnt, hnt_fits},
    {"VST (Vector Transform)          ", "CPU: Floating-Point     ", run_vst, vst_fits},
};

u64 app::least_stress_memory(u64 threads, const u32* enabled) {
    u64 least = UINT64_MAX;
    for (u64 i = 0; i < qzr_stress_test_count; i++)
        if (!enabled || enabled[i]) least = std::min(least, least_bytes(stress_tests[i], threads));
    return least;
}
