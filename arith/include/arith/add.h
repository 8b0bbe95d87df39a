// Multi-word addition, subtraction, complement and shifts.
//
// The unit of these kernels is the u32 word; an array of n u64 words is the
// same little-endian number as its 2n u32 words and is passed that way.
// Carries are returned as 0 or 1, borrows as 0 or -1 (a borrow-in is added). Arrays need no
// alignment.
//
// Aliasing: an in-place kernel (A op= B) needs B not to overlap A; a kernel
// with a result array allows R == A (and R == B), no other overlap.
// Unbounded ("ripple") kernels assume the words above the range absorb the
// carry or borrow: the caller guarantees room, usually a zero guard word.
#pragma once
#include "support/types.h"

class qm_SFP_sf;

// A += x with the carry rippled upward without bound; returns the position
// after the last word changed.
u32* ADD_inc(u32* A, u32 x);
// A -= x with the borrow rippled upward without bound; the same result.
u32* ADD_dec(u32* A, u32 x);
// A[0..n) += x (n >= 1); returns the carry out of word n - 1.
u32 ADD_add_word(u32* A, u32 x, u64 n);
// A[0..n) += x for a signed x (n >= 1); the signed carry ripples until it is
// absorbed or word n is reached, and is then dropped.
void ADD_add_sword(u32* A, i32 x, u64 n);

// Single carry chain.
u32 ADD_add(u32* A, const u32* B, u64 n);                  // A += B; carry
i32 ADD_sub(u32* A, const u32* B, u64 n);                  // A -= B; borrow
void ADD_add_ripple(u32* A, const u32* B, u64 n);          // A += B, unbounded carry
void ADD_sub_ripple(u32* A, const u32* B, u64 n);          // A -= B, unbounded borrow
u32 ADD_add_nr(u32* R, const u32* A, const u32* B, u64 n); // R = A + B; carry
i32 ADD_sub_nr(u32* R, const u32* A, const u32* B, u64 n); // R = A - B; borrow
void ADD_not32(u32* R, const u32* A, u64 n);               // R = NOT A
void ADD_not64(u64* R, const u64* A, u64 n);               // R = NOT A

// Two independent carry chains over the low and high halves of the range,
// joined by one short ripple at the end; the result is that of a single chain.
// n may be 0 (returns the carry-in).
u32 ADD_add_cin2(u32* A, const u32* B, u64 n, u32 carry_in);               // A += B + cin
i32 ADD_sub_cin2(u32* A, const u32* B, u64 n, i32 borrow_in);              // A = A - B + bin
void ADD_add_ripple2(u32* A, const u32* B, u64 n);                         // unbounded carry
void ADD_sub_ripple2(u32* A, const u32* B, u64 n);                         // unbounded borrow
u32 ADD_add_nr2(u32* R, const u32* A, const u32* B, u64 n, u32 carry_in);  // R = A + B + cin
i32 ADD_sub_nr2(u32* R, const u32* A, const u32* B, u64 n, i32 borrow_in); // R = A - B + bin

// Shifts by bits in [0, 31] (u32) or [0, 63] (u64); 0 copies A to R and
// returns 0. R == A is allowed (shl runs from the top, shr from the bottom).
// R = A << bits within n words; returns the bits shifted out of the top.
u32 ADD_shl32(u32* R, const u32* A, u64 n, u64 bits);
// R = A >> bits (n >= 1); returns the bits shifted out, left-aligned.
u32 ADD_shr32(u32* R, const u32* A, u64 n, u64 bits);
u64 ADD_shl64(u64* R, const u64* A, u64 n, u64 bits);
u64 ADD_shr64(u64* R, const u64* A, u64 n, u64 bits);

// Adds B (nB >= 1 words) and a carry-in into the number of `file_words` words
// that a swap file holds from byte `offset`; the carry is rippled upward
// through the file words in blocks of 64, 128, 256 ... words (capped by the
// buffer and the words left). nB <= min(file_words, buffer_words). Returns
// the carry out of the top of the file words.
u32 ADD_add_file32(qm_SFP_sf* file, u64 offset, u64 file_words, const u32* B, u64 nB, u32* buffer,
                   u64 buffer_words, u32 carry_in);
u32 ADD_add_file64(qm_SFP_sf* file, u64 offset, u64 file_words, const u64* B, u64 nB, u64* buffer,
                   u64 buffer_words, u32 carry_in);
