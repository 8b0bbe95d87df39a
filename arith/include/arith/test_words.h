// Test words: the deterministic pseudo-random data of every self-test, and the
// basic multiplication stress test ("BKT Test").
//
// Test word i (arithmetic modulo 2^64): x = i + 0x282C8833B79,
//     w64(i) = x^3 * 0x282C82B9175 + 0x282C857661B,   w32(i) = low half of w64(i).
// A fill from start index s holds w(s), w(s+1), ... in ascending word order, so
// any part of a long test number can be generated on its own.
#pragma once
#include "support/types.h"

struct qm_thread;
class qm_SFP_sf;

u32 qm_rand_word32(u64 i);
u64 qm_rand_word64(u64 i);
// array[k] = w(start + k) for k < count.
void qm_rand_fill32(u32* array, u64 count, u64 start);
void qm_rand_fill64(u64* array, u64 count, u64 start);

// Parameter block of the fill thread bodies.
struct qm_rand_fill32_params {
    u32* array;
    u64 count;
    u64 start;
};
struct qm_rand_fill64_params {
    u64* array;
    u64 count;
    u64 start;
};
// Thread bodies: fill, set t->finished, return 0.
u64 qm_rand_fill32_task(qm_thread* t);
u64 qm_rand_fill64_task(qm_thread* t);

// The words [offset, offset + count * size) of a swap file become
// w(start), w(start + 1), ...; written in blocks of buffer_words (>= 1) from
// the caller's buffer. The _mt forms split the buffer into two halves
// (buffer_words >= 2) and generate the next half on a thread while the current
// one is written.
void qm_rand_fill_file32(qm_SFP_sf* file, u64 offset, u64 count, u64 start, u32* buffer,
                         u64 buffer_words);
void qm_rand_fill_file64(qm_SFP_sf* file, u64 offset, u64 count, u64 start, u64* buffer,
                         u64 buffer_words);
void qm_rand_fill_file32_mt(qm_SFP_sf* file, u64 offset, u64 count, u64 start, u32* buffer,
                            u64 buffer_words);
void qm_rand_fill_file64_mt(qm_SFP_sf* file, u64 offset, u64 count, u64 start, u64* buffer,
                            u64 buffer_words);

// Worker block of the stress test.
struct qm_BKT_test_params {
    const u64* A; // the operand
    u64* R;       // the worker's product area, followed by its scratch
    u64 m;        // words of A
    f64 budget;   // seconds
    u32 failed;   // set by the worker
    u64 count;    // products done, set by the worker
};

// Runs the stress test for `seconds` with `threads` workers inside the
// caller's buffer and prints its outcome.
void qm_BKT_test(u64* buffer, u64 bytes, u64 threads, f64 seconds);
// The fewest buffer bytes with which the test runs for `threads` workers
// (its smallest operand); with fewer it reports too little memory.
u64 qm_BKT_test_least_bytes(u64 threads);
// The worker loop: squares A over and over until its budget is spent, checking
// each product's hash against the square of A's hash.
u64 qm_BKT_test_task(qm_thread* t);
