// Word kernels on numbers that live in swap files: the hash modulo 2^61-1 of
// a range of words and the product of a range by one word, streamed through
// the caller's buffer in chunks. The disk transfer of one chunk overlaps the
// arithmetic on another, which runs on one worker thread.
//
// Every routine takes the swap file, the byte position `pos` of the range's
// word 0, the word count n, a caller buffer of buffer_words words of the
// routine's width, and a status line (may be null) that shows the step
// "( k / chunks )" while it runs. Words are little-endian, word 0 lowest.
// Reads and writes are single contiguous transfers. Nothing is allocated.
#pragma once
#include "support/status.h"
#include "support/swap_file.h"
#include "support/types.h"

// Hashes of the range with the given seed; equal to the in-memory kernel over
// the whole range. The range is read from the top chunk down, each chunk
// hashed with the hash of the chunks above it as seed. buffer_words >= 2.
u64 qmd_sf_hash_u32(qm_SFP_sf* file, u64 pos, u64 n, u64 seed, u32* buffer, u64 buffer_words,
                    qm_status* status);
u64 qmd_sf_hash_u64(qm_SFP_sf* file, u64 pos, u64 n, u64 seed, u64* buffer, u64 buffer_words,
                    qm_status* status);
u64 qmd_sf_hash_u32_radix(u32 radix, qm_SFP_sf* file, u64 pos, u64 n, u64 seed, u32* buffer,
                          u64 buffer_words, qm_status* status);
u64 qmd_sf_hash_u64_radix(u64 radix, qm_SFP_sf* file, u64 pos, u64 n, u64 seed, u64* buffer,
                          u64 buffer_words, qm_status* status);

// range := range x s + carry_in, in place; returns the carry-out (the word
// that would follow the top word). Below 16 words the direct form runs.
// buffer_words >= 2 (direct forms: >= 1).
u32 qmd_sf_mul_u32(qm_SFP_sf* file, u64 pos, u64 n, u32 s, u32 carry_in, u32* buffer,
                   u64 buffer_words, qm_status* status);
u64 qmd_sf_mul_u64(qm_SFP_sf* file, u64 pos, u64 n, u64 s, u64 carry_in, u64* buffer,
                   u64 buffer_words, qm_status* status);
// The same without a worker thread: read, multiply, write, chunk by chunk.
u32 qmd_sf_mul_u32_direct(qm_SFP_sf* file, u64 pos, u64 n, u32 s, u32 carry_in, u32* buffer,
                          u64 buffer_words, qm_status* status);
u64 qmd_sf_mul_u64_direct(qm_SFP_sf* file, u64 pos, u64 n, u64 s, u64 carry_in, u64* buffer,
                          u64 buffer_words, qm_status* status);
// dst range := src range x s + carry_in; the source is never written. The
// ranges may be in different files or disjoint ranges of one file.
u32 qmd_sf_mul_u32_copy(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n, u32 s,
                        u32 carry_in, u32* buffer, u64 buffer_words, qm_status* status);
u64 qmd_sf_mul_u64_copy(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n, u64 s,
                        u64 carry_in, u64* buffer, u64 buffer_words, qm_status* status);
u32 qmd_sf_mul_u32_copy_direct(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n,
                               u32 s, u32 carry_in, u32* buffer, u64 buffer_words,
                               qm_status* status);
u64 qmd_sf_mul_u64_copy_direct(qm_SFP_sf* dst, u64 dst_pos, qm_SFP_sf* src, u64 src_pos, u64 n,
                               u64 s, u64 carry_in, u64* buffer, u64 buffer_words,
                               qm_status* status);

// Ranges shorter than this skip the worker thread.
constexpr u64 qmd_sf_mul_thread_min_words = 16;
