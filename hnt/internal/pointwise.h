// Element products of the HNT and the pointwise passes over a transform.
//
// An element is E+1 u32 words holding a value modulo 2^K+1, K = 32E, in
// normal form (value in [0, 2^K]; top word 1 only for 2^K). Elements of up
// to 27 words are multiplied by Karatsuba and folded negacyclically; larger
// ones by the FFT at exactly K bits, whose wrap-around output is already the
// reduction modulo 2^K+1.
#pragma once
#include "support/types.h"

struct qm_MUL_tables;

// Largest element size whose products go through Karatsuba.
inline constexpr u64 qm_HNT_karatsuba_max_words = 27;
// A pointwise pass is split onto threads only above this many element words
// (each half at least 2^17, about a millisecond of element products).
inline constexpr u64 qm_HNT_pointwise_split_words = (u64(1) << 18) - 1;

enum : u32 { qm_HNT_mode_karatsuba = 0, qm_HNT_mode_fft = 1 };

// The element product context, built on the caller's stack.
struct qm_HNT_element_ctx {
    u32 mode = 0;                          // qm_HNT_mode_karatsuba or qm_HNT_mode_fft
    u64 karatsuba_bytes = 0;               // mode 0: scratch of one Karatsuba product
    u64 E = 0;                             // element words
    u32 fft_code = 0;                      // mode 1: FFT size code of capacity exactly 32E bits
    i64 fft_bits = 0;                      // mode 1: bits per FFT point
    u64 fft_length = 0;                    // mode 1: FFT points L, L * fft_bits = 32E
    const qm_MUL_tables* tables = nullptr; // mode 1: the run's tables; their FFT twiddle set serves
};

// Σ(n, T): the words the Karatsuba recursion allocates down its halves
// while they are at least T words (each rounded up to even).
u64 qm_HNT_karatsuba_sum(u64 n, u64 threshold);

// Fills the context for element size E. Mode 1 throws qm_exception qm_MUL_no_exact_capacity when
// 32E is no exact FFT capacity. Returns 0 when the context is ready.
i32 qm_HNT_element_mode(qm_HNT_element_ctx* ctx, u64 E, const qm_MUL_tables* tables);
// The same for the parameter objects' operations: a context that is not
// ready, or element FFTs without the run's twiddle set (an object built
// without tables only serves for sizes), is a fatal parameter stop.
void qm_HNT_element_ctx_checked(qm_HNT_element_ctx* ctx, u64 E, const qm_MUL_tables* tables);

// x := x^2 mod 2^K+1; x < 2^K (the caller handles 2^K). Scratch:
// qm_HNT_element_sqr_scratch(E) bytes, 16-byte aligned.
void qm_HNT_element_sqr(u32* x, const qm_HNT_element_ctx* ctx, u32* scratch);
// a := a*b mod 2^K+1, b unchanged; both below 2^K. Scratch:
// qm_HNT_element_mul_scratch(E) bytes, 16-byte aligned.
void qm_HNT_element_mul(u32* a, const u32* b, const qm_HNT_element_ctx* ctx, u32* scratch);

// dest[0, n] := (src[0, n) - src[n, 2n)) mod 2^(32n)+1, normalized.
void qm_HNT_negacyclic_fold(u32* dest, const u32* src, u64 n);

// Scratch bytes of one element square / product. Neither bounds the other
// for every E (at E = 24 the square needs more), so a buffer that serves
// both passes takes qm_HNT_element_scratch.
u64 qm_HNT_element_sqr_scratch(u64 E);
u64 qm_HNT_element_mul_scratch(u64 E);
u64 qm_HNT_element_scratch(u64 E);

// The serial pass over n elements: A_i := A_i^2 (B null) or A_i * B_i, the
// value 2^K handled. scratch: one element scratch (qm_HNT_element_scratch).
void qm_HNT_pointwise_serial(u32* A, const u32* B, u64 E, u64 stride, u64 n, u32* scratch,
                             const qm_HNT_element_ctx* ctx);
// How many times a pointwise pass over n elements halves onto threads with
// t thread levels (2^this threads run it).
u32 qm_HNT_pointwise_halvings(u64 n, u64 E, u32 t);

// Squares the n elements T + i*stride in place (or A_i := A_i * B_i), with
// up to t thread levels. scratch: 2^t slices of the element scratch, each
// rounded up to 16 bytes, 16-byte aligned.
void qm_HNT_pointwise_sqr(u32* T, u64 E, u64 stride, u64 n, u32* scratch,
                          const qm_HNT_element_ctx* ctx, u32 t);
void qm_HNT_pointwise_mul(u32* A, const u32* B, u64 E, u64 stride, u64 n, u32* scratch,
                          const qm_HNT_element_ctx* ctx, u32 t);
