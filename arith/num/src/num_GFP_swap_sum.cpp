// Sums and scaling of swap-file numbers.
//
// A sum streams the window [E, T) of both operands through the two halves of
// the work buffer, chunk by chunk from the bottom, with the carry or borrow
// running from chunk to chunk, and writes each chunk of the result to a new
// file:
//
//     buffer:  | half A: c words | half B: c words |     c = bytes / 16
//     chunk k: A[E + kc, E + (k+1)c) +/- B[...] -> result words [kc, (k+1)c)
//
// Words of an operand outside its stored range read as zero. A signed
// difference first assumes |A| >= |B| and redoes the operation the other way
// round when the final borrow proves it wrong; callers put the larger operand
// first, so that costs one extra pass only on a wrong guess.
#include "arith/add.h"
#include "arith/swap_word_kernels.h"
#include "arith_num/internal/swap_number.h"
#include "arith_num/num_GFP_swap.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/status.h"

namespace {

// Chunks of fewer words than this (a buffer below 4 MiB) move too few bytes
// per transfer for the disks: the sums warn.
constexpr u64 small_chunk_words = 0x40000;

i64 as_i64(u64 x) {
    return static_cast<i64>(x);
}

// The buffer checks of a sum: below one word per half the stop, below 4 MiB a
// warning. `count` is the figure printed with the buffer size.
u64 chunk_words(const qz_swap_context* ctx, u64 count, const char* warning) {
    const u64 c = ctx->buffer_bytes / 16;
    if (c >= small_chunk_words) return c;
    qm_print_u64(ctx->buffer_bytes);
    qm_print("  ");
    qm_print_u64(count);
    if (c == 0) qm_invalid_parameters_fail();
    qm_print_error(warning);
    return c;
}

// The window [E, T) of a sum of A and B: their union, cut to its top p + 1
// words when p != 0. A zero operand takes no part in it. False when both are
// zero.
bool sum_window(const qof_cdi_GFP& A, const qof_cdi_GFP& B, u64 p, i64* E, i64* T) {
    if (A.L == 0 && B.L == 0) return false;
    if (A.L == 0 || B.L == 0) {
        const qof_cdi_GFP& X = A.L ? A : B;
        *E = X.exp;
        *T = X.mag();
    } else {
        *E = A.exp < B.exp ? A.exp : B.exp;
        *T = A.mag() > B.mag() ? A.mag() : B.mag();
    }
    if (p != 0 && *E < *T - as_i64(p + 1)) *E = *T - as_i64(p + 1);
    return true;
}

// Streams the n words from E up of A and B through the buffer, runs
// `combine`(half A, half B, u32 words, carry) on each chunk and writes half A
// to word 0 onward of out. `seen`(first word, words) looks at each written
// chunk. Returns the last carry or borrow.
template <class Combine, class Seen>
i32 stream(const qz_swap_context* ctx, u64 c, const qof_cdi_GFP& A, const qof_cdi_GFP& B, i64 E,
           u64 n, qof_cdi_GFP& out, i32 carry, Combine combine, Seen seen) {
    u64* half_a = ctx->buffer;
    u64* half_b = ctx->buffer + c;
    const u64 chunks = (n + c - 1) / c;
    for (u64 k = 0; k < chunks; ++k) {
        qm_status_scope progress(ctx->status);
        progress.append_progress(as_i64(k), as_i64(chunks), 'G', 1);
        const u64 first = k * c, len = k + 1 < chunks ? c : n - first;
        A.read_words(half_a, E + as_i64(first), len);
        B.read_words(half_b, E + as_i64(first), len);
        carry = combine(reinterpret_cast<u32*>(half_a), reinterpret_cast<const u32*>(half_b),
                        2 * len, carry);
        qm_sf_write(out.data_file, out.data_offset, 8 * first, 8 * len, half_a);
        seen(first, len);
    }
    return carry;
}

i32 add_chunk(u32* a, const u32* b, u64 n, i32 carry) {
    return static_cast<i32>(ADD_add_cin2(a, b, n, static_cast<u32>(carry)));
}

i32 sub_chunk(u32* a, const u32* b, u64 n, i32 borrow) {
    return ADD_sub_cin2(a, b, n, borrow);
}

const char kUaddWarning[] =
    "qof_cdi_GFP::uadd(): Buffer size is very small.\nExpect possible performance degradation.\n";
const char kUsubWarning[] =
    "qof_cdi_GFP::usub(): Buffer size is very small.\nExpect possible performance degradation.\n";
const char kRsubWarning[] =
    "qof_cdi_GFP::rsub(): Buffer size is very small.\nExpect possible performance degradation.\n";

// |A| - |B| with the misprediction rule: when |A| < |B| the text is printed
// and |B| - |A| formed instead, with the opposite sign. `sign` is the sign of
// a non-zero result when the guess was right.
qof_cdi_GFP_RAII difference(const qof_cdi_GFP& A, qz_swap_context* ctx, const wchar_t* name,
                            const qof_cdi_GFP& B, u64 p, u32 sign, const char* mispredicted) {
    qof_cdi_GFP_RAII out;
    if (qof_cdi_GFP::usub(A, ctx, out, name, B, p)) {
        qm_print_error(mispredicted);
        qof_cdi_GFP::usub(B, ctx, out, name, A, p);
        sign ^= 1;
    }
    if (out.L != 0) out.sign = sign;
    return out;
}

} // namespace

qof_cdi_GFP_RAII qof_cdi_GFP::uadd(const qof_cdi_GFP& A, qz_swap_context* ctx, const wchar_t* name,
                                   const qof_cdi_GFP& B, u64 p) {
    const u64 c = chunk_words(ctx, p ? p + 1 : 0, kUaddWarning);
    i64 E, T;
    if (!sum_window(A, B, p, &E, &T)) return qof_cdi_GFP_RAII(ctx->device, name);
    const u64 n = static_cast<u64>(T - E);
    qof_cdi_GFP_RAII out;
    num::swap_create(out, ctx->device, name, n + 10);
    out.exp = E;
    i32 carry = stream(ctx, c, A, B, E, n, out, 0, add_chunk, [](u64, u64) {});
    out.L = n;
    if (carry) num::swap_put_word(out, out.L++, 1);
    return out;
}

u8 qof_cdi_GFP::usub(const qof_cdi_GFP& A, qz_swap_context* ctx, qof_cdi_GFP_RAII& out,
                     const wchar_t* name, const qof_cdi_GFP& B, u64 p) {
    const u64 c = chunk_words(ctx, p ? p + 1 : 0, kUsubWarning);
    out.release();
    i64 E = 0, T = 0;
    const bool any = sum_window(A, B, p, &E, &T);
    const u64 n = any ? static_cast<u64>(T - E) : 0;
    num::swap_create(out, ctx->device, name, n + 10);
    out.exp = E;
    u64 top = 0; // just above the highest non-zero word written so far
    const u64* half_a = ctx->buffer;
    i32 borrow = stream(ctx, c, A, B, E, n, out, 0, sub_chunk, [&](u64 first, u64 len) {
        for (u64 i = len; i-- > 0;) {
            if (half_a[i] != 0) {
                top = first + i + 1;
                break;
            }
        }
    });
    out.L = top;
    if (top == 0) {
        num::swap_set_zero(out);
        return 0;
    }
    if (borrow == 0) return 0;
    out.release();
    return 1;
}

qof_cdi_GFP_RAII qof_cdi_GFP::rsub(const qof_cdi_GFP& A, qz_swap_context* ctx, const wchar_t* name,
                                   const qof_cdi_GFP& B, i64 e, u64 p) {
    const u64 n = p + 1;
    const u64 c = chunk_words(ctx, n, kRsubWarning);
    qof_cdi_GFP_RAII out;
    num::swap_create(out, ctx->device, name, p + 11);
    out.exp = e - as_i64(n);
    stream(ctx, c, A, B, out.exp, n, out, 0, sub_chunk, [](u64, u64) {});
    out.L = n;
    out.trim_top_zeros(ctx->buffer, ctx->buffer_bytes);
    return out;
}

qof_cdi_GFP_RAII qof_cdi_GFP::add(const qof_cdi_GFP& A, qz_swap_context* ctx, const wchar_t* name,
                                  const qof_cdi_GFP& B, u64 p) {
    if (A.L == 0 && B.L == 0) return qof_cdi_GFP_RAII(ctx->device, name);
    if (A.L == 0 || B.L == 0) throw qm_exception(0, "qof_cdi_GFP::add(): Zero Encountered");
    if (A.sign == B.sign) {
        qof_cdi_GFP_RAII out = uadd(A, ctx, name, B, p);
        out.sign = A.sign;
        return out;
    }
    return difference(A, ctx, name, B, p, A.sign,
                      "qof_cdi_GFP::add(): Mispredicted subtraction. Redoing operation...\n");
}

qof_cdi_GFP_RAII qof_cdi_GFP::sub(const qof_cdi_GFP& A, qz_swap_context* ctx, const wchar_t* name,
                                  const qof_cdi_GFP& B, u64 p) {
    if (A.sign != B.sign) {
        qof_cdi_GFP_RAII out = uadd(A, ctx, name, B, p);
        if (out.L != 0) out.sign = A.sign;
        return out;
    }
    return difference(A, ctx, name, B, p, A.sign,
                      "qof_cdi_GFP::sub(): Mispredicted subtraction. Redoing operation...\n");
}

void qof_cdi_GFP::mul_word(qz_swap_context* ctx, u64 s) {
    if (L == 0 || s == 1) return;
    // The carry word goes just above the top word, inside the file's AL words.
    const u64 top = (data_offset - alloc_offset) / 8 + L;
    if (top >= AL) {
        qm_print_u64(AL);
        qm_print("  ");
        qm_print_u64(L);
        qm_invalid_parameters_fail();
    }
    u64 carry = qmd_sf_mul_u64(data_file, data_offset, L, s, 0, ctx->buffer, ctx->buffer_bytes / 8,
                               ctx->status);
    if (carry) num::swap_put_word(*this, L++, carry);
}

void qof_cdi_GFP::mul_int(i64 n, qz_swap_context* ctx) {
    u64 m = static_cast<u64>(n);
    if (n < 0) {
        m = 0 - m;
        negate();
    }
    if (m == 1) return;
    qm_status_scope scope(ctx->status);
    scope.restart_timer();
    scope.append_text("Multiplying: ", 'W', 1);
    mul_word(ctx, m);
    scope.clear_line();
}

void qof_cdi_GFP::mul_pow2(qz_swap_context* ctx, i64 b) {
    exp += b >> 6;
    if (b & 63) mul_word(ctx, u64(1) << (b & 63));
}

void qof_cdi_GFP::shift(qz_swap_context* ctx, i64 b) {
    if (L != 0 && b != 0) mul_pow2(ctx, b);
}
