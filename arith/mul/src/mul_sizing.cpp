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
#include "vst/vst_disk_tp.h"
#include "vst/vst_tp.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {

constexpr u64 kAllOnes = ~u64(0);

// What the estimates need to know of a word size besides the Karatsuba
// formulas below.
struct word_size {
    u64 bytes;         // of one word
    u64 sqr_threshold; // front-end: squares leave Karatsuba
    u64 mul_threshold; // front-end: products leave Karatsuba by their shorter operand
    u64 mode0_limit;   // product words of the first transform multiplier
    u64 (*window_words)(u64 max_long, u64 max_short, u64 max_square);
    int (*select)(qm_MULv3_multiplier*, u64, u64, qm_MUL_tables*);
    void (*sizes)(const qm_MULv3_multiplier*, u64*, u64*);
};

// The formulas: S(m), the larger of the square's and the product's Karatsuba
// scratch, and from it the scratch (Ks) and memory (Km) terms, in bytes.
u64 karatsuba_S_c32(u64 m) {
    u64 s = 16 * qm_karatsuba_scratch_count(m, qmb_MULB_c32_sqr_threshold);
    if (m >= qmb_MULB_c32_mul_threshold)
        s = std::max(s, 16 * (qm_karatsuba_scratch_count(m, qmb_MULB_c32_mul_threshold) + 2 * m));
    return s;
}

u64 karatsuba_S_c64(u64 m) {
    u64 s = 8 * qm_karatsuba_scratch_count(m, qmb_MULB_c64_sqr_threshold);
    if (m >= qmb_MULB_c64_mul_threshold)
        s = std::max(s, 16 * m + 8 * qm_karatsuba_scratch_count(m, qmb_MULB_c64_mul_threshold));
    return s;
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

const word_size c32{4,
                    qm_MUL_sqr_threshold_c32,
                    qm_MUL_mul_threshold_c32,
                    qm_MUL_mode0_limit_c32,
                    qm_karatsuba_window_words_c32,
                    qm_MULv3_select_c32,
                    qm_MULv3_sizes_c32};
const word_size c64{8,
                    qm_MUL_sqr_threshold_c64,
                    qm_MUL_mul_threshold_c64,
                    qm_MUL_mode0_limit_c64,
                    qm_karatsuba_window_words_c64,
                    qm_MULv3_select_c64,
                    qm_MULv3_sizes_c64};

// What the Karatsuba paths and mode-0 multipliers of operands up to n words
// need, in bytes. The formula E(m) sizes the square and product scratch of
// equal lengths, but a window front-end forms the whole product of its
// reduced operands in the scratch before the Karatsuba scratch, and an
// unequal product needs 2S + K(S) after its L + S words (10 x 11 words of
// 64 bits: 51 words against the formula's 46); the products of a front-end
// whose shorter operand is below the threshold may have a longer operand of
// any length up to n. A mode-0 multiplier for a product of up to 2n words
// (its transforms and scratch) is a product at or below the size too.
u64 karatsuba_need(const word_size& f, u64 n, u64 (*E)(u64)) {
    u64 formula, shapes;
    if (n < f.mul_threshold) {
        formula = E(n);
        shapes = f.window_words(n, n, n);
    } else {
        u64 sq = std::min(n, f.sqr_threshold - 1);
        formula = std::max(E(sq), E(f.mul_threshold - 1));
        shapes = f.window_words(n, f.mul_threshold - 1, sq);
    }
    qm_MULv3_multiplier M;
    f.select(&M, std::min(2 * n, f.mode0_limit - 1), 1, nullptr);
    u64 tb, sb;
    f.sizes(&M, &tb, &sb);
    return std::max({formula, f.bytes * shapes, 2 * tb + sb});
}

// Scratch and two transforms of the FFT object for `bits` bits.
u64 fft_term(u64 bits) {
    alignas(16) unsigned char storage[sizeof(qmb_FFTv2_tp)];
    qmb_FFTv2_tp* tp = qm_FFT_params_for_bits(storage, bits, nullptr);
    return tp->scratch_bytes + 2 * tp->transform_bytes;
}

// The in-memory estimate for two n-word operands of product P bits; E is the
// Karatsuba formula (scratch or memory). The HNT term covers every HNT row up
// to P bits (all of them below 2^38 bits from there on), at the thread
// count's scratch, and from 2^38 bits the VST term every VST row up to P bits;
// all ones when no VST row reaches P.
u64 estimate(const word_size& f, u64 n, u64 P, u64 threads, u64 (*E)(u64)) {
    u64 karatsuba = karatsuba_need(f, n, E);
    if (n < f.mul_threshold) return karatsuba;
    if (P < qm_MUL_fft_limit_bits) return std::max(fft_term(P), karatsuba);
    u64 r = std::max(fft_term(qm_MUL_fft_limit_bits), karatsuba);
    if (P < qm_MUL_vst_threshold_bits) return std::max(r, qm_HNT_memory(P, threads));
    r = std::max(r, qm_HNT_memory(qm_MUL_vst_threshold_bits, threads));
    return std::max(r, qm_VST_memory(P, threads));
}

} // namespace

u64 qm_mul_scratch_c32(u64 n, u64 threads) {
    return estimate(c32, n, 64 * n, threads, Ks_c32);
}

u64 qm_mul_scratch_c64(u64 n, u64 threads) {
    return estimate(c64, n, 128 * n, threads, Ks_c64);
}

u64 qm_mul_memory_c32(u64 n, u64 threads) {
    return estimate(c32, n, 64 * n, threads, Km_c32);
}

u64 qm_mul_memory_c64(u64 n, u64 threads) {
    return estimate(c64, n, 128 * n, threads, Km_c64);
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

// The disk VST's maxima over the table rows up to the first that holds
// `bits`, each sized as the sizing object does (in-memory level 4).
void qmf_VST_memory_scan(u64* disk_bytes, u64* memory_bytes, u64 bits, u64 min_io, u64 threads) {
    *disk_bytes = *memory_bytes = 0;
    for (u64 row = 0; row < vst::param_row_count; ++row) {
        qmb_VST_tp r;
        qm_VST_param_row(&r, row);
        const qmf_VST_tp tp(r.p, r.m, r.s, r.k, min_io, threads);
        *disk_bytes = std::max(*disk_bytes, 2 * tp.file_bytes);
        *memory_bytes = std::max(*memory_bytes, tp.memory_bytes);
        if (bits <= r.capacity) return;
    }
    throw qm_exception(qm_MUL_size_limit, nullptr);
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
