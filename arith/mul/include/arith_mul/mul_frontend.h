// Multiplication front-end: the choice of algorithm for a product size and
// the square and product entry points on plain word arrays.
//
// By product size: basecase/Karatsuba (mode 0) below 186 32-bit or 94 64-bit
// product words, the floating-point FFT below 2,097,216 bits, the HNT below
// 2^38 bits and the VST from there. Beyond the VST's last parameter row the
// selection raises qm_exception qm_MUL_size_limit.
//
// Scratch of a front-end: for a transform path two transforms (one for a
// square) and the engine's scratch_bytes; for the Karatsuba path of a window
// the product words of the reduced operands followed by the Karatsuba
// scratch. qm_mul_scratch_c32/_c64 and qm_mul_memory_c32/_c64 (mul_sizing.h)
// of the longer operand's length size it for every shape and window.
#pragma once
#include "arith/mul_multiplier.h"

// Fewer product words than this: mode 0.
inline constexpr u64 qm_MUL_mode0_limit_c32 = 186;
inline constexpr u64 qm_MUL_mode0_limit_c64 = 94;
// Fewer product bits than this: FFT.
inline constexpr u64 qm_MUL_fft_limit_bits = 0x200040; // 2,097,216
// At least this many product bits: VST; in between: HNT.
inline constexpr u64 qm_MUL_vst_threshold_bits = u64(1) << 38;
// Operand lengths at which the whole front-ends leave Karatsuba: the operand
// of a square, the shorter operand of a product.
inline constexpr u64 qm_MUL_sqr_threshold_c32 = 107;
inline constexpr u64 qm_MUL_mul_threshold_c32 = 93;
inline constexpr u64 qm_MUL_sqr_threshold_c64 = 54;
inline constexpr u64 qm_MUL_mul_threshold_c64 = 47;

// Builds M for a product of n 32-bit (64-bit) words: mode, product bits and,
// above mode 0, the engine's parameter object in place. Returns 0.
// Throws qm_exception qm_MUL_size_limit beyond the engines' tables.
int qm_MULv3_select_c32(qm_MULv3_multiplier* M, u64 n, u64 threads, qm_MUL_tables* tables);
int qm_MULv3_select_c64(qm_MULv3_multiplier* M, u64 n, u64 threads, qm_MUL_tables* tables);

// R[0, 2n) = A^2; R[0, na + nb) = A * B. R must not overlap A, B or scratch.
// Each returns 0; engine failures pass through as exceptions.
int qm_c32i_sqr(qm_MUL_tables* tables, u32* R, const u32* A, u64 n, void* scratch, u64 threads);
int qm_c32i_mul(qm_MUL_tables* tables, u32* R, const u32* A, u64 na, const u32* B, u64 nb,
                void* scratch, u64 threads);
int qm_c64i_sqr(qm_MUL_tables* tables, u64* R, const u64* A, u64 n, void* scratch, u64 threads);
int qm_c64i_mul(qm_MUL_tables* tables, u64* R, const u64* A, u64 na, const u64* B, u64 nb,
                void* scratch, u64 threads);

// R[0, hi - lo) = words [lo, hi) of the square or product, exact or one unit
// short in the lowest word (the window contract of arith/mul_params.h). The
// operands are reduced to the words that reach the window
// (arith/mul_window.h) before the multiplier is sized; a window from word 0
// is exact. R must not overlap A, B or scratch.
int qm_c32i_sqr_slice(qm_MUL_tables* tables, u32* R, u64 lo, u64 hi, const u32* A, u64 n,
                      void* scratch, u64 threads);
int qm_c32i_mul_slice(qm_MUL_tables* tables, u32* R, u64 lo, u64 hi, const u32* A, u64 na,
                      const u32* B, u64 nb, void* scratch, u64 threads);
int qm_c64i_sqr_slice(qm_MUL_tables* tables, u64* R, u64 lo, u64 hi, const u64* A, u64 n,
                      void* scratch, u64 threads);
int qm_c64i_mul_slice(qm_MUL_tables* tables, u64* R, u64 lo, u64 hi, const u64* A, u64 na,
                      const u64* B, u64 nb, void* scratch, u64 threads);
