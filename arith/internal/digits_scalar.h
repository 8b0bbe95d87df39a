// Scalar twins of the digit kernels: the same signatures and results as the
// SIMD kernels of arith/digits.h, one byte or one word at a time. The SIMD
// kernels use them for unaligned heads and short tails, and the tests compare
// the two bit for bit.
#pragma once
#include "support/types.h"

namespace cvn_scalar {

int str_to_raw_r16(u8* buffer, u64 length);
int str_to_raw_r10(u8* buffer, u64 length);
void raw_to_str_r16(u8* buffer, u64 length);
void raw_to_str_r10(u8* buffer, u64 length);
void raw_to_u64_r16(u64* words, const u8* raw, u64 count);
void raw_to_u64_r10(u64* words, const u8* raw, u64 count);
void u64_to_raw_r16(u8* raw, const u64* words, u64 count);
void u64_to_str_r16(u8* text, const u64* words, u64 count);
void u64_to_raw_r10(u8* raw, const u64* words, u64 count);
void u64_to_str_r10(u8* text, const u64* words, u64 count);
void cdi_to_raw_r16(u8* raw, const u64* words, u64 count);
void cdi_to_raw_r10(u8* raw, const u64* words, u64 count);

// One word's digits, most significant first, by integer division.
void word_to_raw_r16(u8* out, u64 w);
void word_to_raw_r10(u8* out, u64 w);

} // namespace cvn_scalar
