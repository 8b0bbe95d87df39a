// One element product modulo 2^K+1, K = 32E bits.
//
// Up to 27 words: the 2E-word Karatsuba product, then a negacyclic fold
// (the high half subtracted from the low half, since 2^K = -1). Above: the
// FFT of exactly K bits of capacity (L points of b bits, L*b = K), whose
// wrap-around output stage reduces modulo 2^(L*b)+1 = 2^K+1 directly and
// returns the top word.
#include "arith/karatsuba.h"
#include "arith/mul_params.h"
#include "fft/fft.h"
#include "hnt/internal/pointwise.h"
#include "support/contract.h"
#include "support/fatal.h"

// Adds the operand size of each halving while the size stays at or above threshold, rounding an
// odd size up first. For example, n = 13 with threshold 4 adds 14, 8 and 4 for a sum of 26, and
// stops at 2.
u64 qm_HNT_karatsuba_sum(u64 n, u64 threshold) {
    u64 v = n, sum = 0;
    while (v >= threshold) {
        v += v & 1;
        sum += v;
        v /= 2;
    }
    return sum;
}

// Clears ctx, then picks Karatsuba up to qm_HNT_karatsuba_max_words and the FFT above it. It
// returns 1 only when the FFT length L would make 20L, the byte count of
// qm_HNT_element_mul_scratch, overflow u64.
i32 qm_HNT_element_mode(qm_HNT_element_ctx* ctx, u64 E, const qm_MUL_tables* tables) {
    *ctx = qm_HNT_element_ctx{};
    ctx->E = E;
    if (E <= qm_HNT_karatsuba_max_words) {
        ctx->mode = qm_HNT_mode_karatsuba;
        // Bytes for the 2E-word product plus the words that qm_HNT_karatsuba_sum counts at the
        // multiply threshold.
        ctx->karatsuba_bytes = 4 * (2 * E + qm_HNT_karatsuba_sum(E, qmb_MULB_c32_mul_threshold));
        return 0;
    }
    const qm_FFT_size_row row = qm_FFT_choose_for_capacity(32 * E);
    ctx->mode = qm_HNT_mode_fft;
    ctx->fft_code = (u32)row.code;
    ctx->fft_bits = (i64)row.bits;
    ctx->fft_length = qm_FFT_length((i32)row.code);
    ctx->tables = tables;
    // The scratch count 20L must be representable.
    return ctx->fft_length > (~(u64)0) / 20 ? 1 : 0;
}

// Fails instead of returning the code, and in FFT mode also requires the tables, since sqr and mul
// read ctx->tables->fft without a test.
void qm_HNT_element_ctx_checked(qm_HNT_element_ctx* ctx, u64 E, const qm_MUL_tables* tables) {
    if (qm_HNT_element_mode(ctx, E, tables) != 0)
        qm_assert_fail(L"Invalid Function Parameters:   ", L"", L"");
    if (ctx->mode == qm_HNT_mode_fft && (tables == nullptr || tables->fft == nullptr))
        qm_invalid_parameters_fail();
}

void qm_HNT_negacyclic_fold(u32* dest, const u32* src, u64 n) {
    QM_ASSERT(!QM_OVERLAP(dest, n + 1, src, 2 * n));
    u64 borrow = 0;
    for (u64 k = 0; k < n; ++k) {
        u64 d = (u64)src[k] - src[n + k] - borrow;
        dest[k] = (u32)d;
        // The difference wraps in u64, so bit 32 is set exactly when it went below zero.
        borrow = (d >> 32) & 1;
    }
    // For example, n = 1 with src = {0, 1} gives dest[0] = 0xFFFFFFFF with a borrow. The +1 then
    // ripples past the top and leaves dest = {0, 1}, which is 2^32, the form of -1.
    dest[n] = 0;
    if (borrow) { // add 2^(32n) + 1: the +1 ripples, the 2^(32n) cancels the borrow
        u64 k = 0;
        while (k < n && dest[k] == 0xFFFFFFFFu)
            dest[k++] = 0;
        if (k < n)
            dest[k] += 1;
        else
            dest[n] = 1;
    }
}

// x[E] must be 0 on entry; the square replaces x, with the top word left in x[E].
void qm_HNT_element_sqr(u32* x, const qm_HNT_element_ctx* ctx, u32* scratch) {
    const u64 E = ctx->E;
    QM_ASSERT(x[E] == 0 && QM_ALIGNED(scratch, 16));
    QM_ASSERT(!QM_OVERLAP(x, E + 1, scratch, qm_HNT_element_sqr_scratch(E) / 4));
    if (ctx->mode == qm_HNT_mode_karatsuba) {
        // The 2E-word square goes to scratch[0, 2E), with the words after it used as work space;
        // the fold then writes x.
        qmb_MULB_c32i_sqr(x, E, scratch, scratch + 2 * E);
        qm_HNT_negacyclic_fold(x, scratch, E);
        return;
    }
    const u64 L = ctx->fft_length;
    const i32 code = (i32)ctx->fft_code;
    const u32 bits = (u32)ctx->fft_bits;
    // The points take the first L words of scratch and T starts at word L. The layout fits the 12L
    // bytes that qm_HNT_element_sqr_scratch reserves.
    double* T = reinterpret_cast<double*>(scratch + L);
    qm_FFT_split_points(scratch, L, x, E, bits);
    const qm_FFT_twiddle_set* set = ctx->tables->fft;
    qm_FFT_forward(scratch, T, code, set);
    // The wrap returns the top word; it is stored only after the merge has written words 0..E-1.
    const i32 top = qm_FFT_sqr_inverse_wrap(scratch, T, code, bits, set);
    qm_FFT_merge_points(scratch, L, x, E, (i32)bits);
    x[E] = (u32)top;
}

void qm_HNT_element_mul(u32* a, const u32* b, const qm_HNT_element_ctx* ctx, u32* scratch) {
    const u64 E = ctx->E;
    QM_ASSERT(a[E] == 0 && b[E] == 0 && QM_ALIGNED(scratch, 16));
    QM_ASSERT(!QM_OVERLAP(a, E + 1, scratch, qm_HNT_element_mul_scratch(E) / 4) &&
              !QM_OVERLAP(b, E + 1, scratch, qm_HNT_element_mul_scratch(E) / 4));
    if (ctx->mode == qm_HNT_mode_karatsuba) {
        qmb_MULB_c32i_elm(a, b, E, scratch, scratch + 2 * E);
        qm_HNT_negacyclic_fold(a, scratch, E);
        return;
    }
    const u64 L = ctx->fft_length;
    const i32 code = (i32)ctx->fft_code;
    const u32 bits = (u32)ctx->fft_bits;
    double* TA = reinterpret_cast<double*>(scratch + L);
    // TB starts at word 3L, 8L bytes past TA, so 20L bytes hold the points and both transforms.
    double* TB = reinterpret_cast<double*>(scratch + 3 * L);
    const qm_FFT_twiddle_set* set = ctx->tables->fft;
    qm_FFT_split_points(scratch, L, a, E, bits);
    qm_FFT_forward(scratch, TA, code, set);
    // b is split into the same first L words only after a's points were transformed into TA, since
    // the split overwrites them.
    qm_FFT_split_points(scratch, L, b, E, bits);
    qm_FFT_forward(scratch, TB, code, set);
    const i32 top = qm_FFT_mul_inverse_wrap(scratch, TA, TB, code, bits, set);
    qm_FFT_merge_points(scratch, L, a, E, (i32)bits);
    a[E] = (u32)top;
}

namespace {
// Repeats element_mode's FFT choice from E alone, so the scratch counts match the length that ctx
// will use.
u64 fft_points(u64 E) {
    return qm_FFT_length((i32)qm_FFT_choose_for_capacity(32 * E).code);
}
} // namespace

u64 qm_HNT_element_sqr_scratch(u64 E) {
    // The 12L and 20L counts follow the FFT layouts above; below the threshold only the 8E bytes
    // of the 2E-word product are needed.
    if (E > qm_HNT_karatsuba_max_words) return 12 * fft_points(E);
    if (E < qmb_MULB_c32_sqr_threshold) return 8 * E;
    return 4 * (2 * E + qm_HNT_karatsuba_sum(E, qmb_MULB_c32_sqr_threshold));
}

u64 qm_HNT_element_mul_scratch(u64 E) {
    if (E > qm_HNT_karatsuba_max_words) return 20 * fft_points(E);
    if (E < qmb_MULB_c32_mul_threshold) return 8 * E;
    return 4 * (2 * E + qm_HNT_karatsuba_sum(E, qmb_MULB_c32_mul_threshold));
}

// Takes the larger count, so one buffer serves both the square and the product.
u64 qm_HNT_element_scratch(u64 E) {
    const u64 s = qm_HNT_element_sqr_scratch(E);
    const u64 m = qm_HNT_element_mul_scratch(E);
    return s > m ? s : m;
}
