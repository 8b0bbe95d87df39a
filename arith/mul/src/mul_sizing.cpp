// Memory estimates of in-memory products: the Karatsuba terms below the
// transform range and the transform objects' sizes above it.
#include "arith_mul/mul_sizing.h"

#include <algorithm>

#include "arith/karatsuba.h"
#include "arith/mul_window.h"
#include "arith_mul/mul_frontend.h"
#include "fft/fft_params.h"
#include "hnt/hnt_disk_tp.h"
#include "hnt/hnt_tp.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {

constexpr u64 kAllOnes = ~u64(0);

// S(m): the larger of the square and the product scratch, in bytes. It also
// holds the product words that a window front-end's Karatsuba path forms
// before copying its window out (2m words), which the square and product
// terms alone do not cover for the shortest operands.
u64 karatsuba_S_c32(u64 m) {
    u64 s = 16 * qm_karatsuba_scratch_count(m, qmb_MULB_c32_sqr_threshold);
    if (m >= qmb_MULB_c32_mul_threshold)
        s = std::max(s, 16 * (qm_karatsuba_scratch_count(m, qmb_MULB_c32_mul_threshold) + 2 * m));
    return std::max(s, 8 * m + 4 * qm_karatsuba_scratch_count(m, qmb_MULB_c32_sqr_threshold));
}

u64 karatsuba_S_c64(u64 m) {
    u64 s = 8 * qm_karatsuba_scratch_count(m, qmb_MULB_c64_sqr_threshold);
    if (m >= qmb_MULB_c64_mul_threshold)
        s = std::max(s, 16 * m + 8 * qm_karatsuba_scratch_count(m, qmb_MULB_c64_mul_threshold));
    return std::max(s, 16 * m);
}

u64 Ks_c32(u64 m) {
    return karatsuba_S_c32(m) + 4 * m + 4;
}
u64 Km_c32(u64 m) {
    return karatsuba_S_c32(m) + 12 * m + 4 + ((64 * m + 152) & ~u64(127));
}
u64 Ks_c64(u64 m) {
    return karatsuba_S_c64(m) + 8 * m + 8;
}
u64 Km_c64(u64 m) {
    return karatsuba_S_c64(m) + 280 * m + 264;
}

// Scratch and two transforms of the FFT object for `bits` bits.
u64 fft_term(u64 bits) {
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    qmb_FFTv2_tp* tp = qm_FFT_params_for_bits(storage, bits, nullptr);
    return tp->scratch_bytes + 2 * tp->transform_bytes;
}

[[noreturn]] void engine_missing(const char* text) {
    throw qm_exception(qm_MUL_engine_missing, text);
}

// The in-memory estimate for two n-word operands of product P bits; E is the
// Karatsuba term (scratch or memory). The HNT term covers every HNT row up to
// P bits, at the thread count's scratch.
u64 estimate(u64 n, u64 P, u64 threads, u64 mul_threshold, u64 sqr_threshold, u64 (*E)(u64)) {
    if (n < mul_threshold) return E(n);
    u64 karatsuba =
        std::max(E(n < sqr_threshold - 1 ? n : sqr_threshold - 1), E(mul_threshold - 1));
    if (P < qm_MUL_fft_limit_bits) return std::max(fft_term(P), karatsuba);
    u64 r = std::max(fft_term(qm_MUL_fft_limit_bits), karatsuba);
    if (P < qm_MUL_vst_threshold_bits) return std::max(r, qm_HNT_memory(P, threads));
    engine_missing("Products of this size need the VST multiplication, which is not built yet.");
    return r;
}

} // namespace

u64 qm_mul_scratch_c32(u64 n, u64 threads) {
    return estimate(n, 64 * n, threads, qm_MUL_mul_threshold_c32, qm_MUL_sqr_threshold_c32, Ks_c32);
}

u64 qm_mul_scratch_c64(u64 n, u64 threads) {
    return estimate(n, 128 * n, threads, qm_MUL_mul_threshold_c64, qm_MUL_sqr_threshold_c64,
                    Ks_c64);
}

u64 qm_mul_memory_c32(u64 n, u64 threads) {
    return estimate(n, 64 * n, threads, qm_MUL_mul_threshold_c32, qm_MUL_sqr_threshold_c32, Km_c32);
}

u64 qm_mul_memory_c64(u64 n, u64 threads) {
    return estimate(n, 128 * n, threads, qm_MUL_mul_threshold_c64, qm_MUL_sqr_threshold_c64,
                    Km_c64);
}

u64 qm_mul_memory_c32_x(void*, u64 n, u64 threads) {
    return qm_mul_memory_c32(n, threads);
}
u64 qm_mul_memory_c64_x(void*, u64 n, u64 threads) {
    return qm_mul_memory_c64(n, threads);
}

u64 qm_mul_memory_checked_c64(u64 n, u64 threads) {
    u64 bytes = qm_mul_memory_c64(n, threads);
    if (bytes == kAllOnes) qm_fatal("Internal Error: Maximum Size Exceeded");
    return bytes;
}

// The disk-backed VST is not part of this build yet.
void qmf_VST_memory_scan(u64* disk_bytes, u64* memory_bytes, u64 bits, u64 min_io, u64 threads) {
    *disk_bytes = *memory_bytes = 0;
    engine_missing(
        "Swap-mode products need the disk-backed VST multiplication, which is not built yet.");
}

// The disk HNT's maxima over its rows up to `bits` (nothing past its last
// row), and from 2^38 bits on the disk VST's.
int qmf_mul_memory(u64 bits, u64 min_io, u64 threads, u64* disk_bytes, u64* memory_bytes) {
    *disk_bytes = *memory_bytes = 0;
    try {
        qm_HNT_disk_memory(disk_bytes, memory_bytes, bits, min_io, threads);
    } catch (const qm_exception& e) {
        if (e.code != -4) throw;
    }
    if (bits >= qm_MUL_vst_threshold_bits) {
        u64 disk, memory;
        qmf_VST_memory_scan(&disk, &memory, bits, min_io, threads);
        *disk_bytes = std::max(*disk_bytes, disk);
        *memory_bytes = std::max(*memory_bytes, memory);
    }
    return 0;
}

void qmf_mul_memory_or_fail(u64 n, u64 min_io, u64 threads, u64* memory_bytes, u64* disk_bytes) {
    if (qmf_mul_memory(128 * n, min_io, threads, disk_bytes, memory_bytes) != 0)
        qm_fatal("Internal Error: Maximum Size Exceeded");
}

void qmf_mul_memory_peak(u64 base, u64 n, u64 min_io, u64 threads, u64* memory_max, u64* disk_max) {
    u64 m, d;
    qmf_mul_memory_or_fail(n / 2, min_io, threads, &m, &d);
    *memory_max = std::max(*memory_max, m);
    *disk_max = std::max(*disk_max, base + d + 2 * (8 * n + 16));
}

void qmf_div_memory_peak(u64 base, u64 n, u64 min_io, u64 threads, u64* memory_max, u64* disk_max) {
    u64 m, d;
    qmf_mul_memory_or_fail(n / 2, min_io, threads, &m, &d);
    u64 w = n > 9 ? n + 2 * ((n + 1) / 2) + 10 : 2 * n + 9;
    *memory_max = std::max(*memory_max, m);
    *disk_max = std::max(*disk_max, base + d + 8 * (w + 3 * n + 2));
}
