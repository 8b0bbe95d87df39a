// The stress tester's list of self-tests. Each test keeps its own signature;
// the entries here only pass the shared buffer on.
#include "app/internal/stress_tests.h"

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

} // namespace

app::stress_test app::stress_tests[qzr_stress_test_count] = {
    {"BKT (Basic Multiplication)      ", "CPU: Integer            ", run_bkt},
    {"FFT (Fast Fourier Transform)    ", "Memory                  ", run_fft},
    {"HNT (Hybrid NTT)                ", "CPU + Cache + Memory    ", run_hnt},
    {"VST (Vector Transform)          ", "CPU: Floating-Point     ", run_vst},
};
