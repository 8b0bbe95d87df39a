// Digit conversions between text (ASCII characters), raw digits (one digit
// value per byte, most significant first) and packed words.
//
// Radix 16 digits are 0..15 with the characters '0'-'9' and 'a'-'f' (upper
// case is not a digit); radix 10 digits 0..9 with '0'-'9'.
// Packed forward words (digit files): word k holds raw digits [16k, 16k + 16)
// (a hex number) or [19k, 19k + 19) (a decimal number below 10^19), most
// significant digit first. cdi words (numbers) are little-endian: converting
// n of them yields the top word's digits first.
// Buffers need no alignment; SIMD paths run on the aligned middle of a buffer
// and a scalar loop on its ends, with identical results (the scalar twins are
// in internal/digits_scalar.h). Only the text-to-raw kernels check input.
#pragma once
#include <string>

#include "support/types.h"

// In place: each character becomes its digit value. Return 1 if any byte was
// not a digit character of the radix (the converted values are then
// unspecified), else 0. A length of 0 returns 0.
int CVN_str_to_raw_r16(u8* buffer, u64 length);
int CVN_str_to_raw_r10(u8* buffer, u64 length);
// In place: digit values become characters (inputs below the radix).
void CVN_raw_to_str_r16(u8* buffer, u64 length);
void CVN_raw_to_str_r10(u8* buffer, u64 length);

// words[k] = raw digits [16k, 16k + 16) or [19k, 19k + 19) as a number.
void CVN_raw_to_u64_r16(u64* words, const u8* raw, u64 count);
void CVN_raw_to_u64_r10(u64* words, const u8* raw, u64 count);
// Word k becomes raw digits (or characters) [16k, 16k + 16) or
// [19k, 19k + 19); decimal words must be below 10^19.
void CVN_u64_to_raw_r16(u8* raw, const u64* words, u64 count);
void CVN_u64_to_str_r16(u8* text, const u64* words, u64 count);
void CVN_u64_to_raw_r10(u8* raw, const u64* words, u64 count);
void CVN_u64_to_str_r10(u8* text, const u64* words, u64 count);
// cdi word k becomes raw digits [16(n-1-k), 16(n-k)) or [19(n-1-k), 19(n-k)).
void CVN_cdi_to_raw_r16(u8* raw, const u64* words, u64 count);
void CVN_cdi_to_raw_r10(u8* raw, const u64* words, u64 count);
// u32 word k becomes 8 hex digits at [8(n-1-k), 8(n-k)) or, below 10^9,
// 9 decimal digits at [9(n-1-k), 9(n-k)).
void CVN_c32_to_raw_r16(u8* raw, const u32* words, u64 count);
void CVN_c32_to_raw_r10(u8* raw, const u32* words, u64 count);

// Preview text of a fixed-point number: the integer word, ".", and the first
// `digits` fraction digits (50 when digits is negative or at least 50), read
// from the fraction words below `top` (top - 1 is the most significant). The
// caller provides at least ceil(d / 16) (ceil(d / 19)) words below top; the
// fourth argument is not read. Returns `out`.
std::string& CVN_fixed_to_string_r16(std::string& out, i64 digits, const u64* top, u64 words,
                                     u64 integer);
std::string& CVN_fixed_to_string_r10(std::string& out, i64 digits, const u64* top, u64 words,
                                     u64 integer);
